// One client's share of a 16-player match frame: writing its own player's state, reading the
// 15 remote players' states and smoothing their copies; the bytes one player state update
// takes on the wire (the relay's payload); and a whole client frame for comparison.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/multiplayer/match_world.hpp"
#include "game/multiplayer/player_sync.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/framework/match/room_menu.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/first_person_weapon.hpp"
#include "platform/net/network_client.hpp"
#include "platform/net/protocol/loopback.hpp"
#include "platform/net/protocol/state_stream.hpp"

namespace {

// Runs sixteen complete engines in one process, joined in a single room over a loopback network,
// and measures client 0 against the rest. Shared builds the Match on first use: the constructor
// connects the clients, has them join one after another, walks the players for 180 frames and sets
// ready, which each benchmark checks before touching a player. The benchmarks work on that one
// Match, so frames run by BM_WholeClientFrame change the state for whatever runs after it. Write
// takes what an owner sends, and Copies finds the remote players that read such updates.
constexpr float kFrame = 1.0f / 60.0f;
constexpr int kPlayers = 16;

// A first-person weapon with an id, so the stream carries a real weapon id.
class BenchWeapon : public framework::FirstPersonWeapon {
 public:
  int id = 0;
  int WeaponId() const override { return id; }
  // Looks the id up in the settings of the weapon's own engine, because each engine gets its own
  // weapon list in the Match constructor.
  qv_GunInfo* CatalogueEntry() const override {
    return &framework::GameSettings::Of(GetEngine()).GetWeapon(id);
  }
  bool IsFiring() const override { return false; }
  bool IsAimed() const override { return false; }
  int RoundsInMagazine() const override { return 30; }
  void Initialized() override {}
  void Setup(bool) override {}
  void DisableWeapon(bool) override {}
  bool FireRatePassed() const override { return true; }
  void OnPickUpAmmo(int, int, int) override {}
  void AddBullet(int) override {}
  void FinishReload() override {}
  void PlayReloadAudio(int) override {}
};

// The network is declared first, so it is destroyed last and outlives the engines whose clients
// are connected to it.
struct Match {
  net::LoopbackNetwork network;
  std::vector<std::unique_ptr<engine::Engine>> engines;
  // Borrowed from the engines; clients[i] belongs to engines[i].
  std::vector<net::NetworkClient*> clients;
  bool ready = false;

