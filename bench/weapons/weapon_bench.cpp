// The local player's automatic rifle held down: (a) 10,000 frames of steady fire at 60 frames per
// second must not touch the heap once warmed up (every global operator new in this program is
// counted); (b) the weapon's own per-frame update, physics excluded, timed on its own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "game/weapons/gun.hpp"
#include "bench/support/allocation_counter.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/bullet.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/object_pool.hpp"
#include "platform/framework/player/crosshair.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/hud.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/framework/player/recoil_manager.hpp"
#include "platform/physics/physics.hpp"
#include "platform/ui/graphic.hpp"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kFrames = 10000;
// Long enough for the audio model's play records to reach their bound (256 plays per source).
constexpr int kWarmUpFrames = 2000;

// A player on a floor with a rifle drawn, a target wall 30 units ahead, crosshair, HUD, recoil
// and the object pool's bullets.
struct Player {
  engine::Engine engine;
  qv_Gun* gun = nullptr;
  qv_SyncWeapon* relay = nullptr;

  Player() {
    auto& settings = framework::GameSettings::Of(engine);
    auto rifle = std::make_shared<qv_GunInfo>();
    rifle->Name = "Rifle";
    rifle->Type = GunType::Machinegun;
    rifle->FireRate = 0.1f;
    rifle->Damage = 20;
    rifle->Range = 1;
    settings.Weapons = {rifle};
    engine.Input().SetCursorLocked(true);

    auto& floor = engine.CreateObject("floor");
    floor.GetTransform().SetPosition({0, -0.5f, 0});
    floor.AddComponent<physics::BoxCollider>(core::Vector3(200, 1, 200));
    auto& wall = engine.CreateObject("wall");
    wall.GetTransform().SetPosition({0, 1.75f, 30.0f});
    wall.AddComponent<physics::BoxCollider>(core::Vector3(20, 20, 0.2f));

    engine.Templates().Create("bullet").AddComponent<framework::Bullet>();
    auto& pool = engine.CreateObject("pool").AddComponent<framework::ObjectPool>();
    pool.prewarm.push_back({"bullet", 16});
    auto& hud = engine.CreateObject("hud");
    hud.AddComponent<framework::Crosshair>();
    auto& references = hud.AddComponent<framework::HudReferences>();
    references.AmmoText = &hud.CreateChild("ammo").AddComponent<ui::Text>();
    references.WeaponNameText = &hud.CreateChild("weapon").AddComponent<ui::Text>();
    references.FireTypeText = &hud.CreateChild("fire type").AddComponent<ui::Text>();

    auto& root = engine.CreateObject("player");
    root.GetTransform().SetPosition({0, 0.05f, 0});
    root.AddComponent<physics::CharacterController>(0.5f, 2.0f, core::Vector3(0, 1, 0));
    relay = &root.AddComponent<qv_SyncWeapon>();
    root.AddComponent<qv_PlayerSync>();
    auto& head = root.CreateChild("head");
    head.GetTransform().SetLocalPosition({0, 1.7f, 0});
    auto& recoilNode = head.CreateChild("recoil");
    recoilNode.AddComponent<framework::RecoilManager>();
    auto& cameraNode = recoilNode.CreateChild("camera");
    auto& camera = cameraNode.AddComponent<engine::Camera>();
    cameraNode.CreateChild("weapon camera").AddComponent<engine::Camera>();
    root.AddComponent<framework::PlayerSettings>().PlayerCamera = &camera;
    root.AddComponent<framework::FirstPersonController>().HeadNode = &head.GetTransform();

    auto& weapon = cameraNode.CreateChild("rifle");
    weapon.SetActive(false);
    weapon.GetTransform().SetLocalPosition({0.2f, -0.2f, 0.4f});
    weapon.AddComponent<engine::AudioSource>().playOnAwake = false;
    gun = &weapon.AddComponent<qv_Gun>();
    gun->GunID = 0;
    gun->bulletsPerClip = 1 << 30;  // no reload in the measured run
    gun->FireSound = {"fire", 0.3f};
    gun->AimPosition = {0.0f, -0.1f, 0.3f};
    weapon.CreateChild("muzzle").GetTransform().SetLocalPosition({0, 0, 0.5f});
    gun->muzzlePoint = weapon.GetTransform().Find("muzzle");
    weapon.SetActive(true);
    engine.RunFrames(10, kFrame);
  }
};

void BM_HeldRifleAllocations(benchmark::State& state) {
  Player p;
  p.engine.Input().PressMouseButton(0);
  p.engine.RunFrames(kWarmUpFrames, kFrame);
  long long allocations = 0;
  int shots = 0;
  for (auto _ : state) {
    const int before = p.relay->FiringCount();
    {
      bench::AllocationWatch watch;
      p.engine.RunFrames(kFrames, kFrame);
      allocations += watch.Count();
    }
    shots += p.relay->FiringCount() - before;
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["shots"] = static_cast<double>(shots);
  state.counters["frames"] = static_cast<double>(kFrames) * static_cast<double>(state.iterations());
  if (shots == 0) state.SkipWithError("the rifle fired nothing");
  if (allocations != 0) state.SkipWithError("steady fire allocated on the heap");
}
BENCHMARK(BM_HeldRifleAllocations)->Iterations(3)->Unit(benchmark::kMillisecond);

// The weapon's OnUpdate alone (input, aim, state, spread), called between frames so no bullet
// leaves and no physics runs: aimed and held, the every-frame path of a rifle in use.
void BM_WeaponUpdate(benchmark::State& state) {
  Player p;
  p.engine.Input().PressMouseButton(0);
  p.engine.Input().PressMouseButton(1);
  p.engine.RunFrames(30, kFrame);
  const int shots = p.relay->FiringCount();
  for (auto _ : state) p.gun->OnUpdate();
  if (p.relay->FiringCount() != shots + 1 && p.relay->FiringCount() != shots)
    state.SkipWithError("the timed updates fired");
  state.counters["aimed"] = p.gun->isAimed() ? 1 : 0;
  state.counters["firing"] = p.gun->isFiring() ? 1 : 0;
}
BENCHMARK(BM_WeaponUpdate)->Unit(benchmark::kNanosecond);

}  // namespace
