// The programs `sim` runs, one per mode of its command line.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct RangeOptions {
  // "both", "bullets" or "clips": the ammunition counting modes to run the range in.
  std::string ammunition = "both";
  std::uint32_t seed = 1;
  bool verbose = false;
};

// The firing range from content/: prints per weapon the shots, hits, head shots, damage,
// reloads and ammunition left. Returns the process exit code.
int RunFiringRange(const RangeOptions& options);
// The earlier physics scene.
int RunPhysicsDemo();

}  // namespace sim