  Match() {
    for (int i = 0; i < kPlayers; ++i) {
      engine::EngineConfig config;
      config.preferencesFolder = "/tmp/fieldops-mp-bench";
      auto e = std::make_unique<engine::Engine>(config);
      auto& settings = framework::GameSettings::Of(*e);
      // The order matters: the types set below pick entries 2 and 3 by position, and the loadout
      // lists the ids 0 to 3.
      for (const char* name : {"Rifle", "Pistol", "Knife", "Grenade"}) {
        auto info = std::make_shared<qv_GunInfo>();
        info->Name = name;
        settings.Weapons.push_back(info);
      }
      settings.Weapons[2]->Type = GunType::Knife;
      settings.Weapons[3]->Type = GunType::Grenade;
      multiplayer::MatchWorldOptions world;
      world.loadout = {0, 1, 2, 3};
      world.minPlayers = 1;
      world.startDelay = 0.0f;
      world.addWeapon = [](engine::SceneObject& weapons, int id) {
        auto& object = weapons.CreateChild("FP");
        // The object is inactive before the component is added, and the id is set before anything
        // here activates it.
        object.SetActive(false);
        object.AddComponent<BenchWeapon>().id = id;
      };
      multiplayer::BuildMatchTemplates(*e, world);
      multiplayer::BuildMatchArena(*e, world);
      net::NetworkClient& client = net::NetworkClient::Of(*e);
      client.SetNickName(std::string("P").append(std::to_string(i)));
      client.ConnectLoopback(network);
      clients.push_back(&client);
      // Moving the unique_ptr leaves the Engine where it is, so the client pointer taken above
      // stays valid.
      engines.push_back(std::move(e));
    }
    // Requests take frames to travel: the connections get ten before the room is asked for, the
    // room gets five before the first join, and each join gets three before the next.
    Frames(10);
    framework::RoomSettings room;
    room.Name = "Bench";
    clients[0]->CreateRoom(room.Name, room.ToOptions());
    Frames(5);
    for (int i = 1; i < kPlayers; ++i) {
      clients[static_cast<std::size_t>(i)]->JoinRoom(room.Name);
      Frames(3);
    }
    // Everyone walks, so positions and velocities change from update to update.
    for (int f = 0; f < 180; ++f) {
      // The last argument is true for frames 0 to 59 and 120 to 179 and false in between, so the
      // input changes twice during the walk.
      for (std::size_t i = 0; i < engines.size(); ++i)
        if (auto* own = Own(i))
          if (auto* c = own->GetComponent<framework::FirstPersonController>())
            c->SetMoveInput({0.3f, 1.0f}, f % 120 < 60);
      Frames(1);
    }
    // Only client 0 is checked, since the benchmarks read remote copies only there; it must hold
    // 15 that have received an update.
    ready = Copies(0).size() == kPlayers - 1;
  }
  // Advances the network clock before the engines, so all of them run the frame at the same
  // network time. Engines run in index order, client 0 first.
  void Frames(int n) {
    for (int k = 0; k < n; ++k) {
      network.AdvanceTime(kFrame);
      for (auto& e : engines) e->RunFrame(kFrame);
    }
  }
  // Null while the engine has no local player. Write dereferences the result unchecked, so it may
  // be called only once the match is ready.
  qv_PlayerSync* Own(std::size_t i) {
    engine::SceneObject* p = framework::MatchManager::Instance(*engines[i])->LocalPlayer();
    return p ? p->GetComponent<qv_PlayerSync>() : nullptr;
  }
  // The order is whatever FindObjectsOfType yields, not client order, so callers must match copies
  // to owners by actor number.
  std::vector<qv_PlayerSync*> Copies(std::size_t i) {
    std::vector<qv_PlayerSync*> out;
    for (qv_PlayerSync* s : engines[i]->FindObjectsOfType<qv_PlayerSync>())
      if (s->IsRemoteCopy() && s->m_ReceivedNetworkUpdate) out.push_back(s);
    return out;
  }
  // What owner `i` writes for one update.
  core::ValueList Write(std::size_t i) {
    net::StateStream stream = net::StateStream::ForWriting();
    Own(i)->OnSerializeView(stream, net::MessageInfo{});
    return stream.TakeValues();
  }
};

Match& Shared() {
  static Match match;  // built once for all the benchmarks of this program
  return match;
}

void BM_ClientMatchFrame(benchmark::State& state) {
  Match& m = Shared();
  if (!m.ready) return state.SkipWithError("the 16 players did not all arrive");
  qv_PlayerSync* own = m.Own(0);
  std::vector<qv_PlayerSync*> copies = m.Copies(0);
  // The update each remote owner last wrote, as this client would receive it.
  std::vector<core::ValueList> updates;
  // Adds one update per copy in the same order, so updates[c] belongs to copies[c] in the timed
  // loop. The search starts at 1 because client 0 owns none of its remote copies.
  for (qv_PlayerSync* copy : copies) {
    const int owner = copy->GetComponent<net::NetworkView>()->OwnerActorNr();
    for (std::size_t i = 1; i < m.engines.size(); ++i)
      if (m.clients[i]->LocalPlayer()->ActorNumber() == owner) updates.push_back(m.Write(i));
  }
  net::MessageInfo info;
  info.roundTripTime = 0.05f;
  std::size_t written = 0;
  // No engine advances here: one iteration is one write of the own state plus a read and an
  // OnUpdate for each copy, with the same prepared updates every time.
  for (auto _ : state) {
    net::StateStream out = net::StateStream::ForWriting();
    own->OnSerializeView(out, info);
    written += out.Count();
    for (std::size_t c = 0; c < copies.size(); ++c) {
      net::StateStream in = net::StateStream::ForReading(updates[c]);
      copies[c]->OnSerializeView(in, info);
      copies[c]->OnUpdate();
    }
    benchmark::DoNotOptimize(written);
  }
  state.counters["remote_players"] = static_cast<double>(copies.size());
}
BENCHMARK(BM_ClientMatchFrame);

// The result is in the counters rather than the time: all sixteen owners write and encode one
// update per iteration, giving the largest size and the mean.
void BM_StateUpdateBytes(benchmark::State& state) {
  Match& m = Shared();
  if (!m.ready) return state.SkipWithError("the 16 players did not all arrive");
  std::size_t largest = 0, total = 0, count = 0;
  net::Bytes bytes;
  for (auto _ : state) {
    for (std::size_t i = 0; i < m.engines.size(); ++i) {
      bytes.clear();
      net::EncodeStateValues(m.Write(i), bytes);
      largest = std::max(largest, bytes.size());
      total += bytes.size();
      ++count;
    }
  }
  state.counters["payload_bytes_max"] = static_cast<double>(largest);
  state.counters["payload_bytes_mean"] = static_cast<double>(total) / static_cast<double>(count);
}
BENCHMARK(BM_StateUpdateBytes);

// A whole frame of one client (physics, update manager, network dispatch and sends) while
// the other 15 keep playing, for comparison.
void BM_WholeClientFrame(benchmark::State& state) {
  Match& m = Shared();
  if (!m.ready) return state.SkipWithError("the 16 players did not all arrive");
  for (auto _ : state) {
    // Only client 0's frame is timed. The clock step and the other 15 engines run first with the
    // timer paused, so their traffic is already sent when client 0 runs.
    state.PauseTiming();
    m.network.AdvanceTime(kFrame);
    for (std::size_t i = 1; i < m.engines.size(); ++i) m.engines[i]->RunFrame(kFrame);
    state.ResumeTiming();
    m.engines[0]->RunFrame(kFrame);
  }
}
// A fixed count makes the run 600 / 60 = 10 simulated seconds, however fast the machine is.
BENCHMARK(BM_WholeClientFrame)->Iterations(600);

}  // namespace
