/*
 * Models an effect as three times on the Engine's clock: emission start, emission end and the
 * moment the last particle dies. Play, Emit, Stop and Clear move these times and the queries
 * compare them with Now(), so no per-frame update is needed. A value of -1 means nothing is
 * running.
 */
#include "platform/engine/particle_system.hpp"

#include "platform/engine/detail/history.hpp"

#include <algorithm>
#include <limits>

#include "platform/engine/engine.hpp"

namespace engine {

double ParticleSystem::Now() const { return GetEngine().Clock().TimeAsDouble(); }

void ParticleSystem::Play() {
  const double now = Now();
  emitStart_ = now;
  emitEnd_ = loop ? std::numeric_limits<double>::infinity() : now + std::max(0.0f, duration);
  // Played at time 10 with duration 2 and lifetime 1, emission ends at 12 and particles last until
  // 13. The max keeps longer-lived earlier particles.
  aliveUntil_ = std::max(aliveUntil_, emitEnd_ + std::max(0.0f, startLifetime));
  detail::AppendBounded(records_, Record{Action::Play, 0, static_cast<float>(now)});
  ++playCount_;
}

void ParticleSystem::Stop() {
  const double now = Now();
  // Without this check, a second Stop would extend the particles' life.
  if (IsEmitting()) {
    emitEnd_ = now;
    aliveUntil_ = now + std::max(0.0f, startLifetime);
  }
  detail::AppendBounded(records_, Record{Action::Stop, 0, static_cast<float>(now)});
}

void ParticleSystem::Emit(int count) {
  if (count <= 0) return;
  const double now = Now();
  emitted_ += count;
  aliveUntil_ = std::max(aliveUntil_, now + std::max(0.0f, startLifetime));
  detail::AppendBounded(records_, Record{Action::Emit, count, static_cast<float>(now)});
}

void ParticleSystem::Clear() {
  emitStart_ = emitEnd_ = aliveUntil_ = -1.0;
  detail::AppendBounded(records_, Record{Action::Clear, 0, static_cast<float>(Now())});
}

bool ParticleSystem::IsEmitting() const {
  const double now = Now();
  return emitStart_ >= 0.0 && now >= emitStart_ && now < emitEnd_;
}

bool ParticleSystem::IsAlive() const { return Now() < aliveUntil_; }

bool ParticleSystem::IsPlaying() const { return IsEmitting() || IsAlive(); }

int ParticleSystem::PlayCount() const {
  return playCount_;
}

void ParticleSystem::OnEnable() {
  if (playOnAwake) Play();
}

void ParticleSystem::OnDisable() {
  emitStart_ = emitEnd_ = aliveUntil_ = -1.0;
}

}  // namespace engine
