// (a) Applying a full selection to a weapon model: four categories of three attachment models
// (the magazines change the weapon), the camouflage swapped on the renderer; from another
// client's text (checked first) and from the stored text. (b) A player entering a 16-player room
// (16 clients over the loopback network, every weapon model customised): the customizer work on
// a client already in the room (its weapon in hand sends "SyncCustomizer" again) and on the
// newcomer (the 15 texts it receives, each through the relay onto a copy's third-person model).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "game/customizer/attachment_gun_modifier.hpp"
#include "game/customizer/customizer_types.hpp"
#include "game/customizer/weapon_customizer.hpp"
#include "game/multiplayer/match_world.hpp"
#include "game/multiplayer/player_sync.hpp"
#include "game/weapons/gun.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/framework/match/network_weapon.hpp"
#include "platform/framework/match/room_menu.hpp"
#include "platform/framework/player/first_person_weapon.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/net/network_client.hpp"
#include "platform/net/network_view.hpp"
#include "platform/net/protocol/loopback.hpp"
#include "platform/render/material.hpp"
#include "platform/render/mesh_renderer.hpp"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
// Both the room's player limit and the number of clients; the last client, 15, is the newcomer.
constexpr int kPlayers = 16;
// The position in this list is the weapon's id. AddClient fills the settings in the same order, so
// its types array and its loadout have to follow any change here.
const char* const kWeapons[] = {"Rifle", "Pistol", "Sniper", "Knife", "Grenade"};

std::shared_ptr<render::Material> Material(const std::string& name) {
  auto m = std::make_shared<render::Material>();
  m->name = name;
  return m;
}

// The catalogue side of a weapon: camouflages with ids 0 to 3 and, in each of four categories,
// parts with ids 0 to 2. Customize builds models with the same part ids, and the two must agree
// for a selection to find its part.
void AddData(engine::Engine& e, const std::string& weapon) {
  CustomizerInfo info;
  info.WeaponName = weapon;
  for (int id = 0; id < 4; ++id) info.Camos.push_back({"camo", id, Material("camo " + std::to_string(id)), {}, {}});
  for (auto* list : {&info.Attachments.Suppressers, &info.Attachments.Sights, &info.Attachments.Foregrips,
                     &info.Attachments.Magazines})
    for (int i = 0; i < 3; ++i) list->push_back({"part", i, {}});
  CustomizerData::Of(e).Weapons.push_back(std::move(info));
}

// The model side. With a gun, the magazine parts get modifiers that act on it; with nullptr, as
// for the room's players, parts are only models.
qv_WeaponCustomizer& Customize(engine::SceneObject& model, const std::string& weapon, qv_Gun* gun) {
  auto& renderer = model.AddComponent<render::MeshRenderer>();
  // Three materials, so that swapping the one at MaterialID 1 can be told apart from replacing the
  // body or the sights.
  renderer.materials = {Material("body"), Material("camo 0"), Material("sights")};
  auto& c = model.AddComponent<qv_WeaponCustomizer>();
  c.WeaponName = weapon;
  for (int category = 0; category < 4; ++category)
    for (int i = 0; i < 3; ++i) {
      engine::SceneObject& part = model.CreateChild("part");
      // Category 3 holds the magazines. Part 0 is the plain one and gets no modifier, part 1 adds
      // 5 rounds and part 2 adds 10.
      if (gun && category == 3 && i > 0) {
        auto& modifier = part.AddComponent<qv_AttachmentGunModifier>();
        modifier.m_Gun = gun;
        modifier.AddBullets = true;
        modifier.ExtraBullets = 5 * i;
      }
      c.AttachmentModels.Category(category)->push_back({"part", i, &part, {}});
    }
  c.CamoRender.MaterialID = 1;
  c.CamoRender.Render = &renderer;
  return c;
}

// ---------------------------------------------------------------- (a)

struct Model {
  // Declared first, so the engine is there when the constructor fills it and the two pointers
  // refer to objects it owns.
  engine::Engine e;
  qv_WeaponCustomizer* customizer = nullptr;
  qv_Gun* gun = nullptr;
  Model() {
    AddData(e, "Rifle");
    engine::SceneObject& holder = e.CreateObject("Gun");
    holder.SetActive(false);
    gun = &holder.AddComponent<qv_Gun>();
    engine::SceneObject& model = e.CreateObject("Rifle model");
    customizer = &Customize(model, "Rifle", gun);
  }
};

