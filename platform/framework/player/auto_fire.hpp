// The automatic-fire aid of touch devices: each frame it answers whether the weapon should
// shoot, which it does while an enemy's hit box is under the view's centre within range.
#pragma once

#include <vector>

#include "platform/engine/scene_object.hpp"
#include "platform/physics/physics.hpp"

namespace framework {

class PlayerSettings;

class AutoFireAid : public engine::Component {
 public:
  float Range = 80.0f;
  // Seconds an enemy must stay in view before the aid fires.
  float ReactionTime = 0.15f;
  std::uint32_t hitMask = 0xFFFFFFFFu;

  // The aid in the loaded scenes, or null.
  static AutoFireAid* Instance(engine::Engine& engine);
  // True while it wants to shoot (decided once per frame).
  bool Fire();

  // Seconds the current sighting has lasted (0 when nothing is in view).
  float InViewFor() const { return inViewFor_; }

  void Update() override;
  void OnDisable() override;

 private:
  bool EnemyInView();
  PlayerSettings* LocalPlayer();
  bool wantsFire_ = false;
  bool sighted_ = false;
  float inViewFor_ = 0.0f;
  engine::Weak<PlayerSettings> player_;
  // Reused every frame so the aid allocates nothing while the player fires.
  std::vector<physics::RaycastHit> hits_;
};

}  // namespace framework
