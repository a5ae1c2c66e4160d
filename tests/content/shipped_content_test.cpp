// The files shipped in content/ load through the code that reads them.
#include <gtest/gtest.h>

#include <set>

#include "platform/engine/engine.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/core/game_settings.hpp"

namespace {

TEST(ShippedContent, SettingsAndWeaponCatalogueLoad) {
  core::Log log;
  framework::GameSettings settings;
  // On failure the last log line is printed; the count is checked first because back() on an empty
  // list is undefined.
  ASSERT_TRUE(settings.Load(content::ContentRoot() / "game_settings.json", log))
      << (log.Count() ? log.Entries().back().message : "");
  EXPECT_EQ(log.Count(core::LogLevel::Error), 0u);
  EXPECT_EQ(settings.Team1.Name, "Delta");
  EXPECT_EQ(settings.Team2.Name, "Recon");
  EXPECT_EQ(settings.AmmoType, AmmunitionType::Bullets);

  // One entry per kind, with values a player would believe.
  std::set<GunType> kinds;
  for (const auto& w : settings.Weapons) {
    // Adds the weapon's name to any failure below, which would otherwise show only numbers.
    SCOPED_TRACE(w->Name);
    kinds.insert(w->Type);
    EXPECT_GT(w->Damage, 0);
    EXPECT_GT(w->FireRate, 0.0f);
    EXPECT_FALSE(w->PickUpPrefab.empty());
    EXPECT_FALSE(w->GunIcon.empty());
    // Knives and grenades are left out because the range and reload limits here suit weapons that
    // fire bullets.
    if (w->Type != GunType::Knife && w->Type != GunType::Grenade) {
      EXPECT_GE(w->Range, 2);  // bullet lifetime, seconds
      EXPECT_LE(w->Range, 4);
      EXPECT_GT(w->ReloadTime, 0.0f);
    }
  }
  // Seven entries together with the seven different kinds below mean that each kind occurs exactly
  // once.
  EXPECT_EQ(settings.Weapons.size(), 7u);
  EXPECT_EQ(kinds, (std::set<GunType>{GunType::Machinegun, GunType::Pistol, GunType::Shotgun,
                                      GunType::Burst, GunType::Sniper, GunType::Knife,
                                      GunType::Grenade}));
  const auto& knife = settings.GetWeapon(settings.FindWeapon("Knife"));
  // The loop skips the knife's range, so it is pinned here.
  EXPECT_EQ(knife.Range, 2);
}

}  // namespace
