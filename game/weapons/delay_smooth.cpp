/*
 * Applies two motions to one transform: OnUpdate drives the position from the mouse and pulls the
 * rotation towards the rest pose, while FallEffect writes the rotation for a short time after a
 * hub event. Both start from the node's current pose, so they blend without a shared state
 * machine. Start must record the rest pose before the first update.
 */
#include "game/weapons/delay_smooth.hpp"

#include "platform/engine/engine.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/random.hpp"

// kicks_ is left out as well, so a copy counts its landing kicks from zero.
qv_DelaySmooth::qv_DelaySmooth(const qv_DelaySmooth& other)
    : engine::ManagedBehaviour(other),
      maxAmount(other.maxAmount),
      MovementAmount(other.MovementAmount),
      Smoothness(other.Smoothness),
      m_time(other.m_time),
      m_ReturnSpeed(other.m_ReturnSpeed),
      SliderAmount(other.SliderAmount),
      DownAmount(other.DownAmount),
      def(other.def),
      DefaultRot(other.DefaultRot),
      amount_(other.amount_) {}

void qv_DelaySmooth::Start() {
  def = GetTransform().LocalPosition();
  DefaultRot = GetTransform().LocalRotation();
  amount_ = MovementAmount;
}

void qv_DelaySmooth::OnEnable() {
  auto& hub = framework::EventHub::Of(GetEngine());
  fall_ = hub.Fall.Subscribe([this](float amount) { OnFall(amount); });
  impact_ = hub.SmallImpact.Subscribe([this] { OnSmallImpact(); });
}

void qv_DelaySmooth::OnDisable() {
  fall_.Release();
  impact_.Release();
}

// The strength of the fall is ignored: a long drop kicks as hard as a small impact.
void qv_DelaySmooth::OnFall(float /*t_amount*/) { StartTask(FallEffect()); }

void qv_DelaySmooth::OnSmallImpact() { StartTask(FallEffect()); }

void qv_DelaySmooth::OnUpdate() {
  engine::Engine& e = GetEngine();
  const engine::Input& input = e.Input();
  const bool touch = input.TouchSupported();
  if (!touch && !input.CursorLocked()) return;
  const float d = e.Clock().SmoothDeltaTime();
  engine::Transform& node = GetTransform();
  if (!touch) {
    const float f = e.Clock().DeltaTime();
    const float x = input.GetAxis("Mouse X");
    const float y = input.GetAxis("Mouse Y");
    // With x = 2, a 0.02 s frame and amount 2 the raw drift is -0.08, which the clamp limits to
    // -0.05.
    const core::Vector3 target(
        def.x + core::math::Clamp(-x * f * amount_, -maxAmount, maxAmount),
        def.y + core::math::Clamp(-y * f * amount_, -maxAmount, maxAmount), def.z);
    node.SetLocalPosition(core::math::Lerp(node.LocalPosition(), target, d * Smoothness));
  }
  node.SetLocalRotation(core::math::Slerp(node.LocalRotation(), DefaultRot, d * m_ReturnSpeed));
}

engine::Task qv_DelaySmooth::FallEffect() {
  ++kicks_;
  engine::Transform& node = GetTransform();
  // The kick starts from the present rotation, not from rest, so one that arrives during another
  // adds to it.
  const core::Quaternion from = node.LocalRotation();
  const float r = framework::Random::Of(GetEngine()).Range(-SliderAmount, SliderAmount);
  const core::Quaternion to = from * core::math::Euler(DownAmount, r, 0.0f);
  // A zero duration kicks at once instead of dividing by zero.
  const float rate = m_time > 0.0f ? 1.0f / m_time : 0.0f;
  float t = 0.0f;
  while (t < 1.0f) {
    const float dt = GetEngine().Clock().DeltaTime();
    // With m_time = 0.2 the rate is 5; a 0.02 s frame adds 0.1, giving about ten steps.
    t = rate > 0.0f ? t + dt * rate : 1.0f;
    node.SetLocalRotation(core::math::Slerp(from, to, t));
    co_await engine::WaitForNextFrame();
  }
}
