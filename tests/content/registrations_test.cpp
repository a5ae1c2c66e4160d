// The engine's, the framework's and the game's registrations: every type builds from data, a
// player set up in a template gets its fields and references, and the shipped documents check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "game/content_types/game_types.hpp"
#include "game/weapons/gun.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/content/engine_types.hpp"
#include "platform/framework/content_types/framework_types.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/object_pool.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/hud.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/layout.hpp"

namespace fs = std::filesystem;

namespace {

class Registrations : public ::testing::Test {
 protected:
  // The folder name joins the process id and the running test's name, so tests running side by
  // side don't write into each other's files. The engine is built before the body runs and is
  // handed only a path at that point; the folder itself is created just below. All three sets of
  // types are registered here, before a test loads any document, because a document names its
  // components by registered type.
  Registrations()
      : dir_(fs::temp_directory_path() /
             ("registrations_test_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        engine_(Config(dir_)) {
    fs::create_directories(dir_);
    auto& registry = content::ComponentRegistry::Of(engine_);
    content::RegisterEngineTypes(registry);
    framework::RegisterFrameworkTypes(registry);
    RegisterGameTypes(registry);
  }
  ~Registrations() override { fs::remove_all(dir_); }

  // Static because the constructor calls it while engine_ is still being initialised. Preferences
  // go under the test's own folder, so a run doesn't touch stored settings elsewhere.
  static engine::EngineConfig Config(const fs::path& dir) {
    engine::EngineConfig config;
    config.preferencesFolder = dir / "prefs";
    return config;
  }
  // Puts text in a file of the test's folder and returns its path for the loader. The stream is a
  // temporary that closes at the end of its statement, so the text is on disk before the path is
  // returned.
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path file = dir_ / name;
    std::ofstream(file) << text;
    return file;
  }
  // Walks the log from the front and returns the earliest Error message, or an empty string when
  // there is none. The tests use it to show why a load failed.
  std::string LastError() {
    for (const auto& e : engine_.Log().Entries())
      if (e.level == core::LogLevel::Error) return e.message;
    return {};
  }

  // Must stay declared above engine_: members are initialised in declaration order, and engine_
  // takes its configuration from this path.
  fs::path dir_;
  engine::Engine engine_;
};

// Builds one document out of whatever the registry holds, so a newly registered type is covered
// without changing this test.
TEST_F(Registrations, EveryTypeBuildsFromData) {
  const auto names = content::ComponentRegistry::Of(engine_).TypeNames();
  // The loop further down can only try types that are registered, so a forgotten registration
  // would go unnoticed there. This list of names from the engine, the framework and the game
  // catches that.
  for (const char* expected : {"Camera", "BoxCollider", "Rigidbody", "ObjectPool", "Bullet",
                               "BotHitBox", "FirstPersonController", "WeaponManager", "Text",
                               "MatchManager", "GunPickUp", "qv_Gun", "qv_TouchHelper", "qv_Ladder",
                               "qv_PrefsLoader"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;

  // Each type alone on a template of its own (templates never wake, so only creation is tried).
  std::string templates;
  // The comma goes before every item except the first, which keeps the JSON array valid. If
  // names[2] were "Camera", the third pass would append {"name": "T2", "components": [{"type":
  // "Camera"}]}.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) templates += ",";
    templates += R"({"name": "T)" + std::to_string(i) + R"(", "components": [{"type": ")" +
                 names[i] + R"("}]})";
  }
  // Asserted, not merely expected, because the lookups below dereference the templates this load
  // creates.
  ASSERT_TRUE(content::LoadDocument(engine_, Write("all.json", R"({"templates": [)" + templates + "]}")))
      << LastError();
  // The engine starts without templates, so equal counts mean that each type produced its own.
  EXPECT_EQ(engine_.Templates().Count(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Appended rather than "T" + ..., which g++ 12 misreads as an overlapping copy.
    std::string name = "T";
    name += std::to_string(i);
    // Exactly one: the named type was created, and creating it brought no further component along.
    // The index in the template's name leads back to the type name printed on failure.
    EXPECT_EQ(engine_.Templates().Find(name)->ComponentCount(), 1u) << names[i];
  }
}

