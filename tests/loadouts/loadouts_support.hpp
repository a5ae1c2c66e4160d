// Small pieces the loadout tests share: an Engine whose preferences live in a folder of the test's
// own (so a second Engine on the same folder is a restart), the catalogue from content/, and a
// first-person weapon that only carries an id.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine/engine.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/player/first_person_weapon.hpp"
#include "tests/support/temp_dir.hpp"

namespace loadoutstest {

inline constexpr float kFrame = 1.0f / 60.0f;

inline std::unique_ptr<engine::Engine> MakeEngine(const std::filesystem::path& folder) {
  engine::EngineConfig config;
  config.preferencesFolder = folder;
  auto e = std::make_unique<engine::Engine>(config);
  auto& settings = framework::GameSettings::Of(*e);
  EXPECT_TRUE(settings.Load(content::ContentRoot() / "game_settings.json", e->Log()));
  return e;
}

class IdWeapon : public framework::FirstPersonWeapon {
 public:
  int id = 0;
  int WeaponId() const override { return id; }
  qv_GunInfo* CatalogueEntry() const override { return &framework::GameSettings::Of(GetEngine()).GetWeapon(id); }
  bool IsFiring() const override { return false; }
  bool IsAimed() const override { return false; }
  int RoundsInMagazine() const override { return 1; }
  void Initialized() override {}
  void Setup(bool) override {}
  void DisableWeapon(bool) override {}
  bool FireRatePassed() const override { return true; }
  void OnPickUpAmmo(int, int, int) override {}
  void AddBullet(int) override {}
  void FinishReload() override {}
  void PlayReloadAudio(int) override {}
  int ReserveAmmo() const override { return 0; }
  void SetAmmo(int, int) override {}
};

}  // namespace loadoutstest
