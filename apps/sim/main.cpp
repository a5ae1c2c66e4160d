// Headless main job. Replaced by the physics scene, then by a match, as those pieces land.
#include <cstdio>

#include "platform/core/log.hpp"

int main() {
  core::Log log;
  log.SetSink(core::Log::PrintTo(stdout));
  log.Info("sim: nothing to simulate yet");
  return 0;
}
