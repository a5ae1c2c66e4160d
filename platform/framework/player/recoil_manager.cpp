/*
 * Keeps a pitch offset that moves towards the accumulated kicks while the current weapon fires;
 * otherwise offset and accumulation both run back to zero.
 */
#include "platform/framework/player/recoil_manager.hpp"

#include <algorithm>

#include "platform/engine/engine.hpp"
#include "platform/framework/player/first_person_weapon.hpp"
#include "platform/framework/player/weapon_manager.hpp"

namespace framework {

void RecoilManager::SetRecoil(float amount, float speed) {
  // Kicks add up to the cap: 18 plus a kick of 5 gives 20 at the default MaxRecoil.
  accumulated_ = core::math::Clamp(accumulated_ + amount, 0.0f, MaxRecoil);
  speed_ = std::max(speed, 0.0f);
}

void RecoilManager::Start() { rest_ = GetTransform().LocalRotation(); }

bool RecoilManager::CurrentWeaponFiring() {
  WeaponManager* manager = manager_.Get();
  if (!manager) {
    manager = GetTransform().Root().GetObject().GetComponentInChildren<WeaponManager>(true);
    manager_ = manager;
  }
  if (!manager) return false;
  FirstPersonWeapon* weapon = manager->CurrentWeapon();
  return weapon && weapon->IsFiring();
}

void RecoilManager::LateUpdate() {
  const float dt = GetEngine().Clock().DeltaTime();
  if (CurrentWeaponFiring()) {
    // With KickRate 30 and speed 2, a 0.02 s frame turns at most 1.2 degrees.
    current_ = core::math::MoveTowards(current_, -accumulated_, KickRate * speed_ * dt);
  } else {
    const float back = ReturnSpeed * speed_ * dt;
    current_ = core::math::MoveTowards(current_, 0.0f, back);
    accumulated_ = core::math::MoveTowards(accumulated_, 0.0f, back);
  }
  // Built from the rest rotation each time, so offsets do not pile up.
  GetTransform().SetLocalRotation(rest_ * core::math::Euler(current_, 0.0f, 0.0f));
}

}  // namespace framework
