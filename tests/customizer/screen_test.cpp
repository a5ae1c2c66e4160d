// The customizer screen of content/, headless, driven by taps: the weapon list from the
// customizer data, stepping through a weapon's categories and camouflages, apply and back; what
// it stores is read by the weapon model the next time it is enabled, also after a restart.
#include <gtest/gtest.h>
#include <unistd.h>

#include "game/content_types/game_types.hpp"
#include "game/customizer/customizer_screen.hpp"
#include "game/customizer/weapon_customizer.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/content/engine_types.hpp"
#include "platform/framework/content_types/framework_types.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "platform/ui/canvas.hpp"
#include "platform/ui/graphic.hpp"

namespace {

// Boots a whole engine per test, loads the customizer scene from its content document and works it
// through touches at the centres of its controls. A choice lives in the screen's selection until
// apply writes it to the preferences as comma-separated text. The tests then read that text back
// directly, through a reopened engine or through a weapon model that has just been enabled. SetUp
// calls Open before the test body, so the engine and the screen pointer are there when the tap
// helpers run.
constexpr float kFrame = 1.0f / 60.0f;
constexpr const char* kScreen = "Customizer";

class CustomizerScreenTest : public ::testing::Test {
 protected:
  // Process ID and test name keep parallel runs and neighbouring tests from sharing preferences.
  // The path stays the same for the fixture's lifetime, so a second Open finds what the first
  // engine stored.
  std::string folder = ::testing::TempDir() + "/customizer-screen-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::unique_ptr<engine::Engine> e;
  // Points into the scene of the engine and dies with it, hence the reset at the start of Open.
  qv_CustomizerScreen* screen = nullptr;

  void SetUp() override { Open(); }
  void Open() {
    screen = nullptr;
    // The old engine must go first: assigning the new one directly would construct it while the
    // old one still held the same preferences folder.
    e.reset();
    engine::EngineConfig config;
    config.preferencesFolder = folder;
    e = std::make_unique<engine::Engine>(config);
    // The scene document names its components by type, so the registry is filled before the scene
    // is loaded.
    auto& registry = content::ComponentRegistry::Of(*e);
    content::RegisterEngineTypes(registry);
    framework::RegisterFrameworkTypes(registry);
    RegisterGameTypes(registry);
    e->Scenes().Register("MainMenu", 1, [](engine::Engine& en) { en.CreateObject("Main menu"); });
    ASSERT_TRUE(content::RegisterSceneFile(*e, kScreen, 0, content::ContentRoot() / "scenes/customizer.json"));
    ASSERT_TRUE(e->Scenes().LoadScene(kScreen));
    Frame();
    Frame();
    screen = e->FindObjectOfType<qv_CustomizerScreen>();
    ASSERT_NE(screen, nullptr);
  }
  void Frame() { ASSERT_TRUE(e->RunFrame(kFrame)); }
  // Press and release fall into separate frames, so the interface sees the finger go down and then
  // come up on the same point.
  void Tap(const engine::SceneObject& o) {
    const core::Vector2 at = o.GetComponent<ui::RectTransform>()->ScreenRect().Center();
    e->Input().BeginTouch(0, at);
    Frame();
    e->Input().EndTouch(0);
    Frame();
  }
  // The path is relative to the scene's root object: "ApplyButton" becomes
  // "Customizer/ApplyButton".
  void TapPath(const std::string& path) {
    engine::SceneObject* o = e->Find(std::string(kScreen) + "/" + path);
    ASSERT_NE(o, nullptr) << path;
    Tap(*o);
  }
  void TapWeapon(const std::string& name) {
    for (const auto& entry : screen->Entries())
      if (entry && entry->NameText->text == name) return Tap(entry->GetObject());
    FAIL() << "no weapon " << name;
  }
  std::string Row(const char* row) { return e->Find(std::string(kScreen) + "/" + row + "Row/Choice")->GetComponent<ui::Text>()->text; }
  // This stays the rifle's display whichever weapon is selected, which is why the pistol test
  // expects it to be hidden.
  qv_WeaponCustomizer* Display() { return screen->Displays.front().Get(); }
};

TEST_F(CustomizerScreenTest, ListsTheWeaponsOfTheDataAndShowsTheFirst) {
  std::vector<std::string> names;
  for (const auto& entry : screen->Entries()) names.push_back(entry->NameText->text);
  EXPECT_EQ(names, (std::vector<std::string>{"Assault Rifle", "Pistol", "Shotgun", "Burst Rifle", "Sniper Rifle", "Knife"}));
  EXPECT_EQ(screen->WeaponTitle->text, "Assault Rifle");
  EXPECT_EQ(Row("Suppresser"), "None");
  EXPECT_EQ(Row("Sight"), "Iron Sights");
  EXPECT_EQ(Row("Camo"), "Factory");
  ASSERT_NE(Display(), nullptr);
  EXPECT_TRUE(Display()->GetObject().ActiveSelf());
}

TEST_F(CustomizerScreenTest, SteppingAndApplyingStoresTheTextAndTheWeapon) {
  TapWeapon("Pistol");
  EXPECT_EQ(screen->WeaponTitle->text, "Pistol");
  EXPECT_FALSE(Display()->GetObject().ActiveSelf()) << "the display has no pistol model";
  TapPath("SuppresserRow/Next");
  TapPath("SightRow/Previous");  // wraps to the last sight
  TapPath("ForegripRow/Next");   // the pistol takes no foregrip
  TapPath("CamoRow/Next");
  TapPath("CamoRow/Next");
  EXPECT_EQ(Row("Suppresser"), "Suppressor");
  EXPECT_EQ(Row("Sight"), "Red Dot");
  EXPECT_EQ(Row("Foregrip"), "-");
  EXPECT_EQ(Row("Camo"), "Desert");
  EXPECT_FALSE(e->Preferences().HasKey("cmz.att.Pistol")) << "nothing is stored before apply";
  TapPath("ApplyButton");
  // The fields are suppressor, sight, foregrip, magazine and camouflage: one step to 1, the wrap
  // to 1, no foregrip 0, the untouched magazine 0, and two steps to camouflage 2.
  EXPECT_EQ(e->Preferences().GetString("cmz.att.Pistol"), "1,1,0,0,2");
  EXPECT_EQ(e->Preferences().GetString("cmz.cweapon"), "Pistol");
  // Apply must also save the preferences, not just set them, or the restart below could miss the
  // choice.
  EXPECT_FALSE(e->Preferences().HasUnsavedChanges());
  EXPECT_EQ(screen->StatusText->text, "Pistol saved");

  Open();  // after a restart the screen comes back to the pistol with its selection
  EXPECT_EQ(screen->WeaponTitle->text, "Pistol");
  EXPECT_EQ(screen->Selection(), (AttachmentSelection{1, 1, 0, 0, 2}));
  EXPECT_EQ(Row("Camo"), "Desert");
}

TEST_F(CustomizerScreenTest, TheDisplayFollowsTheChoicesAndTheStoredTextReachesTheWeaponModel) {
  TapPath("CamoRow/Previous");  // Factory wraps to Arctic, ID 5
  TapPath("MagazineRow/Next");
  render::MeshRenderer* renderer = Display()->CamoRender.Render.Get();
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->materials[1]->name, "CamoArctic");
  EXPECT_EQ(renderer->materials[0]->name, "Weapon");
  EXPECT_TRUE(e->Find("Display/Assault Rifle/Feeder/Extended magazine")->ActiveSelf());
  TapPath("ApplyButton");
  EXPECT_EQ(e->Preferences().GetString("cmz.att.Assault Rifle"), "0,0,0,1,5");

