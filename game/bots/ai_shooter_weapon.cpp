/*
 * Drives a bot's gun and grenades and replays them on the other clients. Start picks a weapon and
 * SyncAIWeapon applies it; until then Weapon is null and Fire does nothing. Fire spawns a pooled
 * bullet, uses up the magazine and starts Reload or ThrowGrenade when needed, while Send passes
 * each action to the handlers that Awake registered on the other clients. canFire and attackTime
 * decide when the next shot may come, and m_BulletData is shared scratch data that is filled again
 * before each SetUp.
 */
#include "game/bots/ai_shooter_weapon.hpp"

#include <cmath>

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/bullet.hpp"
#include "platform/framework/combat/projectile.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/object_pool.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/net/network_client.hpp"
#include "platform/net/network_view.hpp"
#include "platform/physics/physics.hpp"

using core::Value;
using core::Vector3;

namespace {

// The least distance to the target for a throw; a nearer target is shot at instead.
constexpr float kGrenadeRange = 12.0f;
constexpr float kGrenadeDelay = 3.3f;
constexpr float kThrowWindUp = 0.7f;
constexpr float kReloadLead = 0.25f;
constexpr float kReloadClipGap = 0.5f;
constexpr float kGrenadeTorque = -5500.0f;
constexpr const char* kNetworkBullet = "bullet";

// Gives null both for a missing argument and for one of another type, so a handler can reject
// either with one test.
template <typename T>
const T* Arg(const core::ValueList& a, std::size_t i) {
  return i < a.size() ? a[i].TryGet<T>() : nullptr;
}

}  // namespace

const qv_GunInfo& qv_AIShooterWeapon::AIWeapon::Info(engine::Engine& engine) const {
  return framework::GameSettings::Of(engine).GetWeapon(GunID);
}

// Weapon is left out because it points into the other object's m_AIWeapons and would dangle once
// that list is gone. The copy therefore starts with WeaponID -1, without cached components and
// with its counters at 0, and gets its weapon through SyncAIWeapon.
qv_AIShooterWeapon::qv_AIShooterWeapon(const qv_AIShooterWeapon& other)
    : framework::NetworkHelper(other),
      framework::BotWeaponHandler(other),
      Grenades(other.Grenades),
      GrenadeSpeed(other.GrenadeSpeed),
      m_AIWeapons(other.m_AIWeapons),
      Grenade(other.Grenade),
      GrenadeFirePoint(other.GrenadeFirePoint),
      FireSource(other.FireSource),
      bullets(other.bullets),
      canFire(other.canFire),
      attackTime(other.attackTime),
      FollowingShoots(other.FollowingShoots) {}

// The weapon entries hold references into the object tree as well. Without remapping them, a copy
// would switch the template's models on and off and fire from the template's muzzles.
void qv_AIShooterWeapon::OnCloned(const engine::CloneMap& map) {
  GrenadeFirePoint = map.Remap(GrenadeFirePoint.Get());
  FireSource = map.Remap(FireSource.Get());
  for (AIWeapon& w : m_AIWeapons) {
    w.WeaponObject = map.Remap(w.WeaponObject.Get());
    w.FirePoint = map.Remap(w.FirePoint.Get());
    w.MuzzleFlash = map.Remap(w.MuzzleFlash.Get());
  }
}

// ---------------------------------------------------------------- life cycle

