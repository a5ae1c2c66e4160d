// qv_Gun: knife strikes, grenade throws and the quick knife and grenade.
#include "game/weapons/gun.hpp"

#include <algorithm>

#include "game/definitions/game_texts.hpp"
#include "game/input/touch_helper.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/bullet.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/combat/projectile.hpp"
#include "game/definitions/player_properties.hpp"
#include "platform/net/network_client.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/object_pool.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/framework/player/auto_fire.hpp"
#include "platform/framework/player/crosshair.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/hud.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/framework/player/recoil_manager.hpp"
#include "platform/framework/player/touch_events.hpp"
#include "platform/framework/player/weapon_animator.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/ui/graphic.hpp"

// ---------------------------------------------------------------- knife and grenade

namespace {

// Seconds that alreadyKnife stays set after a strike, see KnifeSendFire.
constexpr float kKnifeWindow = 0.5f;
constexpr float kThrowSpin = 10.0f;

// The local player as the blast and the knife name him: nick name and team.
std::string LocalNickName(engine::Engine& engine) {
  net::NetworkClient* client = engine.GetSystem<net::NetworkClient>();
  if (client && client->IsConnected() && !client->NickName().empty()) return client->NickName();
  return "Player";
}

// Outside a room, or without a local player, the team is Team::None.
Team LocalTeam(engine::Engine& engine) {
  net::NetworkClient* client = engine.GetSystem<net::NetworkClient>();
  if (!client || !client->InRoom() || !client->LocalPlayer()) return Team::None;
  return PlayerProperties::GetPlayerTeam(*client->LocalPlayer());
}

}  // namespace

// Strikes if the fire interval allows it and returns the length of the strike animation. The
// result is 0 when the strike came too early or there is no animator, and IEFastKnife then waits a
// single frame instead.
float qv_Gun::Knife_Fire(bool quickFire) {
  engine::Engine& engine = GetEngine();
  const engine::Clock& clock = engine.Clock();
  const float t = clock.Time();
  const float r = Info ? Info->FireRate : 0.0f;
  // After a pause the stored time lies far back, and the loop below would strike again and again
  // until it caught up. At time 10 with a rate of 0.5 and a frame of 0.02, a stored 3 becomes
  // 9.98.
  if (nextFireTime < t - r) nextFireTime = t - clock.DeltaTime();
  if (!(nextFireTime < t)) return 0.0f;
  float length = 0.0f;
  // The loop ends only once nextFireTime reaches the current time, so it depends on
  // AdvanceFireTime moving that field forward in each pass.
  while (nextFireTime < t) {
    isFiring_ = true;
    alreadyKnife = true;
    StartTask(KnifeSendFire());
    if (engine::Camera* camera = FindPlayerCamera()) {
      physics::RaycastHit strike;
      // Without a catalogue entry, or with a range of 0, nothing can be hit, but the animation,
      // sound and recoil still follow. The ray starts at the camera and not at the blade, so the
      // strike lands where the player looks.
      const float range = Info ? static_cast<float>(Info->Range) : 0.0f;
      if (range > 0.0f &&
          physics::Physics(engine).Raycast(camera->Position(), camera->ViewDirection(), strike,
                                           range, framework::kBulletDefaultMask,
                                           physics::QueryTriggers::Ignore, OwnCollider()))
        KnifeHit(strike);
    }
    if (framework::WeaponAnimator* anim = Animat()) length = anim->KnifeFire(quickFire);
    if (qv_SyncWeapon* sync = Sync.Get())
      sync->Firing(static_cast<int>(GunType::Knife), core::Vector3(0.0f));
    PlayFireAudio();
    AdvanceFireTime();
    Kick();
    Shake();
    if (framework::Crosshair* c = Crosshair.Get()) c->OnFire();
    isFiring_ = false;
  }
  return length;
}

// Deals the damage of one strike according to the object's tag. A "BodyPart" receives a filled
// DamageData and ends the method there; an "AI" object goes through its health or hit box and also
// gets a blood effect.
void qv_Gun::KnifeHit(const physics::RaycastHit& strike) {
  if (!strike.collider) return;
  engine::Engine& engine = GetEngine();
  engine::SceneObject& object = strike.collider->GetObject();
  const float damage = Info ? static_cast<float>(Info->Damage) : 0.0f;
  const core::Vector3 from = GetTransform().Position();
  if (object.CompareTag("BodyPart")) {
    if (auto* part = object.GetComponent<framework::BodyPartHitBox>()) {
      DamageData hit;
      hit.Damage = damage;
      hit.From = LocalNickName(engine);
      hit.Cause = DamageCause::Player;
      // Carries the weapon's world position, a point rather than a unit vector.
      hit.Direction = from;
      hit.GunID = GunID;
      if (net::NetworkClient* client = engine.GetSystem<net::NetworkClient>())
        hit.Actor = client->LocalPlayer();
      part->ReceiveDamage(hit);
    }
    return;
  }
  if (!object.CompareTag("AI")) return;
  const std::string weapon = Info ? Info->Name : std::string();
  const int viewId = framework::LocalPlayerViewID(engine);
  const Team team = LocalTeam(engine);
  // Health on the struck object itself goes first, and the hit box is asked only without it. An
  // object that has neither returns before the blood effect.
  if (auto* health = object.GetComponent<framework::BotHealth>()) {
    health->DoDamage(damage, weapon, from, viewId, false, team, false);
  } else if (auto* box = object.GetComponent<framework::BotHitBox>()) {
    box->DoDamage(damage, weapon, from, viewId, false, team);
  } else {
    return;
  }
  // The pool is looked up at the first hit and kept. The effect is turned so that its up axis
  // follows the surface normal.
  if (!Pooling) Pooling = framework::ObjectPool::Instance(engine);
  if (framework::ObjectPool* pool = Pooling.Get())
    pool->Instantiate("blood", strike.point,
                      core::math::FromToRotation(core::math::Up(), strike.normal));
}

