// (a) One blast in a room of 64 players (one client per player over the loopback network, every
// player's object in the thrower's engine) with 32 bots of three colliders each around it: the
// whole damage pass, sphere overlap query included. (b) The local player's motion components
// together (weapon bob, sway, camera tilt, head bob, camera shaker) for one frame of walking
// with the pointer moving, engine and physics excluded.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/multiplayer/blast.hpp"
#include "game/weapons/delay_smooth.hpp"
#include "game/weapons/gun_bob.hpp"
#include "game/weapons/head_bob.hpp"
#include "game/weapons/til_head.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/scene_actors.hpp"
#include "platform/framework/player/camera_shaker.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/net/network_client.hpp"
#include "platform/net/protocol/loopback.hpp"
#include "platform/physics/physics.hpp"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kPlayers = 64;
constexpr int kBots = 32;

net::LoopbackSettings RoomOf64() {
  net::LoopbackSettings settings;
  settings.limits.maxPlayersPerRoom = kPlayers;
  return settings;
}

// Member order matters on destruction, which runs in reverse: the subscriptions go first, then the
// engines whose events they listen to, and the network last, after the clients connected to it.
// The damage callbacks capture this, so a Room must stay where it was built.
struct Room {
  net::LoopbackNetwork network{RoomOf64()};
  std::vector<std::unique_ptr<engine::Engine>> engines;
  qv_Blast* blast = nullptr;
  int remoteHits = 0;
  int botHits = 0;
  std::vector<core::Subscription> tokens;

  void Frame() {
    network.AdvanceTime(kFrame);
    for (auto& e : engines) e->RunFrame(kFrame);
  }
  // Tests before each frame, so a condition that already holds costs no frame, and once more after
  // the last. The default 2000 frames are about 33 simulated seconds at 60 per second.
  template <typename F>
  bool Until(F&& done, int frames = 2000) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  // Fills the room in stages and returns false as soon as one times out. All clients connect
  // first, then client 0 creates the room, and the others join only after it is inside, because
  // they join by name and the room must exist by then. Only engine 0 gets the bodies, bots and
  // explosion.
  bool Build() {
    for (int i = 0; i < kPlayers; ++i) {
      engine::EngineConfig config;
      // Each engine gets a folder of its own, so the 64 players do not share stored preferences.
      config.preferencesFolder = "/tmp/fieldops-blast-bench-" + std::to_string(i);
      engines.push_back(std::make_unique<engine::Engine>(config));
      auto& client = net::NetworkClient::Of(*engines.back());
      client.SetNickName(std::string("P").append(std::to_string(i)));
      client.SetUserId(std::string("P").append(std::to_string(i)));
      client.ConnectLoopback(network);
    }
    auto client = [this](int i) -> net::NetworkClient& { return net::NetworkClient::Of(*engines[i]); };
    if (!Until([&] {
          for (int i = 0; i < kPlayers; ++i)
            if (!client(i).IsConnected()) return false;
          return true;
        }))
      return false;
    net::RoomOptions options;
    options.maxPlayers = kPlayers;
    options.properties["GameMode"] = core::Value("FFA");
    options.properties["RoomFrienlyFire"] = core::Value(false);
    client(0).CreateRoom("bench", options);
    if (!Until([&] { return client(0).InRoom(); })) return false;
    for (int i = 1; i < kPlayers; ++i) client(i).JoinRoom("bench");
    if (!Until([&] { return client(0).PlayerCount() == kPlayers; })) return false;

    engine::Engine& e = *engines[0];
    auto& floor = e.CreateObject("floor");
    // The box is 1 high and centred at -0.5, which puts its top at y = 0. The capsules, 1.8 high
    // and centred at 0.9, stand exactly on it.
    floor.GetTransform().SetPosition({0, -0.5f, 0});
    floor.AddComponent<physics::BoxCollider>(core::Vector3(200, 1, 200));
    for (int i = 0; i < kPlayers; ++i) {
      // 64 steps of 0.0982 radians add up to about one full turn. The distance runs from 2 to 47
      // and repeats every 16 players: player 15 stands at 47, player 16 at 2 again.
      const float angle = static_cast<float>(i) * 0.0982f;
      const float distance = 2.0f + static_cast<float>(i % 16) * 3.0f;
      auto& body = e.CreateObject(std::string("P").append(std::to_string(i)));
      body.GetTransform().SetPosition({std::cos(angle) * distance, 0, std::sin(angle) * distance});
      body.AddComponent<physics::CapsuleCollider>(0.4f, 1.8f, core::Vector3(0, 0.9f, 0));
      auto& health = body.AddComponent<framework::PlayerDamageManager>();
      health.isLocalPlayer = i == 0;
      health.DamageEnabled = false;  // the thrower stays alive through every iteration
      tokens.push_back(health.OnRemoteDamage.Subscribe([this](const DamageData&) { ++remoteHits; }));
      // The name must stay the same string that was set as the client's nickname and user id
      // above.
      framework::SceneActors::Of(e).Add(std::string("P").append(std::to_string(i)), body, true);
    }
    for (int i = 0; i < kBots; ++i) {
      // 32 steps of 0.196 make nearly a full turn, and the 0.05 offset places bots between the
      // players' directions: bot 0 is at 0.05, players 0 and 1 at 0 and 0.0982.
      const float angle = static_cast<float>(i) * 0.196f + 0.05f;
      const float distance = 3.0f + static_cast<float>(i % 8) * 5.0f;
      auto& bot = e.CreateObject("bot " + std::to_string(i));
      bot.SetTag("AI");
      bot.GetTransform().SetPosition({std::cos(angle) * distance, 0, std::sin(angle) * distance});
      bot.AddComponent<physics::CapsuleCollider>(0.4f, 1.8f, core::Vector3(0, 0.9f, 0));
      auto& health = bot.AddComponent<framework::BotHealth>();
      // Huge health keeps the bots alive under the repeated blasts, so later iterations find the
      // same crowd as the first.
      health.health = health.maxHealth = 1e9f;
      tokens.push_back(health.OnDamaged.Subscribe([this](const DamageData&) { ++botHits; }));
      for (int part = 0; part < 2; ++part) {
        auto& box = bot.CreateChild("part");
        box.SetTag("AI");
        box.GetTransform().SetLocalPosition({0, 0.6f + 0.6f * static_cast<float>(part), 0});
        box.AddComponent<physics::SphereCollider>(0.25f);
        box.AddComponent<framework::BotHitBox>();
      }
    }
    auto& explosion = e.CreateObject("explosion");
    explosion.GetTransform().SetPosition({0, 0.5f, 0});
    blast = &explosion.AddComponent<qv_Blast>();
    blast->DisappearIn = 1e9f;  // kept for the whole run; DoDamage is called directly
    Frame();
    return true;
  }
};

