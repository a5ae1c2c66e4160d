// Damage receivers: what a bullet, a knife or a blast hands its DamageData to. A player carries
// a PlayerDamageManager on its root and BodyPartHitBox colliders on its limbs; a bot (or a
// firing-range dummy) a BotHealth and BotHitBox colliders.
#pragma once

#include <functional>
#include <string>

#include "game/definitions/types.hpp"
#include "platform/core/event.hpp"
#include "platform/engine/scene_object.hpp"

namespace framework {

// Anything on a collider's object that takes hits.
class DamageReceiver : public engine::Component {
 public:
  // Applies the hit; `damage.isHeadShot` may be set by the receiver (head boxes).
  virtual void ReceiveDamage(DamageData& damage) = 0;
  // The root of the body this receiver belongs to (a shooter never hits himself).
  engine::Transform& BodyRoot() const { return GetTransform().Root(); }

 protected:
  DamageReceiver() = default;
  DamageReceiver(const DamageReceiver&) = default;
};

// Health of a player. Only the local player's copy decides: its death raises the local death
// event and posts the victim's "Deaths" and the killer's "Kills" and "Score". A remote copy only
// reports the hit (OnRemoteDamage) for the multiplayer layer to relay to its owner.
class PlayerDamageManager : public DamageReceiver {
 public:
  float health = 100.0f;
  float maxHealth = 100.0f;
  // Health regained per second once the player stops taking hits (character data; 0: none).
  float RegenerationSpeed = 0.0f;
  bool DamageEnabled = true;
  // This copy is the local player's own (remote copies only mirror).
  bool isLocalPlayer = true;

  PlayerDamageManager() = default;
  // Copies the settings and state; subscribers stay with the original.
  PlayerDamageManager(const PlayerDamageManager& other);

  bool IsDead() const { return dead_; }
  void ReceiveDamage(DamageData& damage) override;
  // Back to full health, alive (respawn).
  void Revive();

  core::Event<const DamageData&> OnDamaged;
  core::Event<const DamageData&> OnDeath;
  // A hit on a remote player's copy, which this client does not decide.
  core::Event<const DamageData&> OnRemoteDamage;

 private:
  void Die(const DamageData& damage);
  bool dead_ = false;
};

// A limb collider of a player: scales the hit and passes it to the player's damage manager.
class BodyPartHitBox : public DamageReceiver {
 public:
  bool isHead = false;
  float damageMultiplier = 1.0f;
  void ReceiveDamage(DamageData& damage) override;
};

// Health of a bot or a dummy. Counts what it took, for scores and the firing range.
class BotHealth : public DamageReceiver {
 public:
  float health = 100.0f;
  float maxHealth = 100.0f;
  bool DamageEnabled = true;
  // Dummies stand up again with full health instead of dying.
  bool respawnOnDeath = false;
  // This copy decides the bot's health (the room's master runs the bots); other copies only
  // report their hits (OnRemoteDamage) for the bot agent to relay.
  bool isLocalBot = true;

  BotHealth() = default;
  // Copies the settings and counters; subscribers stay with the original.
  BotHealth(const BotHealth& other);

  void ReceiveDamage(DamageData& damage) override;
  // A hit named by its weapon (knife strikes, blasts): `viewID` and `team` are the attacker's,
  // `fromBot` whether a bot dealt it. A bot of a team never takes hits from its own team.
  void DoDamage(float damage, const std::string& weapon, const core::Vector3& from, int viewID,
                bool fromBot, Team team, bool head);
  bool IsDead() const { return dead_; }
  void Revive();

  int hitsTaken = 0;
  int headShotsTaken = 0;
  // Full damage of every hit taken (not capped by the health left).
  float damageTaken = 0.0f;
  int deaths = 0;
  // The bot's team (None: a dummy anyone may hit).
  Team BotTeam = Team::None;
  // The last hit taken through DoDamage.
  std::string lastWeapon;
  int lastAttackerViewID = 0;
  Team lastAttackerTeam = Team::None;
  bool lastFromBot = false;
  core::Event<const DamageData&> OnDamaged;
  core::Event<const DamageData&> OnDeath;
  core::Event<const DamageData&> OnRemoteDamage;
  // When set, a hit it refuses is ignored (the bot's team rules for players' shots).
  std::function<bool(const DamageData&)> Accepts;

 private:
  bool dead_ = false;
};

// A limb collider of a bot.
class BotHitBox : public DamageReceiver {
 public:
  bool isHead = false;
  float damageMultiplier = 1.0f;
  void ReceiveDamage(DamageData& damage) override;
  // Passes the hit to the bot's health as it is (no limb multiplier, no head shot).
  void DoDamage(float damage, const std::string& weapon, const core::Vector3& from, int viewID,
                bool fromBot, Team team);
};

// The receiver of the collider's object, or null.
DamageReceiver* FindReceiver(engine::SceneObject& hitObject);

}  // namespace framework
