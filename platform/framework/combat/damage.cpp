/*
 * Turns hits into lost health, deaths and score. A hit box changes the DamageData in place and
 * passes the same object up to the health component above it in the hierarchy. That component
 * lowers its health only on the copy that decides; elsewhere it raises OnRemoteDamage instead. A
 * death sets the dead flag before its events go out, and the flag blocks further hits until
 * Revive.
 */
#include "platform/framework/combat/damage.hpp"

#include "game/definitions/player_properties.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/net/network_client.hpp"

namespace framework {

namespace {
// The room's player behind `actor`, or null. Only the address is compared: a player who left
// meanwhile is gone from the list, and the stale pointer is never read.
net::Player* RoomPlayer(net::NetworkClient& client, const net::Player* actor) {
  if (!actor) return nullptr;
  for (net::Player* p : client.PlayerList())
    if (p == actor) return p;
  return nullptr;
}
}  // namespace

// ---- PlayerDamageManager ----

PlayerDamageManager::PlayerDamageManager(const PlayerDamageManager& other)
    : DamageReceiver(other),
      health(other.health),
      maxHealth(other.maxHealth),
      RegenerationSpeed(other.RegenerationSpeed),
      DamageEnabled(other.DamageEnabled),
      isLocalPlayer(other.isLocalPlayer),
      dead_(other.dead_) {}

// The remote test comes first, so a remote copy reports a hit whatever its own dead_ and
// DamageEnabled say. OnDamaged is raised before Die: with 30 health and a hit of 50, its
// subscribers see -20 and IsDead() false, and Die then sets 0.
void PlayerDamageManager::ReceiveDamage(DamageData& damage) {
  if (!isLocalPlayer) {
    OnRemoteDamage.Raise(damage);
    return;
  }
  if (dead_ || !DamageEnabled) return;
  health -= damage.Damage;
  OnDamaged.Raise(damage);
  if (health <= 0.0f) Die(damage);
}

// dead_ is set before anything is raised, so a subscriber that deals more damage is turned away by
// ReceiveDamage and the death counts once.
void PlayerDamageManager::Die(const DamageData& damage) {
  health = 0.0f;
  dead_ = true;
  engine::Engine& engine = GetEngine();
  EventHub::Of(engine).LocalPlayerDeath.Raise();

  net::NetworkClient* client = engine.GetSystem<net::NetworkClient>();
  net::Player* victim = client && client->InRoom() ? client->LocalPlayer() : nullptr;
  if (victim) {
    PlayerProperties::PostDeaths(*victim, 1);
    net::Player* killer = RoomPlayer(*client, damage.Actor);
    // Dying by one's own hand adds a death but neither a kill nor score.
    if (killer && killer->ActorNumber() != victim->ActorNumber()) {
      const GameSettings& settings = GameSettings::Of(engine);
      PlayerProperties::PostKill(*killer, 1);
      PlayerProperties::PostScore(
          *killer, settings.ScorePerKill + (damage.isHeadShot ? settings.HeadShotBonus : 0));
    }
  }
  OnDeath.Raise(damage);
}

void PlayerDamageManager::Revive() {
  health = maxHealth;
  dead_ = false;
}

// ---- BodyPartHitBox ----

void BodyPartHitBox::ReceiveDamage(DamageData& damage) {
  // Only ever sets the flag: a limb box keeps a head shot that was marked earlier.
  if (isHead) damage.isHeadShot = true;
  // The caller's own data is scaled: 30 with a multiplier of 2 becomes 60 and stays 60 afterwards,
  // so each box needs a fresh DamageData.
  damage.Damage *= damageMultiplier;
  if (auto* manager = GetObject().GetComponentInParent<PlayerDamageManager>())
    manager->ReceiveDamage(damage);
}

// ---- BotHealth ----

BotHealth::BotHealth(const BotHealth& other)
    : DamageReceiver(other),
      health(other.health),
      maxHealth(other.maxHealth),
      DamageEnabled(other.DamageEnabled),
      respawnOnDeath(other.respawnOnDeath),
      isLocalBot(other.isLocalBot),
      hitsTaken(other.hitsTaken),
      headShotsTaken(other.headShotsTaken),
      damageTaken(other.damageTaken),
      deaths(other.deaths),
      BotTeam(other.BotTeam),
      dead_(other.dead_) {}

void BotHealth::ReceiveDamage(DamageData& damage) {
  // An empty Accepts lets every hit through; one that is set filters local and remote copies
  // alike.
  if (Accepts && !Accepts(damage)) return;
  if (!isLocalBot) {
    if (!dead_ && DamageEnabled) OnRemoteDamage.Raise(damage);
    return;
  }
  if (dead_ || !DamageEnabled) return;
  ++hitsTaken;
  if (damage.isHeadShot) ++headShotsTaken;
  damageTaken += damage.Damage;
  health -= damage.Damage;
  OnDamaged.Raise(damage);
  if (health > 0.0f) return;
  ++deaths;
  health = 0.0f;
  dead_ = true;
  // Raised while the bot is still dead at 0 health; a respawning dummy stands up only after the
  // subscribers have run.
  OnDeath.Raise(damage);
  if (respawnOnDeath) Revive();
}

void BotHealth::DoDamage(float damage, const std::string& weapon, const core::Vector3& from,
                         int viewID, bool fromBot, Team team, bool head) {
  if (BotTeam != Team::None && team == BotTeam) return;
  // The attacker is noted before ReceiveDamage, so the events it raises can already read who dealt
  // this hit.
  lastWeapon.assign(weapon);
  lastAttackerViewID = viewID;
  lastAttackerTeam = team;
  lastFromBot = fromBot;
  DamageData hit;
  hit.Damage = damage;
  hit.From = weapon;
  hit.Cause = fromBot ? DamageCause::Bot : DamageCause::Player;
  hit.Direction = from;
  hit.isHeadShot = head;
  ReceiveDamage(hit);
}

void BotHealth::Revive() {
  health = maxHealth;
  dead_ = false;
}

// ---- BotHitBox ----

void BotHitBox::ReceiveDamage(DamageData& damage) {
  if (isHead) damage.isHeadShot = true;
  damage.Damage *= damageMultiplier;
  if (auto* health = GetObject().GetComponentInParent<BotHealth>()) health->ReceiveDamage(damage);
}

void BotHitBox::DoDamage(float damage, const std::string& weapon, const core::Vector3& from,
                         int viewID, bool fromBot, Team team) {
  // A hit by name is not aimed at a limb (a strike along the view, a blast): it passes unscaled.
  if (auto* health = GetObject().GetComponentInParent<BotHealth>())
    health->DoDamage(damage, weapon, from, viewID, fromBot, team, false);
}

// Looks on the hit object alone, not on its parents, so a limb collider needs a hit box of its
// own.
DamageReceiver* FindReceiver(engine::SceneObject& hitObject) {
  return hitObject.GetComponent<DamageReceiver>();
}

}  // namespace framework
