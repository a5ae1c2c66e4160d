// The weapon sway of the local player's first-person weapons (one per player, on a node of the
// weapon hierarchy). With a pointer the weapon lags behind looking (drifts against the look and
// settles back), the node's rotation returns to rest every frame, and a landing or a small
// impact kicks the weapon down and sideways. The weapons set smoothness and amount each frame,
// calmer while aiming.
#pragma once

#include "platform/core/event.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"

class qv_DelaySmooth : public engine::ManagedBehaviour {
 public:
  // Largest drift from rest on each axis, local units.
  float maxAmount = 0.05f;
  // Drift amount when not aiming (what ResetSettings restores).
  float MovementAmount = 2.0f;
  float Smoothness = 3.0f;
  // Landing kick: duration, and the return rate of the rotation to rest.
  float m_time = 0.2f;
  float m_ReturnSpeed = 5.0f;
  // Landing kick: largest sideways turn and the downward turn, degrees.
  float SliderAmount = 12.0f;
  float DownAmount = 13.0f;
  core::Vector3 def{0.0f};
  core::Quaternion DefaultRot = core::math::Identity();

  qv_DelaySmooth() = default;
  // A copy keeps the settings; its event tokens start empty.
  qv_DelaySmooth(const qv_DelaySmooth& other);

  float Amount() const { return amount_; }
  void SetAmount(float value) { amount_ = value; }
  void ResetSettings() { amount_ = MovementAmount; }

  void OnFall(float t_amount);
  void OnSmallImpact();
  engine::Task FallEffect();
  // Landing kicks started so far.
  int KickCount() const { return kicks_; }

  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnUpdate() override;

 private:
  float amount_ = 2.0f;
  int kicks_ = 0;
  core::Subscription fall_;
  core::Subscription impact_;
};
