// The loadout editor scene of content/, headless, driven by taps through the UI input: class
// buttons, summary panels, weapon lists and picks, each change in the preferences store at once
// and still there after a restart.
#include "game/content_types/game_types.hpp"
#include "game/definitions/player_properties.hpp"
#include "game/loadouts/class_customize.hpp"
#include "game/loadouts/class_manager.hpp"
#include "loadouts_support.hpp"
#include "platform/framework/content/engine_types.hpp"
#include "platform/framework/content_types/framework_types.hpp"
#include "platform/net/network_client.hpp"
#include "platform/net/protocol/loopback.hpp"
#include "platform/ui/canvas.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/selectable.hpp"

namespace {

using namespace loadoutstest;

constexpr const char* kEditor = "LoadoutEditor";

// SetUp runs Open before each test, so a test begins with the editor scene loaded and one frame
// run. Calling Open again inside a test acts as a restart on the same preferences; `editor` and
// any object found earlier belong to the old Engine and must be looked up again.
class LoadoutEditorTest : public ::testing::Test {
 protected:
  // The preferences folder, fresh for each test (and gone after it).
  test_support::TempDir prefs{"loadouts"};
  std::filesystem::path folder = prefs.Path();
  std::unique_ptr<engine::Engine> e;
  qv_ClassCustomize* editor = nullptr;

  void SetUp() override { Open(); }

  void Open() {
    // Cleared before the Engine goes, so that if a later step fails, `editor` is null and doesn't
    // point into destroyed objects.
    editor = nullptr;
    e.reset();
    e = MakeEngine(folder);
    auto& registry = content::ComponentRegistry::Of(*e);
    // The component types are registered before the scene is loaded, since the scene file is built
    // from them.
    content::RegisterEngineTypes(registry);
    framework::RegisterFrameworkTypes(registry);
    RegisterGameTypes(registry);
    e->Scenes().Register("MainMenu", 1, [](engine::Engine& en) { en.CreateObject("Main menu"); });
    ASSERT_TRUE(content::RegisterSceneFile(*e, kEditor, 0, content::ContentRoot() / "scenes/loadout_editor.json"));
    ASSERT_TRUE(e->Scenes().LoadScene(kEditor));
    Frame();
    editor = e->FindObjectOfType<qv_ClassCustomize>();
    ASSERT_NE(editor, nullptr);
  }
  void Frame() { ASSERT_TRUE(e->RunFrame(kFrame)); }
  // Press and release each get a frame of their own, so the UI sees the touch begin and end as
  // separate steps.
  void Tap(const core::Vector2& at) {
    e->Input().BeginTouch(0, at);
    Frame();
    e->Input().EndTouch(0);
    Frame();
  }
  void TapObject(const std::string& path) {
    engine::SceneObject* o = e->Find(path);
    ASSERT_NE(o, nullptr) << path;
    // Tapping the centre of the screen rectangle sends the press through the UI input as a player
    // would, without calling the button's handler directly.
    Tap(o->GetComponent<ui::RectTransform>()->ScreenRect().Center());
  }
  void TapClass(const char* button) { TapObject(std::string(kEditor) + "/Classes/" + button); }
  void OpenList(const char* panel) {
    TapObject(std::string(kEditor) + "/Panels/" + panel + "/ChangeButton");
    Frame();  // the layout group places the new entries
  }
  // The shown entry with that name, tapped.
  void PickEntry(const std::string& name) {
    for (qv_ClassInfoUI* entry : editor->ListEntries())
      if (entry->NameText->text == name) {
        Tap(entry->GetComponent<ui::RectTransform>()->ScreenRect().Center());
        // The loop must end here: the tap can close the list whose entries are being walked.
        return;
      }
    FAIL() << "no entry " << name;
  }
  std::vector<std::string> EntryNames() const {
    std::vector<std::string> out;
    for (qv_ClassInfoUI* entry : editor->ListEntries()) out.push_back(entry->NameText->text);
    return out;
  }
  core::Vector2 ButtonSize(const char* button) {
    return e->Find(std::string(kEditor) + "/Classes/" + button)->GetComponent<ui::RectTransform>()->sizeDelta;
  }
  qv_ClassManager& Store() { return *qv_ClassManager::Instance(*e); }
  struct PanelView {
    std::string name, icon;
    float damage, accuracy, rate;
  };
  // Returns copies of what the panel shows, so a view taken earlier doesn't change with later
  // taps.
  PanelView Panel(int slot) {
    HudClassContent& p = *editor->Panel(slot);
    return {p.WeaponNameText->text, p.Icon->sprite, p.DamageSlider->Value(), p.AccuracySlider->Value(),
            p.RateSlider->Value()};
  }
  void ExpectPanel(int slot, int weaponId) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const qv_GunInfo& info = framework::GameSettings::Of(*e).GetWeapon(weaponId);
    std::string upper = info.Name;
    // The cast to unsigned char is needed because std::toupper is undefined for negative char
    // values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const PanelView view = Panel(slot);
    EXPECT_EQ(view.name, upper);
    EXPECT_EQ(view.icon, info.GunIcon);
    EXPECT_FLOAT_EQ(view.damage, static_cast<float>(info.Damage));
    EXPECT_FLOAT_EQ(view.accuracy, static_cast<float>(info.Accuracy));
    // The slider shows the reciprocal of FireRate, so a smaller value reads as a longer bar: 0.1
    // would show as 10. The tolerance absorbs rounding in the division.
    EXPECT_NEAR(view.rate, 1.0f / info.FireRate, 1e-4f);
  }
};

