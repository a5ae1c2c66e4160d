// Loading a scene document: the replacement of a scene by one built from content (through the
// scene manager, old scene destroyed each time), from a document checked once and from the file
// (read, parse, check, build). Measured on the shipped firing range (content/scenes) and on a
// generated range of 200 objects. Target: under 5 ms per load of the firing range.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/engine/engine.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/content/engine_types.hpp"
#if CONTENT_BENCH_GAME_TYPES
#include "game/content_types/game_types.hpp"
#include "platform/framework/content_types/framework_types.hpp"
#include "platform/framework/core/game_settings.hpp"
#endif

namespace fs = std::filesystem;

namespace {

// 20 target dummies of a root and nine body parts with colliders, a sound, an animator and
// particles: 200 objects, about the size of the firing range.
std::string GeneratedRange() {
  // Writes the document as JSON text by hand: 20 roots with 9 children each make the 200 objects.
  // A comma goes before every element but the first, in both loops, since JSON allows none at the
  // end.
  std::string objects;
  for (int d = 0; d < 20; ++d) {
    std::string parts;
    const char* names[] = {"Head", "Chest", "Belly", "Left Arm", "Right Arm", "Left Leg", "Right Leg",
                           "Left Foot", "Right Foot"};
    for (int p = 0; p < 9; ++p) {
      if (p) parts += ",";
      const std::string collider = p == 0 ? R"({"type": "SphereCollider", "radius": 0.15})"
                                          : R"({"type": "BoxCollider", "size": [0.3, 0.4, 0.25], "center": [0, 0.1, 0]})";
      // Parts are stacked downwards by 0.2: the head, part 0, is at 1.8 and the last foot, part 8,
      // at 0.2.
      parts += R"({"name": ")" + std::string(names[p]) + R"(", "layer": 9, "position": [0, )" +
               std::to_string(1.8 - 0.2 * p) + R"(, 0], "components": [)" + collider + "]}";
    }
    if (d) objects += ",";
    // Five dummies to a row, 3 apart in x, with rows 15 apart from z 10. Dummy 7 has column 2 and
    // row 1, so it stands at x 6, z 25.
    objects += R"({"name": "Dummy )" + std::to_string(d) + R"(", "tag": "Target", "position": [)" +
               std::to_string(d % 5 * 3) + ", 0, " + std::to_string(10 + d / 5 * 15) +
               R"(], "rotation": [0, 180, 0], "components": [
        {"type": "CapsuleCollider", "radius": 0.4, "height": 1.9, "center": [0, 0.95, 0]},
        {"type": "Rigidbody", "isKinematic": true, "mass": 80},
        {"type": "AudioSource", "clip": {"name": "hit", "length": 0.3}, "spatialBlend": 1, "playOnAwake": false},
        {"type": "Animator", "states": [{"name": "Idle", "length": 2, "loop": true},
                                        {"name": "Hit", "length": 0.4, "events": [{"time": 0.4, "function": "Recover"}]},
                                        {"name": "Down", "length": 1.2}]},
        {"type": "ParticleSystem", "duration": 0.2}],
      "children": [)" + parts + "]}";
  }
  return R"({"objects": [)" + objects + "]}";
}