  // The next time a model of that weapon is enabled it shows what was stored.
  engine::SceneObject& model = e->CreateObject("Rifle model");
  // Kept inactive while the fields are filled in, because the stored text is looked up by
  // WeaponName when the model is enabled.
  model.SetActive(false);
  auto& renderer2 = model.AddComponent<render::MeshRenderer>();
  // Two empty slots make index 1 valid, and a material found there afterwards can only have come
  // from the customizer.
  renderer2.materials = {nullptr, nullptr};
  auto& other = model.AddComponent<qv_WeaponCustomizer>();
  other.WeaponName = "Assault Rifle";
  other.CamoRender.Render = &renderer2;
  other.CamoRender.MaterialID = 1;
  model.SetActive(true);
  EXPECT_EQ(other.Selection(), (AttachmentSelection{0, 0, 0, 1, 5}));
  ASSERT_NE(renderer2.materials[1], nullptr);
  EXPECT_EQ(renderer2.materials[1]->name, "CamoArctic");
}

TEST_F(CustomizerScreenTest, AStoredSelectionTheDataNoLongerOffersStartsFromTheFirstChoices) {
  e->Preferences().SetString("cmz.att.Shotgun", "7,1,-2,1,44");
  TapWeapon("Shotgun");
  // Fields are checked one by one: 7, -2 and 44 fall back to 0, while the valid sight 1 and
  // magazine 1 survive.
  EXPECT_EQ(screen->Selection(), (AttachmentSelection{0, 1, 0, 1, 0}));
  EXPECT_EQ(Row("Sight"), "Red Dot");
}

TEST_F(CustomizerScreenTest, BackLeavesTheScreen) {
  TapPath("BackButton");
  // The scene change may take a few frames; the limit of five turns a missing change into a
  // failure instead of an endless loop.
  for (int i = 0; i < 5 && e->Scenes().ActiveScene().name != "MainMenu"; ++i) Frame();
  EXPECT_EQ(e->Scenes().ActiveScene().name, "MainMenu");
}

}  // namespace
