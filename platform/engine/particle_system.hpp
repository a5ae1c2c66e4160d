// Particle effect model that gameplay drives: play, stop and emit, with the duration and loop
// flag deciding how long it counts as playing. Nothing is drawn; the latest calls are kept.
#pragma once

#include <vector>

#include "platform/engine/scene_object.hpp"

namespace engine {

class ParticleSystem : public Component {
 public:
  enum class Action { Play, Stop, Emit, Clear };
  struct Record {
    Action action;
    int count;  // particles for Emit, 0 otherwise
    float time;
  };

  float duration = 1.0f;  // seconds of one cycle
  bool loop = false;
  bool playOnAwake = false;
  // How long an emitted particle lives, for IsAlive.
  float startLifetime = 1.0f;

  // Starts (or restarts) emission.
  void Play();
  // Stops emitting; particles already emitted live out their lifetime.
  void Stop();
  // Emits a burst now without starting emission.
  void Emit(int count);
  // Stops and removes every particle.
  void Clear();
  // Emitting, or particles still alive.
  bool IsPlaying() const;
  bool IsEmitting() const;
  bool IsAlive() const;
  int EmittedCount() const { return emitted_; }

  // The latest calls (older ones are dropped past a few hundred).
  const std::vector<Record>& Records() const { return records_; }
  int PlayCount() const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  double Now() const;
  double emitStart_ = -1.0;
  double emitEnd_ = -1.0;
  double aliveUntil_ = -1.0;
  int emitted_ = 0;
  int playCount_ = 0;
  std::vector<Record> records_;
};

}  // namespace engine
