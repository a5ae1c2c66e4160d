// Weapon throws and pick-ups, over loopback and the room server.
#include <gtest/gtest.h>

#include "game/multiplayer/pick_gun_manager.hpp"
#include "match_fixture.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/player/gun_pick_up.hpp"
#include "platform/framework/player/weapon_manager.hpp"

namespace mptest {
namespace {

// Throws weapons on one peer and checks that the others see the same pick-up, that a taker gets
// its rounds, and that it then disappears for everybody in the room. Throws start from the weapon
// manager or directly from the relay, and pick-ups from the object on the taker's peer. Results
// are read after waits, since throws and pick-ups travel as network calls. Ammunition is compared
// through StandInWeapon, where SetAmmo takes the reserve first and the magazine second.
template <typename B>
using PickUpSuite = MatchTest<B>;
TYPED_TEST_SUITE(PickUpSuite, Backends, BackendNames);

// The list is a snapshot, and its pointers are good only until a pick-up is removed, so callers
// ask again after running frames.
std::vector<framework::GunPickUp*> PickUps(Peer& p) {
  return p.engine->FindObjectsOfType<framework::GunPickUp>();
}

// Counts exact matches over the peer's whole log, whatever their level; a message that only
// contains the text does not count.
int ErrorsSaying(Peer& p, const std::string& text) {
  int n = 0;
  for (const auto& e : p.engine->Log().Entries()) n += e.message == text;
  return n;
}

// Gives null if the id is not carried or the weapon is of another class, so callers may only pass
// ids of the test catalogue that the player has.
StandInWeapon* Weapon(framework::WeaponManager& m, int id) {
  return dynamic_cast<StandInWeapon*>(m.FindWeapon(id));
}

TYPED_TEST(PickUpSuite, AThrownWeaponKeepsItsAmmunitionAndOnlyOneTakerGetsIt) {
  auto players = this->Players({"Ann", "Bob", "Cid"});
  Peer& ann = *players[0];
  Peer& bob = *players[1];
  Peer& cid = *players[2];
  ASSERT_TRUE(this->AllCopiesArrived(players));
  framework::WeaponManager& annWeapons = *this->Match(ann).LocalWeaponManager();
  // Reserve 17 and magazine 9, both different from the defaults of 20 and 10, so the values found
  // on the pick-up must come from this weapon.
  Weapon(annWeapons, kRifle)->SetAmmo(17, 9);
  ASSERT_TRUE(annWeapons.ThrowCurrent());
  EXPECT_EQ(annWeapons.GetCurrentGunID(), kPistol) << "the next weapon is drawn";
  ASSERT_TRUE(this->WaitUntil([&] {
    for (Peer* p : players)
      if (PickUps(*p).size() != 1) return false;
    return true;
  }));
  const std::string name = PickUps(ann)[0]->ItemObject().Name();
  // Searching back from position 0 makes this a test of the beginning; what follows the thrower's
  // name is left open.
  EXPECT_EQ(name.rfind("RiflePickUpAnn", 0), 0u) << name;
  for (Peer* p : players) {
    framework::GunPickUp& gun = *PickUps(*p)[0];
    EXPECT_EQ(gun.ItemObject().Name(), name) << "one name on every client";
    EXPECT_EQ(gun.Clips, 17);
    EXPECT_EQ(gun.Bullets, 9);
    EXPECT_EQ(gun.GunID, kRifle);
  }

  // Bob and Cid grab it in the same frame: the service's order decides, the same everywhere.
  int bobEvents = 0, cidEvents = 0;
  auto bobSub = framework::EventHub::Of(*bob.engine).WeaponPickUp.Subscribe(
      [&](const qv_OnPickUpInfo&) { ++bobEvents; });
  auto cidSub = framework::EventHub::Of(*cid.engine).WeaponPickUp.Subscribe(
      [&](const qv_OnPickUpInfo&) { ++cidEvents; });
  // Taken before the pick-ups, because the gain is measured as a difference.
  const int bobReserve = Weapon(*this->Match(bob).LocalWeaponManager(), kRifle)->reserve;
  const int cidReserve = Weapon(*this->Match(cid).LocalWeaponManager(), kRifle)->reserve;
  // No frame runs between the two calls, so neither taker can have seen the other's pick-up.
  PickUps(bob)[0]->PickUp();
  PickUps(cid)[0]->PickUp();
  // The second pick-up to arrive finds nothing and logs the error, once on each peer, Ann's
  // included.
  ASSERT_TRUE(this->WaitUntil([&] {
    for (Peer* p : players)
      if (!PickUps(*p).empty() || ErrorsSaying(*p, "This Gun does not exist in this scene") != 1)
        return false;
    return true;
  }));
  EXPECT_EQ(bobEvents + cidEvents, 1);
  // The winner already carries a rifle: its rounds join his reserve.
  const int bobGain = Weapon(*this->Match(bob).LocalWeaponManager(), kRifle)->reserve - bobReserve;
  const int cidGain = Weapon(*this->Match(cid).LocalWeaponManager(), kRifle)->reserve - cidReserve;
  // The whole content is 17 + 9 = 26 rounds; the loser gains 0.
  EXPECT_EQ(bobGain + cidGain, 26);
  // Ties the rounds to the event: Bob has the 26 exactly when the event was his, so one player
  // cannot get the notice and the other the ammunition.
  EXPECT_EQ(bobGain == 26, bobEvents == 1);
}

TYPED_TEST(PickUpSuite, ANewWeaponReplacesTheHeldOneWhichIsDropped) {
  auto players = this->Players({"Ann", "Bob"});
  Peer& ann = *players[0];
  Peer& bob = *players[1];
  ASSERT_TRUE(this->AllCopiesArrived(players));
  auto& relay = *framework::PickUpRelay::Instance(*ann.engine);
  // The pair is reserve 3 and magazine 5. The relay is called directly, so the sniper does not
  // have to come out of Ann's hands.
  relay.TrownGun(kSniper, {2.0f, 1.0f, -20.0f}, {3, 5}, false);
  ASSERT_TRUE(this->WaitUntil([&] { return PickUps(bob).size() == 1; }));
  framework::WeaponManager& bobWeapons = *this->Match(bob).LocalWeaponManager();
  Weapon(bobWeapons, kRifle)->SetAmmo(11, 4);
  PickUps(bob)[0]->PickUp();
  ASSERT_TRUE(this->WaitUntil([&] { return bobWeapons.GetCurrentGunID() == kSniper; }));
  EXPECT_EQ(bobWeapons.PlayerEquip[0], kSniper);
  // The weapon is new to Bob, so its ammunition is set and not added: joining it to the default
  // reserve of 20 would give 28.
  EXPECT_EQ(Weapon(bobWeapons, kSniper)->reserve, 3);
  EXPECT_EQ(Weapon(bobWeapons, kSniper)->magazine, 5);
  // His rifle now lies on the ground on both clients, with what it had.
  ASSERT_TRUE(this->WaitUntil([&] {
    // The id is checked too, since a count of one would also fit the sniper before it is removed.
    return PickUps(ann).size() == 1 && PickUps(ann)[0]->GunID == kRifle && PickUps(bob).size() == 1;
  }));
  EXPECT_EQ(PickUps(ann)[0]->Clips, 11);
  EXPECT_EQ(PickUps(ann)[0]->Bullets, 4);

  // A weapon without a pick-up template cannot be thrown: every client says so.
  relay.TrownGun(kKnife, {0.0f, 1.0f, 0.0f}, {0, 1}, false);
  const std::string error = "The weapon: 'Knife' not have a pick up prefab in Gun info";
  ASSERT_TRUE(this->WaitUntil([&] { return ErrorsSaying(ann, error) == 1 && ErrorsSaying(bob, error) == 1; }));

  // Calls are not kept for later: a newcomer sees no weapon thrown before he came.
  Peer& cid = this->AddPlayer("Cid");
  this->Enter(cid);
  this->Settle();
  EXPECT_TRUE(PickUps(cid).empty());
}

}  // namespace
}  // namespace mptest
