// Turns the event hub's camera shakes into movement of a camera node: while a shake lasts the
// node trembles about its rest pose (position and roll, so the view direction and the aim stay
// put), fading out over the shake's duration; aiming shakes less. A stronger shake replaces a
// weaker one that is still running.
#pragma once

#include "platform/core/event.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

namespace framework {

struct CameraShake;

class CameraShaker : public engine::Component {
 public:
  // Units of offset per unit of shake amount, and degrees of roll per unit of intensity.
  float positionScale = 0.2f;
  float rollScale = 20.0f;
  // Share of a shake felt while aiming.
  float aimFactor = 0.5f;
  // Trembles per second.
  float frequency = 25.0f;

  CameraShaker() = default;
  // A copy keeps the settings; its subscription and shake start empty.
  CameraShaker(const CameraShaker& other);

  void Shake(const CameraShake& shake);
  bool Shaking() const { return remaining_ > 0.0f; }
  int ShakeCount() const { return shakes_; }
  // Offset of the node from rest this frame.
  const core::Vector3& Offset() const { return offset_; }
  float Roll() const { return roll_; }

  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

 private:
  core::Vector3 restPosition_{0.0f};
  core::Quaternion restRotation_ = core::math::Identity();
  bool restKnown_ = false;
  float amount_ = 0.0f;
  float intensity_ = 0.0f;
  float duration_ = 0.0f;
  float remaining_ = 0.0f;
  float phase_ = 0.0f;
  int shakes_ = 0;
  core::Vector3 offset_{0.0f};
  float roll_ = 0.0f;
  core::Subscription subscription_;
};

}  // namespace framework