void BM_ApplyFullSelectionFromAnotherClient(benchmark::State& state) {
  Model m;
  // Four part ids, one per category, and then the camouflage id. The two texts differ in all five
  // places, so alternating them leaves no category unchanged from one pass to the next.
  const std::string texts[2] = {"1,2,1,2,3", "2,1,2,1,1"};
  int i = 0;
  for (auto _ : state) m.customizer->ApplyAttachments(texts[i++ & 1]);
  // Both texts choose 1 or 2 in the first category, so a 0 there means that nothing was applied.
  if (m.customizer->Selection()[0] == 0 || m.e.Log().Count(core::LogLevel::Warning) != 0)
    state.SkipWithError("the selection was not applied");
}
BENCHMARK(BM_ApplyFullSelectionFromAnotherClient);

void BM_ApplyStoredSelection(benchmark::State& state) {
  Model m;
  const std::string texts[2] = {"1,2,1,2,3", "2,1,2,1,1"};
  int i = 0;
  for (auto _ : state) {
    // Writing the preference is only preparation, so it is kept out of the timing; ApplyStored
    // then reads it back.
    state.PauseTiming();
    m.e.Preferences().SetString("cmz.att.Rifle", texts[i++ & 1]);
    state.ResumeTiming();
    m.customizer->ApplyStored();
  }
  // The clip holds 50 rounds and the texts choose magazine 2 or 1, for 60 or 55. The old bonus has
  // to go when the new one comes: if they added up, the second pass would give 65 and fail here.
  if (m.gun->bulletsPerClip != 50 + 10 && m.gun->bulletsPerClip != 50 + 5)
    state.SkipWithError("the magazine attachment did not count once");
}
BENCHMARK(BM_ApplyStoredSelection);

// ---------------------------------------------------------------- (b)

class IdWeapon : public framework::FirstPersonWeapon {
 public:
  // Set right after the component is added. It must be a position in kWeapons, because the
  // weapon's id, its catalogue entry and the name given to its customizer all follow from it. The
  // remaining overrides are fixed answers or do nothing, which keeps weapon logic out of the
  // measurement.
  int id = 0;
  int WeaponId() const override { return id; }
  qv_GunInfo* CatalogueEntry() const override { return &framework::GameSettings::Of(GetEngine()).GetWeapon(id); }
  bool IsFiring() const override { return false; }
  bool IsAimed() const override { return false; }
  int RoundsInMagazine() const override { return 1; }
  void Initialized() override {}
  void Setup(bool) override {}
  void DisableWeapon(bool) override {}
  bool FireRatePassed() const override { return true; }
  void OnPickUpAmmo(int, int, int) override {}
  void AddBullet(int) override {}
  void FinishReload() override {}
  void PlayReloadAudio(int) override {}
};

net::LoopbackSettings RoomOf16() {
  net::LoopbackSettings settings;
  settings.limits.maxPlayersPerRoom = kPlayers;
  return settings;
}

struct Room {
  // Declared before the engines so that it is destroyed after them, as their clients are connected
  // to it.
  net::LoopbackNetwork network{RoomOf16()};
  std::vector<std::unique_ptr<engine::Engine>> engines;

  // Moves the network's clock and then every client by the same step, so simulated time stays
  // equal for all of them.
  void Frame() {
    network.AdvanceTime(kFrame);
    for (auto& e : engines) e->RunFrame(kFrame);
  }
  // Tests before each frame, so a condition that already holds costs no frame, and once more after
  // the last one. The default of 3000 frames is 50 simulated seconds, after which it returns false
  // instead of hanging.
  template <typename F>
  bool Until(F&& done, int frames = 3000) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  net::NetworkClient& Client(int i) { return net::NetworkClient::Of(*engines[static_cast<std::size_t>(i)]); }
  // The client's own player, or nullptr until its match exists and the player has spawned. Enter
  // waits for that, so code that runs after a successful Build uses the result without a test.
  qv_PlayerSync* Own(int i) {
    framework::MatchManager* match = framework::MatchManager::Instance(*engines[static_cast<std::size_t>(i)]);
    engine::SceneObject* player = match ? match->LocalPlayer() : nullptr;
    return player ? player->GetComponent<qv_PlayerSync>() : nullptr;
  }

