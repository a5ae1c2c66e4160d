// The scripted player of the firing range: draws each weapon in turn, fires at every dummy the
// way a player would (pointer presses, held fire, aiming with the secondary button), reloads
// with R, cycles the fire mode with B, and keeps per-weapon figures read off the real
// components (ammunition counts, the bullets the crosshair saw leave, the hits the dummies took).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/event.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"

class qv_Gun;
namespace framework {
class WeaponManager;
class FirstPersonController;
class Crosshair;
class BotHealth;
}  // namespace framework

namespace sim {

struct WeaponFigures {
  std::string name;
  std::string kind;
  int weaponId = 0;
  int rounds = 0;   // rounds taken from the magazine
  int bullets = 0;  // bullets and pellets that left the weapon
  int hits = 0;
  int headShots = 0;
  int kills = 0;  // dummies knocked down (they stand up again)
  float damage = 0.0f;
  int reloads = 0;
  int magazineLeft = 0;
  int reserveLeft = 0;
  std::vector<std::string> fireModes;  // labels seen while cycling the fire mode
};

class RangeDirector : public engine::Component {
 public:
  // Shots aimed at each dummy per weapon (taps, or held-fire bursts for automatic weapons).
  int shotsPerDummy = 4;
  // The run ends after this long whatever happens (seconds of game time).
  float timeLimit = 240.0f;

  bool Done() const { return done_; }
  const std::vector<WeaponFigures>& Figures() const { return figures_; }
  const std::vector<std::string>& Notes() const { return notes_; }

  void Start() override;
  void Update() override;
  void OnDisable() override { damage_.Release(); }

 private:
  engine::Task Run();
  engine::Task UseWeapon(int slot);
  engine::Task FireAt(qv_Gun& gun, const core::Vector3& point, bool aimed);
  engine::Task Tap(int button);
  engine::Task ReloadAndWait(qv_Gun& gun);
  engine::Task CycleFireModes(qv_Gun& gun, WeaponFigures& figures);
  void AimAt(const core::Vector3& point);
  static bool OutOfAmmunition(const qv_Gun& gun);
  void Track();

  framework::WeaponManager* manager_ = nullptr;
  framework::FirstPersonController* controller_ = nullptr;
  framework::Crosshair* crosshair_ = nullptr;
  engine::Transform* head_ = nullptr;
  std::vector<framework::BotHealth*> dummies_;
  std::vector<WeaponFigures> figures_;
  std::map<int, std::size_t> byWeapon_;
  core::Subscription damage_;
  qv_Gun* tracked_ = nullptr;
  int lastMagazine_ = 0;
  bool lastReloading_ = false;
  int lastReactions_ = 0;
  int lastDeaths_ = 0;
  std::vector<std::string> notes_;
  bool done_ = false;
};

}  // namespace sim
