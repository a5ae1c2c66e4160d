// Per-frame costs of the update manager and of tasks waiting on seconds.
#include <benchmark/benchmark.h>

#include "platform/engine/engine.hpp"

using namespace engine;

namespace {

struct Ticker : ManagedBehaviour {
  int ticks = 0;
  void OnUpdate() override { ++ticks; }
};

// Dispatch of the update manager's OnUpdate pass over N enabled managed behaviours.
void BM_ManagedBehaviourDispatch(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Engine e;
  std::vector<Ticker*> tickers;
  for (int i = 0; i < n; ++i) tickers.push_back(&e.CreateObject("t").AddComponent<Ticker>());
  for (auto _ : state) {
    e.Updates().RunUpdate();
  }
  benchmark::DoNotOptimize(tickers[0]->ticks);
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["ns_per_behaviour"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * n,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ManagedBehaviourDispatch)->Arg(10000);

// Whole frames with N managed behaviours (every pass of the frame, including fixed steps).
void BM_FrameWithManagedBehaviours(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Engine e;
  for (int i = 0; i < n; ++i) e.CreateObject("t").AddComponent<Ticker>();
  for (auto _ : state) e.RunFrame(0.02f);
  state.counters["ns_per_behaviour"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * n,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWithManagedBehaviours)->Arg(10000);

struct Waiter : Component {
  int resumes = 0;
  Task Loop() {
    for (;;) {
      co_await WaitForSeconds(0.01f);
      ++resumes;
    }
  }
};

// N tasks waiting on seconds, all due every frame, through whole frames; resumes are counted.
void BM_SecondsTasksFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  EngineConfig config;
  Engine e(config);
  SceneObject& o = e.CreateObject("waiters");
  auto& w = o.AddComponent<Waiter>();
  for (int i = 0; i < n; ++i) w.StartTask(w.Loop());
  std::int64_t resumes = 0;
  for (auto _ : state) {
    const int before = w.resumes;
    e.RunFrame(0.02f);
    resumes += w.resumes - before;
  }
  if (resumes != static_cast<std::int64_t>(state.iterations()) * n)
    state.SkipWithError("not every task resumed every frame");
  state.counters["ns_per_task"] = benchmark::Counter(
      static_cast<double>(resumes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SecondsTasksFrame)->Arg(10000);

}  // namespace

namespace {

struct Jitter : Component {
  int resumes = 0;
  Task Loop(float first) {
    float wait = first;
    for (;;) {
      co_await WaitForSeconds(wait);
      ++resumes;
      wait = 0.1f + static_cast<float>((resumes * 7919 + static_cast<int>(wait * 1000)) % 900) / 1000.0f;
    }
  }
};

// N tasks waiting 0.1..1.0 s each (a few percent due per frame): cost per resumed task,
// including keeping the not-yet-due ones ordered.
void BM_MixedSecondsTasks(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Engine e;
  auto& w = e.CreateObject("waiters").AddComponent<Jitter>();
  for (int i = 0; i < n; ++i) w.StartTask(w.Loop(0.1f + static_cast<float>(i % 900) / 1000.0f));
  for (int i = 0; i < 60; ++i) e.RunFrame(0.02f);  // settle into a steady mix
  std::int64_t resumes = 0;
  for (auto _ : state) {
    const int before = w.resumes;
    e.RunFrame(0.02f);
    resumes += w.resumes - before;
  }
  state.counters["ns_per_resumed_task"] = benchmark::Counter(
      static_cast<double>(resumes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["resumed_per_frame"] =
      static_cast<double>(resumes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MixedSecondsTasks)->Arg(10000);

}  // namespace
