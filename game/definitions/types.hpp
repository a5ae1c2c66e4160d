// The enumerations and plain records every part of the game speaks. Enumeration values travel
// as 32-bit integers in remote calls, state streams and properties, so they keep their numbers
// (gaps included) for good.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/scene_object.hpp"

namespace net {
class Player;
}

// Kind of a weapon; for firearms also the fire mode.
enum class GunType : std::int32_t {
  Shotgun = 0,
  Machinegun = 1,
  Sniper = 2,
  Pistol = 3,
  Burst = 4,
  Grenade = 5,
  Knife = 6,
};

enum class Team : std::int32_t { None = 0, Delta = 1, Recon = 2, All = 3 };

enum class PlayerClass : std::int32_t { Assault = 0, Recon = 1, Support = 2, Engineer = 3 };

// No member has the value 2.
enum class DamageCause : std::int32_t {
  Player = 0,
  Bot = 1,
  Explosion = 3,
  FallDamage = 4,
  Self = 5,
  Map = 6,
  Fire = 7,
};

enum class AmmunitionType : std::int32_t { Clips = 0, Bullets = 1 };

// What the local first-person weapon is doing; no member between 5 and 8.
enum class PlayerFPState : std::int32_t {
  Idle = 0,
  Firing = 1,
  Reloading = 2,
  Aiming = 3,
  Running = 4,
  FireAiming = 9,
};

// Movement state of the first-person controller.
enum class PlayerState : std::int32_t {
  Idle = 0,
  Walking = 1,
  Running = 2,
  Crouching = 3,
  Jumping = 4,
  Climbing = 5,
};

enum class GameMode : std::int32_t { TDM = 0, FFA = 1, CTF = 2, DM = 3 };

enum class MatchState : std::int32_t { Starting = 0, Playing = 1, Waiting = 2, Finishing = 3 };

enum class RoundStyle : std::int32_t { Rounds = 0, OneMacht = 1 };

// Enumeration names as the game shows and stores them ("Delta", "TDM", ...); an unknown value
// gives its number as text.
std::string ToString(GunType v);
std::string ToString(Team v);
std::string ToString(PlayerClass v);
std::string ToString(DamageCause v);
std::string ToString(AmmunitionType v);
std::string ToString(PlayerFPState v);
std::string ToString(PlayerState v);
std::string ToString(GameMode v);
std::string ToString(MatchState v);
std::string ToString(RoundStyle v);
// The member with that name; false (out untouched) for anything else.
bool Parse(std::string_view text, GunType& out);
bool Parse(std::string_view text, AmmunitionType& out);
// A value decoded from the wire names a member (FireAiming is 9; 5 to 8 are not states).
bool IsValid(PlayerFPState v);
bool IsValid(DamageCause v);

// One entry of the weapon catalogue. Entries are shared for the whole run: the fire-mode switch
// writes `Type` at run time and every later reader on this client sees it.
struct qv_GunInfo {
  std::string Name;
  GunType Type = GunType::Machinegun;
  int Damage = 0;
  float FireRate = 0.1f;    // seconds between two shots
  float ReloadTime = 2.5f;  // seconds
  int Range = 0;            // knife reach; also the bullets' lifetime
  int Accuracy = 0;
  int Weight = 0;
  int Price = 0;
  std::string PickUpPrefab;  // object template name of the pick-up
  std::string GunIcon;       // sprite name
};

// Settings handed to a bullet or projectile when it is fired; the firing component keeps one
// and refills it before every shot (the bullet copies what it needs at set-up).
struct BulletData {
  std::string WeaponName;
  float Damage = 0.0f;
  core::Vector3 Position{0.0f};
  float ImpactForce = 0.0f;
  float MaxSpread = 0.0f;
  float Spread = 0.0f;
  float Speed = 0.0f;
  float LifeTime = 0.0f;
  int WeaponID = 0;
  bool isNetwork = false;
};

// One hit handed to a damage receiver.
struct DamageData {
  float Damage = 10.0f;
  std::string From;
  DamageCause Cause = DamageCause::Player;
  core::Vector3 Direction{0.0f};
  bool isHeadShot = false;
  int GunID = 0;
  // The player on whose behalf the damage was dealt; valid while that player is in the room.
  const net::Player* Actor = nullptr;
};

// A weapon picked up from the world, as the pick-up event hands it on.
struct qv_OnPickUpInfo {
  int ID = 0;
  engine::Weak<engine::SceneObject> ItemObject;
  int Clips = 0;
  int Bullets = 0;
};

// One line of the kill notices.
struct KillFeed {
  std::string Killer;
  std::string Killed;
  std::string HowKill;
  bool HeatShot = false;
  int GunID = 0;
  core::Color KillerColor{1.0f};
  core::Color KilledColor{1.0f};
};

// Footstep sounds per surface.
struct qv_FootStepsLibrary {
  std::vector<engine::AudioClip> m_FootstepSounds;
  std::vector<engine::AudioClip> WatertepSounds;
  std::vector<engine::AudioClip> MetalStepSounds;
};
