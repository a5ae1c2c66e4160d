// (a) The master's cost of its bots per frame: a frame of the arena with 32 bots fighting,
// with their agents and weapons on and off (the difference, divided by the bots, is what the
// bots cost; the physics step is in both). (b) One path query on the bots' test map (round a
// wall and over a jump link; to a tower top by its ladder). (c) 64 bots fighting for ten
// simulated minutes offline: the heap in use and the peak resident memory at minute 1 and at
// minute 10.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game/bots/ai_shooter_weapon.hpp"
#include "game/bots/bot_world.hpp"
#include "game/multiplayer/match_world.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/bots/bot_agent.hpp"
#include "platform/framework/bots/navigation.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/physics/physics.hpp"

namespace {

using core::Vector3;
constexpr float kFrame = 1.0f / 60.0f;

std::shared_ptr<qv_GunInfo> Entry(const char* name, GunType type) {
  auto info = std::make_shared<qv_GunInfo>();
  info->Name = name;
  info->Type = type;
  info->Damage = 25;
  return info;
}

std::unique_ptr<engine::Engine> MakeEngine() {
  engine::EngineConfig config;
  config.preferencesFolder = "/tmp/fieldops-bots-bench";
  auto e = std::make_unique<engine::Engine>(config);
  // A fixed seed makes repeated runs start from the same random sequence, so that their timings
  // can be compared.
  framework::Random::Of(*e).Seed(11);
  framework::GameSettings::Of(*e).Weapons = {Entry("Rifle", GunType::Machinegun), Entry("Pistol", GunType::Pistol),
                                             Entry("Sniper", GunType::Sniper), Entry("Knife", GunType::Knife),
                                             Entry("Grenade", GunType::Grenade)};
  return e;
}

// The match arena offline, with `bots` bots in two teams at the team spawns.
struct Arena {
  // Declared first, so it exists before the constructor body runs and is destroyed last. The
  // pointers below refer to objects this engine owns and must not be used without it.
  std::unique_ptr<engine::Engine> engine = MakeEngine();
  std::vector<framework::BotAgent*> bots;
  framework::MatchManager* match = nullptr;

