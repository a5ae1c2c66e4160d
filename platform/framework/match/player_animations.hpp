// Third-person body animation of a player: the lower body follows the movement state, the
// upper body the first-person weapon state, with the kind of weapon shown, fire per kind and a
// blocked pose while the player's weapons are blocked.
#pragma once

#include <string>

#include "game/definitions/types.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/animator.hpp"
#include "platform/engine/scene_object.hpp"

namespace framework {

class PlayerAnimations : public engine::Component {
 public:
  engine::Weak<engine::Animator> BodyAnimator;
  // Below this horizontal speed a walking state shows as standing.
  float MoveThreshold = 0.1f;

  PlayerAnimations() = default;
  PlayerAnimations(const PlayerAnimations&) = default;

  // The states the owner's stream carries, every frame.
  void UpdateState(PlayerState state, bool grounded, const core::Vector3& velocity,
                   PlayerFPState fpState);
  void SetNetworkWeapon(GunType weaponType);
  // The fire animation of that kind of weapon.
  void PlayFire(GunType weaponType);
  void SetBlocked(bool blocked);

  const std::string& UpperState() const { return upper_; }
  const std::string& LowerState() const { return lower_; }
  GunType Weapon() const { return weapon_; }
  bool Blocked() const { return blocked_; }
  int FireCount() const { return fires_; }
  GunType LastFire() const { return lastFire_; }

  // State names, also the animator's states.
  static const char* UpperName(PlayerFPState state);
  static const char* LowerName(PlayerState state, bool grounded, float speed, float threshold);

  void OnCloned(const engine::CloneMap& map) override;

 private:
  std::string upper_ = "Idle";
  std::string lower_ = "Idle";
  GunType weapon_ = GunType::Machinegun;
  GunType lastFire_ = GunType::Machinegun;
  bool blocked_ = false;
  int fires_ = 0;
};

}  // namespace framework