void BM_BlastAgainstCrowd(benchmark::State& state) {
  Room room;
  if (!room.Build()) {
    state.SkipWithError("the room did not fill");
    return;
  }
  // Drops anything counted while the room was being built, so the averages below cover the timed
  // loop alone.
  room.remoteHits = room.botHits = 0;
  for (auto _ : state) {
    room.blast->DoDamage();
    room.blast->ApplyShake();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["players hit"] = room.remoteHits / n;
  state.counters["bots hit"] = room.botHits / n;
  // A blast that reaches no players or no bots would give a fast but meaningless time, so the
  // result is reported as an error.
  if (room.remoteHits == 0 || room.botHits == 0) state.SkipWithError("the blast hurt nobody");
}
BENCHMARK(BM_BlastAgainstCrowd)->Unit(benchmark::kMicrosecond);

// Nests the nodes as player, head, head bob, tilt, camera root, camera, bob, sway, so a parent's
// motion carries on to the nodes below it. The head bob component sits on the player but is
// pointed at its own node through its head field.
struct Walker {
  engine::Engine engine;
  framework::FirstPersonController* controller = nullptr;
  qv_GunBob* bob = nullptr;
  qv_DelaySmooth* sway = nullptr;
  qv_TilHead* tilt = nullptr;
  qv_HeadBob* headBob = nullptr;
  framework::CameraShaker* shaker = nullptr;

  Walker() {
    engine.Input().SetCursorLocked(true);
    auto& floor = engine.CreateObject("floor");
    floor.GetTransform().SetPosition({0, -0.5f, 0});
    floor.AddComponent<physics::BoxCollider>(core::Vector3(400, 1, 400));
    auto& root = engine.CreateObject("player");
    root.GetTransform().SetPosition({0, 0.05f, 0});
    root.AddComponent<physics::CharacterController>(0.5f, 2.0f, core::Vector3(0, 1, 0));
    auto& head = root.CreateChild("head");
    head.GetTransform().SetLocalPosition({0, 1.7f, 0});
    auto& bobNode = head.CreateChild("head bob");
    auto& tiltNode = bobNode.CreateChild("tilt");
    auto& cameraRoot = tiltNode.CreateChild("camera root");
    auto& cameraNode = cameraRoot.CreateChild("camera");
    auto& gunBob = cameraNode.CreateChild("bob");
    auto& swayNode = gunBob.CreateChild("sway");
    controller = &root.AddComponent<framework::FirstPersonController>();
    controller->HeadNode = &head.GetTransform();
    controller->StepInterval = 0.0f;
    tilt = &tiltNode.AddComponent<qv_TilHead>();
    headBob = &root.AddComponent<qv_HeadBob>();
    headBob->head = &bobNode.GetTransform();
    bob = &gunBob.AddComponent<qv_GunBob>();
    bob->CameraRoot = &cameraRoot.GetTransform();
    sway = &swayNode.AddComponent<qv_DelaySmooth>();
    shaker = &cameraNode.AddComponent<framework::CameraShaker>();
    controller->SetMoveInput({0.3f, 1.0f}, false);
    // Two simulated seconds of walking let the motion settle before the shake is raised and the
    // pointer moved; one more frame then takes both in.
    engine.RunFrames(120, kFrame);
    framework::EventHub::Of(engine).LocalShake.Raise({0.3f, 1e6f, 0.25f, false});
    engine.Input().AddMouseDelta(3.0f, -2.0f);
    engine.RunFrame(kFrame);
  }
};

void BM_MotionComponentsPerFrame(benchmark::State& state) {
  Walker w;
  // The components are called directly and no engine frame runs between iterations, so the
  // controller state and input stay as the constructor's last frame left them.
  for (auto _ : state) {
    w.bob->OnUpdate();
    w.bob->OnFixedUpdate();
    w.sway->OnUpdate();
    w.tilt->OnUpdate();
    w.headBob->FixedUpdate();
    w.shaker->LateUpdate();
  }
  benchmark::DoNotOptimize(w.bob->GetTransform().LocalPosition());
  // Both counters should read 1. A 0 means the loop timed a player who was not walking, or a
  // shaker at rest, and the figure does not stand for the intended case.
  state.counters["walking"] = w.controller->State() == PlayerState::Walking ? 1 : 0;
  state.counters["shaking"] = w.shaker->Shaking() ? 1 : 0;
}
BENCHMARK(BM_MotionComponentsPerFrame)->Unit(benchmark::kNanosecond);

}  // namespace
