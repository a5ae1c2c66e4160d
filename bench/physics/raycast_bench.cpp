// Ray casts against 1,000 static colliders: our query path next to Bullet's own rayTest on the
// very same world, so the difference is our filtering and result handling.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <random>
#include <vector>

#include "platform/physics/world.hpp"

namespace {

// The constant seed gives repeated runs of one build the same colliders and rays. Both come from
// one sequence, so an extra draw in the first loop changes all the rays after it.
struct Scene {
  physics::sim::World world;
  std::vector<physics::Vector3> origins;
  std::vector<physics::Vector3> directions;

  Scene() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-50.0f, 50.0f);
    std::uniform_real_distribution<float> size(0.5f, 3.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 1000; ++i) {
      // Scaling and shifting the draw keeps heights between 0 and 20 while x and z span -50 to 50:
      // a draw of -50 gives 0, one of 50 gives 20.
      const physics::Vector3 p(pos(rng), pos(rng) * 0.2f + 10.0f, pos(rng));
      const physics::sim::Shape shape = i % 3 == 0   ? physics::sim::Shape::Sphere(size(rng) * 0.5f)
                                   : i % 3 == 1 ? physics::sim::Shape::Box({size(rng), size(rng), size(rng)})
                                                : physics::sim::Shape::Capsule(0.4f, size(rng) + 1.0f);
      // The last argument cycles through 0, 1, 2 and 3, so each value gets 250 colliders; the
      // masked benchmark below leaves out layer 3.
      world.CreateCollider(shape, physics::sim::Pose{p, core::math::Euler(0.0f, unit(rng) * 180.0f, 0.0f)},
                           false, i % 4);
    }
    // The count must match the & 1023 that wraps the index in the benchmarks: index 1023 is the
    // last ray and 1024 goes back to ray 0.
    for (int i = 0; i < 1024; ++i) {
      origins.emplace_back(pos(rng), pos(rng) * 0.2f + 10.0f, pos(rng));
      // With unit length, a direction times kLength is a segment of that length, which
      // BM_BulletRayTest needs for its end point.
      directions.push_back(core::math::Normalized({unit(rng), unit(rng) * 0.3f, unit(rng)}));
    }
  }
};

// Built on the first call and then shared by the benchmarks that use it. They call it ahead of
// their timed loops, so construction stays out of the measurements.
Scene& GetScene() {
  static Scene scene;
  return scene;
}

constexpr float kLength = 60.0f;

void BM_OurRaycast(benchmark::State& state) {
  Scene& s = GetScene();
  std::size_t i = 0;
  int hits = 0;
  physics::sim::RaycastHit hit;
  for (auto _ : state) {
    const std::size_t k = i++ & 1023;
    hits += s.world.Raycast(s.origins[k], s.directions[k], hit, kLength);
    benchmark::DoNotOptimize(hit);
  }
  // Comparable with the same counter in BM_BulletRayTest: both walk the rays in the same order, so
  // a clear gap means the two queries do not find the same things.
  state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OurRaycast);

void BM_OurRaycastLayerMaskedAndFromCollider(benchmark::State& state) {
  Scene& s = GetScene();
  std::size_t i = 0;
  physics::sim::RaycastHit hit;
  physics::sim::QueryFilter filter;
  filter.layerMask = ~physics::LayerBit(3);
  filter.triggers = physics::QueryTriggers::Ignore;
  // A borrowed pointer; the scene is static and no benchmark here removes colliders, so it
  // outlives the loop.
  filter.from = s.world.Colliders().front().get();
  for (auto _ : state) {
    const std::size_t k = i++ & 1023;
    benchmark::DoNotOptimize(s.world.Raycast(s.origins[k], s.directions[k], hit, kLength, filter));
  }
}
BENCHMARK(BM_OurRaycastLayerMaskedAndFromCollider);

void BM_OurRaycastUnlimited(benchmark::State& state) {
  Scene& s = GetScene();
  std::size_t i = 0;
  physics::sim::RaycastHit hit;
  for (auto _ : state) {
    const std::size_t k = i++ & 1023;
    benchmark::DoNotOptimize(s.world.Raycast(s.origins[k], s.directions[k], hit));
  }
}
BENCHMARK(BM_OurRaycastUnlimited);

void BM_BulletRayTest(benchmark::State& state) {
  Scene& s = GetScene();
  btDiscreteDynamicsWorld* world = s.world.BulletWorld();
  std::size_t i = 0;
  int hits = 0;
  for (auto _ : state) {
    const std::size_t k = i++ & 1023;
    const physics::Vector3& o = s.origins[k];
    const physics::Vector3 e = o + s.directions[k] * kLength;
    const btVector3 from(o.x, o.y, o.z), to(e.x, e.y, e.z);
    // Has to be new for each ray: it keeps the closest hit fraction found so far, and a reused one
    // would discard farther hits of later rays.
    btCollisionWorld::ClosestRayResultCallback callback(from, to);
    world->rayTest(from, to, callback);
    hits += callback.hasHit();
    benchmark::DoNotOptimize(callback.m_hitPointWorld);
  }
  state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BulletRayTest);

}  // namespace

// The same kind of scene built from engine objects, queried through the physics system, which
// first brings moved objects up to date.
#include "platform/engine/engine.hpp"
#include "platform/physics/physics.hpp"

namespace {

// Uses the same seed as Scene but makes only boxes and draws a different number of values, so its
// rays differ too and the times are not a like-for-like comparison.
struct EngineScene {
  engine::Engine engine;
  std::vector<physics::Vector3> origins;
  std::vector<physics::Vector3> directions;
  EngineScene() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-50.0f, 50.0f);
    std::uniform_real_distribution<float> size(0.5f, 3.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    engine::SceneObject& level = engine.CreateObject("level");
    for (int i = 0; i < 1000; ++i) {
      engine::SceneObject& o = engine.CreateObject("block", &level);
      o.GetTransform().SetPosition({pos(rng), pos(rng) * 0.2f + 10.0f, pos(rng)});
      o.GetTransform().SetRotation(core::math::Euler(0.0f, unit(rng) * 180.0f, 0.0f));
      o.AddComponent<physics::BoxCollider>(physics::Vector3(size(rng), size(rng), size(rng)));
    }
    for (int i = 0; i < 1024; ++i) {
      origins.emplace_back(pos(rng), pos(rng) * 0.2f + 10.0f, pos(rng));
      directions.push_back(core::math::Normalized({unit(rng), unit(rng) * 0.3f, unit(rng)}));
    }
    engine.RunFrame(0.02f);
  }
};

void BM_SystemRaycast(benchmark::State& state) {
  static EngineScene scene;
  physics::PhysicsSystem& physics = physics::Physics(scene.engine);
  std::size_t i = 0;
  physics::RaycastHit hit;
  for (auto _ : state) {
    const std::size_t k = i++ & 1023;
    benchmark::DoNotOptimize(physics.Raycast(scene.origins[k], scene.directions[k], hit, kLength));
  }
}
BENCHMARK(BM_SystemRaycast);

}  // namespace
