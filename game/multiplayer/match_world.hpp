// The match arena and its object templates, built in code for one Engine: the player (network
// view, character, controller, health, hit boxes, third-person weapons, body animation, name
// tag, the synchroniser and the weapon manager, whose first-person weapons the caller adds),
// the dead body, the bullet, the thrown grenade and its blast, one pick-up per weapon; and the
// arena (floor, walls, cover, spawn points, a ladder tower, a jump pad, the HUD, the pool, the
// match manager, the room menu and the weapon pick-up manager).
//
// The same world is shipped as content for the shipped weapon catalogue:
// content/templates/player.json (player, dead body, with match_projectiles.json), pickups.json
// and content/scenes/match_arena.json. LoadMatchTemplates / LoadMatchArena read those documents
// and apply the options after the load; the Build* functions make it in code for any catalogue
// (the tests' stand-in catalogues among them).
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

inline constexpr const char* kPlayerTemplatesFile = "templates/player.json";
inline constexpr const char* kPickUpTemplatesFile = "templates/pickups.json";
inline constexpr const char* kMatchArenaFile = "scenes/match_arena.json";

void BuildMatchTemplates(engine::Engine& engine, const MatchWorldOptions& options);
// The arena's scene objects; returns the match manager's object.
engine::SceneObject& BuildMatchArena(engine::Engine& engine, const MatchWorldOptions& options);

// Loads the player and pick-up templates from content::ContentRoot(); the component registry must
// hold the engine's, framework's and game's types. The player's weapon manager gets
// `options.loadout`; `options.addWeapon`, when set, adds the catalogue weapons the document's
// first-person weapons lack. False, with the loader's error logged, when a document fails.
bool LoadMatchTemplates(engine::Engine& engine, const MatchWorldOptions& options);
// Loads the arena document (after LoadMatchTemplates: it names their templates) and sets the
// match manager's options; returns its object, or null with the error logged.
engine::SceneObject* LoadMatchArena(engine::Engine& engine, const MatchWorldOptions& options);

}  // namespace multiplayer
