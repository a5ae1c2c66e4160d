// Player state synchronisation and remote weapon mirroring, over loopback and the room server.
#include <gtest/gtest.h>

#include "game/multiplayer/sync_weapon.hpp"
#include "match_fixture.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/combat/projectile.hpp"
#include "game/definitions/player_properties.hpp"
#include "platform/framework/match/kill_feed.hpp"
#include "platform/framework/match/name_tag.hpp"
#include "platform/framework/match/network_weapon.hpp"
#include "platform/framework/match/player_animations.hpp"
#include "platform/framework/match/weapon_customizer.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/net/network_client.hpp"
#include "platform/physics/physics.hpp"

namespace mptest {
namespace {

namespace math = core::math;
using core::Value;
using core::Vector3;

// Compares a player on its own peer with the copies of it that other peers hold. One part changes
// on the owner and must show on the copies: movement, state, blocked weapons, shots and
// attachments. The other part acts on a copy, where a hit is passed to the owner to decide and a
// call made in the owner's name is refused. Copies exist only once they have arrived, so tests
// wait for AllCopiesArrived before using CopyOf.
template <typename B>
using SyncSuite = MatchTest<B>;
TYPED_TEST_SUITE(SyncSuite, Backends, BackendNames);

// Returns the first third-person weapon that is active, or null if none is, which is what a
// blocked player looks like. Empty entries in the list are skipped.
framework::NetworkWeapon* Shown(qv_PlayerSync& copy) {
  for (auto& gun : copy.NetworkGuns)
    if (gun.Get() && gun->GetObject().ActiveSelf()) return gun.Get();
  return nullptr;
}

TYPED_TEST(SyncSuite, RemoteCopiesFollowPositionRotationHeadAndStates) {
  auto players = this->Players({"Ann", "Bob"});
  Peer& ann = *players[0];
  Peer& bob = *players[1];
  ASSERT_TRUE(this->AllCopiesArrived(players));
  qv_PlayerSync& own = *this->Own(ann);
  qv_PlayerSync& copy = *this->CopyOf(bob, ann);
  auto& controller = *own.GetComponent<framework::FirstPersonController>();

  // Ann walks forward and turns for a second; her copy never falls behind by more than the
  // teleport distance, and catches up once she stops.
  float worstLag = 0.0f;
  for (int i = 0; i < 60; ++i) {
    controller.SetMoveInput({0.0f, 1.0f}, false);
    controller.Look(1.5f, 0.3f);
    this->Frame();
    // Until the first update has been read, the copy's position says nothing about lag, so those
    // frames are left out.
    if (copy.m_ReceivedNetworkUpdate)
      worstLag = std::max(worstLag, math::Distance(copy.GetTransform().Position(),
                                                   own.GetTransform().Position()));
  }
  controller.SetMoveInput({0.0f, 0.0f}, false);
  // Set directly on the owner's component; the copy can learn it only over the network.
  own.FPState = PlayerFPState::Reloading;
  for (int i = 0; i < 90; ++i) this->Frame();
  // Staying below the teleport distance means the copy followed by moving and did not have to
  // jump.
  EXPECT_LT(worstLag, copy.m_PositionModel.TeleportIfDistanceGreaterThan);
  // The 90 frames at rest must have closed the gap: within 0.05 in position and one degree in
  // rotation.
  EXPECT_LT(math::Distance(copy.GetTransform().Position(), own.GetTransform().Position()), 0.05f);
  EXPECT_LT(math::Angle(copy.GetTransform().Rotation(), own.GetTransform().Rotation()), 1.0f);
  EXPECT_LT(math::Distance(copy.HeatTarget->Position(), own.HeatTarget->Position()), 0.05f);
  EXPECT_LT(math::Angle(copy.HeatTarget->Rotation(), own.HeatTarget->Rotation()), 1.0f);
  EXPECT_EQ(copy.FPState, PlayerFPState::Reloading);
  EXPECT_EQ(copy.CurNetGun, kRifle);
  ASSERT_NE(Shown(copy), nullptr);
  EXPECT_EQ(Shown(copy)->WeaponID, kRifle);
  EXPECT_EQ(copy.CurrenGun(), Shown(copy));
  auto* body = copy.m_PlayerAnimation.Get();
  EXPECT_EQ(body->UpperState(), "Reload");
  // Reloading shows on the upper body alone; the legs are idle because she has stopped.
  EXPECT_EQ(body->LowerState(), "Idle");
  EXPECT_EQ(body->Weapon(), GunType::Machinegun);
  EXPECT_GT(copy.DebugLinesDrawn(), 0);
  // The owner's own component never steers its body.
  EXPECT_FALSE(own.m_ReceivedNetworkUpdate);
}

// Runs both modes in one test. In TDM the mate and the enemy differ on each point checked; in FFA
// they are both friends by team and yet both can be damaged.
TYPED_TEST(SyncSuite, TeammatesAndEnemiesByTeamAndMode) {
  for (const std::string mode : {"TDM", "FFA"}) {
    SCOPED_TRACE(mode);
    this->setUp.mode = mode;
    // Room and nick names carry the mode, so the second pass cannot meet anything left from the
    // first.
    this->roomName = "Arena " + mode;
    auto players = this->Players({"Ann" + mode, "Bob" + mode, "Cid" + mode},
                                 {Team::Delta, Team::Recon, Team::Delta});
    Peer& ann = *players[0];
    ASSERT_TRUE(this->AllCopiesArrived(players));
    for (int i = 0; i < 90; ++i) this->Frame();  // the slow loop reads the teams
    qv_PlayerSync& mate = *this->CopyOf(ann, *players[2]);
    qv_PlayerSync& enemy = *this->CopyOf(ann, *players[1]);
    // Most expectations turn on this flag: in TDM a mate cannot be damaged, shows his name and has
    // his character controller off, and FFA reverses all three.
    const bool ffa = mode == "FFA";
    EXPECT_EQ(mate.isFriend(), true) << "FFA puts everyone in All";
    EXPECT_EQ(enemy.isFriend(), ffa);
    EXPECT_EQ(mate.GetObject().Name(), "Cid" + mode) << "players are found by nick name";
    EXPECT_EQ(mate.PDM->DamageEnabled, ffa) << "friendly fire is off";
    EXPECT_EQ(mate.DrawName->IsEnabled(), !ffa);
    EXPECT_EQ(mate.m_CController->IsEnabled(), ffa);
    EXPECT_TRUE(enemy.PDM->DamageEnabled);
    EXPECT_FALSE(enemy.DrawName->IsEnabled()) << "an enemy's name shows only to spectators";
    EXPECT_EQ(enemy.DrawName->PlayerName, "Bob" + mode);
    EXPECT_TRUE(this->Own(ann)->isFriend());
    for (Peer* p : players) p->client->LeaveRoom();
    this->Settle();
    // The next pass starts with no peers. The pointers and references taken in this pass must not
    // be used after this.
    this->peers.clear();
  }
}

TYPED_TEST(SyncSuite, BlockedWeaponsReachEveryoneAndLateJoiners) {
  auto players = this->Players({"Ann", "Bob"});
  Peer& ann = *players[0];
  Peer& bob = *players[1];
  ASSERT_TRUE(this->AllCopiesArrived(players));
  // The weapon has to be visible first, otherwise finding none after the block would prove
  // nothing.
  ASSERT_TRUE(this->WaitUntil([&] { return Shown(*this->CopyOf(bob, ann)) != nullptr; }));
  this->Match(ann).LocalWeaponManager()->BlockWeapons(true);
  ASSERT_TRUE(this->WaitUntil([&] { return this->CopyOf(bob, ann)->isWeaponBlocked; }));
  // The flag has arrived, but hiding the weapons may need the next frame.
  this->Frame();
  EXPECT_EQ(Shown(*this->CopyOf(bob, ann)), nullptr) << "every third-person weapon hidden";
  EXPECT_TRUE(this->CopyOf(bob, ann)->m_PlayerAnimation->Blocked());

  // Cid comes later and learns it without Ann doing anything.
  Peer& cid = this->AddPlayer("Cid");
  this->Enter(cid);
  ASSERT_TRUE(this->AllCopiesArrived({&ann, &bob, &cid}));
  ASSERT_TRUE(this->WaitUntil([&] { return this->CopyOf(cid, ann)->isWeaponBlocked; }));
  this->Frame();
  EXPECT_EQ(Shown(*this->CopyOf(cid, ann)), nullptr);
  // Blocking belongs to one player: Bob's copy on the same peer is not affected by Ann's state.
  EXPECT_FALSE(this->CopyOf(cid, bob)->isWeaponBlocked);

  this->Match(ann).LocalWeaponManager()->BlockWeapons(false);
  // Unblocking must also reach the peer that joined while the block was on, and bring back the
  // same rifle.
  ASSERT_TRUE(this->WaitUntil([&] { return Shown(*this->CopyOf(cid, ann)) != nullptr; }));
  EXPECT_EQ(Shown(*this->CopyOf(cid, ann))->WeaponID, kRifle);
}

// The expected effects of a single Firing call: how far the weapon's shot and knife counters and
// the body's fire counter rise, and whether a warning is logged.
struct ShotCase {
  GunType type;
  int fires;
  int knives;
  int bodyFires;
  bool warned;
};

// Ann holds a rifle through the whole table, so it is the type sent with the call, not the weapon
// in hand, that decides what her copy plays.
TYPED_TEST(SyncSuite, ShotsKnifeAndGrenadesPlayOnTheCopy) {
  auto players = this->Players({"Ann", "Bob"});
  Peer& ann = *players[0];
  Peer& bob = *players[1];
  ASSERT_TRUE(this->AllCopiesArrived(players));
  ASSERT_TRUE(this->WaitUntil([&] { return this->CopyOf(bob, ann)->CurrenGun() != nullptr; }));
  framework::WeaponManager& weapons = *this->Match(ann).LocalWeaponManager();
  auto& relay = weapons.GetObject().AddComponent<qv_SyncWeapon>();
  qv_PlayerSync& copy = *this->CopyOf(bob, ann);
  const Vector3 target(3.0f, 1.0f, 10.0f);
  // Sniper, Shotgun and Burst fire the weapon without counting a body shot, Pistol and Machinegun
  // do both, and Knife counts on the knife and the body. Grenade sent this way plays nothing and
  // gives a warning.
  const ShotCase cases[] = {
      {GunType::Sniper, 1, 0, 0, false},  {GunType::Shotgun, 1, 0, 0, false},
      {GunType::Burst, 1, 0, 0, false},   {GunType::Pistol, 1, 0, 1, false},
      {GunType::Machinegun, 1, 0, 1, false}, {GunType::Knife, 0, 1, 1, false},
      {GunType::Grenade, 0, 0, 0, true},
  };
  for (const ShotCase& c : cases) {
    SCOPED_TRACE(ToString(c.type));
    framework::NetworkWeapon& gun = *copy.CurrenGun();
    // The counters go on rising from case to case, so each case compares with the values from just
    // before its call.
    const int fires = gun.FireCount(), knives = gun.KnifeCount();
    const int body = copy.m_PlayerAnimation->FireCount();
    const auto warnings = bob.engine->Log().Count(core::LogLevel::Warning);
    relay.Firing(static_cast<int>(c.type), c.type == GunType::Knife ? Vector3(0.0f) : target);
    this->Settle();
    EXPECT_EQ(gun.FireCount() - fires, c.fires);
    EXPECT_EQ(gun.KnifeCount() - knives, c.knives);
    EXPECT_EQ(copy.m_PlayerAnimation->FireCount() - body, c.bodyFires);
    EXPECT_EQ(bob.engine->Log().Count(core::LogLevel::Warning) - warnings, c.warned ? 1u : 0u);
    // Knife and Grenade do not fire the weapon, so there is no new target to compare.
    if (c.fires) {
      EXPECT_TRUE(math::Approximately(gun.LastTarget(), target, 1e-3f));
    }
  }
  EXPECT_EQ(this->Own(ann)->CurrenGun(), nullptr) << "the sender never plays its own calls";

  // Attachments: applied where the model has a customizer, a warning where it has none, and
  // nothing at all for a weapon the model does not carry.
  framework::NetworkWeapon* pistol = nullptr;
  for (auto& gun : copy.NetworkGuns)
    if (gun->WeaponID == kPistol) pistol = gun.Get();
  // Only the pistol model gets a customizer, although the rifle is the weapon in hand.
  auto& customizer = pistol->GetObject().AddComponent<framework::WeaponCustomizer>();
  const auto warningsBefore = bob.engine->Log().Count(core::LogLevel::Warning);
  // Three calls, three outcomes: the pistol applies its attachments, the rifle, whose id is 0,
  // gives the one warning, and id 99 leaves no trace.
  this->Own(ann)->SendCustomizer(kPistol, "1|0|2|0|3");
  this->Own(ann)->SendCustomizer(kRifle, "0|0|0|0|0");
  this->Own(ann)->SendCustomizer(99, "0|0|0|0|0");
  // This wait covers the first call only; the Settle after it gives the other two time to arrive
  // before warnings are counted.
  ASSERT_TRUE(this->WaitUntil([&] { return customizer.AppliedCount() == 1; }));
  this->Settle();
  EXPECT_EQ(customizer.Attachments, "1|0|2|0|3");
  EXPECT_EQ(bob.engine->Log().Count(core::LogLevel::Warning) - warningsBefore, 1u);
  EXPECT_EQ(bob.engine->Log().Entries().back().message,
            "You have not setup the attachments in the TPWeapon: 0");

  // The grenade in hand: the copy throws a networked grenade, whose blast deals nothing.
  ASSERT_TRUE(weapons.ChangeSlot(3));
  // The copy must hold the grenade before the throw is sent, because the counter is read from the
  // weapon it has in hand.
  ASSERT_TRUE(this->WaitUntil([&] { return copy.CurrenGun() && copy.CurrenGun()->WeaponID == kGrenade; }));
  relay.SyncOffAmmoGrenade(false);
  relay.FiringGrenade(0.0f, copy.GetTransform().Position() + Vector3(0, 1.5f, 1.0f), math::Identity(),
                      Vector3(0.0f, 10.0f, 0.0f));
  ASSERT_TRUE(this->WaitUntil([&] { return copy.CurrenGun()->GrenadeCount() == 1; }));
  EXPECT_FALSE(copy.CurrenGun()->GrenadeVisible());
  EXPECT_EQ(copy.CurrenGun()->GrenadeMaterial(), "Invisible");
  auto grenades = bob.engine->FindObjectsOfType<framework::Projectile>();
  // Exactly one projectile on Bob's peer, marked as a network one, so a single throw is not played
  // twice.
  ASSERT_EQ(grenades.size(), 1u);
  EXPECT_TRUE(grenades[0]->IsNetwork());
  EXPECT_TRUE(ann.engine->FindObjectsOfType<framework::Projectile>().empty())
      << "the thrower's own grenade is the weapon's, not the relay's";
}

// Ann and Cid are in Delta and Bob is in Recon, so Bob's hits may count and Cid's may not. Ann's
// health and the two damage counters are read on her own peer.
TYPED_TEST(SyncSuite, OnlyTheOwnerSpeaksForAPlayerAndDecidesItsHealth) {
  auto players = this->Players({"Ann", "Bob", "Cid"}, {Team::Delta, Team::Recon, Team::Delta});
  Peer& ann = *players[0];
  Peer& bob = *players[1];
  Peer& cid = *players[2];
  ASSERT_TRUE(this->AllCopiesArrived(players));
  for (int i = 0; i < 90; ++i) this->Frame();
  // Cid's copy of Ann needs a weapon in hand, as its fire counter is the evidence that Bob's call
  // had no effect.
  ASSERT_TRUE(this->WaitUntil([&] { return this->CopyOf(cid, ann)->CurrenGun() != nullptr; }));

  // Bob cannot shoot or block for Ann.
  qv_PlayerSync& annAtBob = *this->CopyOf(bob, ann);
  qv_PlayerSync& annAtCid = *this->CopyOf(cid, ann);
  const int fires = annAtCid.CurrenGun()->FireCount();
  // Bob sends the fire call through the view of Ann's player, which is not his.
  annAtBob.GetComponent<net::NetworkView>()->RPC(qv_PlayerSync::kFireSync, net::RpcTarget::Others,
                                                 {Value(1), Value(Vector3(1.0f))});
  annAtBob.SetWeaponBlocked(true);
  this->Settle();
  EXPECT_EQ(annAtCid.CurrenGun()->FireCount(), fires);
  EXPECT_EQ(annAtCid.CallsRefused(), 1);
  EXPECT_FALSE(annAtCid.isWeaponBlocked);

  // Hits on a copy go to the owner, who decides; a teammate's are refused with friendly fire off.
  DamageData hit;
  hit.Damage = 30.0f;
  hit.GunID = kRifle;
  // A false name on purpose: the kill must later be credited to the sender, Bob, and not to this
  // text.
  hit.From = "someone else";
  annAtBob.PDM->ReceiveDamage(hit);
  auto& annHealth = *this->Own(ann)->PDM;
  // 100 - 30 = 70, after a round trip through Ann's peer.
  ASSERT_TRUE(this->WaitUntil([&] { return annHealth.health == 70.0f; }));
  // Sends the damage call straight to Ann, past Cid's own copy, where damage to a teammate is
  // already off. Only a check on Ann's side can refuse it; without one she would drop to 20.
  annAtCid.GetComponent<net::NetworkView>()->RPC(
      qv_PlayerSync::kPlayerDamage, *annAtCid.GetComponent<net::NetworkView>()->Owner(),
      {Value(50.0f), Value(0), Value(Vector3(0.0f)), Value(false), Value(0)});
  this->Settle();
  EXPECT_EQ(annHealth.health, 70.0f);
  EXPECT_EQ(this->Own(ann)->DamageAccepted(), 1);
  EXPECT_EQ(this->Own(ann)->DamageRefused(), 1);

  // Bob finishes Ann: the kill is Bob's on every client, whatever the hit said its name was.
  for (int i = 0; i < 3; ++i) annAtBob.PDM->ReceiveDamage(hit);
  ASSERT_TRUE(this->WaitUntil([&] {
    for (Peer* p : players) {
      // Each client has its own player objects, so Bob and Ann are looked up by actor number, and
      // a missing one counts as not ready yet.
      const net::Player* b = p->client->GetPlayer(bob.client->LocalPlayer()->ActorNumber());
      const net::Player* a = p->client->GetPlayer(ann.client->LocalPlayer()->ActorNumber());
      if (!a || !b || PlayerProperties::GetKills(*b) != 1 || PlayerProperties::GetDeaths(*a) != 1)
        return false;
    }
    return true;
  }));
  // Gives a late or doubled notice time to arrive, so that the exact counts below would show it.
  this->Settle();
  for (Peer* p : players) {
    const net::Player* b = p->client->GetPlayer(bob.client->LocalPlayer()->ActorNumber());
    EXPECT_EQ(PlayerProperties::GetPlayerScore(*b), 100);
    EXPECT_EQ(PlayerProperties::GetRoomScore(*p->client, Team::Recon), 1);
    auto* feed = framework::KillFeedList::Instance(*p->engine);
    // Four accepted hits make one kill and one line in the feed. The size is asserted first,
    // because the entry is read next.
    ASSERT_EQ(feed->History().size(), 1u);
    EXPECT_EQ(feed->History()[0].Killer, "Bob");
    EXPECT_EQ(feed->History()[0].Killed, "Ann");
  }
}

}  // namespace
}  // namespace mptest
