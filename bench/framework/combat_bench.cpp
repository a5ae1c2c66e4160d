// Pooled bullets in steady fire: one shot every frame at 60 frames per second for 10,000 frames,
// half of them hitting a dummy's hit boxes and half flying out their lifetime. After warm-up
// nothing may touch the heap; every global operator new in this program is counted.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/support/allocation_counter.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/bullet.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/object_pool.hpp"
#include "platform/physics/physics.hpp"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kFrames = 10000;
constexpr int kWarmUpFrames = 120;

struct Range {
  engine::Engine engine;
  framework::ObjectPool* pool = nullptr;
  framework::BotHealth* dummy = nullptr;
  BulletData data;  // one record, refilled for every shot like a weapon's
  int frame = 0;

  Range() {
    physics::PhysicsSystem::Of(engine);
    engine.Templates().Create("bullet").AddComponent<framework::Bullet>();
    auto& poolObject = engine.CreateObject("Pool");
    pool = &poolObject.AddComponent<framework::ObjectPool>();
    pool->prewarm.push_back({"bullet", 32});
    engine::SceneObject& root = engine.CreateObject("Dummy");
    root.GetTransform().SetPosition({0.0f, 0.0f, 50.0f});
    dummy = &root.AddComponent<framework::BotHealth>();
    dummy->respawnOnDeath = true;
    for (int part = 0; part < 2; ++part) {
      engine::SceneObject& box = root.CreateChild(part == 0 ? "Body" : "Head");
      box.GetTransform().SetLocalPosition({0.0f, part == 0 ? 0.0f : 1.0f, 0.0f});
      box.AddComponent<physics::BoxCollider>(core::Vector3{part == 0 ? 1.0f : 0.4f});
      box.AddComponent<framework::BotHitBox>().isHead = part == 1;
    }
    data.WeaponName = "Assault Rifle M4";
    data.Damage = 20.0f;
    data.Speed = 200.0f;
    data.LifeTime = 0.5f;
    data.MaxSpread = 4.0f;
    data.Spread = 0.2f;
    data.ImpactForce = 50.0f;
  }

  void Frame() {
    // Even frames at the dummy, odd ones past it (they end by lifetime).
    const bool atDummy = (frame++ % 2) == 0;
    data.Position = {0.0f, 0.0f, -0.5f};
    data.WeaponID = atDummy ? 1 : 2;
    const core::Vector3 towards = atDummy ? core::Vector3{0.0f, 0.0f, 1.0f}
                                          : core::Vector3{1.0f, 0.0f, 1.0f};
    if (engine::SceneObject* o =
            pool->Instantiate("bullet", {0.0f, 0.0f, 0.0f}, core::math::LookRotation(towards)))
      o->GetComponent<framework::Bullet>()->SetUp(data);
    engine.RunFrame(kFrame);
  }
};

void BM_PooledBulletsSteadyFire(benchmark::State& state) {
  Range range;
  for (int i = 0; i < kWarmUpFrames; ++i) range.Frame();
  const int created = range.pool->CreatedCount("bullet");
  long long allocations = 0;
  for (auto _ : state) {
    bench::AllocationWatch watch;
    for (int i = 0; i < kFrames; ++i) range.Frame();
    allocations += watch.Count();
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["bullets_created_after_warmup"] =
      static_cast<double>(range.pool->CreatedCount("bullet") - created);
  state.counters["hits"] = static_cast<double>(range.dummy->hitsTaken);
  state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                benchmark::Counter::kIsRate);
  if (range.dummy->hitsTaken == 0) state.SkipWithError("no bullet reached the dummy");
  if (allocations != 0) state.SkipWithError("heap allocations after warm-up");
}
BENCHMARK(BM_PooledBulletsSteadyFire)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
