// Attachments through "SyncCustomizer" on the shared multiplayer fixture, over loopback and the
// room server: the local first-person weapon tells the others when it is drawn and tells
// newcomers the weapon in hand; the copies show the owner's selection, never their own client's;
// another client's text that is no selection of the weapon changes nothing and logs one warning.
#include <gtest/gtest.h>

#include "customizer_support.hpp"
#include "match_fixture.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/match/network_weapon.hpp"
#include "platform/framework/player/first_person_weapon.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/net/network_view.hpp"

namespace mptest {
namespace {

using customizertest::Shown;
using core::Value;

constexpr AttachmentSelection kAnnRifle{1, 1, 2, 1, 5};
constexpr AttachmentSelection kAnnPistol{0, 1, 1, 0, 2};

template <typename B>
class CustomizerSync : public MatchTest<B> {
 protected:
  // A match player whose first- and third-person weapon models all carry a weapon customizer.
  Peer& Customized(const std::string& nick) {
    Peer& peer = this->AddPlayer(nick);
    engine::Engine& e = *peer.engine;
    for (const char* weapon : {"Rifle", "Pistol", "Sniper", "Knife", "Grenade"}) customizertest::AddData(e, weapon);
    engine::SceneObject* player = e.Templates().Find(multiplayer::kPlayerTemplate);
    EXPECT_NE(player, nullptr);
    if (!player) return peer;
    for (auto* fp : player->GetComponentsInChildren<framework::FirstPersonWeapon>(true))
      customizertest::AddCustomizer(fp->GetObject(), framework::GameSettings::Of(e).GetWeapon(fp->WeaponId()).Name);
    for (auto* tp : player->GetComponentsInChildren<framework::NetworkWeapon>(true))
      customizertest::AddCustomizer(tp->GetObject(), {});
    return peer;
  }
  // `peer`'s copy of `owner`'s third-person model of a weapon.
  qv_WeaponCustomizer* CopyModel(Peer& peer, Peer& owner, int weaponId) {
    qv_PlayerSync* copy = this->CopyOf(peer, owner);
    if (!copy) return nullptr;
    for (auto& gun : copy->NetworkGuns)
      if (gun && gun->WeaponID == weaponId) return gun->template GetComponent<qv_WeaponCustomizer>();
    return nullptr;
  }
  bool CopyShows(Peer& peer, Peer& owner, int weaponId, const AttachmentSelection& selection) {
    return this->WaitUntil([&] {
      qv_WeaponCustomizer* model = CopyModel(peer, owner, weaponId);
      return model && model->Selection() == selection;
    });
  }
  static void StoreAnnsChoices(Peer& ann) {
    ann.engine->Preferences().SetString("cmz.att.Rifle", AttachmentText(kAnnRifle));
    ann.engine->Preferences().SetString("cmz.att.Pistol", AttachmentText(kAnnPistol));
  }
};
TYPED_TEST_SUITE(CustomizerSync, Backends, BackendNames);

TYPED_TEST(CustomizerSync, CopiesShowTheOwnersSelectionOfTheWeaponInHand) {
  Peer& ann = this->Customized("Ann");
  Peer& bob = this->Customized("Bob");
  this->StoreAnnsChoices(ann);
  // Bob's own choice for the pistol must not show on Ann's copy.
  bob.engine->Preferences().SetString("cmz.att.Pistol", "1,0,0,1,1");
  this->Enter(ann);
  this->Enter(bob);
  ASSERT_TRUE(this->AllCopiesArrived({&ann, &bob}));

  // Bob sees the rifle Ann holds.
  ASSERT_TRUE(this->CopyShows(bob, ann, kRifle, kAnnRifle));
  qv_WeaponCustomizer* rifle = this->CopyModel(bob, ann, kRifle);
  EXPECT_EQ(Shown(*rifle), (std::vector<int>{1, 1, 2, 1}));
  EXPECT_EQ(customizertest::CamoMaterial(*rifle), "camo 5");

  // Drawing the pistol sends its selection; the copy's pistol model shows it once drawn too.
  ASSERT_TRUE(this->Match(ann).LocalWeaponManager()->ChangeSlot(1));
  ASSERT_TRUE(this->CopyShows(bob, ann, kPistol, kAnnPistol));
  qv_WeaponCustomizer* pistol = this->CopyModel(bob, ann, kPistol);
  ASSERT_TRUE(this->WaitUntil([&] { return pistol->GetObject().ActiveInHierarchy(); }));
  this->Settle();
  EXPECT_EQ(pistol->Selection(), kAnnPistol);
  EXPECT_EQ(Shown(*pistol), (std::vector<int>{0, 1, 1, 0}));
  EXPECT_EQ(customizertest::CamoMaterial(*pistol), "camo 2");

  // Ann's own first-person pistol shows what she stored.
  framework::FirstPersonWeapon* fp = this->Match(ann).LocalWeaponManager()->CurrentWeapon();
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(fp->template GetComponent<qv_WeaponCustomizer>()->Selection(), kAnnPistol);
  EXPECT_EQ(bob.engine->Log().Count(core::LogLevel::Warning), 0u);
}

TYPED_TEST(CustomizerSync, ALateJoinerLearnsTheWeaponInHand) {
  Peer& ann = this->Customized("Ann");
  Peer& bob = this->Customized("Bob");
  this->StoreAnnsChoices(ann);
  this->Enter(ann);
  this->Enter(bob);
  ASSERT_TRUE(this->AllCopiesArrived({&ann, &bob}));
  ASSERT_TRUE(this->Match(ann).LocalWeaponManager()->ChangeSlot(1));
  ASSERT_TRUE(this->CopyShows(bob, ann, kPistol, kAnnPistol));

  Peer& cid = this->Customized("Cid");
  this->Enter(cid);
  ASSERT_TRUE(this->AllCopiesArrived({&ann, &bob, &cid}));
  ASSERT_TRUE(this->CopyShows(cid, ann, kPistol, kAnnPistol)) << "without Ann doing anything";
  this->Settle();
  // Only the weapon in hand is sent again; Cid has seen no rifle of Ann's.
  EXPECT_EQ(this->CopyModel(cid, ann, kRifle)->Selection(), (AttachmentSelection{}));
  EXPECT_EQ(this->CopyModel(cid, ann, kRifle)->AppliedCount(), 0);
  EXPECT_EQ(cid.engine->Log().Count(core::LogLevel::Warning), 0u);
}

TYPED_TEST(CustomizerSync, HostileTextsChangeNothingAndLogOneWarningEach) {
  Peer& ann = this->Customized("Ann");
  Peer& bob = this->Customized("Bob");
  this->StoreAnnsChoices(ann);
  this->Enter(ann);
  this->Enter(bob);
  ASSERT_TRUE(this->AllCopiesArrived({&ann, &bob}));
  ASSERT_TRUE(this->CopyShows(bob, ann, kRifle, kAnnRifle));
  qv_WeaponCustomizer* rifle = this->CopyModel(bob, ann, kRifle);
  const std::vector<int> shown = Shown(*rifle);
  const int applied = rifle->AppliedCount();
  net::NetworkView* view = this->Own(ann)->template GetComponent<net::NetworkView>();
  ASSERT_NE(view, nullptr);

  const std::string tooLong = std::string(200, '1');
  const std::string longList = "1,1,1,1,1," + std::string(80, '0');
  const char* hostile[] = {"-1,0,0,0,0", "0,0,-5,0,0", "2147483647,0,0,0,0", "99999999999,0,0,0,0",
                           "0,0,0,0,999", "0,0,0,0,-1", "1,1", "", "a,b,c,d,e", "0,9,0,0,0"};
  std::vector<std::string> texts(std::begin(hostile), std::end(hostile));
  texts.push_back(tooLong);
  texts.push_back(longList);
  core::Log& log = bob.engine->Log();
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    const std::size_t warnings = log.Count(core::LogLevel::Warning);
    view->RPC(qv_PlayerSync::kSyncCustomizer, net::RpcTarget::Others, {Value(kRifle), Value(text)});
    ASSERT_TRUE(this->WaitUntil([&] { return log.Count(core::LogLevel::Warning) > warnings; }));
    this->Settle();
    EXPECT_EQ(log.Count(core::LogLevel::Warning), warnings + 1);
    EXPECT_EQ(rifle->Selection(), kAnnRifle);
    EXPECT_EQ(Shown(*rifle), shown);
    EXPECT_EQ(customizertest::CamoMaterial(*rifle), "camo 5");
    EXPECT_EQ(rifle->AppliedCount(), applied);
  }
  EXPECT_TRUE(log.ContainsFragment("for weapon 0 refused: 200 characters"));

  // A weapon id the model does not carry changes nothing and logs nothing.
  const std::size_t warnings = log.Count(core::LogLevel::Warning);
  view->RPC(qv_PlayerSync::kSyncCustomizer, net::RpcTarget::Others, {Value(99), Value("1,1,1,1,1")});
  this->Settle();
  EXPECT_EQ(log.Count(core::LogLevel::Warning), warnings);
  EXPECT_EQ(rifle->Selection(), kAnnRifle);
}

}  // namespace
}  // namespace mptest