// Runs beside the strike. Knife_Fire has already cleared isFiring_ by the end of its own pass, so
// it is alreadyKnife that lasts the half second.
engine::Task qv_Gun::KnifeSendFire() {
  co_await engine::WaitForSeconds(kKnifeWindow);
  isFiring_ = false;
  alreadyKnife = false;
}

void qv_Gun::FastKnifeFire(std::function<void()> callBack) {
  if (!IsActiveAndEnabled()) {
    // A knife that cannot strike now hands straight back.
    if (callBack) callBack();
    return;
  }
  // The callback is moved into the task, which must own it because it is called after this method
  // has returned.
  StartTask(IEFastKnife(std::move(callBack)));
}

engine::Task qv_Gun::IEFastKnife(std::function<void()> callBack) {
  const float w = Knife_Fire(true);
  if (w > 0.0f) co_await engine::WaitForSeconds(w);
  else co_await engine::WaitForNextFrame();
  // The callback runs while the weapon is still active; switching the object off comes last.
  if (callBack) callBack();
  GetObject().SetActive(false);
}

// Begins a throw; the grenade itself leaves later, in ThrowGrenade. grenadeFired is set here and
// cleared in FireOneProjectile, which blocks a second throw while one is still in the hand.
void qv_Gun::GrenadeFire(bool fastFire) {
  if (grenadeFired) return;
  engine::Engine& engine = GetEngine();
  const float now = engine.Clock().Time();
  const float r = Info ? Info->FireRate : 0.0f;
  // nextFireTime already includes one interval, so throws lie more than two apart: with a rate of
  // 0.8, a throw at 10 stores 10.8 and the next is accepted after 11.6.
  if (!(now - nextFireTime > r)) return;
  isFiring_ = true;
  grenadeFired = true;
  framework::WeaponAnimator* anim = Animat();
  if (!ThrowByAnimation || !anim) {
    // Without an animator there is no throw event to wait for: the timed throw stands in.
    handlers_.throwTask = StartTask(ThrowGrenade(fastFire, true));
    return;
  }
  nextFireTime = now + r;
  // OnThrowEvent takes no arguments, so the kind of throw is kept here until the animation reaches
  // its release.
  fastThrow_ = fastFire;
  anim->ThrowAnimation(fastFire);
}

void qv_Gun::OnThrowEvent() {
  // A grenade put away before its release throws nothing.
  if (!IsActiveAndEnabled() || !grenadeFired) return;
  // An active animator runs the task itself. In that case handlers_.throwTask does not track the
  // throw.
  framework::WeaponAnimator* anim = Animat();
  if (anim && anim->IsActiveAndEnabled()) anim->StartTask(ThrowGrenade(fastThrow_, false));
  else handlers_.throwTask = StartTask(ThrowGrenade(fastThrow_, false));
}