void qv_AIShooterWeapon::Awake() {
  framework::NetworkHelper::Awake();
  AI = GetComponent<framework::BotAgent>();
  Anim = GetComponent<engine::Animator>();
  if (!Anim) Anim = GetComponentInChildren<engine::Animator>(true);
  Pooling = framework::ObjectPool::Instance(GetEngine());
  net::NetworkView* view = View();
  // Without a view there is nothing to register, and registered_ stays false so that OnDisable
  // does not try to unregister.
  if (!view) return;
  registered_ = true;
  view->RegisterRpc(kSyncAIWeapon, [this](const core::ValueList& a, const net::MessageInfo&) {
    const auto* id = Arg<std::int32_t>(a, 0);
    // The count is tested along with the type, so a call with extra arguments is dropped too.
    if (a.size() != 1 || !id) {
      GetEngine().Log().Warning(core::Format("Malformed call '{0}' dropped", kSyncAIWeapon));
      return;
    }
    SyncAIWeapon(*id);
  });
  view->RegisterRpc(kRpcFire, [this](const core::ValueList& a, const net::MessageInfo&) {
    const auto* pos = Arg<Vector3>(a, 0);
    const auto* look = Arg<Vector3>(a, 1);
    if (a.size() != 2 || !pos || !look) {
      GetEngine().Log().Warning(core::Format("Malformed call '{0}' dropped", kRpcFire));
      return;
    }
    RpcFire(*pos, *look);
  });
  view->RegisterRpc(kRpcReload, [this](const core::ValueList& a, const net::MessageInfo&) {
    if (!a.empty()) {
      GetEngine().Log().Warning(core::Format("Malformed call '{0}' dropped", kRpcReload));
      return;
    }
    StartTask(RpcReload());
  });
  view->RegisterRpc(kFireGrenadeRPC, [this](const core::ValueList& a, const net::MessageInfo&) {
    const auto* velocity = Arg<Vector3>(a, 0);
    const auto* forward = Arg<Vector3>(a, 1);
    if (a.size() != 2 || !velocity || !forward) {
      GetEngine().Log().Warning(core::Format("Malformed call '{0}' dropped", kFireGrenadeRPC));
      return;
    }
    FireGrenadeRPC(*velocity, *forward);
  });
}

void qv_AIShooterWeapon::Start() {
  attackTime = GetEngine().Clock().Time();
  if (!Master() || m_AIWeapons.empty()) return;
  const int id = framework::Random::Of(GetEngine()).Range(0, static_cast<int>(m_AIWeapons.size()));
  // In a room every client, this one included, applies it when the call comes back.
  if (InRoom() && View() && View()->Client()) Send(kSyncAIWeapon, {Value(static_cast<std::int32_t>(id))});
  else SyncAIWeapon(id);
}

void qv_AIShooterWeapon::OnDisable() {
  framework::NetworkHelper::OnDisable();
  if (registered_)
    if (net::NetworkView* view = View())
      for (const char* name : {kSyncAIWeapon, kRpcFire, kRpcReload, kFireGrenadeRPC}) view->UnregisterRpc(name);
  registered_ = false;
}

void qv_AIShooterWeapon::OnPlayerEnteredRoom(net::Player& newPlayer) {
  // The newcomer sees the weapon at once; shots in flight and the magazine are not replayed.
  if (!Master() || WeaponID == -1) return;
  if (net::NetworkView* view = View(); view && view->Client())
    view->RPC(kSyncAIWeapon, newPlayer, {Value(static_cast<std::int32_t>(WeaponID))});
}

net::NetworkView* qv_AIShooterWeapon::View() const { return GetComponent<net::NetworkView>(); }

// The agent's answer wins when there is one. Without an agent, a game outside a room counts as
// master, and inside a room the owner of the view does.
bool qv_AIShooterWeapon::Master() const {
  if (const framework::BotAgent* ai = AI.Get()) return ai->Decides();
  if (!InRoom()) return true;
  const net::NetworkView* view = View();
  return view && view->IsMine();
}

void qv_AIShooterWeapon::Send(const char* name, core::ValueList args) {
  net::NetworkView* view = View();
  if (!view || !view->Client() || !InRoom()) return;
  // The weapon choice goes to everyone because Start does not apply it locally in a room. The
  // other calls go only to the others, since the sender has already played the action and an echo
  // would play it twice.
  view->RPC(name, std::string_view(name) == kSyncAIWeapon ? net::RpcTarget::All : net::RpcTarget::Others,
            std::move(args));
}

void qv_AIShooterWeapon::SetUpper(int state) {
  if (engine::Animator* anim = Anim.Get()) anim->SetInteger("UpperState", state);
}

engine::Transform& qv_AIShooterWeapon::FirePoint() const {
  if (Weapon)
    if (engine::Transform* t = Weapon->FirePoint.Get()) return *t;
  return GetTransform();
}

// ---------------------------------------------------------------- firing (master)