struct Fixture {
  Fixture() {
    // The process id keeps two benchmark runs at the same time out of each other's files.
    dir = fs::temp_directory_path() / ("content_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    file = dir / "range.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a benchmark opens it.
    std::ofstream(file) << GeneratedRange();
    engine::EngineConfig config;
    config.preferencesFolder = dir / "prefs";
    engine = std::make_unique<engine::Engine>(config);
    // The document names its components by type, so the types have to be registered before it is
    // checked or loaded.
    content::RegisterEngineTypes(content::ComponentRegistry::Of(*engine));
  }
  ~Fixture() {
    // Destroyed by hand because members outlive the destructor's body: otherwise the folder
    // holding the preferences would be removed while the engine still existed.
    engine.reset();
    fs::remove_all(dir);
  }
  fs::path dir;
  fs::path file;
  std::unique_ptr<engine::Engine> engine;
};

#if CONTENT_BENCH_GAME_TYPES
// Like Fixture, but for the shipped scene: it registers the framework's and the game's types as
// well and loads the game settings. Whether the settings loaded is kept in ok, which the
// benchmarks have to test.
struct RangeFixture {
  RangeFixture() {
    dir = fs::temp_directory_path() / ("content_bench_range_" + std::to_string(::getpid()));
    engine::EngineConfig config;
    config.preferencesFolder = dir / "prefs";
    engine = std::make_unique<engine::Engine>(config);
    auto& registry = content::ComponentRegistry::Of(*engine);
    content::RegisterEngineTypes(registry);
    framework::RegisterFrameworkTypes(registry);
    RegisterGameTypes(registry);
    ok = framework::GameSettings::Of(*engine).Load(content::ContentRoot() / "game_settings.json",
                                                  engine->Log());
  }
  ~RangeFixture() {
    engine.reset();
    fs::remove_all(dir);
  }
  fs::path dir;
  // Lies in the content folder and not in dir, so the destructor's remove_all leaves the shipped
  // scene alone.
  fs::path file = content::ContentRoot() / "scenes" / "firing_range.json";
  std::unique_ptr<engine::Engine> engine;
  bool ok = false;
};

void BM_FiringRangeLoadChecked(benchmark::State& state) {
  RangeFixture f;
  // The check happens here, once and outside the timing. If the settings or the document fail, the
  // benchmark ends before the loop, as there would be no scene to load.
  if (!f.ok || !content::RegisterSceneFile(*f.engine, "FiringRange", 0, f.file)) {
    state.SkipWithError("the firing range did not check");
    return;
  }
  for (auto _ : state) f.engine->Scenes().LoadScene("FiringRange");
  // Each load replaces the scene before it, so this counts the objects of one scene and does not
  // grow with the iterations.
  state.counters["objects"] = static_cast<double>(f.engine->ObjectCount());
}
BENCHMARK(BM_FiringRangeLoadChecked)->Unit(benchmark::kMillisecond);

void BM_FiringRangeLoadFromFile(benchmark::State& state) {
  RangeFixture f;
  bool ok = f.ok;
  // Runs on each LoadScene, so reading, parsing and checking fall inside the timing. Starting from
  // f.ok lets failed settings be reported too.
  f.engine->Scenes().Register("FiringRange", 0, [&](engine::Engine& e) {
    // The load stands on the left of && so that it still runs after an earlier failure; ok, once
    // false, stays false.
    ok = content::LoadDocument(e, f.file) && ok;
  });
  for (auto _ : state) f.engine->Scenes().LoadScene("FiringRange");
  // Tested after the loop, since the result is known only once the callback has run.
  if (!ok) state.SkipWithError("the firing range did not load");
  state.counters["objects"] = static_cast<double>(f.engine->ObjectCount());
}
BENCHMARK(BM_FiringRangeLoadFromFile)->Unit(benchmark::kMillisecond);
#endif

void BM_Generated200LoadChecked(benchmark::State& state) {
  Fixture f;
  if (!content::RegisterSceneFile(*f.engine, "Range", 0, f.file)) {
    state.SkipWithError("the document did not check");
    return;
  }
  for (auto _ : state) f.engine->Scenes().LoadScene("Range");
  state.counters["objects"] = static_cast<double>(f.engine->ObjectCount());
}
BENCHMARK(BM_Generated200LoadChecked)->Unit(benchmark::kMillisecond);

void BM_Generated200LoadFromFile(benchmark::State& state) {
  Fixture f;
  // Starts true, unlike in the firing range version, because Fixture has no settings that could
  // fail to load.
  bool ok = true;
  f.engine->Scenes().Register("Range", 0, [&](engine::Engine& e) {
    ok = content::LoadDocument(e, f.file) && ok;
  });
  for (auto _ : state) f.engine->Scenes().LoadScene("Range");
  if (!ok) state.SkipWithError("the document did not load");
  state.counters["objects"] = static_cast<double>(f.engine->ObjectCount());
}
BENCHMARK(BM_Generated200LoadFromFile)->Unit(benchmark::kMillisecond);

void BM_Generated200CheckOnly(benchmark::State& state) {
  Fixture f;
  // Prepares the document without building a scene, which shows how much of a load from file goes
  // into reading and checking.
  for (auto _ : state) benchmark::DoNotOptimize(content::PrepareDocument(*f.engine, f.file));
}
BENCHMARK(BM_Generated200CheckOnly)->Unit(benchmark::kMillisecond);

}  // namespace