// Releases one grenade. With useDelay it starts the animation and waits for the release moment;
// without it the animation has already got there and the grenade leaves at once.
engine::Task qv_Gun::ThrowGrenade(bool fastFire, bool useDelay) {
  float a = 0.0f;
  if (useDelay) {
    const float r = Info ? Info->FireRate : 0.0f;
    nextFireTime = GetEngine().Clock().Time() + r;
    framework::WeaponAnimator* anim = Animat();
    if (anim) a = anim->GrenadeThrow(fastFire);
    // A quick throw has to draw the grenade first: a DelayFire of 0.5 and a DrawLength of 0.3 give
    // 0.8 seconds, a normal throw 0.5.
    const float wait = DelayFire + (fastFire && anim ? anim->DrawLength : 0.0f);
    co_await engine::WaitForSeconds(wait);
  }
  framework::Random& random = framework::Random::Of(GetEngine());
  core::Vector3 spin(random.Range(-1.0f, 1.0f), random.Range(-1.0f, 1.0f),
                     random.Range(-1.0f, 1.0f));
  // A vector close to zero cannot be normalized, so the spin falls back to the up axis. The spin
  // is drawn once, and the same value goes to the local grenade and to the sync call below.
  spin = core::math::SqrMagnitude(spin) > 1e-6f ? core::math::Normalized(spin) : core::math::Up();
  const core::Vector3 v = spin * kThrowSpin;
  FireOneProjectile(v);
  --bulletsLeft_;
  UpdateUI();
  Kick();
  engine::Transform* muzzle = muzzlePoint.Get();
  engine::Transform* parent = GetTransform().Parent();
  if (qv_SyncWeapon* sync = Sync.Get())
    sync->FiringGrenade(spread, muzzle ? muzzle->Position() : GetTransform().Position(),
                        parent ? parent->Rotation() : GetTransform().Rotation(), v);
  PlayFireAudio();
  isFiring_ = false;
  // After a quick throw FastGrenadeFire refills the hand itself. Otherwise a reload follows only
  // when the magazine is empty, a clip is in reserve and AutoReload is on.
  if (fastFire || bulletsLeft_ > 0 || numberOfClips < 1 || !AutoReload) co_return;
  if (useDelay) {
    // Waits out the rest of the animation: a length of 1.2 with a DelayFire of 0.5 leaves 0.7.
    // Without an animator the length is 0, the rest is not positive and the reload starts at once.
    const float rest = a - DelayFire;
    if (rest > 0.0f) co_await engine::WaitForSeconds(rest);
    Reload(0.0f);
  } else {
    Reload(0.0f);
  }
}

// Refreshes the one settings object that each projectile is set up from. Without a catalogue entry
// damage and lifetime are 0 and the weapon name keeps its last value. Range is used as the
// lifetime here, and Position is the root object's, not the muzzle's.
void qv_Gun::FillBulletSettings() {
  BulletSettings.Damage = Info ? static_cast<float>(Info->Damage) : 0.0f;
  BulletSettings.ImpactForce = static_cast<float>(impactForce);
  BulletSettings.MaxSpread = maxSpread;
  BulletSettings.Spread = spread;
  BulletSettings.Speed = bulletSpeed;
  if (Info) BulletSettings.WeaponName = Info->Name;  // same text each shot: no new storage
  BulletSettings.Position = RootObject().GetTransform().Position();
  BulletSettings.WeaponID = GunID;
  BulletSettings.isNetwork = false;
  BulletSettings.LifeTime = Info ? static_cast<float>(Info->Range) : 0.0f;
}

void qv_Gun::FireOneProjectile(const core::Vector3& angular) {
  engine::Engine& engine = GetEngine();
  FillBulletSettings();
  engine::Transform* muzzle = muzzlePoint.Get();
  engine::Transform* parent = GetTransform().Parent();
  const core::Vector3 position = muzzle ? muzzle->Position() : GetTransform().Position();
  const core::Quaternion rotation = parent ? parent->Rotation() : GetTransform().Rotation();
  if (const engine::SceneObject* original = engine.Templates().Find(grenade)) {
    engine::SceneObject& made = engine.Instantiate(*original, position, rotation);
    lastProjectile_ = &made;
    if (auto* body = made.GetComponent<physics::Rigidbody>()) body->SetAngularVelocity(angular);
    if (auto* projectile = made.GetComponent<framework::Projectile>())
      projectile->SetUp(BulletSettings);
  } else if (!reportedNoGrenade_) {
    reportedNoGrenade_ = true;
    engine.Log().Error(core::Format("qv_Gun on '{0}': no grenade template named '{1}'",
                                    GetObject().Name(), grenade));
  }
  // Cleared even when no template was found, or GrenadeFire would refuse every later throw.
  grenadeFired = false;
}

// Throws one grenade, waits for it to leave, refills the hand from the reserve, then hands back
// and switches the weapon off.
engine::Task qv_Gun::FastGrenadeFire(std::function<void()> callBack) {
  framework::WeaponAnimator* anim = Animat();
  const float w = anim ? anim->FireDrawLength() : 0.0f;
  GrenadeFire(true);
  if (w > 0.0f) co_await engine::WaitForSeconds(w);
  else co_await engine::WaitForNextFrame();
  // A release that comes later than the animation says must not be cut off: the grenade would
  // be lost and the next one put into a hand that still holds it.
  co_await engine::WaitWhile([this] {
    framework::WeaponAnimator* a = Animat();
    return grenadeFired && (IsTaskRunning(handlers_.throwTask) ||
                            (a && a->IsInvoking("ThrowEvent")));
  });
  // With one grenade in hand and two in reserve, the throw leaves 0 and 2, and this step makes it
  // 1 and 1. With no reserve the hand stays empty.
  if (numberOfClips >= 1) {
    --numberOfClips;
    ++bulletsLeft_;
    UpdateUI();
  }
  if (callBack) callBack();
  StopAllTasks();
  GetObject().SetActive(false);
}
