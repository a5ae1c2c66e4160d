// The match arena and its object templates, built in code for one Engine: the player (network
// view, character, controller, health, hit boxes, third-person weapons, body animation, name
// tag, the synchroniser and the weapon manager, whose first-person weapons the caller adds),
// the dead body, the bullet, the thrown grenade and its blast, one pick-up per weapon; and the
// arena (floor, walls, cover, spawn points, a ladder tower, a jump pad, the HUD, the pool, the
// match manager, the room menu and the weapon pick-up manager).
#pragma once

#include <functional>
#include <vector>

#include "platform/engine/scene_object.hpp"

namespace multiplayer {

struct MatchWorldOptions {
  // Adds the first-person weapon of catalogue id `id` under `weapons` (the weapon manager's
  // object). Without it the player carries no first-person weapons.
  std::function<void(engine::SceneObject& weapons, int id)> addWeapon;
  // Weapon ids of the four slots (primary, secondary, knife, grenade).
  std::vector<int> loadout{0, 1, 5, 6};
  // Players a match waits for before it starts.
  int minPlayers = 2;
  float respawnTime = 4.0f;
  float startDelay = 2.0f;
  float finishDuration = 3.0f;
};

// Template names.
inline constexpr const char* kPlayerTemplate = "Player";
inline constexpr const char* kRagdollTemplate = "Ragdoll";
inline constexpr const char* kGrenadeTemplate = "Grenade";
inline constexpr const char* kExplosionTemplate = "explosion";
inline constexpr const char* kBulletTemplate = "bullet";
// Scene view ids of the room's shared objects.
inline constexpr int kMatchManagerViewId = 1;
inline constexpr int kPickGunManagerViewId = 2;

void BuildMatchTemplates(engine::Engine& engine, const MatchWorldOptions& options);
// The arena's scene objects; returns the match manager's object.
engine::SceneObject& BuildMatchArena(engine::Engine& engine, const MatchWorldOptions& options);

}  // namespace multiplayer
