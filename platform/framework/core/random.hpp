// The random numbers of one Engine: one seeded generator, so a run with the same seed and the
// same input repeats exactly (tests, replays of the firing range).
#pragma once

#include <cstdint>
#include <random>

namespace engine {
class Engine;
}

namespace framework {

class Random {
 public:
  static Random& Of(engine::Engine& engine);

  void Seed(std::uint32_t seed) { generator_.seed(seed); }
  // Uniform in [min, max] (min when max < min).
  float Range(float min, float max);
  // Uniform integer in [min, max) like a list index (min when max <= min).
  int Range(int min, int max);
  float Value() { return Range(0.0f, 1.0f); }

 private:
  std::mt19937 generator_{0x5eed};
};

}  // namespace framework
