// Loading a scene document: the replacement of a scene by one built from content (through the
// scene manager, old scene destroyed each time), from a document checked once and from the file.
// Target: under 5 ms per load of a firing-range sized scene.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/engine/engine.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/content/engine_types.hpp"

namespace fs = std::filesystem;

namespace {

// 20 target dummies of a root and nine body parts with colliders, a sound, an animator and
// particles: 200 objects, about the size of the firing range.
std::string GeneratedRange() {
  std::string objects;
  for (int d = 0; d < 20; ++d) {
    std::string parts;
    const char* names[] = {"Head", "Chest", "Belly", "Left Arm", "Right Arm", "Left Leg", "Right Leg",
                           "Left Foot", "Right Foot"};
    for (int p = 0; p < 9; ++p) {
      if (p) parts += ",";
      const std::string collider = p == 0 ? R"({"type": "SphereCollider", "radius": 0.15})"
                                          : R"({"type": "BoxCollider", "size": [0.3, 0.4, 0.25], "center": [0, 0.1, 0]})";
      parts += R"({"name": ")" + std::string(names[p]) + R"(", "layer": 9, "position": [0, )" +
               std::to_string(1.8 - 0.2 * p) + R"(, 0], "components": [)" + collider + "]}";
    }
    if (d) objects += ",";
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
    dir = fs::temp_directory_path() / ("content_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    file = dir / "range.json";
    std::ofstream(file) << GeneratedRange();
    engine::EngineConfig config;
    config.preferencesFolder = dir / "prefs";
    engine = std::make_unique<engine::Engine>(config);
    content::RegisterEngineTypes(content::ComponentRegistry::Of(*engine));
  }
  ~Fixture() {
    engine.reset();
    fs::remove_all(dir);
  }
  fs::path dir;
  fs::path file;
  std::unique_ptr<engine::Engine> engine;
};

void BM_SceneLoadChecked(benchmark::State& state) {
  Fixture f;
  if (!content::RegisterSceneFile(*f.engine, "Range", 0, f.file)) {
    state.SkipWithError("the document did not check");
    return;
  }
  for (auto _ : state) f.engine->Scenes().LoadScene("Range");
  state.counters["objects"] = static_cast<double>(f.engine->ObjectCount());
}
BENCHMARK(BM_SceneLoadChecked)->Unit(benchmark::kMillisecond);

void BM_SceneLoadFromFile(benchmark::State& state) {
  Fixture f;
  bool ok = true;
  f.engine->Scenes().Register("Range", 0, [&](engine::Engine& e) {
    ok = content::LoadDocument(e, f.file) && ok;
  });
  for (auto _ : state) f.engine->Scenes().LoadScene("Range");
  if (!ok) state.SkipWithError("the document did not load");
  state.counters["objects"] = static_cast<double>(f.engine->ObjectCount());
}
BENCHMARK(BM_SceneLoadFromFile)->Unit(benchmark::kMillisecond);

void BM_CheckOnly(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) benchmark::DoNotOptimize(content::PrepareDocument(*f.engine, f.file));
}
BENCHMARK(BM_CheckOnly)->Unit(benchmark::kMillisecond);

}  // namespace