  void AddClient(int i) {
    engine::EngineConfig config;
    // One folder for each client, so that the clients do not share stored preferences.
    config.preferencesFolder = "/tmp/fieldops-customizer-bench-" + std::to_string(i);
    engines.push_back(std::make_unique<engine::Engine>(config));
    engine::Engine& e = *engines.back();
    // Stored before any weapon is built. Build later recognises this selection on the copies by
    // its first value, 1.
    e.Preferences().SetString("cmz.att.Rifle", "1,2,1,2,3");
    auto& settings = framework::GameSettings::Of(e);
    settings.Weapons.clear();
    const GunType types[] = {GunType::Machinegun, GunType::Pistol, GunType::Sniper, GunType::Knife, GunType::Grenade};
    for (int w = 0; w < 5; ++w) {
      auto info = std::make_shared<qv_GunInfo>();
      info->Name = kWeapons[w];
      info->Type = types[w];
      settings.Weapons.push_back(info);
      AddData(e, kWeapons[w]);
    }
    multiplayer::MatchWorldOptions world;
    // Ids into kWeapons: rifle, pistol, knife and grenade; the sniper, id 2, is not carried.
    world.loadout = {0, 1, 3, 4};
    world.minPlayers = 1;
    world.startDelay = 0.0f;
    world.addWeapon = [](engine::SceneObject& weapons, int id) {
      engine::SceneObject& object = weapons.CreateChild("FP " + std::to_string(id));
      object.SetActive(false);
      object.AddComponent<IdWeapon>().id = id;
    };
    multiplayer::BuildMatchTemplates(e, world);
    // The template is customised before the arena is built and before anyone joins, so that
    // players made from it already have customizers on their first-person and third-person
    // weapons.
    engine::SceneObject& player = *e.Templates().Find(multiplayer::kPlayerTemplate);
    for (auto* fp : player.GetComponentsInChildren<framework::FirstPersonWeapon>(true))
      Customize(fp->GetObject(), kWeapons[fp->WeaponId()], nullptr);
    for (auto* tp : player.GetComponentsInChildren<framework::NetworkWeapon>(true))
      Customize(tp->GetObject(), kWeapons[tp->WeaponID], nullptr);
    multiplayer::BuildMatchArena(e, world);
    auto& client = net::NetworkClient::Of(e);
    // Names differ by index and are set before connecting, so the clients join as different users.
    client.SetNickName("P" + std::to_string(i));
    client.SetUserId("P" + std::to_string(i));
    client.ConnectLoopback(network);
  }

  // Has to be called in order from 0: client 0 creates the room that the others join by name.
  // Returns false if connecting, or entering and spawning, takes longer than Until allows.
  bool Enter(int i) {
    if (!Until([&] { return Client(i).IsConnected(); })) return false;
    if (i == 0) {
      framework::RoomSettings room;
      room.Name = "bench";
      room.MaxPlayers = kPlayers;
      Client(0).CreateRoom(room.Name, room.ToOptions());
    } else {
      Client(i).JoinRoom("bench");
    }
    return Until([&] { return Client(i).InRoom() && Own(i) != nullptr; });
  }

  // Creates all the clients first and then lets them in one by one; every wait runs frames for all
  // of them, so those already inside take part in each entry.
  bool Build() {
    for (int i = 0; i < kPlayers; ++i) AddClient(i);
    for (int i = 0; i < kPlayers; ++i)
      if (!Enter(i)) return false;
    // The newcomer (the last one) has every other player's copy and their rifle's selection.
    return Until([&] {
      for (int i = 0; i < kPlayers - 1; ++i) {
        // The view id is the same on both clients, which is how the owner's player leads to its
        // copy on the newcomer.
        net::NetworkView* view = Client(kPlayers - 1).GetView(Own(i)->GetComponent<net::NetworkView>()->ViewID());
        qv_PlayerSync* copy = view ? view->GetComponent<qv_PlayerSync>() : nullptr;
        if (!copy || !copy->m_ReceivedNetworkUpdate) return false;
        qv_WeaponCustomizer* rifle = copy->NetworkGuns.front()->GetComponent<qv_WeaponCustomizer>();
        // The front gun is the rifle. Its selection begins with 1 once the owner's stored text has
        // arrived, so this waits for the customizer message and not just for the spawn.
        if (!rifle || rifle->Selection()[0] != 1) return false;
      }
      return true;
    });
  }
};