void qv_AIShooterWeapon::Fire(FireReason fireReason) {
  framework::BotAgent* ai = AI.Get();
  engine::Engine& e = GetEngine();
  const float now = e.Clock().Time();
  // These tests hold for every reason, Forced included; only the in-front test below is limited to
  // Normal.
  if (!canFire || !ai || ai->ObstacleBetween()) return;
  if (fireReason == FireReason::Normal && !ai->TargetInFront()) return;
  if (!Weapon || now < attackTime) return;
  framework::Random& random = framework::Random::Of(e);

  // A grenade needs a far target, at least six shots since the last pause and a draw above 185 out
  // of 200, about 7 times in 100. The draw comes last, so no random number is used up while the
  // other conditions fail.
  if (Grenades >= 1 && ai->TargetDistance() >= kGrenadeRange && FollowingShoots > 5 &&
      random.Range(0, 200) > 185) {
    StartTask(ThrowGrenade(false, Vector3(0.0f), Vector3(0.0f)));
    attackTime = now + kGrenadeDelay;
    return;
  }

  SetUpper(1);
  // Shooting on the move is slower: with an AttackRate of 0.3 the next shot comes 0.6 to 1.5
  // seconds later instead of 0.3.
  attackTime = now + (fireReason == FireReason::OnMove
                          ? random.Range(Weapon->AttackRate * 2.0f, Weapon->AttackRate * 5.0f)
                          : Weapon->AttackRate);
  const Vector3 muzzle = FirePoint().Position();
  const Vector3 target = ai->TargetPosition();
  if (framework::ObjectPool* pool = Pooling.Get()) {
    engine::SceneObject* shot = pool->Instantiate(Weapon->BulletName, muzzle, GetTransform().Root().Rotation());
    bullet = shot;
    if (shot) {
      shot->GetTransform().LookAt(target);
      m_BulletData.Damage = Weapon->Damage;
      m_BulletData.isNetwork = false;
      m_BulletData.Position = GetTransform().Position();
      m_BulletData.WeaponID = Weapon->GunID;
      m_BulletData.Spread = 2.0f;
      m_BulletData.MaxSpread = 3.0f;
      m_BulletData.Speed = 200.0f;
      m_BulletData.LifeTime = 10.0f;
      m_BulletData.WeaponName = Weapon->Info(e).Name;
      if (auto* b = shot->GetComponent<framework::Bullet>()) {
        b->SetUp(m_BulletData);
        // Only this bullet carries the bot's name, view and team; the copy made in RpcFire gets
        // the bullet data alone.
        b->AISetUp(ai->GetBotName(), ai->ViewID(), ai->GetBotTeam());
      }
    }
  }
  // From here on the shot counts even if the pool gave no object: it is heard, costs a round and
  // is sent to the others.
  PlayFire(false);
  --bullets;
  ++FollowingShoots;
  ++shots_;
  // Both points are sent so that the copies fly along this line, whatever pose the bot has on the
  // other clients.
  Send(kRpcFire, {Value(muzzle), Value(target)});
  if (bullets <= 0) {
    // Closed before the task starts and opened again at the end of Reload, so no shot can slip in
    // while the magazine is empty.
    canFire = false;
    StartTask(Reload());
  } else if (FollowingShoots > 5 && random.Range(0, 15) > 12) {
    // After six or more shots in a row, a high draw adds a pause of up to 5 seconds and restarts
    // the count. When a reload starts instead, the count carries on into the next magazine.
    attackTime += random.Range(0.01f, 5.0f);
    FollowingShoots = 0;
  }
  isFiring_ = true;
}

// Weapon must not be null here; Fire and RpcFire both test it first. With `always` set, the sound
// is started even if the source is disabled.
void qv_AIShooterWeapon::PlayFire(bool always) {
  framework::Random& random = framework::Random::Of(GetEngine());
  if (engine::AudioSource* source = FireSource.Get(); source && (always || source->IsEnabled())) {
    source->pitch = random.Range(0.85f, 1.1f);
    source->clip = Weapon->FireAudio;
    source->Play();
  }
  if (engine::ParticleSystem* flash = Weapon->MuzzleFlash.Get()) flash->Play();
}