  explicit Arena(int count) {
    engine::Engine& e = *engine;
    multiplayer::MatchWorldOptions world;
    multiplayer::BuildMatchTemplates(e, world);
    bots::BuildBotTemplate(e);
    engine::SceneObject& matchObject = multiplayer::BuildMatchArena(e, world);
    match = matchObject.GetComponent<framework::MatchManager>();
    bots::AddBotsToMatch(matchObject);
    // BuildBotTemplate must have run by now: the template is looked up by name and the result is
    // used without a null test.
    engine::SceneObject* original = e.Templates().Find(bots::kBotTemplate);
    for (int i = 0; i < count; ++i) {
      // This is the agent on the template itself. Name and team are written there before
      // Instantiate so that the new copy starts with them, and the next pass overwrites them.
      auto* agent = original->GetComponent<framework::BotAgent>();
      agent->BotName = "Bot " + std::to_string(i);
      agent->BotTeam = i % 2 ? Team::Recon : Team::Delta;
      Vector3 at = match->SpawnPosition(agent->BotTeam);
      // Spreads a team along x in four places: i / 2 % 4 runs through 0 to 3, giving -1.8, -0.6,
      // 0.6 and 1.8. Bots 0 and 1 share an offset but not a team; bot 8 gets the offset of bot 0
      // again.
      at.x += static_cast<float>(i / 2 % 4) * 1.2f - 1.8f;
      bots.push_back(e.Instantiate(*original, at, core::math::Identity()).GetComponent<framework::BotAgent>());
    }
  }
  // Runs the engine first and then brings back the bots whose wait is over, so the fight goes on
  // for as long as frames are run. Respawn works on the same agent, which is why the pointers in
  // bots are kept across deaths.
  void Frame(float dt = kFrame) {
    engine->RunFrame(dt);
    for (framework::BotAgent* bot : bots)
      if (bot->IsDead() && bot->DeadFor() >= bot->RespawnTime)
        bot->Respawn(match->SpawnPosition(bot->BotTeam), core::math::Identity());
  }
};

void BM_ArenaFrameWithBots(benchmark::State& state) {
  const bool agentsOn = state.range(0) != 0;
  constexpr int kBots = 32;
  Arena arena(kBots);
  // 600 frames of 1/60 s are ten simulated seconds. Both variants go through them with agents on,
  // so they are compared from a fight already under way.
  for (int i = 0; i < 600; ++i) arena.Frame();  // spread out, fighting
  if (!agentsOn)
    for (framework::BotAgent* bot : arena.bots) {
      // Agent and weapon are separate components, and both must be off for the remaining frame
      // time to be the baseline.
      bot->SetEnabled(false);
      bot->GetComponent<qv_AIShooterWeapon>()->SetEnabled(false);
    }
  for (auto _ : state) arena.Frame();
  // Rate and invert together turn the count into time per bot and frame: 1000 frames in 3.2 s are
  // 32000 bot frames, or 0.1 ms for each. It holds the whole frame, physics too, so only the
  // difference between the two runs is the cost of the agents and weapons.
  state.counters["per_bot_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBots, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(agentsOn ? "agents and weapons on" : "agents and weapons off");
}
BENCHMARK(BM_ArenaFrameWithBots)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The navigation test map of tests/bots.
struct TestMap {
  std::unique_ptr<engine::Engine> engine = MakeEngine();
  TestMap() {
    engine::Engine& e = *engine;
    // Takes the centre and the full size: a box at y -0.5 with height 1 has its top at y 0, the
    // level on which the paths run.
    auto box = [&](const Vector3& at, const Vector3& size) {
      engine::SceneObject& b = e.CreateObject("Box");
      b.GetTransform().SetPosition(at);
      b.AddComponent<physics::BoxCollider>(size);
    };
    box({0.0f, -0.5f, 0.0f}, {30.0f, 1.0f, 20.0f});
    // The wall covers z from -6 to 10 on a floor that covers -10 to 10, so the way round it is the
    // strip below z -6.
    box({0.0f, 1.5f, 2.0f}, {1.0f, 3.0f, 16.0f});
    box({10.0f, 2.5f, -6.0f}, {3.0f, 5.0f, 3.0f});
    // A second floor from x 20 to 30. The first one ends at x 15, which leaves a gap of 5 that the
    // jump link has to bridge.
    box({25.0f, -0.5f, 0.0f}, {10.0f, 1.0f, 20.0f});
    // A link points at the transforms of two marker objects, so those objects have to live as long
    // as the link does; the engine owns all three.
    auto link = [&](const Vector3& from, const Vector3& to, framework::NavLinkKind kind, bool both) {
      engine::SceneObject& a = e.CreateObject("A");
      engine::SceneObject& b = e.CreateObject("B");
      a.GetTransform().SetPosition(from);
      b.GetTransform().SetPosition(to);
      auto& l = e.CreateObject("Link").AddComponent<framework::NavLink>();
      l.Start = &a.GetTransform();
      l.End = &b.GetTransform();
      l.Kind = kind;
      l.Bidirectional = both;
    };
    // From the floor just outside the tower's face at z -7.5 up to its top at y 5, usable both
    // ways. If the tower is moved, both ends have to move with it.
    link({10.0f, 0.0f, -8.2f}, {10.0f, 5.0f, -6.5f}, framework::NavLinkKind::Ladder, true);
    link({13.5f, 0.0f, 0.0f}, {21.5f, 0.0f, 0.0f}, framework::NavLinkKind::Jump, false);
    e.RunFrame(kFrame);
    // Built last, when all the boxes and links are in place.
    framework::Navigation::Of(e).Build();
  }
};

void BM_PathQuery(benchmark::State& state) {
  TestMap map;
  framework::Navigation& nav = framework::Navigation::Of(*map.engine);
  // The start lies at x -8, on the far side of the wall from both goals, so either query has to
  // find the way round before it reaches its link.
  const Vector3 from(-8.0f, 0.0f, 5.0f);
  const Vector3 to = state.range(0) == 0 ? Vector3(26.0f, 0.0f, 4.0f) : Vector3(10.0f, 5.0f, -5.5f);
  // Kept outside the loop so its storage can be reused and the corners of the last query can be
  // counted afterwards.
  std::vector<framework::NavCorner> path;
  for (auto _ : state) {
    benchmark::DoNotOptimize(nav.FindPath(from, to, path));
    // Makes the compiler treat the corners written to path as read, so those writes cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
  state.counters["corners"] = static_cast<double>(path.size());
  state.SetLabel(state.range(0) == 0 ? "round the wall, over the gap" : "round the wall, up the ladder");
}
BENCHMARK(BM_PathQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// VmHWM is the highest resident size of the whole process so far, so it does not fall between
// benchmarks and a later run starts from the peak of an earlier one. substr(6) cuts off the label,
// and stol skips the blanks and stops before the unit. Returns 0 if the line is not found.
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void BM_Soak64BotsTenMinutes(benchmark::State& state) {
  for (auto _ : state) {
    Arena arena(64);
    // Twice the step of the other benchmarks, which halves the frames needed for the same
    // simulated time.
    constexpr float dt = 1.0f / 30.0f;
    const int perMinute = static_cast<int>(60.0f / dt);
    double heapMinute1 = 0, heapMinute10 = 0;
    long rssMinute1 = 0, rssMinute10 = 0;
    int deaths = 0, shots = 0;
    const int minutes = static_cast<int>(state.range(0));
    double heapLast = 0;
    for (int minute = 1; minute <= minutes; ++minute) {
      // Starts afresh each minute. The heap rises and falls during a fight, so the largest of the
      // samples taken every 30 frames is kept rather than whatever is in use at the minute's end.
      std::size_t peakHeap = 0;
      for (int i = 0; i < perMinute; ++i) {
        arena.Frame(dt);
        if (i % 30 == 0) peakHeap = std::max(peakHeap, mallinfo2().uordblks);
      }
      if (minute == minutes) state.counters["objects_end"] = static_cast<double>(arena.engine->ObjectCount());
      heapLast = static_cast<double>(peakHeap) / 1024.0;
      if (minute == 1) {
        heapMinute1 = static_cast<double>(peakHeap) / 1024.0;
        rssMinute1 = PeakResidentKb();
      }
      // Reached only if the argument is 10 or more; with a shorter run the minute 10 figures stay
      // 0 and the growth counter means nothing.
      if (minute == 10) {
        heapMinute10 = static_cast<double>(peakHeap) / 1024.0;
        rssMinute10 = PeakResidentKb();
      }
    }
    // Deaths and shots show that the bots really fought, without which a flat heap would prove
    // little.
    for (framework::BotAgent* bot : arena.bots) {
      deaths += bot->Health()->deaths;
      shots += bot->GetComponent<qv_AIShooterWeapon>()->ShotsFired();
    }
    state.counters["heap_growth_min1_to_10_kb"] = heapMinute10 - heapMinute1;
    // In a ten-minute run heapLast equals heapMinute10, so the counter is left out there.
    if (minutes > 10) state.counters["heap_growth_min10_to_end_kb"] = heapLast - heapMinute10;
    state.counters["rss_peak_min1_kb"] = static_cast<double>(rssMinute1);
    state.counters["rss_peak_min10_kb"] = static_cast<double>(rssMinute10);
    state.counters["deaths"] = deaths;
    state.counters["shots"] = shots;
    // Kept log entries take heap as well, so their number helps to explain growth.
    state.counters["log_lines"] = static_cast<double>(arena.engine->Log().Entries().size());
  }
}
// Ten minutes as asked; twenty to see where the engine's bounded records of plays level off.
BENCHMARK(BM_Soak64BotsTenMinutes)->Arg(10)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
