#include "platform/engine/clock.hpp"

#include <cmath>

namespace engine {

namespace {
// Accumulated time this close to a whole step counts as a step (float frame times rarely sum
// exactly).
constexpr double kStepTolerance = 1e-7;
}  // namespace

void Clock::SetFixedDeltaTime(float step) {
  if (step > 0.0f && std::isfinite(step)) fixedDeltaTime_ = step;
}

void Clock::SetTimeScale(float scale) {
  if (scale >= 0.0f && std::isfinite(scale)) timeScale_ = scale;
}

void Clock::BeginFrame(float unscaledDt) {
  ++frameCount_;
  unscaledDeltaTime_ = unscaledDt;
  unscaledTime_ += unscaledDt;
  deltaTime_ = unscaledDt * timeScale_;
  time_ += deltaTime_;
  smoothDeltaTime_ =
      frameCount_ == 1 ? deltaTime_ : smoothDeltaTime_ + (deltaTime_ - smoothDeltaTime_) * 0.2f;
  accumulator_ += deltaTime_;
}

int Clock::TakeFixedSteps(int maxSteps, int& wanted) {
  const double step = fixedDeltaTime_;
  const double whole = std::floor((accumulator_ + kStepTolerance) / step);
  wanted = static_cast<int>(whole);
  int steps = wanted;
  if (steps > maxSteps) steps = maxSteps;
  accumulator_ -= whole * step;  // dropped steps are not carried over
  if (accumulator_ < 0.0) accumulator_ = 0.0;
  return steps;
}

void Clock::BeginFixedStep() {
  fixedTime_ += fixedDeltaTime_;
  inFixedStep_ = true;
}

}  // namespace engine