// References are paths of object names starting at the template's root, such as
// "Player/Head/Weapons/Throw". They may point at objects or components that come later in the
// text, as HeadNode does. The field decides what a path yields: "Player/Head" gives a transform
// for HeadNode but a camera for PlayerCamera. A sound is either a bare name or an object with a
// name and a length.
constexpr const char* kPlayer = R"({
  "templates": [
    {"name": "Bullet", "components": [{"type": "Bullet", "spreadToDeviation": 0.02, "hitMask": 255}]},
    {"name": "Player", "components": [
       {"type": "CharacterController", "height": 1.8, "radius": 0.4},
       {"type": "FirstPersonController", "WalkSpeed": 5, "HeadNode": {"ref": "Player/Head"},
        "FootSteps": {"m_FootstepSounds": ["step1", {"name": "step2", "length": 0.3}]},
        "FootstepSource": {"ref": "Player"}},
       {"type": "AudioSource"},
       {"type": "PlayerDamageManager", "health": 90, "isLocalPlayer": true},
       {"type": "PlayerSettings", "PlayerCamera": {"ref": "Player/Head"}}],
     "children": [
       {"name": "Head", "position": [0, 1.6, 0], "components": [{"type": "Camera", "fieldOfView": 70}],
        "children": [
          {"name": "Weapons", "components": [
             {"type": "WeaponManager", "PlayerEquip": [0, 1, 5, 6], "ThrowPoint": {"ref": "Player/Head/Weapons/Throw"},
              "Sounds": ["click", "switch"], "SwitchDelay": 0.3}],
           "children": [
             {"name": "Throw"},
             {"name": "Rifle", "active": false, "components": [
                {"type": "qv_Gun", "GunID": 0, "bulletsPerClip": 30, "numberOfClips": 4,
                 "FireSound": {"name": "rifle_shot", "length": 0.2},
                 "muzzlePoint": {"ref": "Player/Head/Weapons/Rifle/Muzzle"}, "BulletName": "Bullet"}],
              "children": [{"name": "Muzzle", "position": [0, 0, 0.6]}]}]}]},
       {"name": "Chest", "components": [{"type": "BoxCollider"}, {"type": "BodyPartHitBox", "damageMultiplier": 1.2}]}]},
    {"name": "Hud", "components": [{"type": "Canvas"}, {"type": "HudReferences", "AmmoText": {"ref": "Hud/Ammo"}}],
     "children": [{"name": "Ammo", "components": [{"type": "RectTransform", "sizeDelta": [200, 40]},
                                                  {"type": "Text", "fontSize": 24, "alignment": "MiddleRight"}]},
                  {"name": "List", "components": [{"type": "VerticalLayoutGroup", "padding": {"left": 4}, "spacing": 2}]}]},
    {"name": "Pool", "components": [{"type": "ObjectPool", "prewarm": [{"template": "Bullet", "count": 30}]}]}
  ]
})";

