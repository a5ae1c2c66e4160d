/*
 * Drives the local rotation of one node from two sources: a roll that follows horizontal look
 * input each update, and a pitch that a small-impact event starts as a task. Awake caches the
 * node, and both paths fall back to the component's own transform while none is cached. The event
 * token is held from OnEnable to OnDisable. Both paths write the same rotation: the update eases
 * from whatever the task last set, which also brings the node back after a dip.
 */
#include "game/weapons/til_head.hpp"

#include <cmath>

#include "platform/engine/engine.hpp"
#include "platform/framework/core/event_hub.hpp"

qv_TilHead::qv_TilHead(const qv_TilHead& other)
    : engine::ManagedBehaviour(other),
      smooth(other.smooth),
      tiltAngle(other.tiltAngle),
      m_time(other.m_time),
      DownAmount(other.DownAmount) {}

void qv_TilHead::Awake() { m_transform = &GetTransform(); }

void qv_TilHead::OnEnable() {
  impact_ = framework::EventHub::Of(GetEngine()).SmallImpact.Subscribe([this] { OnSmallImpact(); });
}

void qv_TilHead::OnDisable() { impact_.Release(); }

void qv_TilHead::OnUpdate() {
  engine::Engine& e = GetEngine();
  const engine::Input& input = e.Input();
  if (!input.TouchSupported() && !input.CursorLocked()) return;
  // Clamp needs min below max, so the limit stays positive even when tiltAngle is negative to
  // reverse the roll.
  const float limit = std::fabs(tiltAngle);
  // With tiltAngle 6, an axis value of 0.5 gives -3 degrees, and 2 is held at -6.
  float a = core::math::Clamp(-input.GetAxis("Mouse X") * tiltAngle, -limit, limit);
  if (input.GetMouseButton(1)) a *= 0.5f;
  // A broken look axis must not put the camera out of shape.
  if (!core::math::IsFinite(a)) a = 0.0f;
  engine::Transform& node = m_transform ? *m_transform : GetTransform();
  node.SetLocalRotation(core::math::Lerp(node.LocalRotation(), core::math::Euler(0.0f, 0.0f, a),
                                         e.Clock().DeltaTime() * smooth));
}

void qv_TilHead::OnSmallImpact() { StartTask(FallEffect()); }

engine::Task qv_TilHead::FallEffect() {
  engine::Transform& node = m_transform ? *m_transform : GetTransform();
  const core::Quaternion from = node.LocalRotation();
  // Multiplying on the right pitches about the node's own X axis, on top of any roll it has at
  // that moment.
  const core::Quaternion to = from * core::math::Euler(DownAmount, 0.0f, 0.0f);
  const float rate = m_time > 0.0f ? 1.0f / m_time : 0.0f;
  float t = 0.0f;
  while (t < 1.0f) {
    // An m_time of 0.2 gives a rate of 5, so a 0.02 s frame adds 0.1; a zero duration finishes in
    // one step. Slerp clamps t, so overshoot on the last frame still ends exactly at the target.
    t = rate > 0.0f ? t + GetEngine().Clock().DeltaTime() * rate : 1.0f;
    node.SetLocalRotation(core::math::Slerp(from, to, t));
    co_await engine::WaitForNextFrame();
  }
}
