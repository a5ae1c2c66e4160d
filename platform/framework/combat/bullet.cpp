/*
 * Moves a bullet by one ray per fixed step, so a fast one cannot skip over a thin collider, and
 * turns the first hit into damage for the receiver found on the object. SetUp starts a flight and
 * resets the bot mark, so AISetUp has to follow it for each bot shot. A hit or the end of the
 * lifetime leads to Finish, which hands the object back for reuse.
 */
#include "platform/framework/combat/bullet.hpp"

#include <cmath>

#include "platform/engine/engine.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/object_pool.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/net/network_client.hpp"
#include "platform/physics/physics.hpp"

namespace framework {

void Bullet::SetUp(const BulletData& data) {
  weaponName_.assign(data.WeaponName);
  damage_ = data.Damage;
  origin_ = data.Position;
  speed_ = data.Speed;
  impactForce_ = data.ImpactForce;
  remaining_ = data.LifeTime;
  weaponId_ = data.WeaponID;
  isNetwork_ = data.isNetwork;
  fromBot_ = false;

  engine::Transform& t = GetTransform();
  // The absolute value keeps the random range in order for a negative MaxSpread. With MaxSpread 2,
  // Spread 3 and the default scale of 0.01, each offset lies within 0.06, about 3.4 degrees.
  const float half = std::fabs(data.MaxSpread);
  const float scale = data.Spread * spreadToDeviation;
  Random& random = Random::Of(GetEngine());
  const float x = random.Range(-half, half) * scale;
  const float y = random.Range(-half, half) * scale;
  core::Vector3 dir = t.Forward() + t.Right() * x + t.Up() * y;
  direction_ = core::math::Normalized(dir);
  // A normalized vector has length 1, so a squared length under 0.5 means the direction collapsed;
  // the bullet then flies straight ahead.
  if (!core::math::IsFinite(direction_) || core::math::SqrMagnitude(direction_) < 0.5f)
    direction_ = t.Forward();
  t.SetRotation(core::math::LookRotation(direction_, t.Up()));
  flying_ = remaining_ > 0.0f;
  if (!flying_) Finish();
}

void Bullet::AISetUp(const std::string& botName, int viewID, Team team) {
  fromBot_ = true;
  botName_.assign(botName);
  botViewId_ = viewID;
  botTeam_ = team;
}

void Bullet::FixedUpdate() {
  if (!flying_) return;
  engine::Engine& engine = GetEngine();
  const float step = engine.Clock().FixedDeltaTime();
  // The last step is cut to the time left: with 0.01 s remaining, a 0.02 s step and speed 100, the
  // ray covers 1 unit, not 2.
  const float flight = remaining_ < step ? remaining_ : step;
  const float distance = speed_ * flight;
  engine::Transform& t = GetTransform();
  const core::Vector3 from = t.Position();

  physics::RaycastHit hit;
  if (distance > 0.0f &&
      physics::Physics(engine).Raycast(from, direction_, hit, distance,
                                       // A bot's shot also meets the local player's own body.
                                       fromBot_ ? hitMask | (1u << kLocalPlayerLayer) : hitMask,
                                       physics::QueryTriggers::Ignore)) {
    t.SetPosition(hit.point);
    if (hit.rigidbody && impactForce_ != 0.0f)
      hit.rigidbody->AddForce(direction_ * impactForce_, physics::ForceMode::Force);
    // A networked copy still stops and pushes the body it meets, but skips the damage.
    if (!isNetwork_ && hit.collider) Hit(hit.collider->GetObject());
    Finish();
    return;
  }
  t.SetPosition(from + direction_ * distance);
  remaining_ -= step;
  if (remaining_ <= 0.0f) Finish();
}

void Bullet::Hit(engine::SceneObject& object) {
  DamageReceiver* receiver = FindReceiver(object);
  if (!receiver) return;
  engine::Engine& engine = GetEngine();
  net::NetworkClient* client = engine.GetSystem<net::NetworkClient>();
  // hit_ keeps its values from the previous hit, so both branches set the same fields, including a
  // null Actor for bots. Direction holds the shooter's position, not a unit vector.
  hit_.Damage = damage_;
  if (fromBot_) {
    hit_.From.assign(botName_);
    hit_.Cause = DamageCause::Bot;
    hit_.Direction = origin_;
    hit_.isHeadShot = false;
    hit_.GunID = weaponId_;
    hit_.Actor = nullptr;
    receiver->ReceiveDamage(hit_);
    EventHub::Of(engine).DamageDealt.Raise(hit_);
    return;
  }
  if (client && client->IsConnected() && !client->NickName().empty())
    hit_.From.assign(client->NickName());
  else
    hit_.From.assign("Player");
  hit_.Cause = DamageCause::Player;
  hit_.Direction = origin_;
  hit_.isHeadShot = false;
  hit_.GunID = weaponId_;
  hit_.Actor = client ? client->LocalPlayer() : nullptr;
  receiver->ReceiveDamage(hit_);
  EventHub::Of(engine).DamageDealt.Raise(hit_);
}

void Bullet::Finish() {
  // Cleared first, so a finished bullet no longer moves; without a pool to return to, the object
  // is only deactivated.
  flying_ = false;
  engine::SceneObject& object = GetObject();
  if (auto* marker = object.GetComponent<PooledObject>())
    if (ObjectPool* pool = marker->pool.Get()) {
      pool->Return(object);
      return;
    }
  object.SetActive(false);
}

}  // namespace framework
