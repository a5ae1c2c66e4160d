/*
 * Finds the scene's crosshair and animates its spread: shots widen it, and each update draws it
 * back towards the aimed or normal size.
 */
#include "platform/framework/player/crosshair.hpp"

#include "platform/core/math.hpp"
#include "platform/engine/engine.hpp"

namespace framework {

namespace {
struct CrosshairCache {
  engine::Weak<Crosshair> instance;
};
}  // namespace

Crosshair* Crosshair::Instance(engine::Engine& engine) {
  auto& cache = engine.Context<CrosshairCache>();
  if (Crosshair* c = cache.instance.Get()) return c;
  Crosshair* found = engine.FindObjectOfType<Crosshair>();
  cache.instance = found;
  return found;
}

void Crosshair::OnFire() {
  ++fireReactions_;
  // Kicks add up in rapid fire. At the default speed of 60 per second, one kick of 12 fades in 0.2
  // seconds.
  size_ += FireKick;
}

void Crosshair::Update() {
  const float target = aimed_ ? AimSize : NormalSize;
  const float dt = GetEngine().Clock().DeltaTime();
  size_ = core::math::MoveTowards(size_, target, RecoverSpeed * dt);
}

}  // namespace framework
