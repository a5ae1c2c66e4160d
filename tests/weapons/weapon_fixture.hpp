// A local player built in code for the weapon tests: floor, object pool with a "bullet" template,
// crosshair and HUD, a player root (character controller, first-person controller, player
// settings, weapon relay and synchroniser), head and camera with the weapon camera below it, a
// weapon manager, and weapons added per test. Frames run at 1/64 s so fire-rate sums are exact.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/weapons/gun.hpp"
#include "game/weapons/head_bob.hpp"
#include "game/weapons/til_head.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/combat/projectile.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/object_pool.hpp"
#include "platform/framework/player/crosshair.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/hud.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/framework/player/recoil_manager.hpp"
#include "platform/framework/player/weapon_animator.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/ui/graphic.hpp"

namespace weapons_test {

inline constexpr float kFrame = 1.0f / 64.0f;

// Catalogue ids of the fixture's weapons.
enum Id : int { Rifle = 0, Pistol, Shotgun, BurstRifle, Sniper, Knife, Grenade, Minigun };

struct WeaponOptions {
  bool animator = false;
  std::function<void(qv_Gun&)> configure;
};

// The player's motion components, added by AddMotion: the weapon bob and sway between the camera
// and the weapons, the head bob and tilt between the head's pitch and the recoil node.
struct Motion {
  qv_GunBob* bob = nullptr;
  qv_DelaySmooth* sway = nullptr;
  qv_TilHead* tilt = nullptr;
  qv_HeadBob* headBob = nullptr;
  engine::Transform* headBobNode = nullptr;
  engine::Transform* cameraRoot = nullptr;
  engine::AudioSource* footsteps = nullptr;
};

struct Scene {
  Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // A weapon object under the weapon manager, inactive until drawn; `configure` runs before the
  // weapon first wakes (so its creation sees the values, like a scene would set them).
  qv_Gun& AddWeapon(int id, WeaponOptions options = {});
  // Draws a weapon without the manager (activates its object) and runs one frame.
  void Draw(qv_Gun& gun);
  void Frames(int count);
  void Seconds(float seconds);
  void PressFire() { engine.Input().PressMouseButton(0); }
  void ReleaseFire() { engine.Input().ReleaseMouseButton(0); }
  // Press and release of the primary button: the press is seen by one frame.
  void Click();
  void TapKey(engine::KeyCode key);
  // A wall `distance` units ahead of the camera, facing it.
  engine::SceneObject& Wall(float distance);
  // Makes this a touch device with touch controls.
  qv_TouchHelper& UseTouch();
  // Adds the motion components (before the first weapon is drawn, so the weapons find them).
  Motion AddMotion();
  // Templates "grenade" (sphere, rigid body, projectile) and "explosion" (effects and blast),
  // and "blood" for the pool.
  void AddGrenadeTemplates(float fuseTime = 2.0f, bool explodeOnImpact = false);
  // A dummy tagged "AI" standing at `position`: a body collider with its health, and `extra`
  // more hit-box colliders on children.
  framework::BotHealth& Dummy(const std::string& name, const core::Vector3& position,
                              int extra = 0);

  // One-shot plays of a clip on a source.
  static int OneShots(const engine::AudioSource& source, const std::string& clip);
  static int ClipPlays(const engine::AudioSource& source, const std::string& clip);

  engine::Engine engine;
  framework::GameSettings* settings = nullptr;
  framework::ObjectPool* pool = nullptr;
  framework::Crosshair* crosshair = nullptr;
  framework::HudReferences* hud = nullptr;
  ui::Text* fireTypeLabel = nullptr;
  engine::SceneObject* player = nullptr;
  framework::FirstPersonController* controller = nullptr;
  qv_SyncWeapon* relay = nullptr;
  qv_PlayerSync* playerSync = nullptr;
  engine::Camera* camera = nullptr;
  engine::Camera* weaponCamera = nullptr;
  framework::RecoilManager* recoil = nullptr;
  framework::WeaponManager* manager = nullptr;
  engine::Animator* headAnimator = nullptr;
  engine::AudioSource* managerSource = nullptr;
};

// The scene as a test fixture; cases that need a fresh player each make their own Scene.
class WeaponFixture : public ::testing::Test, public Scene {};

}  // namespace weapons_test