// Solves d = v*T + g*T*T/2 for a v of length kLaunchSpeed, which is a quadratic in T*T. For a
// target 10 away on level ground and gravity of 9.81 downwards, b is 225, disc about 41001 and T
// about 2.98, which gives a velocity of about 3.4 forwards and 14.6 upwards, together 15.
core::Vector3 qv_AIShooterWeapon::GetVelocity(const Vector3& target) const {
  const Vector3 g = physics::Physics(GetEngine()).Gravity();
  const Vector3 d = target - GetTransform().Position();
  const float speed2 = kLaunchSpeed * kLaunchSpeed;
  const float b = speed2 + core::math::Dot(d, g);
  const float g2 = core::math::SqrMagnitude(g);
  const float disc = b * b - g2 * core::math::SqrMagnitude(d);
  // A negative disc means that no flight time reaches the target, on level ground with gravity
  // 9.81 from about 22.9 onwards. The second test keeps a world without gravity from dividing by
  // zero below.
  if (disc < 0.0f || g2 <= 0.0f) {
    // Out of reach: a flat throw its way.
    Vector3 flat(d.x, 0.0f, d.z);
    // A target straight above or below leaves no horizontal direction to normalise, so the bot's
    // own facing is used.
    flat = core::math::SqrMagnitude(flat) > 1e-8f ? core::math::Normalized(flat) : GetTransform().Forward();
    // A lift of 0.7 on a horizontal length of 1 raises the throw by about 35 degrees.
    flat.y = 0.7f;
    return flat * kLaunchSpeed;
  }
  // The longer of the two flight times: a lob.
  const float T = std::sqrt((b + std::sqrt(disc)) * 2.0f / g2);
  return d / T - g * T / 2.0f;
}

// ---------------------------------------------------------------- tasks

engine::Task qv_AIShooterWeapon::Reload() {
  Send(kRpcReload, {});
  co_await engine::WaitForSeconds(kReloadLead);
  SetUpper(2);
  co_await PlayReloadSound();
  SetUpper(0);
  if (Weapon) bullets = Weapon->Bullets;
  canFire = true;
  ++reloads_;
}

// Shows the animation and sounds only; the magazine and canFire belong to the client that fires.
engine::Task qv_AIShooterWeapon::RpcReload() {
  SetUpper(2);
  co_await PlayReloadSound();
  SetUpper(0);
}

engine::Task qv_AIShooterWeapon::PlayReloadSound() {
  if (!Weapon) co_return;
  // A copy, because SyncAIWeapon may change Weapon during the waits and the loop must stay on one
  // list.
  const std::vector<engine::AudioClip> clips = Weapon->ReloadAudio;
  for (const engine::AudioClip& clip : clips) {
    if (engine::AudioSource* source = FireSource.Get()) {
      source->clip = clip;
      source->Play();
    }
    // Waits for each clip even when there is no audio source, so the length of a reload does not
    // depend on sound.
    co_await engine::WaitForSeconds(kReloadClipGap);
  }
}

