// The bots' components built from a content file: the weapon list with its references and
// clips, the agent's settings, a link's kind; a misspelt entry field is refused whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "game/bots/ai_shooter_weapon.hpp"
#include "game/bots/bots_types.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/bots/navigation.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/content/engine_types.hpp"

namespace {

namespace fs = std::filesystem;

// Each test gets its own engine with the component types registered, and loads content from a real
// file in a temporary folder.
class BotsTypes : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("bots_types_" + std::to_string(::getpid()));
  std::unique_ptr<engine::Engine> engine;
  void SetUp() override {
    fs::create_directories(dir);
    engine::EngineConfig config;
    // Kept inside the test's folder, so TearDown removes the preferences along with the content
    // file.
    config.preferencesFolder = dir / "prefs";
    engine = std::make_unique<engine::Engine>(config);
    auto& registry = content::ComponentRegistry::Of(*engine);
    // Both registrations must come before a Load, since a document names its components by
    // registered type.
    content::RegisterEngineTypes(registry);
    RegisterBotsTypes(registry);
  }
  void TearDown() override { fs::remove_all(dir); }
  bool Load(const std::string& text) {
    const fs::path file = dir / "bots.json";
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before LoadDocument opens it.
    std::ofstream(file) << text;
    return content::LoadDocument(*engine, file);
  }
};

// The references to "Bot/Hand" and its Muzzle stand in the file before the children that define
// them, so they can be resolved only once the whole template has been read.
TEST_F(BotsTypes, ABotTemplateWithItsWeaponListFromAFile) {
  ASSERT_TRUE(Load(R"({"templates": [
    {"name": "Grenade"},
    {"name": "Bot", "components": [
       {"type": "AudioSource"},
       {"type": "BotAgent", "WalkSpeed": 3, "Body": {"ref": "Bot/Hand"}},
       {"type": "qv_AIShooterWeapon", "Grenades": 2, "Grenade": "Grenade", "FireSource": {"ref": "Bot"},
        "GrenadeFirePoint": {"ref": "Bot/Hand"},
        "m_AIWeapons": [{"Name": "Rifle", "GunID": 1, "AttackRate": 0.5, "Bullets": 25,
                         "WeaponObject": {"ref": "Bot/Hand"}, "FirePoint": {"ref": "Bot/Hand/Muzzle"},
                         "FireAudio": "shot", "ReloadAudio": ["out", {"name": "in", "length": 0.4}]},
                        {"Name": "Pistol"}]}],
     "children": [{"name": "Hand", "children": [{"name": "Muzzle"}]}]},
    {"name": "Link", "components": [{"type": "NavLink", "Kind": "Jump", "Bidirectional": false}]}]})"))
      << engine->Log().Entries().back().message;
  engine::SceneObject* bot = engine->Templates().Find("Bot");
  ASSERT_NE(bot, nullptr);
  const auto& w = *bot->GetComponent<qv_AIShooterWeapon>();
  EXPECT_EQ(w.Grenades, 2);
  EXPECT_EQ(w.Grenade, "Grenade");
  ASSERT_EQ(w.m_AIWeapons.size(), 2u);
  const auto& rifle = w.m_AIWeapons[0];
  EXPECT_EQ(rifle.Name, "Rifle");
  EXPECT_EQ(rifle.GunID, 1);
  EXPECT_EQ(rifle.Bullets, 25);
  EXPECT_FLOAT_EQ(rifle.AttackRate, 0.5f);
  // Checked first because the next line follows the reference.
  ASSERT_NE(rifle.FirePoint.Get(), nullptr);
  EXPECT_EQ(rifle.FirePoint->GetObject().Name(), "Muzzle");
  // The list mixes both ways of writing a clip: "out" as a bare name and "in" as an object with a
  // name and a length.
  ASSERT_EQ(rifle.ReloadAudio.size(), 2u);
  EXPECT_EQ(rifle.ReloadAudio[1].name, "in");
  // The second entry gives only a name, so this and the bullet name must come from the defaults.
  EXPECT_EQ(w.m_AIWeapons[1].AttackRate, 3.0f) << "left out: the default";
  EXPECT_EQ(w.m_AIWeapons[1].BulletName, "Bullet");
  EXPECT_EQ(bot->GetComponent<framework::BotAgent>()->WalkSpeed, 3.0f);
  // The kind is written as a word in the file and has to arrive as the matching enum value.
  EXPECT_EQ(engine->Templates().Find("Link")->GetComponent<framework::NavLink>()->Kind, framework::NavLinkKind::Jump);
}

// The wrong key sits deep inside a list entry, while the template's name and component type are
// correct. The load must still fail, and the template must not be registered without its weapons.
TEST_F(BotsTypes, AMisspeltWeaponFieldRefusesTheFile) {
  EXPECT_FALSE(Load(R"({"templates": [{"name": "Bot", "components": [
    {"type": "qv_AIShooterWeapon", "m_AIWeapons": [{"Nmae": "Rifle"}]}]}]})"));
  EXPECT_EQ(engine->Templates().Find("Bot"), nullptr) << "nothing loads half-way";
}

}  // namespace
