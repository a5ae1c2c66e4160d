// The automatic-fire aid of touch devices: each frame it answers whether the weapon should
// shoot, which it does while an enemy's hit box is under the view's centre within range.
#pragma once

#include "platform/engine/scene_object.hpp"

namespace framework {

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

  void Update() override;

 private:
  bool EnemyInView();
  bool wantsFire_ = false;
  float inViewFor_ = 0.0f;
};

}  // namespace framework
