/*
 * Draws uniform numbers; an empty range returns min without advancing the generator.
 */
#include "platform/framework/core/random.hpp"

#include "platform/engine/engine.hpp"

namespace framework {

Random& Random::Of(engine::Engine& engine) { return engine.Context<Random>(); }

float Random::Range(float min, float max) {
  if (!(max > min)) return min;
  return std::uniform_real_distribution<float>(min, max)(generator_);
}

int Random::Range(int min, int max) {
  if (max <= min) return min;
  // The distribution includes both ends, hence max - 1: Range(0, 3) gives 0 to 2.
  return std::uniform_int_distribution<int>(min, max - 1)(generator_);
}

}  // namespace framework
