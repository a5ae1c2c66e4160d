/*
 * Carries a launched projectile forward one fixed step at a time, turns its velocity at surfaces
 * and finally swaps it for an explosion object. SetUp has to come first, since FixedUpdate idles
 * until launched_ is set, and it overwrites the velocity, so SetVelocity belongs after it. Each
 * step takes or integrates velocity_, lets Bounce sweep ahead, then ages the fuse. info_ gathers
 * the thrower's data on the way and is handed over in Explode.
 */
#include "platform/framework/combat/projectile.hpp"

#include <cmath>

#include "platform/engine/engine.hpp"
#include "platform/framework/core/scene_actors.hpp"
#include "platform/net/network_client.hpp"
#include "platform/net/network_view.hpp"
#include "platform/physics/physics.hpp"

namespace framework {

namespace math = core::math;
using core::Vector3;

namespace {
// A little beyond the step's travel, so a contact that starts within the step is seen.
constexpr float kSkin = 0.02f;
}  // namespace

// Goes from the client's nickname to its scene actor, then to a network view on that object or
// below it; a gap anywhere along the way gives 0.
int LocalPlayerViewID(engine::Engine& engine) {
  net::NetworkClient* client = engine.GetSystem<net::NetworkClient>();
  if (!client || !client->InRoom()) return 0;
  const SceneActor* actor = SceneActors::Of(engine).Find(client->NickName());
  engine::SceneObject* object = actor ? actor->Actor.Get() : nullptr;
  if (!object) return 0;
  net::NetworkView* view = object->GetComponentInChildren<net::NetworkView>(true);
  return view ? view->ViewID() : 0;
}

// ---- Explosion ----

void Explosion::OnCloned(const engine::CloneMap& map) { effect = map.Remap(effect.Get()); }

void Explosion::Start() {
  played_ = true;
  if (engine::ParticleSystem* p = effect.Get()) p->Play();
  if (sound.IsValid())
    if (auto* source = GetComponent<engine::AudioSource>()) source->PlayOneShot(sound);
  if (removeAfter > 0.0f) GetEngine().Destroy(GetObject(), removeAfter);
}

// ---- Projectile ----

void Projectile::SetUp(const BulletData& data) {
  info_.isNetwork = data.isNetwork;
  info_.WeaponID = data.WeaponID;
  info_.Damage = data.Damage;
  info_.ViewID = LocalPlayerViewID(GetEngine());
  // An infinite or NaN speed would spread into the velocity and the position, so it counts as
  // standing still.
  const float speed = math::IsFinite(data.Speed) ? data.Speed : 0.0f;
  velocity_ = GetTransform().Forward() * speed;
  if (auto* body = GetComponent<physics::Rigidbody>()) body->SetVelocity(velocity_);
  age_ = 0.0f;
  bounces_ = 0;
  exploded_ = false;
  launched_ = true;
}

void Projectile::SetVelocity(const core::Vector3& velocity) {
  velocity_ = velocity;
  if (auto* body = GetComponent<physics::Rigidbody>()) body->SetVelocity(velocity_);
}

void Projectile::AISetUp(int viewID, Team team, std::string botName) {
  info_.isFromBot = true;
  info_.BotViewID = viewID;
  info_.BotTeam = team;
  info_.BotName = std::move(botName);
}

void Projectile::FixedUpdate() {
  if (!launched_ || exploded_) return;
  engine::Engine& e = GetEngine();
  const float step = e.Clock().FixedDeltaTime();
  physics::Rigidbody* body = GetComponent<physics::Rigidbody>();
  // A live body is moved by the physics, so its velocity is read back here to pick up gravity and
  // contacts.
  if (body && body->IsActiveAndEnabled() && !body->IsKinematic()) {
    velocity_ = body->Velocity();
  } else {
    // No body to carry it: fly under the world's gravity by itself.
    velocity_ += physics::Physics(e).Gravity() * step;
    // Uses the velocity just updated: from rest, with gravity 10 downward and a step of 0.02, the
    // speed becomes 0.2 and the move 0.004.
    GetTransform().SetPosition(GetTransform().Position() + velocity_ * step);
  }
  Bounce(step);
  if (exploded_) return;
  age_ += step;
  if (age_ >= fuseTime) Explode();
}

void Projectile::Bounce(float step) {
  const float speed = math::Magnitude(velocity_);
  // Written as a negation so that NaN is turned away too; the division below needs a speed above
  // zero.
  if (!(speed > 0.0f) || !std::isfinite(speed)) return;
  engine::Engine& e = GetEngine();
  const Vector3 direction = velocity_ / speed;
  const physics::Collider* own = GetComponent<physics::Collider>();
  physics::RaycastHit hit;
  if (!physics::Physics(e).SphereCast(GetTransform().Position(), radius, direction, hit,
                                      speed * step + kSkin, hitMask,
                                      physics::QueryTriggers::Ignore, own))
    return;
  // Negative while moving into the surface. Without the test below, a surface still in reach after
  // a bounce would turn the velocity around again.
  const float into = math::Dot(velocity_, hit.normal);
  if (into >= 0.0f) return;  // already leaving the surface
  if (explodeOnImpact) {
    Explode();
    return;
  }
  if (-into < minBounceSpeed) return;  // resting or rolling: the physics keeps it there
  const Vector3 normalPart = hit.normal * into;
  const Vector3 along = velocity_ - normalPart;
  // For velocity (4, -2, 0) on a floor with normal (0, 1, 0), into is -2, along is (4, 0, 0), and
  // the defaults 0.8 and 0.45 give (3.2, 0.9, 0).
  velocity_ = along * bounceKeep - normalPart * bounciness;
  ++bounces_;
  // The body must get the new velocity, or the next FixedUpdate would read the old one back and
  // lose the bounce.
  if (physics::Rigidbody* body = GetComponent<physics::Rigidbody>();
      body && body->IsActiveAndEnabled() && !body->IsKinematic())
    body->SetVelocity(velocity_);
}

// A second way to notice an impact besides the sweep in Bounce; Explode ignores the later of the
// two.
void Projectile::OnCollisionEnter(engine::Component& /*otherCollider*/) {
  if (explodeOnImpact && launched_) Explode();
}

void Projectile::Explode() {
  if (exploded_) return;
  // Set before anything is created, so a call back into Explode during the set-up cannot make a
  // second explosion.
  exploded_ = true;
  engine::Engine& e = GetEngine();
  info_.position = GetTransform().Position();
  if (!explosionTemplate.empty()) {
    if (const engine::SceneObject* original = e.Templates().Find(explosionTemplate)) {
      engine::SceneObject& made = e.Instantiate(*original, info_.position, math::Identity());
      explosion_ = &made;
      for (std::size_t i = 0; i < made.ComponentCount(); ++i)
        if (auto* target = dynamic_cast<ExplosionSetUp*>(made.ComponentAt(i)))
          target->SetUpExplosion(info_);
    } else {
      // A missing template costs only the explosion: the projectile is still removed below.
      e.Log().Error("Projectile '" + Name() + "': no explosion template named '" +
                    explosionTemplate + "'");
    }
  }
  e.Destroy(GetObject());
}

}  // namespace framework
