/*
 * Turns the kill camera towards its target a step per frame, and keeps the HUD's kill-cam and fade
 * state for others to read.
 */
#include "platform/framework/match/kill_camera.hpp"

#include "platform/core/math.hpp"
#include "platform/engine/engine.hpp"

namespace framework {

namespace math = core::math;

void KillCamera::SetTarget(engine::SceneObject* target, DamageCause cause, std::string killer) {
  target_ = target;
  cause_ = cause;
  killer_ = std::move(killer);
}

void KillCamera::LateUpdate() {
  engine::SceneObject* target = target_.Get();
  if (!target) return;
  engine::Transform& t = GetTransform();
  // Aims 1.5 units above the target's origin.
  const core::Vector3 aim = target->GetTransform().Position() + core::Vector3(0.0f, 1.5f, 0.0f);
  const core::Vector3 to = aim - t.Position();
  // Too short a vector gives no usable direction to normalise.
  if (math::Magnitude(to) < 1e-3f) return;
  const float dt = GetEngine().Clock().DeltaTime();
  // Scaled by frame time: 180 degrees per second over 0.02 s allows 3.6 degrees.
  t.SetRotation(math::RotateTowards(t.Rotation(), math::LookRotation(math::Normalized(to)),
                                    TurnSpeed * dt));
}

namespace {
struct MatchHudCache {
  engine::Weak<MatchHud> instance;
};
}  // namespace

MatchHud* MatchHud::Instance(engine::Engine& engine) {
  auto& cache = engine.Context<MatchHudCache>();
  // Searches again once the cached HUD is gone.
  if (!cache.instance) cache.instance = engine.FindObjectOfType<MatchHud>(true);
  return cache.instance.Get();
}

void MatchHud::ShowKillCam(const std::string& killer, int gunId) {
  killCamKiller_ = killer;
  killCamGun_ = gunId;
}

void MatchHud::FinalFade(bool fadeIn, bool toLobby, float delay) {
  (void)toLobby;
  (void)delay;
  // Only fade-ins are counted, while the time below is updated by both directions.
  if (fadeIn) ++fades_;
  lastFade_ = GetEngine().Clock().Time();
}

}  // namespace framework
