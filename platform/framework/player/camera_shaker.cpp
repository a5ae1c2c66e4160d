/*
 * Moves a camera node about its rest pose while a shake lasts. Start records the rest pose, and
 * LateUpdate writes nothing before that. Shakes come from the event hub's subscription, held while
 * the component is enabled, or from direct calls to Shake; both set one shared amplitude and
 * countdown that LateUpdate fades to zero.
 */
#include "platform/framework/player/camera_shaker.hpp"

#include <algorithm>
#include <cmath>

#include "platform/engine/engine.hpp"
#include "platform/framework/core/event_hub.hpp"

namespace framework {

namespace math = core::math;

CameraShaker::CameraShaker(const CameraShaker& other)
    : engine::Component(other),
      positionScale(other.positionScale),
      rollScale(other.rollScale),
      aimFactor(other.aimFactor),
      frequency(other.frequency) {}

void CameraShaker::Start() {
  restPosition_ = GetTransform().LocalPosition();
  restRotation_ = GetTransform().LocalRotation();
  restKnown_ = true;
}

void CameraShaker::OnEnable() {
  subscription_ =
      EventHub::Of(GetEngine()).LocalShake.Subscribe([this](const CameraShake& s) { Shake(s); });
}

void CameraShaker::OnDisable() {
  subscription_.Release();
  // A shake cut short would otherwise leave the node tilted and off its place.
  if (restKnown_ && remaining_ > 0.0f) {
    GetTransform().SetLocalPosition(restPosition_);
    GetTransform().SetLocalRotation(restRotation_);
  }
  remaining_ = 0.0f;
}

void CameraShaker::Shake(const CameraShake& shake) {
  if (!math::IsFinite(shake.amount) || !math::IsFinite(shake.intensity) ||
      !math::IsFinite(shake.duration) || shake.duration <= 0.0f)
    return;
  const float scale = shake.aiming ? aimFactor : 1.0f;
  const float amount = std::fabs(shake.amount) * scale;
  const float intensity = std::fabs(shake.intensity) * scale;
  // Counted even when the shake is then dropped as weaker than the running one.
  ++shakes_;
  // What is left of the running shake, against the new one.
  const float fade = duration_ > 0.0f ? remaining_ / duration_ : 0.0f;
  // The new shake is dropped only if the running one is still at least as strong in both parts. An
  // amount of 1.0 with 40% of its time left counts as 0.4, so a new 0.5 replaces it.
  if (remaining_ > 0.0f && amount_ * fade >= amount && intensity_ * fade >= intensity) return;
  amount_ = amount;
  intensity_ = intensity;
  duration_ = shake.duration;
  remaining_ = shake.duration;
}

void CameraShaker::LateUpdate() {
  if (!restKnown_ || remaining_ <= 0.0f) return;
  const float dt = GetEngine().Clock().DeltaTime();
  remaining_ = std::max(0.0f, remaining_ - dt);
  // Wrapping at 64 turns keeps the phase small enough for a float to resolve each frame's step.
  phase_ = std::fmod(phase_ + dt * frequency * 6.2831855f, 6.2831855f * 64.0f);
  const float fade = duration_ > 0.0f ? remaining_ / duration_ : 0.0f;
  // Two incommensurate waves: a tremble that does not look like a circle.
  const float a = amount_ * positionScale * fade;
  offset_ = core::Vector3(std::sin(phase_) * a, std::sin(phase_ * 1.37f + 1.1f) * a, 0.0f);
  roll_ = std::sin(phase_ * 0.73f + 0.4f) * intensity_ * rollScale * fade;
  engine::Transform& t = GetTransform();
  // Always built from the rest pose, so offsets never add up; the last frame has a fade of 0 and
  // puts the node back exactly.
  t.SetLocalPosition(restPosition_ + offset_);
  t.SetLocalRotation(restRotation_ * math::Euler(0.0f, 0.0f, roll_));
}

}  // namespace framework
