// Bots in a room, over the loopback network and the real room server: the master fills the room
// and makes way for humans, late joiners see each bot's weapon at once, only the master's bot
// shots deal damage, and a new master takes every bot over.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "game/bots/ai_shooter_weapon.hpp"
#include "game/bots/bot_world.hpp"
#include "game/definitions/game_texts.hpp"
#include "game/definitions/player_properties.hpp"
#include "platform/framework/combat/damage.hpp"
#include "match_fixture.hpp"
#include "platform/framework/bots/bot_agent.hpp"
#include "platform/framework/bots/bot_manager.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/match/kill_feed.hpp"

namespace mptest {
namespace {

// Fixture for rooms with bots, built on MatchTest. Each test first changes setUp where it needs
// other limits, then adds peers with AddBotPlayer, then lets them in with Enter. Bot counts follow
// from the limits: maxPlayers less the humans in the room.
template <typename B>
class RoomBots : public MatchTest<B> {
 protected:
  void SetUp() override {
    // The base runs first; the bot settings are then laid over whatever it left in setUp.
    MatchTest<B>::SetUp();
    this->setUp.withBots = true;
    this->setUp.maxPlayers = 4;
  }
  // Builds the bot template in the peer's own engine, then adds bots to its match. Every peer
  // needs both, not just the master: the others show copies of the bots, and one of them may have
  // to take over. The peer is not in the room yet; the caller still has to call Enter.
  Peer& AddBotPlayer(const std::string& nick) {
    Peer& peer = this->AddPlayer(nick);
    bots::BuildBotTemplate(*peer.engine);
    bots::AddBotsToMatch(this->Match(peer).GetObject());
    return peer;
  }
  // A fresh list on each call, so it must be asked for again after bots come or go. The pointers
  // are to the bots of this peer's engine.
  static std::vector<framework::BotAgent*> Bots(Peer& p) { return framework::BotRegistry(*p.engine); }
  // The name is what ties the copies of one bot together across peers, as their pointers differ.
  // Two bots of the same name would fall into one entry, so the size of the map also shows whether
  // the names are distinct.
  static std::map<std::string, framework::BotAgent*> ByName(Peer& p) {
    std::map<std::string, framework::BotAgent*> out;
    for (framework::BotAgent* b : Bots(p)) out[b->BotName] = b;
    return out;
  }
  static framework::BotManager& Manager(Peer& p) { return *framework::BotManager::Instance(*p.engine); }
  // Every listed peer must count exactly n in the same check; one peer passing through n while
  // another lags is not enough. Returns false when the wait runs out, so callers assert it.
  bool BotsAre(const std::vector<Peer*>& peers, std::size_t n) {
    return this->WaitLong([&] {
      for (Peer* p : peers)
        if (Bots(*p).size() != n) return false;
      return true;
    });
  }
};
// Runs each test once per backend type. The fixture's base depends on that type, which is why
// inherited members are reached through this->.
TYPED_TEST_SUITE(RoomBots, Backends, BackendNames);

TYPED_TEST(RoomBots, TheMasterFillsTheRoomAndOneBotLeavesWhenAHumanJoins) {
  Peer& ann = this->AddBotPlayer("Ann");
  this->Enter(ann);
  ASSERT_TRUE(this->BotsAre({&ann}, 3)) << "a room of four: Ann and three bots";
  std::set<std::string> names;
  int delta = 0, recon = 0;
  for (framework::BotAgent* bot : this->Bots(ann)) {
    names.insert(bot->BotName);
    const auto& all = qv_GameTexts::RandomNames;
    EXPECT_NE(std::find(all.begin(), all.end(), bot->BotName), all.end()) << bot->BotName;
    // The comparison adds 0 or 1.
    delta += bot->BotTeam == Team::Delta;
    recon += bot->BotTeam == Team::Recon;
  }
  EXPECT_EQ(names.size(), 3u) << "every bot has its own name";
  // Ann and one bot in Delta against two bots in Recon: two a side.
  EXPECT_EQ(recon, 2) << "the bots even out the teams (Ann is in Delta)";
  EXPECT_EQ(delta, 1);

  Peer& bob = this->AddBotPlayer("Bob");
  this->Enter(bob);
  // Four places less two humans leave two bots, and both peers must agree on it.
  ASSERT_TRUE(this->BotsAre({&ann, &bob}, 2)) << "one bot makes way";
  EXPECT_EQ(this->Manager(ann).BotsLeft(), 1);
  for (Peer* p : {&ann, &bob}) {
    EXPECT_EQ(this->Manager(*p).Stats().size(), 2u) << "the leaver's figures are gone too";
    // Still two distinct names, so the bot that left did not leave a double behind.
    EXPECT_EQ(this->ByName(*p).size(), 2u);
  }
  EXPECT_EQ(this->Manager(bob).BotsJoined(), 0) << "only the master adds bots";
}

TYPED_TEST(RoomBots, AFreeForAllRoomFillsWithBotsOfNoTeam) {
  // Set before Ann enters, so that the room she fills is already a free-for-all.
  this->setUp.mode = "FFA";
  Peer& ann = this->AddBotPlayer("Ann");
  this->Enter(ann);
  ASSERT_TRUE(this->BotsAre({&ann}, 3));
  for (framework::BotAgent* bot : this->Bots(ann)) {
    EXPECT_EQ(bot->BotTeam, Team::All);
    // The agent and its health hold different values here: All on the bot, None on the part that
    // takes the damage.
    EXPECT_EQ(bot->Health()->BotTeam, Team::None) << "anyone may hit it";
  }
}

TYPED_TEST(RoomBots, APlayersHitOnABotCopyCountsOnTheMasterByTheTeamRules) {
  // Six places less two humans leave four bots, enough to find one on each side. Two humans also
  // stay below the three that the next line asks for.
  this->setUp.maxPlayers = 6;
  this->setUp.minPlayers = 3;  // the match waits: no bot shoots and spoils the figures
  Peer& ann = this->AddBotPlayer("Ann");
  this->Enter(ann);
  Peer& bob = this->AddBotPlayer("Bob");
  this->Enter(bob);
  ASSERT_TRUE(this->BotsAre({&ann, &bob}, 4));
  // The hits are judged on Ann's side, so her client must know Bob's team before he shoots. The
  // actor number finds Bob's player there.
  ASSERT_TRUE(this->WaitUntil([&] {
    return PlayerProperties::GetPlayerTeam(*ann.client->GetPlayer(bob.client->LocalPlayer()->ActorNumber())) == Team::Recon;
  }));
  // Bob is in Recon, so a Recon bot is his mate and a Delta bot his foe. Both pointers are to the
  // copies on Bob's client.
  framework::BotAgent* mate = nullptr;
  framework::BotAgent* foe = nullptr;
  for (framework::BotAgent* copy : this->Bots(bob)) {
    if (copy->BotTeam == Team::Recon && !mate) mate = copy;
    if (copy->BotTeam == Team::Delta && !foe) foe = copy;
  }
  ASSERT_TRUE(mate && foe);
  // The same two bots on the master, found by name; their health is what counts.
  auto onAnn = this->ByName(ann);
  const float mateBefore = onAnn[mate->BotName]->Health()->health;
  const float foeBefore = onAnn[foe->BotName]->Health()->health;
  // The mate is hit first, so its hit is already on the way when the foe's loss is seen on Ann.
  for (framework::BotAgent* target : {mate, foe}) {
    DamageData hit;
    hit.Damage = 30.0f;
    hit.Actor = bob.client->LocalPlayer();
    target->Health()->ReceiveDamage(hit);
  }
  ASSERT_TRUE(this->WaitUntil([&] { return onAnn[foe->BotName]->Health()->health < foeBefore; }));
  // Health that must not change cannot be waited for. Once the foe's loss has arrived, this leaves
  // time for a hit on the mate or a second count of the same hit to show up.
  this->Settle();
  EXPECT_FLOAT_EQ(onAnn[foe->BotName]->Health()->health, foeBefore - 30.0f) << "the enemy bot takes the hit once";
  EXPECT_FLOAT_EQ(onAnn[mate->BotName]->Health()->health, mateBefore) << "no friendly fire in this room";

  // A bot's kill notice shows its team's colour everywhere.
  KillFeed line;
  // The killer is given by a bot's name, not by a player, so the colour has to come from the bot's
  // team.
  line.Killer = foe->BotName;
  line.Killed = "Bob";
  this->Match(ann).ReportKill(line);
  // Waiting for the count also makes sure that the history read next is not empty.
  ASSERT_TRUE(this->WaitUntil([&] { return this->Match(bob).KillsSeen() == 1; }));
  const KillFeed& seen = framework::KillFeedList::Instance(*bob.engine)->History().back();
  const core::Color delta = PlayerProperties::GetTeamColor(*bob.engine, Team::Delta);
  EXPECT_EQ(seen.KillerColor.r, delta.r);
  EXPECT_EQ(seen.KillerColor.g, delta.g);
  EXPECT_EQ(seen.KillerColor.b, delta.b);
}

TYPED_TEST(RoomBots, AJoinerSeesEachBotsWeaponAtOnce) {
  Peer& ann = this->AddBotPlayer("Ann");
  this->Enter(ann);
  ASSERT_TRUE(this->BotsAre({&ann}, 3));
  // Gives Ann's bots time to take up their weapons before Bob is there to see it.
  for (int i = 0; i < 30; ++i) this->Frame();
  Peer& bob = this->AddBotPlayer("Bob");
  this->Enter(bob);
  ASSERT_TRUE(this->WaitLong([&] {
    // Two bots are left after one made way for Bob. A WeaponID of -1 means that the copy has no
    // weapon yet.
    if (this->Bots(bob).size() != 2) return false;
    for (framework::BotAgent* b : this->Bots(bob))
      if (b->template GetComponent<qv_AIShooterWeapon>()->WeaponID == -1) return false;
    return true;
  }));
  auto annBots = this->ByName(ann);
  for (framework::BotAgent* copy : this->Bots(bob)) {
    // Without this check, the lookup below would add a null entry for an unknown name and then
    // follow it.
    ASSERT_TRUE(annBots.count(copy->BotName)) << copy->BotName;
    const auto& mine = *annBots[copy->BotName]->template GetComponent<qv_AIShooterWeapon>();
    const auto& theirs = *copy->template GetComponent<qv_AIShooterWeapon>();
    EXPECT_EQ(theirs.WeaponID, mine.WeaponID) << copy->BotName;
    ASSERT_NE(theirs.Weapon, nullptr);
    EXPECT_TRUE(theirs.Weapon->WeaponObject->ActiveSelf()) << "its model is shown";
    // Compared with the figure of the copy's own weapon, not with the count on Ann, whose bot may
    // have fired since.
    EXPECT_EQ(theirs.bullets, theirs.Weapon->Bullets);
  }
}

TYPED_TEST(RoomBots, OnlyTheMasterDealsBotDamage) {
  this->setUp.minPlayers = 2;
  this->setUp.maxPlayers = 6;
  auto players = std::vector<Peer*>{&this->AddBotPlayer("Ann"), &this->AddBotPlayer("Bob")};
  for (Peer* p : players) this->Enter(*p);
  Peer& ann = *players[0];
  Peer& bob = *players[1];
  // Bot hits as counted in each peer's own engine, so a hit dealt on both sides would show up
  // under both.
  std::map<Peer*, int> botHits;
  // Declared after botHits, so the subscriptions are destroyed before the map that their callbacks
  // write to.
  std::vector<core::Subscription> tokens;
  for (Peer* p : players)
    tokens.push_back(framework::EventHub::Of(*p->engine).DamageDealt.Subscribe([&botHits, p](const DamageData& d) {
      if (d.Cause == DamageCause::Bot) ++botHits[p];
    }));
  ASSERT_TRUE(this->BotsAre(players, 4));
  // Both halves are needed: hits on Ann show that the bots fight, and shots played by Bob's copies
  // give the zero on his side a meaning.
  ASSERT_TRUE(this->WaitLong([&] {
    int copies = 0;
    for (framework::BotAgent* b : this->Bots(bob)) copies += b->template GetComponent<qv_AIShooterWeapon>()->CopiesFired();
    return botHits[&ann] > 3 && copies > 3;
  }, 40)) << "the bots fight";
  for (framework::BotAgent* b : this->Bots(bob))
    EXPECT_EQ(b->template GetComponent<qv_AIShooterWeapon>()->ShotsFired(), 0) << "copies never decide a shot";
  EXPECT_EQ(botHits[&bob], 0) << "the copies' bullets and grenades hurt nobody";
}

TYPED_TEST(RoomBots, ANewMasterTakesEveryBotOverWithoutLossFreezeOrDoubleFire) {
  this->setUp.minPlayers = 2;
  this->setUp.maxPlayers = 6;
  std::vector<Peer*> players{&this->AddBotPlayer("Ann"), &this->AddBotPlayer("Bob"), &this->AddBotPlayer("Cid")};
  for (Peer* p : players) this->Enter(*p);
  Peer& ann = *players[0];
  Peer& bob = *players[1];
  Peer& cid = *players[2];
  ASSERT_TRUE(this->BotsAre(players, 3));
  // Asked of Bob, since Ann is about to leave.
  ASSERT_TRUE(this->WaitLong([&] { return this->Match(bob).State() == MatchState::Playing; }));
  for (int i = 0; i < 120; ++i) this->Frame();
  // Names, not pointers, as they are compared with the bots of two engines after the switch.
  std::set<std::string> before;
  for (framework::BotAgent* b : this->Bots(bob)) before.insert(b->BotName);

  ASSERT_TRUE(ann.client->LeaveRoom());
  ASSERT_TRUE(this->WaitUntil([&] { return bob.client->PlayerCount() == 2 && cid.client->PlayerCount() == 2; }));
  // Either of the two may become master; the test takes whichever it is.
  Peer& master = bob.client->IsMasterClient() ? bob : cid;
  Peer& other = &master == &bob ? cid : bob;
  // Every bot is still there on both, and the new master decides for each.
  for (Peer* p : {&master, &other})
    for (const std::string& name : before) EXPECT_TRUE(this->ByName(*p).count(name)) << name << " vanished";
  // Place and shot count of each bot at the switch, the marks against which later progress is
  // measured.
  std::map<std::string, core::Vector3> start;
  std::map<std::string, int> shotsAtSwitch;
  for (auto& [name, bot] : this->ByName(master)) {
    EXPECT_TRUE(bot->Decides()) << name;
    start[name] = bot->GetTransform().Position();
    shotsAtSwitch[name] = bot->template GetComponent<qv_AIShooterWeapon>()->ShotsFired();
  }
  int copiesAtSwitch = 0;
  for (framework::BotAgent* b : this->Bots(other))
    copiesAtSwitch += b->template GetComponent<qv_AIShooterWeapon>()->CopiesFired();

  ASSERT_TRUE(this->WaitLong([&] {
    for (const std::string& name : before) {
      // A missing name gives a null pointer here, which fails this round of the wait.
      framework::BotAgent* bot = this->ByName(master)[name];
      if (!bot) return false;
      const bool moved = core::math::Distance(bot->GetTransform().Position(), start[name]) > 0.5f;
      const bool fired = bot->template GetComponent<qv_AIShooterWeapon>()->ShotsFired() > shotsAtSwitch[name];
      // A bot that is dead at this moment can neither move nor fire, so it is not counted as
      // frozen.
      if (!moved && !fired && !bot->IsDead()) return false;
    }
    int copiesNow = 0;
    for (framework::BotAgent* b : this->Bots(other))
      copiesNow += b->template GetComponent<qv_AIShooterWeapon>()->CopiesFired();
    return copiesNow > copiesAtSwitch;
  }, 30)) << "every bot goes on moving or fighting under the new master";
  int copies = 0;
  for (framework::BotAgent* b : this->Bots(other)) {
    EXPECT_FALSE(b->Decides());
    EXPECT_EQ(b->template GetComponent<qv_AIShooterWeapon>()->ShotsFired(), 0) << "one client fires each bot";
    copies += b->template GetComponent<qv_AIShooterWeapon>()->CopiesFired();
  }
  EXPECT_GT(copies, copiesAtSwitch) << "the other client sees the new master's shots";
  // The positions agree across the two (the copy follows the stream).
  for (auto& [name, bot] : this->ByName(master)) {
    framework::BotAgent* copy = this->ByName(other)[name];
    // Dead bots are left out, and the distance of 3 allows for a copy that trails behind its
    // moving original.
    if (copy && !bot->IsDead()) {
      EXPECT_LT(core::math::Distance(copy->GetTransform().Position(), bot->GetTransform().Position()), 3.0f) << name;
    }
  }
}

}  // namespace
}  // namespace mptest