TEST_F(LoadoutEditorTest, FirstFrameShowsTheStoredSlotsAndTouchesNeitherTitleNorButtons) {
  // With nothing stored, these are the Assault defaults of the game's asset: 0, 1, 5, 6.
  ExpectPanel(0, 0);
  ExpectPanel(1, 1);
  ExpectPanel(2, 5);
  ExpectPanel(3, 6);
  EXPECT_EQ(editor->ClassText->text, "ASSAULT CLASS");
  // Assault is the class in use, yet its button has the same height as the others: a button is
  // enlarged by a tap, not by opening the editor.
  for (const char* b : {"AssaultButton", "EngineerButton", "SupportButton", "ReconButton"})
    EXPECT_EQ(ButtonSize(b), core::Vector2(300.0f, 80.0f)) << b;
}

TEST_F(LoadoutEditorTest, ClassButtonsMarkTheClassAndWriteBothKeys) {
  struct Case {
    const char* button;
    PlayerClass playerClass;
    int code;
    const char* title;
    int primary;
  };
  // Assault comes last because the editor opens on it and pressing the chosen class does nothing.
  // In this order each tap is a real change.
  const Case cases[] = {{"ReconButton", PlayerClass::Recon, 3, "RECON CLASS", 4},
                        {"EngineerButton", PlayerClass::Engineer, 1, "ENGINEER CLASS", 2},
                        {"SupportButton", PlayerClass::Support, 2, "SUPPORT CLASS", 3},
                        {"AssaultButton", PlayerClass::Assault, 0, "ASSAULT CLASS", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    TapClass(c.button);
    EXPECT_EQ(editor->m_Class, c.playerClass);
    EXPECT_EQ(Store().m_Class, c.playerClass);
    EXPECT_EQ(editor->ClassText->text, c.title);
    EXPECT_EQ(e->Preferences().GetInt("ClassID", -1), c.code);
    EXPECT_EQ(PlayerProperties::GetSavePlayerClass(*e, PlayerClass::Assault), c.playerClass);
    // The two keys hold different numbers for the same class: for Recon, "ClassID" gets the
    // store's code 3 and the saved class key gets the enumeration's 1.
    EXPECT_EQ(e->Preferences().GetInt(PlayerProperties::SavedClassKey(*e), -1), static_cast<int>(c.playerClass));
    // The chosen button is 10 taller; the others take its previous size.
    for (const char* b : {"AssaultButton", "EngineerButton", "SupportButton", "ReconButton"})
      EXPECT_EQ(ButtonSize(b), std::string(b) == c.button ? core::Vector2(300.0f, 90.0f) : core::Vector2(300.0f, 80.0f))
          << b;
    // DSDC keeps the normal height of 80 after each change and doesn't pick up the enlarged 90, so
    // heights don't grow from one class to the next.
    EXPECT_FLOAT_EQ(editor->DSDC, 80.0f);
    ExpectPanel(0, c.primary);
    ExpectPanel(2, 5);
  }
}

TEST_F(LoadoutEditorTest, PressingTheChosenClassAgainDoesNothing) {
  TapClass("ReconButton");
  // Both markers would be overwritten if the second press were handled: the panel would get its
  // weapon name back and "ClassID" would return to 3. The button would also grow from 90 to 100.
  editor->PrimaryHUD.WeaponNameText->text = "marker";
  e->Preferences().SetInt("ClassID", 7);
  TapClass("ReconButton");
  EXPECT_EQ(editor->PrimaryHUD.WeaponNameText->text, "marker");
  EXPECT_EQ(e->Preferences().GetInt("ClassID"), 7);
  EXPECT_EQ(ButtonSize("ReconButton"), core::Vector2(300.0f, 90.0f));
}

TEST_F(LoadoutEditorTest, ListsOfferTheWeaponsThatFitTheSlot) {
  struct Case {
    const char* panel;
    std::vector<std::string> names;
  };
  // Primary and secondary offer the same five firearms in catalogue order, ids 0 to 4.
  const std::vector<std::string> firearms = {"ASSAULT RIFLE", "PISTOL", "SHOTGUN", "BURST RIFLE", "SNIPER RIFLE"};
  const Case cases[] = {{"PrimaryPanel", firearms}, {"SecondaryPanel", firearms},
                        {"KnifePanel", {"KNIFE"}}, {"GrenadePanel", {"FRAG GRENADE"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    OpenList(c.panel);
    EXPECT_EQ(EntryNames(), c.names);
    for (qv_ClassInfoUI* entry : editor->ListEntries())
      EXPECT_EQ(&entry->GetTransform().Parent()->GetObject(), &editor->PanelWeaponList->GetObject());
  }
  // Opening another list replaced the entries: only the last list's are left after the frame.
  Frame();
  // This searches the whole scene, not the editor's own list, so entries left over from the three
  // earlier lists would be counted too. The one remaining is the frag grenade.
  EXPECT_EQ(e->FindObjectsOfType<qv_ClassInfoUI>().size(), 1u);
}

TEST_F(LoadoutEditorTest, APickReachesStoreAndPreferencesAtOnceAndSurvivesARestart) {
  TapClass("SupportButton");
  OpenList("PrimaryPanel");
  PickEntry("SHOTGUN");
  // Support's default primary is 3, so 2 shows that the pick arrived.
  EXPECT_EQ(Store().PrimarySupport(), 2);
  EXPECT_EQ(e->Preferences().GetInt("PrimaryIDSupport ", -1), 2);
  EXPECT_FALSE(e->Preferences().HasUnsavedChanges()) << "written to the file at once";
  ExpectPanel(0, 2);
  Frame();
  EXPECT_TRUE(e->FindObjectsOfType<qv_ClassInfoUI>().empty()) << "the list closes after a pick";

  OpenList("KnifePanel");
  PickEntry("KNIFE");
  // The knife was already 5 by default, so the panel can't prove anything here. The fallback of -1
  // does: the key exists only because the pick wrote it.
  EXPECT_EQ(e->Preferences().GetInt("KnifeIDSupport ", -1), 5);

  Open();  // a new Engine on the same preferences folder
  // Nothing pressed Save. The class tap and the picks stored their own keys, and the new store
  // reads them.
  EXPECT_EQ(Store().m_Class, PlayerClass::Support);
  EXPECT_EQ(Store().PrimarySupport(), 2);
  // The first frame shows the Support loadout again.
  ExpectPanel(0, 2);
  ExpectPanel(1, 1);
}

TEST_F(LoadoutEditorTest, WithTheListKeptOpenASecondPickReplacesTheFirst) {
  // Set before the list opens, so the first pick leaves the entries in place for the second one.
  editor->CloseListOnChangeWeapon = false;
  OpenList("SecondaryPanel");
  PickEntry("BURST RIFLE");
  Frame();
  ASSERT_EQ(EntryNames().size(), 5u) << "the list stays open";
  PickEntry("SNIPER RIFLE");
  // The burst rifle, 3, was stored first. The sniper rifle, 4, must replace it in the store, the
  // preferences and the panel.
  EXPECT_EQ(Store().SecundaryAssault(), 4);
  EXPECT_EQ(e->Preferences().GetInt("SecundaryIDAssault", -1), 4);
  ExpectPanel(1, 4);
}

TEST_F(LoadoutEditorTest, AStoredIdTheEditorDoesNotOfferKeepsThePanelThenShowsTheFirstWeapon) {
  e->Preferences().SetInt("PrimaryIDRecon", 42);
  e->Preferences().SetInt("ClassID", 3);
  // The keys are written behind the store's back, so the editor is reopened to make a new store
  // read them on its first frame.
  Open();
  EXPECT_EQ(Panel(0).name, "None") << "as the scene left it";
  ExpectPanel(1, 1);
  // Going through Engineer is necessary, as tapping Recon while it is the chosen class would do
  // nothing. Coming back refreshes the panels by the class change path, where the unknown id 42
  // falls back to the first offered weapon.
  TapClass("EngineerButton");
  TapClass("ReconButton");
  ExpectPanel(0, 0);  // position 0 of the offered weapons
}

TEST_F(LoadoutEditorTest, SaveAndBackButtons) {
  TapObject(std::string(kEditor) + "/SaveButton");
  EXPECT_TRUE(e->Log().Contains(core::LogLevel::Log, "Class saved!"));
  // No grenade was picked for Recon, so this key can only come from the save button, which writes
  // untouched slots as well.
  EXPECT_TRUE(e->Preferences().HasKey("GrenadeIDRecon"));
  TapObject(std::string(kEditor) + "/BackButton");
  // The scene change may take a few frames. The loop stops once the menu is active and gives up
  // after five, leaving the check below to fail.
  for (int i = 0; i < 5 && e->Scenes().ActiveScene().name != "MainMenu"; ++i) Frame();
  EXPECT_EQ(e->Scenes().ActiveScene().name, "MainMenu");
}

TEST_F(LoadoutEditorTest, OpeningTheEditorLeavesTheNetwork) {
  net::LoopbackNetwork network;
  auto& client = net::NetworkClient::Of(*e);
  ASSERT_TRUE(client.ConnectLoopback(network));
  // Network time advances in step with the frames, for at most 60 of them, or one simulated
  // second. The loop ends as soon as the client is connected.
  for (int i = 0; i < 60 && !client.IsConnected(); ++i) {
    network.AdvanceTime(kFrame);
    Frame();
  }
  ASSERT_TRUE(client.IsConnected());
  // SetUp opened the editor before there was a connection, so the scene is loaded again to have
  // its opening happen while connected.
  ASSERT_TRUE(e->Scenes().LoadScene(kEditor));
  Frame();
  EXPECT_FALSE(client.IsConnected());
}

}  // namespace
