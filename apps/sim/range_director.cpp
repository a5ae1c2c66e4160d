#include "apps/sim/range_director.hpp"

#include <algorithm>
#include <cmath>

#include "game/weapons/gun.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/player/crosshair.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/framework/player/weapon_manager.hpp"

namespace sim {

namespace {

using core::Vector3;
constexpr int kPrimary = 0;
constexpr int kSecondary = 1;

// Where on a dummy to aim: its head box, or the middle of its body.
Vector3 AimPoint(const framework::BotHealth& dummy, bool head) {
  for (auto* box : dummy.GetObject().GetComponentsInChildren<framework::BotHitBox>())
    if (box->isHead == head) return box->GetTransform().Position();
  return dummy.GetTransform().Position() + Vector3(0.0f, head ? 1.7f : 1.1f, 0.0f);
}

}  // namespace

void RangeDirector::Start() {
  engine::Engine& e = GetEngine();
  engine::SceneObject* player = e.FindWithTag("Player");
  if (!player) {
    e.Log().Error("Firing range: no object tagged 'Player' in the scene");
    done_ = true;
    return;
  }
  manager_ = player->GetComponentInChildren<framework::WeaponManager>(true);
  controller_ = player->GetComponent<framework::FirstPersonController>();
  crosshair_ = framework::Crosshair::Instance(e);
  if (auto* settings = player->GetComponent<framework::PlayerSettings>())
    if (engine::Camera* camera = settings->GetPlayerCamera()) head_ = &camera->GetTransform();
  dummies_ = e.FindObjectsOfType<framework::BotHealth>();
  std::sort(dummies_.begin(), dummies_.end(), [player](auto* a, auto* b) {
    const Vector3 from = player->GetTransform().Position();
    return core::math::Distance(from, a->GetTransform().Position()) <
           core::math::Distance(from, b->GetTransform().Position());
  });
  if (!manager_ || !controller_ || !head_ || dummies_.empty()) {
    e.Log().Error("Firing range: the player needs a weapon manager, a controller and a camera, "
                  "and the range at least one dummy");
    done_ = true;
    return;
  }
  // The weapons read the pointer only while it is locked to the game view.
  e.Input().SetCursorLocked(true);
  damage_ = framework::EventHub::Of(e).DamageDealt.Subscribe([this](const DamageData& hit) {
    auto it = byWeapon_.find(hit.GunID);
    if (it == byWeapon_.end()) return;
    WeaponFigures& f = figures_[it->second];
    ++f.hits;
    if (hit.isHeadShot) ++f.headShots;
    f.damage += hit.Damage;
  });
  StartTask(Run());
}

void RangeDirector::Update() {
  Track();
  if (!done_ && GetEngine().Clock().Time() > timeLimit) {
    notes_.push_back(core::Format("time limit of {0} s reached", timeLimit));
    StopAllTasks();
    done_ = true;
  }
}

// Follows the held weapon's magazine, reloads and shots frame by frame.
void RangeDirector::Track() {
  if (!tracked_) return;
  auto it = byWeapon_.find(tracked_->GunID);
  if (it == byWeapon_.end()) return;
  WeaponFigures& f = figures_[it->second];
  const int magazine = tracked_->bulletsLeft();
  if (magazine < lastMagazine_) f.rounds += lastMagazine_ - magazine;
  lastMagazine_ = magazine;
  if (tracked_->isReloading && !lastReloading_) ++f.reloads;
  lastReloading_ = tracked_->isReloading;
  const int reactions = crosshair_ ? crosshair_->FireReactions() : 0;
  if (reactions > lastReactions_) f.bullets += reactions - lastReactions_;
  lastReactions_ = reactions;
  int deaths = 0;
  for (const framework::BotHealth* d : dummies_) deaths += d->deaths;
  if (deaths > lastDeaths_) f.kills += deaths - lastDeaths_;
  lastDeaths_ = deaths;
  f.magazineLeft = magazine;
  f.reserveLeft = tracked_->numberOfClips;
}

engine::Task RangeDirector::Run() {
  co_await engine::WaitForNextFrame();
  for (int slot = 0; slot < static_cast<int>(manager_->PlayerEquip.size()); ++slot)
    co_await UseWeapon(slot);
  Track();
  tracked_ = nullptr;
  done_ = true;
}

engine::Task RangeDirector::UseWeapon(int slot) {
  engine::Engine& e = GetEngine();
  if (manager_->CurrentSlot() != slot && !manager_->ChangeSlot(slot)) co_return;
  co_await engine::WaitWhile([this] { return manager_->IsSwitching(); });
  auto* gun = dynamic_cast<qv_Gun*>(manager_->CurrentWeapon());
  if (!gun || !gun->Info) co_return;

  Track();
  WeaponFigures figures;
  figures.name = gun->Info->Name;
  figures.kind = ToString(gun->Info->Type);
  figures.weaponId = gun->GunID;
  byWeapon_[gun->GunID] = figures_.size();
  figures_.push_back(figures);
  tracked_ = gun;
  lastMagazine_ = gun->bulletsLeft();
  lastReloading_ = gun->isReloading;
  lastReactions_ = crosshair_ ? crosshair_->FireReactions() : 0;
  lastDeaths_ = 0;
  for (const framework::BotHealth* d : dummies_) lastDeaths_ += d->deaths;

  const GunType kind = gun->Info->Type;
  if (kind == GunType::Knife || kind == GunType::Grenade) {
    notes_.push_back(core::Format("{0}: strikes and throws are not part of this range yet",
                                  gun->Info->Name));
    co_return;
  }
  // Ready once drawn.
  co_await engine::WaitUntil([gun] { return gun->CanFire || !gun->IsActiveAndEnabled(); });

  if (kind == GunType::Machinegun || kind == GunType::Burst || kind == GunType::Pistol)
    co_await CycleFireModes(*gun, figures_[byWeapon_[gun->GunID]]);

  for (std::size_t d = 0; d < dummies_.size() && !OutOfAmmunition(*gun); ++d) {
    for (int shot = 0; shot < shotsPerDummy && !OutOfAmmunition(*gun); ++shot) {
      // Every other shot aimed down the sights; the last one at the head.
      const bool aimed = shot % 2 == 1;
      const bool head = shot == shotsPerDummy - 1;
      co_await FireAt(*gun, AimPoint(*dummies_[d], head), aimed);
    }
  }
  if (OutOfAmmunition(*gun)) {
    notes_.push_back(core::Format("{0}: out of ammunition", gun->Info->Name));
    co_return;
  }
  // A reload with a part-empty magazine, then one more shot to show the refill in use.
  co_await ReloadAndWait(*gun);
  if (!OutOfAmmunition(*gun)) co_await FireAt(*gun, AimPoint(*dummies_.front(), false), false);
  co_await engine::WaitForSeconds(0.3f);
  (void)e;
}

bool RangeDirector::OutOfAmmunition(const qv_Gun& gun) {
  return gun.bulletsLeft() <= 0 && gun.numberOfClips <= 0 && !gun.isReloading;
}

void RangeDirector::AimAt(const Vector3& point) {
  const Vector3 from = head_->Position();
  const Vector3 to = point - from;
  const float yaw = std::atan2(to.x, to.z) * core::math::kRad2Deg;
  const float flat = std::sqrt(to.x * to.x + to.z * to.z);
  // Positive pitch looks down.
  const float pitch = -std::atan2(to.y, flat) * core::math::kRad2Deg;
  const float currentYaw = controller_->GetTransform().EulerAngles().y;
  controller_->Look(core::math::DeltaAngle(currentYaw, yaw), pitch - controller_->Pitch());
}

engine::Task RangeDirector::FireAt(qv_Gun& gun, const Vector3& point, bool aimed) {
  engine::Input& input = GetEngine().Input();
  AimAt(point);
  if (aimed) {
    input.PressMouseButton(kSecondary);
    // Let the weapon reach its sights.
    co_await engine::WaitForSeconds(0.35f);
    AimAt(point);
  }
  // An empty magazine reloads by itself; wait for it like a player would.
  co_await engine::WaitUntil([&gun] {
    return gun.m_CanFire() || OutOfAmmunition(gun) || !gun.IsActiveAndEnabled();
  });
  if (OutOfAmmunition(gun)) co_return;
  const GunType kind = gun.Info->Type;
  if (kind == GunType::Machinegun) {
    input.PressMouseButton(kPrimary);
    co_await engine::WaitForSeconds(gun.Info->FireRate * 3.5f);
    input.ReleaseMouseButton(kPrimary);
  } else {
    co_await Tap(kPrimary);
  }
  // Let the shot, a burst's pauses or the bolt finish.
  float settle = gun.Info->FireRate + 0.05f;
  if (kind == GunType::Burst) settle += gun.roundsPerBurst * gun.lagBetweenShots;
  co_await engine::WaitForSeconds(settle);
  if (aimed) input.ReleaseMouseButton(kSecondary);
}

engine::Task RangeDirector::Tap(int button) {
  engine::Input& input = GetEngine().Input();
  input.PressMouseButton(button);
  co_await engine::WaitForNextFrame();
  input.ReleaseMouseButton(button);
  co_await engine::WaitForNextFrame();
}

engine::Task RangeDirector::ReloadAndWait(qv_Gun& gun) {
  engine::Input& input = GetEngine().Input();
  co_await engine::WaitUntil([&gun] { return !gun.isReloading; });
  if (gun.bulletsLeft() >= gun.bulletsPerClip) {
    // Spend a round first so there is something to reload.
    co_await FireAt(gun, AimPoint(*dummies_.front(), false), false);
  }
  if (!gun.m_CanReload()) co_return;
  input.PressKey(engine::KeyCode::R);
  co_await engine::WaitForNextFrame();
  input.ReleaseKey(engine::KeyCode::R);
  co_await engine::WaitUntil([&gun] { return gun.isReloading || !gun.IsActiveAndEnabled(); });
  co_await engine::WaitUntil([&gun] { return !gun.isReloading || !gun.IsActiveAndEnabled(); });
}

engine::Task RangeDirector::CycleFireModes(qv_Gun& gun, WeaponFigures& figures) {
  engine::Input& input = GetEngine().Input();
  const GunType start = gun.Info->Type;
  figures.fireModes.push_back(ToString(start));
  // Round the cycle once, back to the mode it started in.
  for (int i = 0; i < 3; ++i) {
    input.PressKey(engine::KeyCode::B);
    co_await engine::WaitForNextFrame();
    input.ReleaseKey(engine::KeyCode::B);
    co_await engine::WaitForNextFrame();
    figures.fireModes.push_back(ToString(gun.Info->Type));
    if (gun.Info->Type == start) break;
  }
  if (gun.Info->Type != start) {
    notes_.push_back(core::Format("{0}: fire mode left at {1}", gun.Info->Name,
                                  ToString(gun.Info->Type)));
  }
}

}  // namespace sim
