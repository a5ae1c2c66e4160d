// A weapon set up by a scene file: its fields come from the file before it wakes, so the reserve
// conversion and the links see them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "game/weapons/gun.hpp"
#include "game/weapons/weapon_types.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/core/game_settings.hpp"

namespace {

// Loads the weapon from JSON instead of building it in code. The catalogue and the component
// registry must be filled before LoadDocument, because the weapon initialises during the load:
// isInitialized is already true though no frame has run.
TEST(WeaponContent, SceneFileSetsTheWeapon) {
  engine::Engine engine;
  auto& settings = framework::GameSettings::Of(engine);
  settings.AmmoType = AmmunitionType::Bullets;
  auto shotgun = std::make_shared<qv_GunInfo>();
  shotgun->Name = "Shotgun";
  shotgun->Type = GunType::Shotgun;
  // A blank entry takes index 0, so that GunID 1 in the file selects the shotgun.
  settings.Weapons = {std::make_shared<qv_GunInfo>(), shotgun};
  RegisterWeaponTypes(content::ComponentRegistry::Of(engine));
  // The process id in the name keeps test processes running side by side from overwriting each
  // other's scene.
  const std::string file =
      ::testing::TempDir() + "/weapon-scene-" + std::to_string(::getpid()) + ".json";
  // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
  // before the load opens it.
  std::ofstream(file) << R"({"objects": [
      {"name": "Shotgun", "components": [
        {"type": "qv_Gun", "GunID": 1, "bulletsPerClip": 8, "numberOfClips": 4,
         "pelletsPerShot": 6, "FireSound": {"name": "blast", "length": 0.4},
         "AimPosition": [0, -0.1, 0.25], "muzzlePoint": {"ref": "Shotgun/Muzzle"},
         "OnAmmoLauncher": [{"ref": "Shotgun/Shell"}]}],
       "children": [{"name": "Muzzle"}, {"name": "Shell"}]}]})";
  ASSERT_TRUE(content::LoadDocument(engine, file)) << engine.Log().Count();
  engine::SceneObject* object = engine.Find("Shotgun");
  ASSERT_NE(object, nullptr);
  auto* gun = object->GetComponent<qv_Gun>();
  ASSERT_NE(gun, nullptr);
  EXPECT_TRUE(gun->isInitialized);
  EXPECT_EQ(gun->Kind(), GunType::Shotgun);
  EXPECT_EQ(gun->bulletsLeft(), 8);
  // The file's 4 magazines of 8 rounds give 32. The product comes out right only if bulletsPerClip
  // was set before the conversion ran.
  EXPECT_EQ(gun->numberOfClips, 32) << "four spare magazines became rounds at creation";
  EXPECT_EQ(gun->pelletsPerShot, 6);
  EXPECT_EQ(gun->FireSound.name, "blast");
  EXPECT_TRUE(core::math::Approximately(gun->AimPosition, core::Vector3(0, -0.1f, 0.25f)));
  // The reference names a child listed after the component that uses it, so links are resolved
  // once the children exist. Here the target is the child's transform; the launcher list below
  // holds the object itself.
  EXPECT_EQ(gun->muzzlePoint.Get(), &engine.Find("Shotgun/Muzzle")->GetTransform());
  ASSERT_EQ(gun->OnAmmoLauncher.size(), 1u);
  EXPECT_EQ(gun->OnAmmoLauncher[0].Get(), engine.Find("Shotgun/Shell"));
}

TEST(WeaponContent, ABadFieldNamesTheFileObjectAndField) {
  engine::Engine engine;
  RegisterWeaponTypes(content::ComponentRegistry::Of(engine));
  const std::string file =
      ::testing::TempDir() + "/weapon-bad-" + std::to_string(::getpid()) + ".json";
  std::ofstream(file) << R"({"objects": [
      {"name": "Rifle", "components": [{"type": "qv_Gun", "bulletsPerClip": "thirty"}]}]})";
  EXPECT_FALSE(content::LoadDocument(engine, file));
  EXPECT_EQ(engine.Find("Rifle"), nullptr) << "nothing loads half-way";
  bool named = false;
  // The field and the object must be named in the same error entry, not spread over two.
  for (const auto& e : engine.Log().Entries())
    if (e.level == core::LogLevel::Error && e.message.find("bulletsPerClip") != std::string::npos &&
        e.message.find("Rifle") != std::string::npos)
      named = true;
  EXPECT_TRUE(named);
}

}  // namespace
