// Small keyboard-and-mouse controls for trying scenes and models on a desktop, outside the
// networked game: walking and jumping a character, turning an object with the mouse, switching
// model variants with the number keys.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

// Walks and jumps the character controller on the same object from "Horizontal", "Vertical"
// and "Jump"; input steers only while grounded.
class DI_Controller : public engine::Component {
 public:
  float speed = 6.0f;
  float jumpSpeed = 8.0f;
  float gravity = 20.0f;
  // The current velocity.
  core::Vector3 moveDirection{0.0f};

  void Update() override;

 private:
  bool reportedMissing_ = false;
};

// Turns its object with "Mouse X" (yaw, unlimited) and "Mouse Y" (pitch, clamped).
class DI_MouseLook : public engine::Component {
 public:
  enum class RotationAxes : std::int32_t { MouseXAndY = 0, MouseX = 1, MouseY = 2 };

  RotationAxes axes = RotationAxes::MouseXAndY;
  float sensitivityX = 15.0f;  // degrees per unit of "Mouse X"
  float sensitivityY = 15.0f;  // degrees per unit of "Mouse Y"
  float minimumX = -360.0f;    // kept for scenes that set it; yaw is not limited
  float maximumX = 360.0f;
  float minimumY = -60.0f;  // lowest pitch, degrees
  float maximumY = 60.0f;   // highest pitch, degrees
  float rotationY = 0.0f;   // accumulated pitch, degrees

  void Start() override;
  void Update() override;
};

// Shows one of its variants: key 1 the first, key 2 the second.
class qv_SimpleChange : public engine::Component {
 public:
  // The variants; set in the scene.
  std::vector<engine::Weak<engine::SceneObject>> AllCustom;

  void OnCloned(const engine::CloneMap& map) override;
  void Update() override;

 private:
  void Show(std::size_t index);
};