// The vectors are taken by value because the task outlives the call that starts it, and references
// would dangle after the first wait. For a local throw the values passed in are ignored and worked
// out after the wind-up.
engine::Task qv_AIShooterWeapon::ThrowGrenade(bool network, Vector3 velocity, Vector3 forward) {
  engine::Engine& e = GetEngine();
  SetUpper(2);
  if (engine::Animator* anim = Anim.Get()) anim->SetTrigger("Grenade");
  if (Weapon) attackTime = e.Clock().Time() + Weapon->AttackRate;
  co_await engine::WaitForSeconds(kThrowWindUp);

  engine::SceneObject* original = e.Templates().Find(Grenade);
  framework::BotAgent* ai = AI.Get();
  // Looked up after the wait, since the agent may be gone by then. Leaving here costs no grenade.
  if (!original || !ai) co_return;
  engine::Transform* point = GrenadeFirePoint.Get();
  const Vector3 at = point ? point->Position() : GetTransform().Position() + Vector3(0.0f, 1.5f, 0.0f);
  engine::SceneObject& grenade = e.Instantiate(*original, at, GetTransform().Root().Rotation());
  m_BulletData.Damage = 100.0f;
  m_BulletData.isNetwork = network;
  m_BulletData.Position = GetTransform().Position();
  m_BulletData.WeaponID = 0;
  m_BulletData.Spread = 2.0f;
  m_BulletData.MaxSpread = 3.0f;
  m_BulletData.Speed = GrenadeSpeed;
  m_BulletData.LifeTime = 5.0f;
  m_BulletData.WeaponName = "Grenade";
  auto* projectile = grenade.GetComponent<framework::Projectile>();
  if (projectile) {
    projectile->SetUp(m_BulletData);
    projectile->AISetUp(ai->ViewID(), ai->GetBotTeam(), ai->GetBotName());
  }
  // Aimed only now, so a target that moved during the wind-up is still met. A mirrored throw keeps
  // the velocity and direction it received and leaves the stock alone.
  if (!network) {
    const Vector3 target = ai->TargetPosition();
    velocity = GetVelocity(target);
    forward = target - grenade.GetTransform().Position();
    --Grenades;
  }
  if (projectile) projectile->SetVelocity(velocity);
  if (auto* body = grenade.GetComponent<physics::Rigidbody>())
    body->AddRelativeTorque(Vector3(kGrenadeTorque, 0.0f, 0.0f));
  // A zero direction cannot be normalised, so the grenade then keeps the rotation it was created
  // with.
  if (core::math::SqrMagnitude(forward) > 1e-8f)
    grenade.GetTransform().SetRotation(core::math::LookRotation(core::math::Normalized(forward)));
  ++grenadesThrown_;
  if (!network) Send(kFireGrenadeRPC, {Value(velocity), Value(forward)});
}

// ---------------------------------------------------------------- receivers

void qv_AIShooterWeapon::SyncAIWeapon(int ID) {
  // The id can come from another client, whose weapon list may differ, so it is checked before it
  // is used as an index.
  if (ID < 0 || ID >= static_cast<int>(m_AIWeapons.size())) {
    GetEngine().Log().Error(core::Format(
        "SyncAIWeapon: weapon {0} is not in the bot's list of {1} weapons", ID, m_AIWeapons.size()));
    return;
  }
  WeaponID = ID;
  // Points into the vector, so m_AIWeapons must not grow or shrink after this; a reallocation
  // would leave Weapon dangling.
  Weapon = &m_AIWeapons[static_cast<std::size_t>(ID)];
  // All models go off before the chosen one goes on, so a second call leaves no earlier weapon
  // showing.
  for (const AIWeapon& w : m_AIWeapons)
    if (engine::SceneObject* model = w.WeaponObject.Get()) model->SetActive(false);
  bullets = Weapon->Bullets;
  if (engine::SceneObject* model = Weapon->WeaponObject.Get()) model->SetActive(true);
  if (engine::Animator* anim = Anim.Get())
    anim->SetInteger("GunType", static_cast<int>(Weapon->Info(GetEngine()).Type));
}

// A shot that arrives before the weapon is known is dropped. The bullet has zero damage and the
// network mark, and neither the magazine nor attackTime changes.
void qv_AIShooterWeapon::RpcFire(const Vector3& pos, const Vector3& look) {
  if (!Weapon) return;
  SetUpper(1);
  if (framework::ObjectPool* pool = Pooling.Get()) {
    engine::SceneObject* shot = pool->Instantiate(kNetworkBullet, pos, core::math::Identity());
    if (shot) {
      shot->GetTransform().LookAt(look);
      m_BulletData.Damage = 0.0f;
      m_BulletData.isNetwork = true;
      m_BulletData.Position = GetTransform().Position();
      m_BulletData.WeaponID = Weapon->GunID;
      m_BulletData.Spread = 2.0f;
      m_BulletData.MaxSpread = 3.0f;
      m_BulletData.Speed = 200.0f;
      m_BulletData.LifeTime = 10.0f;
      m_BulletData.WeaponName = Weapon->Info(GetEngine()).Name;
      if (auto* b = shot->GetComponent<framework::Bullet>()) b->SetUp(m_BulletData);
    }
  }
  PlayFire(true);
  ++copies_;
}

void qv_AIShooterWeapon::FireGrenadeRPC(const Vector3& velocity, const Vector3& forward) {
  StartTask(ThrowGrenade(true, velocity, forward));
}
