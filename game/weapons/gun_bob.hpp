// The weapon bob of the local player's first-person weapons (one per player, on a node of the
// weapon hierarchy that the weapons hang under). In step with walking and running it moves that
// node along a figure of eight, tilts it, rolls the camera root slightly and plays a footstep
// per half turn of its phase. The weapons lower the position bob to a hundredth while aiming;
// a weapon animator that animates movement itself takes the bob over (AnimatedThis).
#pragma once

#include <functional>

#include "game/definitions/types.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

namespace framework {
class FirstPersonController;
}

class qv_GunBob : public engine::ManagedBehaviour {
 public:
  float WalkSpeedMultiplier = 1.0f;
  float RunSpeedMultiplier = 1.0f;
  float EulerZAmount = 5.0f;
  float RunEulerZAmount = 5.0f;
  float EulerXAmount = 5.0f;
  float RunEulerXAmount = 5.0f;
  // Phase step while idle, radians per fixed step; 0 switches the bob off.
  float idleBobbingSpeed = 0.1f;
  float WalkOscillationAmount = 0.04f;
  float RunOscillationAmount = 0.1f;
  float WalkLerpSpeed = 2.0f;
  float RunLerpSpeed = 4.0f;
  core::Vector3 midpoint{0.0f};
  core::Vector3 localRotation{0.0f};
  engine::Weak<engine::SceneObject> player;
  float timer = 0.0f;
  float lerp = 2.0f;
  float bobbingSpeed = 0.0f;
  engine::Weak<framework::FirstPersonController> motor;
  float BobbingAmount = 0.0f;
  float tempWalkSpeed = 0.0f;
  float tempRunSpeed = 0.0f;
  float tempIdleSpeed = 0.0f;
  float waveslice = 0.0f;
  float waveslice2 = 0.0f;
  float eulerZ = 0.0f;
  float eulerX = 0.0f;
  bool rightFoot = false;
  engine::Transform* m_Transform = nullptr;
  core::Vector3 currentPosition{0.0f};
  core::Vector3 currentRotation{0.0f};
  std::function<void(PlayerState)> AnimateCallback;
  // The node the camera roll goes to (above the camera, below the head's pitch). Set in the
  // scene; without it the camera is not rolled.
  engine::Weak<engine::Transform> CameraRoot;

  qv_GunBob() = default;
  qv_GunBob(const qv_GunBob&) = default;

  float Intensitity() const { return intensitity_; }
  void SetIntensitity(float value) { intensitity_ = value; }
  bool isAim() const { return isAim_; }
  void SetIsAim(bool value) { isAim_ = value; }
  bool useAnimation() const { return useAnimation_; }

  // The weapon animator hands over (its walk-and-run handler, true) or takes back (none, false).
  void AnimatedThis(std::function<void(PlayerState)> callback, bool useAnim);
  void StateControl();
  void Movement();
  // Footsteps this bob played.
  int FootstepCount() const { return footsteps_; }

  void Awake() override;
  void OnCloned(const engine::CloneMap& map) override;
  void OnUpdate() override;
  void OnFixedUpdate() override;

 private:
  // The controller's speed for its state: what the phase steps follow.
  float MoveSpeed(const framework::FirstPersonController& c) const;
  void PlayFootstep(framework::FirstPersonController& c);

  float intensitity_ = 1.0f;
  bool isAim_ = false;
  bool useAnimation_ = false;
  int footsteps_ = 0;
};