void BM_PlayerEntersRoomOf16_ClientInTheRoom(benchmark::State& state) {
  Room room;
  if (!room.Build()) {
    state.SkipWithError("the room did not fill");
    return;
  }
  qv_WeaponCustomizer* inHand =
      room.Own(0)->GManager->CurrentWeapon()->GetComponent<qv_WeaponCustomizer>();
  // The newcomer as client 0 knows it, looked up by actor number; the Player object of the other
  // engine is not passed across.
  net::Player* newcomer = room.Client(0).GetPlayer(room.Client(kPlayers - 1).LocalPlayer()->ActorNumber());
  if (!inHand || !newcomer) {
    state.SkipWithError("no weapon in hand");
    return;
  }
  // Weapons may already have sent while the room filled, so the check below goes by the
  // difference.
  const int before = inHand->TimesSent();
  // Counts the calls. It triggers a delivery on every 256th and, at the end, is the number of
  // sends expected.
  std::int64_t n = 0;
  for (auto _ : state) {
    inHand->OnPlayerEnteredRoom(*newcomer);
    // Deliver what was sent now and then, outside the timing, so queues stay short.
    if ((++n & 255) == 0) {
      state.PauseTiming();
      room.Frame();
      state.ResumeTiming();
    }
  }
  // One send for each call: after 1000 iterations the count must be exactly 1000 higher, so a call
  // that sends nothing, or sends twice, fails the run.
  if (inHand->TimesSent() - before != static_cast<int>(n)) state.SkipWithError("nothing was sent");
}
BENCHMARK(BM_PlayerEntersRoomOf16_ClientInTheRoom);

void BM_PlayerEntersRoomOf16_Newcomer(benchmark::State& state) {
  Room room;
  if (!room.Build()) {
    state.SkipWithError("the room did not fill");
    return;
  }
  engine::Engine& e = *room.engines.back();
  // What a relayed message brings along, prepared ahead so that the loop times the handling alone
  // and not the network.
  struct Copy {
    qv_PlayerSync* sync;
    net::MessageInfo info;
  };
  std::vector<Copy> copies;
  for (int i = 0; i < kPlayers - 1; ++i) {
    net::NetworkView* view = room.Client(kPlayers - 1).GetView(room.Own(i)->GetComponent<net::NetworkView>()->ViewID());
    net::MessageInfo info;
    info.view = view;
    // The sender is the client that owns the copy, as it would be for a message that came over the
    // network.
    info.senderActor = room.Client(i).LocalPlayer()->ActorNumber();
    copies.push_back({view->GetComponent<qv_PlayerSync>(), info});
  }
  // In the opposite order to benchmark (a): Build left the copies at "1,2,1,2,3", so the first
  // pass has to start with the other text to change anything.
  const std::string texts[2] = {"2,1,2,1,1", "1,2,1,2,3"};
  int i = 0;
  for (auto _ : state) {
    const std::string& text = texts[i++ & 1];
    // One iteration handles 15 texts, the whole burst a newcomer gets; divide by the copies
    // counter for the cost of one. The 0 is the rifle's id.
    for (Copy& c : copies) c.sync->SyncCustomizer(0, text, c.info);
  }
  state.counters["copies"] = static_cast<double>(copies.size());
  // Covers the newcomer's whole log, so a warning from the time the room was filling fails the run
  // too.
  if (e.Log().Count(core::LogLevel::Warning) != 0) state.SkipWithError("a text was refused");
}
BENCHMARK(BM_PlayerEntersRoomOf16_Newcomer);

}  // namespace
