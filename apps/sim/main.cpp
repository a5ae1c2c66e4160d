// `sim`: the headless main job. By default the firing range; other modes by flag.
#include <CLI/CLI.hpp>

#include "apps/sim/programs.hpp"

int main(int argc, char** argv) {
  CLI::App app{"FieldOps headless simulation: the firing range from content/ by default"};
  sim::RangeOptions range;
  bool physicsDemo = false;
  app.add_option("--ammunition", range.ammunition,
                 "Ammunition counting modes to run the range in: both, bullets or clips")
      ->capture_default_str();
  app.add_option("--seed", range.seed, "Seed of the game's random numbers")->capture_default_str();
  app.add_flag("--verbose", range.verbose, "Print every log line as it is written");
  app.add_flag("--physics-demo", physicsDemo, "Run the earlier physics scene instead");
  CLI11_PARSE(app, argc, argv);
  if (physicsDemo) return sim::RunPhysicsDemo();
  return sim::RunFiringRange(range);
}
