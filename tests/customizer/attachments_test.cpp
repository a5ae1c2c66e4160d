// The attachment text, applying a selection to a weapon model (attachments and camouflage), the
// stored selection read when a model is enabled, attachments that change their weapon, and the
// weapon display's resting positions.
#include <gtest/gtest.h>
#include <unistd.h>

#include "customizer_support.hpp"
#include "game/customizer/attachment_gun_modifier.hpp"
#include "game/customizer/attachments_positions.hpp"
#include "game/weapons/gun.hpp"

namespace {

using namespace customizertest;

// Each field is parsed by itself, so a bad one reads as 0 with its flag false and doesn't disturb
// its neighbours. The flags tell a stored 0 from a field that couldn't be read.
TEST(AttachmentText, ReadsTheFirstFiveDecimalFields) {
  struct Case {
    const char* text;
    AttachmentSelection selection;
    std::array<bool, 5> read;
  };
  // Fields past the fifth are ignored and missing ones count as unread. A leading minus is
  // accepted, but spaces, a plus sign and numbers too large for an int are not: in " 1,+2,3 ,4,5"
  // only 4 and 5 are read.
  const Case cases[] = {
      {"1,0,2,0,5", {1, 0, 2, 0, 5}, {true, true, true, true, true}},
      {"1,0,2,0,5,9", {1, 0, 2, 0, 5}, {true, true, true, true, true}},
      {"0,0,0,0,0", {0, 0, 0, 0, 0}, {true, true, true, true, true}},
      {"1,2", {1, 2, 0, 0, 0}, {true, true, false, false, false}},
      {"a,1,,3,x", {0, 1, 0, 3, 0}, {false, true, false, true, false}},
      {"", {0, 0, 0, 0, 0}, {false, false, false, false, false}},
      {"-1,0,0,0,-7", {-1, 0, 0, 0, -7}, {true, true, true, true, true}},
      {"99999999999,1,1,1,1", {0, 1, 1, 1, 1}, {false, true, true, true, true}},
      {" 1,+2,3 ,4,5", {0, 0, 0, 4, 5}, {false, false, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const AttachmentRead read = ReadAttachmentText(c.text);
    EXPECT_EQ(read.selection, c.selection);
    EXPECT_EQ(read.read, c.read);
  }
  EXPECT_EQ(AttachmentText({0, 2, 1, 0, 3}), "0,2,1,0,3");
  EXPECT_EQ(AttachmentKey("Assault Rifle"), "cmz.att.Assault Rifle");
}

// Gives each test an engine and one inactive weapon with a customizer on it. A test stores a
// selection with Store, then calls Enable to make the model read it.
class WeaponModelTest : public ::testing::Test {
 protected:
  // Declared before weapon, whose initialiser creates an object in this engine.
  engine::Engine e{Config()};
  engine::SceneObject& weapon = e.CreateObject("Weapon");
  qv_WeaponCustomizer* model = nullptr;

  static engine::EngineConfig Config() {
    engine::EngineConfig config;
    // The process id and test name give each test its own preferences folder.
    config.preferencesFolder = ::testing::TempDir() + "/customizer-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return config;
  }
  void SetUp() override {
    // Clears whatever an earlier run may have left in that folder, so a test that stores nothing
    // really starts with nothing.
    e.Preferences().DeleteAll();
    AddData(e, "Test Rifle");
    // Switched off before the customizer is added, so the stored text isn't read until a test
    // enables the weapon.
    weapon.SetActive(false);
    model = &AddCustomizer(weapon, "Test Rifle");
  }
  void Store(const std::string& text) { e.Preferences().SetString("cmz.att.Test Rifle", text); }
  // Switches off first because the selection is read on the change from inactive to active; a
  // weapon that is already active would see no change.
  void Enable() {
    weapon.SetActive(false);
    weapon.SetActive(true);
  }
};

TEST_F(WeaponModelTest, EnablingShowsTheStoredSelection) {
  Store("1,0,2,0,5");
  Enable();
  // Shown gives the index of the visible model in each of the four categories, or -1 for none. The
  // fifth number of the selection is the camouflage and is checked by its material.
  EXPECT_EQ(Shown(*model), (std::vector<int>{1, 0, 2, 0}));
  EXPECT_EQ(CamoMaterial(*model), "camo 5");
  const auto& materials = model->CamoRender.Render->materials;
  // The materials on either side of the camouflage slot have to keep their places.
  EXPECT_EQ(materials[0]->name, "A");
  EXPECT_EQ(materials[2]->name, "C");
  EXPECT_EQ(model->Selection(), (AttachmentSelection{1, 0, 2, 0, 5}));
  EXPECT_EQ(e.Log().Count(core::LogLevel::Warning), 0u);
}

TEST_F(WeaponModelTest, NoStoredTextShowsTheFirstOfEachAndCamouflageZero) {
  Enable();
  EXPECT_EQ(Shown(*model), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(CamoMaterial(*model), "camo 0");
}

// The third category has no models, so a stored 0 for it is normal: nothing is shown and no
// warning is due.
TEST_F(WeaponModelTest, EmptyCategoryShowsNothingAndLogsNothing) {
  engine::SceneObject& pistol = e.CreateObject("Pistol");
  pistol.SetActive(false);
  qv_WeaponCustomizer& p = AddCustomizer(pistol, "Test Rifle", {2, 2, 0, 2});
  e.Preferences().SetString("cmz.att.Test Rifle", "1,1,0,1,1");
  pistol.SetActive(true);
  EXPECT_EQ(Shown(p), (std::vector<int>{1, 1, -1, 1}));
  EXPECT_EQ(e.Log().Count(core::LogLevel::Warning), 0u);
}

// Fields that don't fit fall back to 0 while the others still apply. The warning is given once per
// enabling, not per field: "1,x,9,1,77" has three bad fields and adds one warning.
TEST_F(WeaponModelTest, StoredTextsThatDoNotFitApplyWhatTheyCanWithOneWarning) {
  struct Case {
    const char* text;
    std::vector<int> shown;
    const char* camo;
  };
  const Case cases[] = {
      {"1,x,9,1,77", {1, 0, 0, 1}, "camo 0"},  // unreadable sight, foregrip past the list, unknown camo
      {"1,1", {1, 1, 0, 0}, "camo 0"},
      {"-3,1,2,1,2", {0, 1, 2, 1}, "camo 2"},
      {"garbage", {0, 0, 0, 0}, "camo 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The log grows across the cases, so each is measured against the count before it.
    const std::size_t warnings = e.Log().Count(core::LogLevel::Warning);
    Store(c.text);
    Enable();
    EXPECT_EQ(Shown(*model), c.shown);
    EXPECT_EQ(CamoMaterial(*model), c.camo);
    EXPECT_EQ(e.Log().Count(core::LogLevel::Warning), warnings + 1);
  }
  EXPECT_TRUE(e.Log().ContainsFragment("Stored attachments of 'Test Rifle' ('1,x,9,1,77')"));
}

TEST_F(WeaponModelTest, ApplyCamoSwapsOneMaterialOrNothing) {
  // A, B, C with MaterialID 1: A, camouflage, C.
  EXPECT_EQ(model->CamoRender.ApplyCamo("Test Rifle", 2)->name, "camo 2");
  EXPECT_EQ(CamoMaterial(*model), "camo 2");
  EXPECT_EQ(model->CamoRender.Render->materials.size(), 3u);
  struct Case {
    const char* weapon;
    int camo;
  };
  // An unknown camouflage number, a weapon name in the wrong case and an unknown weapon each
  // return null and leave the earlier camouflage in place.
  for (const Case& c : {Case{"Test Rifle", 3}, Case{"test rifle", 1}, Case{"Unknown", 0}}) {
    SCOPED_TRACE(c.weapon);
    EXPECT_EQ(model->CamoRender.ApplyCamo(c.weapon, c.camo), nullptr);
    EXPECT_EQ(CamoMaterial(*model), "camo 2");
  }
  // Has no renderer to change, so even a valid weapon and number give null.
  CustomizerCamoRender bare;
  EXPECT_EQ(bare.ApplyCamo("Test Rifle", 1), nullptr);
  // With three materials the valid slots are 0 to 2, so 3 lies just past the end.
  model->CamoRender.MaterialID = 3;
  EXPECT_EQ(model->CamoRender.ApplyCamo("Test Rifle", 1), nullptr);
}

TEST_F(WeaponModelTest, ApplyHidesEveryModelThenShowsOnePerCategory) {
  // Entries without a model are skipped both ways.
  model->AttachmentModels.Sights.insert(model->AttachmentModels.Sights.begin(), CustomizerModelInfo{});
  // Everything is made visible first; otherwise models that were already hidden would prove
  // nothing about Apply hiding them.
  for (int category = 0; category < 4; ++category)
    for (auto& m : *model->AttachmentModels.Category(category))
      if (m.Model) m.Model->SetActive(true);
  const int selection[] = {1, 0, 2, 1};
  model->AttachmentModels.Apply(selection);
  // The second category shows -1 because its index 0 is now the inserted entry without a model.
  EXPECT_EQ(Shown(*model), (std::vector<int>{1, -1, 2, 1}));
  const int beyond[] = {5, 2, -1, 0};
  model->AttachmentModels.Apply(beyond);
  // Apply doesn't fall back to 0 for an index outside the list, unlike the stored selection: 5 and
  // -1 leave their categories empty.
  EXPECT_EQ(Shown(*model), (std::vector<int>{-1, 2, -1, 0}));
}

TEST(AttachmentsPositions, InitRecordsTheRootsThatAreSet) {
  engine::Engine e;
  engine::SceneObject& optics = e.CreateObject("Optics");
  optics.GetTransform().SetLocalPosition({0.0f, 0.2f, 0.1f});
  qv_AttachmentsPositions positions;
  // A marker value for a root that stays unset, to show that Init leaves such entries alone
  // instead of zeroing them.
  positions.defaultPositions[2] = {9.0f, 9.0f, 9.0f};
  positions.OpticsRoot = &optics;
  positions.Init();
  EXPECT_EQ(positions.defaultPositions[0], core::Vector3(0.0f));
  EXPECT_EQ(positions.defaultPositions[1], core::Vector3(0.0f, 0.2f, 0.1f));
  EXPECT_EQ(positions.defaultPositions[2], core::Vector3(9.0f, 9.0f, 9.0f)) << "a missing root keeps its entry";
  EXPECT_EQ(positions.defaultPositions[3], core::Vector3(0.0f));
}

// ---------------------------------------------------------------- attachments that change the weapon

class GunModifierTest : public WeaponModelTest {
 protected:
  qv_Gun* gun = nullptr;
  qv_AttachmentGunModifier* extended = nullptr;
  qv_AttachmentGunModifier* suppressor = nullptr;

  void SetUp() override {
    // The base has to run first, since it creates the model whose parts Modifier reaches into.
    WeaponModelTest::SetUp();
    // The weapon itself stays asleep: only its fields matter here.
    engine::SceneObject& holder = e.CreateObject("Gun");
    holder.SetActive(false);
    gun = &holder.AddComponent<qv_Gun>();
    gun->bulletsPerClip = 30;
    gun->AimPosition = {0.1f, -0.1f, 0.3f};
    gun->FireSound = {"rifle", 0.2f};
    extended = &Modifier(3, 1);
    extended->AddBullets = true;
    extended->ExtraBullets = 10;
    suppressor = &Modifier(0, 1);
    suppressor->OverrdieFireSound = true;
    suppressor->FireSound = {"suppressed", 0.2f};
    suppressor->OverrideAimPosition = true;
    suppressor->AimPosition = {0.0f, -0.05f, 0.25f};
  }
  // Puts a modifier on the model at this position of a category and ties it to the gun. The entry
  // must exist and have a model, as neither is checked.
  qv_AttachmentGunModifier& Modifier(int category, int position) {
    engine::SceneObject& part = *(*model->AttachmentModels.Category(category))[static_cast<std::size_t>(position)].Model;
    auto& m = part.AddComponent<qv_AttachmentGunModifier>();
    m.m_Gun = gun;
    return m;
  }
};

TEST_F(GunModifierTest, ShownAttachmentsChangeTheWeaponOnceAndGiveItBackWhenHidden) {
  // Selects position 1 in the first and fourth categories, which are the suppressor and the
  // extended magazine set up above.
  Store("1,0,0,1,0");
  Enable();
  // 30 of its own plus 10 extra. If each enabling added them again, the three draws below would
  // end at 70.
  EXPECT_EQ(gun->bulletsPerClip, 40);
  EXPECT_EQ(gun->FireSound.name, "suppressed");
  EXPECT_EQ(gun->AimPosition, core::Vector3(0.0f, -0.05f, 0.25f));

  // Putting the weapon away and drawing it again (and the selection applied again) adds nothing.
  for (int draw = 0; draw < 3; ++draw) Enable();
  model->ApplySelection({1, 0, 0, 1, 0});
  EXPECT_EQ(gun->bulletsPerClip, 40);
  EXPECT_EQ(extended->BulletsAdded(), 10);

  // Another selection hides them: the weapon is as it was.
  gun->SetBulletsLeft(40);
  model->ApplySelection({0, 0, 0, 0, 0});
  EXPECT_EQ(gun->bulletsPerClip, 30);
  EXPECT_EQ(gun->bulletsLeft(), 30) << "the magazine holds no more than it can";
  EXPECT_EQ(gun->FireSound.name, "rifle");
  EXPECT_EQ(gun->AimPosition, core::Vector3(0.1f, -0.1f, 0.3f));
}

TEST_F(GunModifierTest, WithoutAWeaponNothingHappens) {
  // Clears the link before enabling, so the magazine is shown with no weapon to change. It has to
  // report 0 bullets added, leaving nothing to take back later.
  extended->m_Gun = {};
  Store("0,0,0,1,0");
  Enable();
  EXPECT_EQ(gun->bulletsPerClip, 30);
  EXPECT_EQ(extended->BulletsAdded(), 0);
}

}  // namespace
