#include "game/weapons/head_bob.hpp"

#include <algorithm>
#include <cmath>

#include "platform/engine/engine.hpp"
#include "platform/framework/player/first_person_controller.hpp"

namespace {
constexpr float kSpringLimit = 0.3f;
constexpr float kStill = 0.1f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
// Faster than anyone runs: a teleport or a frame hitch measured as speed stops here, so the
// bob height (which grows with speed) stays within reason.
constexpr float kMaxStrideSpeed = 20.0f;
constexpr float kLandingSpeed = 1.0f;
}  // namespace

void qv_HeadBob::OnCloned(const engine::CloneMap& map) {
  head = map.Remap(head.Get());
  character = nullptr;
  source_ = nullptr;
  started_ = false;
}

void qv_HeadBob::Start() {
  if (engine::Transform* h = head.Get()) originalLocalPos = h->LocalPosition();
  character = GetTransform().Root().GetObject().GetComponent<framework::FirstPersonController>();
  engine::AudioSource* source = GetComponent<engine::AudioSource>();
  if (!source) {
    source = &GetObject().AddComponent<engine::AudioSource>();
    source->playOnAwake = false;
  }
  source_ = source;
  prevPosition = GetTransform().Position();
  DefaultFrequemcy = headBobFrequency;
  started_ = true;
}

void qv_HeadBob::FixedUpdate() {
  if (!started_) return;
  engine::Engine& e = GetEngine();
  const float f = e.Clock().FixedDeltaTime();
  framework::FirstPersonController* c = character.Get();
  const core::Vector3 position = GetTransform().Position();
  core::Vector3 v = (position - prevPosition) / f;
  // A teleport or a broken position must not poison the spring for good.
  if (!core::math::IsFinite(v)) v = core::Vector3(0.0f);
  const float a = (v - prevVelocity).y;
  prevPosition = position;
  prevVelocity = v;

  headBobFrequency =
      c && c->State() == PlayerState::Running ? headBobFrequencyRunning : DefaultFrequemcy;

  springVelocity = (springVelocity - a - springPos * springElastic) * springDampen;
  if (!std::isfinite(springVelocity)) springVelocity = 0.0f;
  springPos = core::math::Clamp(springPos + springVelocity * f, -kSpringLimit, kSpringLimit);
  if (std::fabs(springVelocity) < springVelocityThreshold &&
      std::fabs(springPos) < springPositionThreshold) {
    springVelocity = 0.0f;
    springPos = 0.0f;
  }

  const float s = std::min(std::sqrt(v.x * v.x + v.z * v.z), kMaxStrideSpeed);
  if (headBobFrequency != 0.0f)
    headBobCycle += (s / (s * bobStrideSpeedLengthen + 1.0f)) * (f / headBobFrequency);
  // Only the fraction matters; keeping it small keeps sin() exact over long runs.
  headBobCycle -= std::floor(headBobCycle);
  if (!std::isfinite(headBobCycle)) headBobCycle = 0.0f;

  const float b = std::sin(kTwoPi * headBobCycle);
  const float w = std::sin(kTwoPi * headBobCycle + kHalfPi);
  const float h = (1.0f - (b * 0.5f + 1.0f)) * (1.0f - (b * 0.5f + 1.0f));
  headBobFade = core::math::Lerp(headBobFade, s < kStill ? 0.0f : 1.0f, f);

  if (engine::Transform* node = head.Get()) {
    node->SetLocalPosition(
        originalLocalPos +
        // The sideways bob fades with the rest, so a player who stops stands straight again.
        core::Vector3(-w * headBobSideMovement * headBobFade,
                      springPos * jumpLandMove +
                          (s * bobHeightSpeedMultiplier + 1.0f) * h * headBobHeight * headBobFade,
                      0.0f));
    node->SetLocalEulerAngles(
        core::Vector3(-springPos * jumpLandTilt, 0.0f, w * headBobSwayAngle * headBobFade));
  }

  const bool grounded = c && c->isGrounded();
  if (!grounded) fallSpeed_ = std::min(fallSpeed_, v.y);
  if (engine::AudioSource* source = source_.Get()) {
    // The first contact after spawning (the controller has not reported the ground yet) is no
    // landing: only a real fall makes one.
    if (grounded && !prevGrounded && fallSpeed_ < -kLandingSpeed && landSound.IsValid())
      source->PlayOneShot(landSound);
    if (!grounded && prevGrounded && jumpSound.IsValid()) source->PlayOneShot(jumpSound);
  }
  if (grounded) fallSpeed_ = 0.0f;
  prevGrounded = grounded;
}
