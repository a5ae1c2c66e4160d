// The framework's thrown projectile (grenades) and the explosion object it leaves behind.
//
// A projectile is made from its template at the muzzle and set up from the thrower's BulletData:
// it flies at the data's speed along its forward under physics (a rigid body on its object, or
// its own integration when it has none), bounces off what it meets, and explodes after its fuse
// or, when the template says so, at the first impact. Exploding creates the explosion object
// from its template and hands every ExplosionSetUp component on it what it needs (networked flag,
// weapon id, damage, the thrower's view id, and for a bot's grenade the bot); the blast itself
// (damage, shake, removal) is the game's component on that object. A networked copy (the visual
// of another client's throw) explodes the same way, and its explosion knows it deals nothing.
#pragma once

#include <cstdint>
#include <string>

#include "game/definitions/types.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/particle_system.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/framework/combat/bullet.hpp"

namespace framework {

// What a projectile tells its explosion when it goes off.
struct ExplosionInfo {
  core::Vector3 position{0.0f};
  bool isNetwork = false;
  int WeaponID = 0;
  float Damage = 0.0f;
  // The local player's view id (0 outside a room).
  int ViewID = 0;
  // A bot's grenade: the bot's view id, team and name.
  bool isFromBot = false;
  int BotViewID = 0;
  Team BotTeam = Team::None;
  std::string BotName;
};

// A component of an explosion object that wants the projectile's set-up. It is handed the
// information right after the object is created and before its Start.
class ExplosionSetUp {
 public:
  virtual ~ExplosionSetUp() = default;
  virtual void SetUpExplosion(const ExplosionInfo& info) = 0;
};

// The explosion object's effects: plays its particles and sound when it starts. Removing the
// object belongs to the blast; `removeAfter` > 0 removes it here when there is no blast.
class Explosion : public engine::Component, public ExplosionSetUp {
 public:
  engine::Weak<engine::ParticleSystem> effect;
  engine::AudioClip sound;
  float removeAfter = 0.0f;

  void SetUpExplosion(const ExplosionInfo& info) override { info_ = info; }
  const ExplosionInfo& Info() const { return info_; }
  bool Played() const { return played_; }

  void OnCloned(const engine::CloneMap& map) override;
  void Start() override;

 private:
  ExplosionInfo info_;
  bool played_ = false;
};

class Projectile : public engine::Component {
 public:
  // Template of the explosion object made when the projectile goes off.
  std::string explosionTemplate = "explosion";
  // Seconds from the throw to the explosion.
  float fuseTime = 3.0f;
  // Go off at the first impact instead of after the fuse.
  bool explodeOnImpact = false;
  // Share of the speed into a surface that comes back out of it, and share of the speed along
  // it that a bounce keeps.
  float bounciness = 0.45f;
  float bounceKeep = 0.8f;
  // Slower than this into a surface it stops bouncing and rolls or rests.
  float minBounceSpeed = 0.5f;
  // Radius of the swept sphere that finds what the projectile is about to hit.
  float radius = 0.08f;
  // Layers the projectile bounces off (the local player's own body is left out).
  std::uint32_t hitMask = kBulletDefaultMask;

  Projectile() = default;
  Projectile(const Projectile&) = default;

  // Copies what it needs from `data` and launches along the object's forward.
  void SetUp(const BulletData& data);
  // A bot's grenade: its explosion damages on the bot's behalf.
  void AISetUp(int viewID, Team team, std::string botName);
  // Replaces the launch velocity (a throw aimed on an arc rather than along the forward).
  void SetVelocity(const core::Vector3& velocity);
  // Goes off now at the projectile's position (once).
  void Explode();

  float Damage() const { return info_.Damage; }
  bool IsNetwork() const { return info_.isNetwork; }
  int WeaponID() const { return info_.WeaponID; }
  const core::Vector3& Velocity() const { return velocity_; }
  int Bounces() const { return bounces_; }
  bool Exploded() const { return exploded_; }
  // Seconds since the launch.
  float Age() const { return age_; }
  // The explosion object made, while it exists.
  engine::SceneObject* ExplosionObject() const { return explosion_.Get(); }

  void FixedUpdate() override;
  void OnCollisionEnter(engine::Component& otherCollider) override;

 private:
  void Bounce(float step);

  ExplosionInfo info_;
  core::Vector3 velocity_{0.0f};
  float age_ = 0.0f;
  int bounces_ = 0;
  bool launched_ = false;
  bool exploded_ = false;
  engine::Weak<engine::SceneObject> explosion_;
};

// View id of this client's own player (its network view), 0 when there is none.
int LocalPlayerViewID(engine::Engine& engine);

}  // namespace framework