// Loads kPlayer and follows its values into the built components. References are compared by
// address, so a field has to point into this very template and not at an equal copy.
TEST_F(Registrations, PlayerTemplateGetsFieldsAndReferences) {
  ASSERT_TRUE(content::LoadDocument(engine_, Write("player.json", kPlayer))) << LastError();
  engine::SceneObject* player = engine_.Templates().Find("Player");
  ASSERT_NE(player, nullptr);
  // Head anchors most of the checks below, since the camera, the weapon manager and the rifle all
  // sit on it or beneath it.
  engine::Transform& head = *player->GetTransform().Find("Head");

  auto* fpc = player->GetComponent<framework::FirstPersonController>();
  ASSERT_NE(fpc, nullptr);
  EXPECT_FLOAT_EQ(fpc->WalkSpeed, 5.0f);
  EXPECT_EQ(fpc->HeadNode.Get(), &head);
  ASSERT_EQ(fpc->FootSteps.m_FootstepSounds.size(), 2u);
  // The second footstep uses the object form, so both its name and its length have to arrive.
  EXPECT_EQ(fpc->FootSteps.m_FootstepSounds[1], (engine::AudioClip{"step2", 0.3f}));
  // The path names the object, yet the field holds its AudioSource, which is listed after the
  // controller that refers to it. References therefore can't depend on the order of components.
  EXPECT_EQ(fpc->FootstepSource.Get(), player->GetComponent<engine::AudioSource>());
  EXPECT_FLOAT_EQ(player->GetComponent<framework::PlayerDamageManager>()->health, 90.0f);
  EXPECT_EQ(player->GetComponent<framework::PlayerSettings>()->PlayerCamera.Get(),
            head.GetObject().GetComponent<engine::Camera>());

  auto* manager = head.Find("Weapons")->GetObject().GetComponent<framework::WeaponManager>();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->PlayerEquip, (std::vector<int>{0, 1, 5, 6}));
  EXPECT_EQ(manager->ThrowPoint.Get(), head.Find("Weapons/Throw"));
  EXPECT_EQ(manager->Sounds.size(), 2u);

  // Rifle is marked inactive in the document, and is still found by path with its component and
  // fields filled in.
  auto* gun = head.Find("Weapons/Rifle")->GetObject().GetComponent<qv_Gun>();
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(gun->bulletsPerClip, 30);
  EXPECT_EQ(gun->numberOfClips, 4);
  EXPECT_EQ(gun->FireSound.name, "rifle_shot");
  EXPECT_EQ(gun->muzzlePoint.Get(), head.Find("Weapons/Rifle/Muzzle"));
  EXPECT_EQ(gun->BulletName, "Bullet");

  auto* chest = player->GetTransform().Find("Chest")->GetObject().GetComponent<framework::BodyPartHitBox>();
  EXPECT_FLOAT_EQ(chest->damageMultiplier, 1.2f);

  engine::SceneObject* hud = engine_.Templates().Find("Hud");
  auto* ammo = hud->GetTransform().Find("Ammo")->GetObject().GetComponent<ui::Text>();
  EXPECT_EQ(hud->GetComponent<framework::HudReferences>()->AmmoText.Get(), ammo);
  EXPECT_EQ(ammo->fontSize, 24);
  // The document gives the alignment as the text "MiddleRight", which has to become the matching
  // enumerator.
  EXPECT_EQ(ammo->alignment, ui::Alignment::MiddleRight);
  // The padding object names only its left side, so a partly filled nested object is accepted.
  EXPECT_FLOAT_EQ(hud->GetTransform().Find("List")->GetObject().GetComponent<ui::VerticalLayoutGroup>()->padding.left, 4.0f);

  auto* pool = engine_.Templates().Find("Pool")->GetComponent<framework::ObjectPool>();
  ASSERT_EQ(pool->prewarm.size(), 1u);
  // The document's key is "template" while the member is templateName, so this pins the mapping
  // between the two.
  EXPECT_EQ(pool->prewarm[0].templateName, "Bullet");
  EXPECT_EQ(pool->prewarm[0].count, 30);
}

// No templates are loaded here, so the misspelt name can't match one. A pool that prewarms an
// unknown template has to be refused when the document loads, not when the pool is first used.
TEST_F(Registrations, PoolPrewarmNamesAKnownTemplate) {
  const fs::path file = Write("pool.json", R"({"objects": [{"name": "Pool", "components": [
      {"type": "ObjectPool", "prewarm": [{"template": "Bulet", "count": 30}]}]}]})");
  EXPECT_FALSE(content::LoadDocument(engine_, file));
  // The whole message is compared because it is the writer's way to the mistake: file, object,
  // component, field, then the item counted from 0. The path is written with forward slashes on
  // every platform.
  EXPECT_EQ(LastError(), file.generic_string() +
                             ": object 'Pool': component 'ObjectPool': field 'prewarm': item 0: "
                             "expected the name of an object template (none is called 'Bulet')");
  // A refused document leaves nothing half built: the Pool object isn't in the engine either.
  EXPECT_EQ(engine_.ObjectCount(), 0u);
}

// Every scene and template file shipped in content/ checks against the registrations.
TEST_F(Registrations, ShippedDocumentsCheck) {
  // The settings go into the GameSettings that belongs to this engine before any document is
  // checked, and the test stops here if they don't load.
  ASSERT_TRUE(framework::GameSettings::Of(engine_).Load(content::ContentRoot() / "game_settings.json",
                                                        engine_.Log()));
  int documents = 0;
  // Templates first: scenes may name templates kept in their own files.
  for (const char* folder : {"templates", "scenes"}) {
    const fs::path dir = content::ContentRoot() / folder;
    // A folder that doesn't exist yet is passed over and doesn't count as a failure.
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".json") continue;
      ++documents;
      // Expected, not asserted, so one bad file doesn't hide problems in the files after it.
      EXPECT_NE(content::PrepareDocument(engine_, entry.path()), nullptr) << LastError();
      // Only templates are really loaded, which makes their names known to the scenes checked in
      // the next pass. Scenes are prepared and go no further.
      if (std::string(folder) == "templates") content::LoadDocument(engine_, entry.path());
    }
  }
  // With no files the loop has proved nothing, so the test reports itself as skipped instead of
  // passed.
  if (documents == 0) GTEST_SKIP() << "no scene or template files in content/ yet";
}

}  // namespace
