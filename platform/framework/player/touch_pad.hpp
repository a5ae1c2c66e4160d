// Steers the local player's view with the look finger the touch controls pick: each frame the
// finger's movement × LookSensitivity × frame time turns the first-person controller.
#pragma once

#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

namespace framework {

class FirstPersonController;

class TouchPad : public engine::Component {
 public:
  // Degrees per pixel of finger movement per second of frame time.
  float LookSensitivity = 10.0f;
  // The controller to turn; the local player's when not set.
  engine::Weak<FirstPersonController> Controller;

  // This frame's look input (yaw right, pitch down), degrees; zero without a moving look finger.
  const core::Vector2& LookInput() const { return look_; }

  void Update() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  FirstPersonController* Target();
  core::Vector2 look_{0.0f};
  engine::Weak<FirstPersonController> found_;
};

}  // namespace framework
