// A local player's death over the loopback network: the victim's client posts its own "Deaths"
// and the killer's "Kills" and "Score", and every client sees them.
#include <gtest/gtest.h>

#include "game/definitions/player_properties.hpp"
#include "multiplayer_fixture.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/game_settings.hpp"

namespace {

using nettest::Peer;

// Two clients share a room over loopback, and the tests hurt Bob on his own client, then check the
// figures that result. SetUp joins both peers and puts the damage manager and a head hit box into
// Bob's engine; Hit builds the damage, AnnOnBob names the killer, and Seen reads through Ann's
// client. Death shows at once on Bob's side, but posted figures need time to cross the network,
// hence the WaitUntil calls before they are compared.
class PlayerDeath : public nettest::Multiplayer<nettest::LoopbackBackend> {
 protected:
  Peer* ann = nullptr;  // the shooter
  Peer* bob = nullptr;  // the victim, whose client decides
  framework::PlayerDamageManager* victim = nullptr;
  framework::BodyPartHitBox* head = nullptr;
  int localDeaths = 0;
  core::Subscription deathToken;

  void SetUp() override {
    ann = &AddPeer("Ann");
    bob = &AddPeer("Bob");
    JoinAll("Range", {ann, bob});
    engine::Engine& e = *bob->engine;
    // Set in Bob's engine alone, because the victim's client works out the killer's score.
    framework::GameSettings::Of(e).ScorePerKill = 100;
    framework::GameSettings::Of(e).HeadShotBonus = 25;
    engine::SceneObject& player = e.CreateObject("Bob");
    victim = &player.AddComponent<framework::PlayerDamageManager>();
    head = &player.CreateChild("Head").AddComponent<framework::BodyPartHitBox>();
    head->isHead = true;
    deathToken = framework::EventHub::Of(e).LocalPlayerDeath.Subscribe([this] { ++localDeaths; });
  }

