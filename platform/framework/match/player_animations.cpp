/*
 * Turns a player's movement and weapon states into two pose names and a set of animator
 * parameters. UpdateState works out both names afresh on each call, while the weapon, the last
 * shot and the blocked flag arrive through their own calls and are remembered. Names and counters
 * change even when no animator is set, so the getters work without a body model.
 */
#include "platform/framework/match/player_animations.hpp"

#include <cmath>

namespace framework {

const char* PlayerAnimations::UpperName(PlayerFPState state) {
  switch (state) {
    case PlayerFPState::Firing: return "Fire";
    case PlayerFPState::Reloading: return "Reload";
    case PlayerFPState::Aiming: return "Aim";
    case PlayerFPState::Running: return "Run";
    case PlayerFPState::FireAiming: return "AimFire";
    default: return "Idle";
  }
}

// The order of the tests is the priority: a climber shows "Climb" even off the ground, and a
// crouching player in the air shows "Jump". A running state at speed 0 gives "Idle".
const char* PlayerAnimations::LowerName(PlayerState state, bool grounded, float speed,
                                        float threshold) {
  if (state == PlayerState::Climbing) return "Climb";
  if (!grounded || state == PlayerState::Jumping) return "Jump";
  if (state == PlayerState::Crouching) return speed > threshold ? "CrouchWalk" : "Crouch";
  if (speed <= threshold) return "Idle";
  return state == PlayerState::Running ? "Run" : "Walk";
}

void PlayerAnimations::OnCloned(const engine::CloneMap& map) {
  BodyAnimator = map.Remap(BodyAnimator.Get());
}

void PlayerAnimations::UpdateState(PlayerState state, bool grounded, const core::Vector3& velocity,
                                   PlayerFPState fpState) {
  // Vertical speed is left out so that falling does not look like walking: (3, -9, 4) gives 5.
  const float speed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
  lower_ = LowerName(state, grounded, speed, MoveThreshold);
  upper_ = blocked_ ? "Blocked" : UpperName(fpState);
  if (engine::Animator* animator = BodyAnimator.Get()) {
    animator->SetInteger("Move", static_cast<int>(state));
    animator->SetInteger("UpperState", static_cast<int>(fpState));
    animator->SetBool("Grounded", grounded);
    animator->SetFloat("Speed", speed);
  }
}

void PlayerAnimations::SetNetworkWeapon(GunType weaponType) {
  weapon_ = weaponType;
  if (engine::Animator* animator = BodyAnimator.Get())
    animator->SetInteger("WeaponType", static_cast<int>(weaponType));
}

void PlayerAnimations::PlayFire(GunType weaponType) {
  ++fires_;
  lastFire_ = weaponType;
  if (engine::Animator* animator = BodyAnimator.Get())
    animator->SetTrigger(weaponType == GunType::Knife ? "Knife" : "Fire");
}

void PlayerAnimations::SetBlocked(bool blocked) {
  blocked_ = blocked;
  // Blocking shows at once; after unblocking, the pose name stays "Blocked" until the next
  // UpdateState.
  if (blocked) upper_ = "Blocked";
  if (engine::Animator* animator = BodyAnimator.Get()) animator->SetBool("Blocked", blocked);
}

}  // namespace framework
