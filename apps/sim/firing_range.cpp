// The main job: the firing range scene from content/, walked through by the scripted player of
// range_director, once per ammunition counting mode. Every figure printed is read off the real
// components while they run.
#include <cstdio>
#include <string>
#include <vector>

#include "apps/sim/programs.hpp"
#include "apps/sim/range_director.hpp"
#include "game/content_types/game_types.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/content/engine_types.hpp"
#include "platform/framework/content_types/framework_types.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/random.hpp"

namespace sim {

namespace {

// Each RunFrame call gets this same step, so a pass does not depend on how fast the machine is: 60
// calls make up about one second of game time.
constexpr float kFrame = 1.0f / 60.0f;

const char* ModeName(AmmunitionType mode) {
  return mode == AmmunitionType::Clips ? "clips (the reserve counts whole magazines)"
                                       : "bullets (the reserve counts single rounds)";
}

// The first nine columns have the same widths in the heading and in the row format, so a width
// changed in one must be changed in the other.
void PrintFigures(const std::vector<WeaponFigures>& figures) {
  std::printf("  %-14s %-10s %6s %7s %5s %5s %5s %7s %7s %9s  %s\n", "weapon", "kind", "rounds",
              "bullets", "hits", "heads", "kills", "damage", "reloads", "ammo left", "fire modes");
  for (const WeaponFigures& f : figures) {
    std::string modes;
    // The separator goes in only once there is text before it, so "Auto" and "Single" become "Auto
    // > Single" and an empty list leaves the column blank.
    for (const std::string& m : f.fireModes) modes += (modes.empty() ? "" : " > ") + m;
    std::printf("  %-14s %-10s %6d %7d %5d %5d %5d %7.0f %7d %4d / %-4d  %s\n", f.name.c_str(),
                f.kind.c_str(), f.rounds, f.bullets, f.hits, f.headShots, f.kills, f.damage, f.reloads,
                f.magazineLeft, f.reserveLeft, modes.c_str());
  }
}

void PrintBlasts(const std::vector<BlastFigures>& blasts) {
  for (const BlastFigures& b : blasts) {
    std::printf("  blast (%s) at (%.1f, %.1f, %.1f) after %.2f s and %d bounce(s), radius %.0f%s\n",
                b.how.c_str(), b.position.x, b.position.y, b.position.z, b.fuse, b.bounces, b.radius,
                b.playerShaken ? ", the thrower's camera shook" : "");
    // Victims that took no hit are listed as well, marked as out of range, so the distances on
    // both sides of the blast's edge can be compared.
    for (const BlastFigures::Victim& v : b.victims)
      std::printf("    %-10s %6.2f m  %4.0f damage  %s\n", v.name.c_str(), v.distance, v.damage,
                  v.hits ? "" : "(out of range)");
  }
}

// An extent that was never measured prints nothing at all, label included. No line break is
// written, so several calls build up one line; a range from -0.01 to 0.02 under "x" comes out as "
// x -0.010..+0.020".
void PrintExtent(const char* label, const Extent& e) {
  if (!e.seen) return;
  std::printf(" %s %+.3f..%+.3f", label, e.min, e.max);
}

void PrintTraces(const std::vector<MotionTrace>& traces) {
  for (const MotionTrace& t : traces) {
    std::printf("  %-8s %3d frames, %d footsteps, %d landing kick(s)\n", t.phase.c_str(), t.frames,
                t.footsteps, t.kicks);
    std::printf("    weapon bob:");
    PrintExtent("x", t.bobX);
    PrintExtent("y", t.bobY);
    PrintExtent("pitch", t.bobPitch);
    PrintExtent("roll", t.bobRoll);
    PrintExtent("camera roll", t.cameraRoll);
    std::printf("\n    sway:      ");
    PrintExtent("x", t.swayX);
    PrintExtent("y", t.swayY);
    PrintExtent("turn", t.swayTurn);
    std::printf("\n    tilt:      ");
    PrintExtent("roll", t.tiltRoll);
    std::printf("\n    head bob:  ");
    PrintExtent("x", t.headX);
    PrintExtent("y", t.headY);
    PrintExtent("pitch", t.headPitch);
    std::printf("\n");
  }
}

// One walk through the range in one ammunition mode; false when the scene could not be run.
bool RunPass(AmmunitionType mode, const RangeOptions& options) {
  // Each pass has an Engine of its own, so the log, the settings and the scene of the first mode
  // cannot reach the second.
  engine::Engine e;
  if (options.verbose) e.Log().SetSink(core::Log::PrintTo(stdout));
  // Seeded before anything is loaded and with the same value in both passes, so the two modes
  // start from the same random sequence.
  framework::Random::Of(e).Seed(options.seed);

  const auto root = content::ContentRoot();
  auto& settings = framework::GameSettings::Of(e);
  // Load writes its reason to the log it is given, and the last entry is what gets shown; back()
  // relies on that entry being there.
  if (!settings.Load(root / "game_settings.json", e.Log())) {
    std::fprintf(stderr, "sim: %s\n", e.Log().Entries().back().message.c_str());
    return false;
  }
  // Set after Load, so the mode of this pass stands whatever the file holds, and before the scene
  // is loaded and run.
  settings.AmmoType = mode;

  // All three sets of types are registered before LoadDocument, which has to find the component
  // types that the scene uses.
  auto& registry = content::ComponentRegistry::Of(e);
  content::RegisterEngineTypes(registry);
  framework::RegisterFrameworkTypes(registry);
  RegisterGameTypes(registry);
  if (!content::LoadDocument(e, root / "scenes" / "firing_range.json")) {
    std::fprintf(stderr, "sim: %s\n", e.Log().Entries().back().message.c_str());
    return false;
  }
  auto& director = e.CreateObject("Range director").AddComponent<RangeDirector>();

  std::printf("\nfiring range, ammunition counted in %s\n", ModeName(mode));
  // Done() is asked first, so no frame runs after the director has finished. The loop also ends
  // when RunFrame returns false, and that last call is not counted.
  int frames = 0;
  while (!director.Done() && e.RunFrame(kFrame)) ++frames;
  PrintFigures(director.Figures());
  PrintBlasts(director.Blasts());
  std::printf("  motion traces (local units and degrees, from rest):\n");
  PrintTraces(director.Traces());
  for (const std::string& note : director.Notes()) std::printf("  note: %s\n", note.c_str());
  std::printf("  %d frames, %.1f s of game time, %zu warnings, %zu errors in the log\n", frames,
              e.Clock().Time(), e.Log().Count(core::LogLevel::Warning),
              e.Log().Count(core::LogLevel::Error));
  // In verbose mode the sink has already printed these lines; otherwise only entries above the
  // plain Log level are repeated here.
  if (!options.verbose)
    for (const auto& entry : e.Log().Entries())
      if (entry.level != core::LogLevel::Log)
        std::printf("  [%s] %s\n", core::LogLevelName(entry.level), entry.message.c_str());
  return true;
}

}  // namespace

// Returns 0 when each requested pass ran, 1 as soon as one fails (a later mode is then not tried)
// and 2 for an unknown mode. With "both", bullets run before clips.
int RunFiringRange(const RangeOptions& options) {
  std::vector<AmmunitionType> modes;
  if (options.ammunition == "both" || options.ammunition == "bullets")
    modes.push_back(AmmunitionType::Bullets);
  if (options.ammunition == "both" || options.ammunition == "clips")
    modes.push_back(AmmunitionType::Clips);
  // The names are compared exactly, so "Clips" with a capital matches neither test and ends here.
  if (modes.empty()) {
    std::fprintf(stderr, "sim: --ammunition takes both, bullets or clips\n");
    return 2;
  }
  for (AmmunitionType mode : modes)
    if (!RunPass(mode, options)) return 1;
  return 0;
}

}  // namespace sim