  // Ann as Bob's client knows her.
  const net::Player* AnnOnBob() const {
    // Each client has its own objects for the players; the actor number is what both sides agree
    // on, so the lookup goes through it.
    return bob->client->GetPlayer(ann->client->LocalPlayer()->ActorNumber());
  }
  DamageData Hit(float damage, const net::Player* actor) const {
    DamageData d;
    d.Damage = damage;
    d.From = actor ? actor->NickName() : "Bot";
    d.Actor = actor;
    return d;
  }
  // Bob's and Ann's figures as Ann's client sees them.
  int Seen(int (*get)(const net::Player&), Peer& whose) {
    const int actor = whose.client->LocalPlayer()->ActorNumber();
    // Dereferenced unchecked, so both peers must still be in the room when this is called.
    return get(*ann->client->GetPlayer(actor));
  }
};

TEST_F(PlayerDeath, KillPostsKillsScoreAndDeaths) {
  struct Case {
    const char* name;
    bool headShot;
    int score;
  };
  for (const Case& c : {Case{"body", false, 100}, Case{"head", true, 225}}) {
    SCOPED_TRACE(c.name);
    victim->Revive();
    DamageData first = Hit(60.0f, AnnOnBob());
    victim->ReceiveDamage(first);
    Settle();
    EXPECT_FALSE(victim->IsDead());
    // A hit that does not kill posts nothing.
    EXPECT_EQ(PlayerProperties::GetDeaths(*bob->client->LocalPlayer()), c.headShot ? 1 : 0);

    // The first 60 leaves 40 health. 25 on the head counts double, 50, and kills; unscaled it
    // would leave 15.
    DamageData second = Hit(c.headShot ? 25.0f : 60.0f, AnnOnBob());
    if (c.headShot) {
      head->damageMultiplier = 2.0f;
      head->ReceiveDamage(second);
    } else {
      victim->ReceiveDamage(second);
    }
    EXPECT_TRUE(victim->IsDead());
    const int expectedDeaths = c.headShot ? 2 : 1;
    ASSERT_TRUE(WaitUntil([&] {
      return Seen(&PlayerProperties::GetDeaths, *bob) == expectedDeaths &&
             Seen(&PlayerProperties::GetKills, *ann) == expectedDeaths;
    }));
    // Score carries over between the cases: 100 for the body kill, then another 100 plus the 25
    // head shot bonus makes 225.
    EXPECT_EQ(Seen(&PlayerProperties::GetPlayerScore, *ann), c.score);
    EXPECT_EQ(PlayerProperties::GetPlayerScore(*ann->client->LocalPlayer()), c.score);
    EXPECT_EQ(PlayerProperties::GetKills(*ann->client->LocalPlayer()), expectedDeaths);
    EXPECT_EQ(Seen(&PlayerProperties::GetKills, *bob), 0);
    EXPECT_EQ(localDeaths, expectedDeaths);
  }
}

TEST_F(PlayerDeath, DeadPlayerTakesNoMoreAndDisabledDamageIsIgnored) {
  DamageData kill = Hit(150.0f, AnnOnBob());
  victim->ReceiveDamage(kill);
  DamageData more = Hit(150.0f, AnnOnBob());
  victim->ReceiveDamage(more);
  ASSERT_TRUE(WaitUntil([&] { return Seen(&PlayerProperties::GetKills, *ann) == 1; }));
  // The wait ends as soon as one kill shows, so a wrongly counted second one gets time to arrive
  // before the recheck.
  Settle();
  EXPECT_EQ(Seen(&PlayerProperties::GetKills, *ann), 1);
  EXPECT_EQ(Seen(&PlayerProperties::GetDeaths, *bob), 1);
  EXPECT_EQ(localDeaths, 1);

  victim->Revive();
  victim->DamageEnabled = false;
  DamageData ignored = Hit(150.0f, AnnOnBob());
  victim->ReceiveDamage(ignored);
  EXPECT_FALSE(victim->IsDead());
  EXPECT_FLOAT_EQ(victim->health, 100.0f);
}

TEST_F(PlayerDeath, NoKillerCreditForSelfOrUnknownActor) {
  struct Case {
    const char* name;
    bool self;
  };
  int deaths = 0;
  for (const Case& c : {Case{"self", true}, Case{"no actor", false}}) {
    SCOPED_TRACE(c.name);
    victim->Revive();
    DamageData d = Hit(500.0f, c.self ? bob->client->LocalPlayer() : nullptr);
    victim->ReceiveDamage(d);
    // Bob's total runs on across both cases, so the second expects 2.
    ++deaths;
    ASSERT_TRUE(WaitUntil([&] { return Seen(&PlayerProperties::GetDeaths, *bob) == deaths; }));
    Settle();
    EXPECT_EQ(Seen(&PlayerProperties::GetKills, *bob), 0);
    EXPECT_EQ(Seen(&PlayerProperties::GetPlayerScore, *bob), 0);
    EXPECT_EQ(Seen(&PlayerProperties::GetKills, *ann), 0);
  }
}

TEST_F(PlayerDeath, KillerWhoLeftGetsNothingAndNothingBreaks) {
  const net::Player* annOnBob = AnnOnBob();
  const int annActor = annOnBob->ActorNumber();
  // Built while Ann is still in the room, since Hit reads her name through the pointer; her number
  // is kept apart for the same reason.
  DamageData d = Hit(500.0f, annOnBob);
  ASSERT_TRUE(ann->client->LeaveRoom());
  ASSERT_TRUE(WaitUntil([&] { return bob->client->GetPlayer(annActor) == nullptr; }));
  victim->ReceiveDamage(d);  // the actor pointer may dangle by now; it is only looked up
  EXPECT_TRUE(victim->IsDead());
  // Read from Bob's own client, because Seen goes through Ann's, which has left the room.
  ASSERT_TRUE(WaitUntil(
      [&] { return PlayerProperties::GetDeaths(*bob->client->LocalPlayer()) == 1; }));
}

}  // namespace
