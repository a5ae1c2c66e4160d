// The game clock of one Engine: time, frame time and the fixed step, all advanced only by
// Engine::RunFrame so tests control time exactly.
#pragma once

#include <cstdint>

namespace engine {

class Clock {
 public:
  // Game time in seconds since start (scaled); during a fixed step this is the fixed time.
  float Time() const { return static_cast<float>(inFixedStep_ ? fixedTime_ : time_); }
  double TimeAsDouble() const { return inFixedStep_ ? fixedTime_ : time_; }
  // Duration of the current frame (scaled); during a fixed step this is the fixed step.
  float DeltaTime() const { return inFixedStep_ ? fixedDeltaTime_ : deltaTime_; }
  float SmoothDeltaTime() const { return smoothDeltaTime_; }
  float FixedDeltaTime() const { return fixedDeltaTime_; }
  // Ignored unless positive and finite.
  void SetFixedDeltaTime(float step);
  float FixedTime() const { return static_cast<float>(fixedTime_); }
  // Number of the current frame; 1 during the first RunFrame.
  std::int64_t FrameCount() const { return frameCount_; }
  float TimeScale() const { return timeScale_; }
  // Ignored unless zero or more and finite.
  void SetTimeScale(float scale);
  float UnscaledTime() const { return static_cast<float>(unscaledTime_); }
  float UnscaledDeltaTime() const { return unscaledDeltaTime_; }
  bool InFixedStep() const { return inFixedStep_; }

 private:
  friend class Engine;
  void BeginFrame(float unscaledDt);
  // Fixed steps due this frame; at most maxSteps, the excess is dropped and reported.
  int TakeFixedSteps(int maxSteps, int& wanted);
  void BeginFixedStep();
  void EndFixedStep() { inFixedStep_ = false; }

  double time_ = 0.0;
  double unscaledTime_ = 0.0;
  double fixedTime_ = 0.0;
  double accumulator_ = 0.0;
  float deltaTime_ = 0.0f;
  float unscaledDeltaTime_ = 0.0f;
  float smoothDeltaTime_ = 0.0f;
  float fixedDeltaTime_ = 0.02f;
  float timeScale_ = 1.0f;
  std::int64_t frameCount_ = 0;
  bool inFixedStep_ = false;
};

}  // namespace engine
