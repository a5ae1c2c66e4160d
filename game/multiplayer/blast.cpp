/*
 * Turns one explosion into damage, a camera shake and its own removal. SetUpExplosion or AISetUp
 * first records who threw it; Start then acts at once unless the blast is a networked copy, and in
 * both cases starts the removal timer. DoDamage handles players, chosen by GetPlayersInRange, and
 * then bots, found by a physics overlap; both get their amount from CalculatePlayerDamage. Players
 * are identified by nick name throughout, through the scene actor list.
 */
#include "game/multiplayer/blast.hpp"

#include <algorithm>
#include <cmath>

#include "game/definitions/player_properties.hpp"
#include "platform/core/value.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/content/registry.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/scene_actors.hpp"
#include "platform/net/network_client.hpp"
#include "platform/physics/physics.hpp"

namespace {
// Passed along with hits on bots, whoever threw the grenade; hits on players carry weaponId_
// instead.
constexpr const char* kBotWeapon = "[Explode]";
constexpr float kShakeAmount = 0.3f;
constexpr float kShakeDuration = 1.0f;
constexpr float kShakeIntensity = 0.25f;
// The name the local player goes by when no room service names him.
constexpr const char* kOfflineName = "Player";
}  // namespace

// Written out by hand so that acted_, the two counters and the scratch lists start fresh in a
// copy. A new field that clones should inherit must be added to this list, or they silently get
// its default.
qv_Blast::qv_Blast(const qv_Blast& other)
    : framework::NetworkHelper(other),
      framework::ExplosionSetUp(other),
      m_Type(other.m_Type),
      explosionDamage(other.explosionDamage),
      explosionRadius(other.explosionRadius),
      DisappearIn(other.DisappearIn),
      BotName(other.BotName),
      AITeam(other.AITeam),
      weaponId_(other.weaponId_),
      isNetwork_(other.isNetwork_),
      isFromBot_(other.isFromBot_),
      aiViewId_(other.aiViewId_) {}

void qv_Blast::AISetUp(int viewID, Team team, std::string botName) {
  aiViewId_ = viewID;
  AITeam = static_cast<int>(team);
  isFromBot_ = true;
  BotName = std::move(botName);
}

// Must run before Start, which reads isNetwork_. The damage comes from the projectile while the
// radius stays the explosion's own. For a bot, AISetUp runs last so that BotViewID replaces the
// ViewID stored just above.
void qv_Blast::SetUpExplosion(const framework::ExplosionInfo& info) {
  isNetwork_ = info.isNetwork;
  weaponId_ = info.WeaponID;
  explosionDamage = info.Damage;
  aiViewId_ = info.ViewID;
  if (info.isFromBot) AISetUp(info.BotViewID, info.BotTeam, info.BotName);
}

void qv_Blast::Start() {
  if (!isNetwork_) {
    acted_ = true;
    DoDamage();
    ApplyShake();
  }
  // Started for networked copies too, since they also have to disappear.
  StartTask(Init());
}

engine::Task qv_Blast::Init() {
  co_await engine::WaitForSeconds(DisappearIn * 0.5f);
  GetEngine().Destroy(GetObject());
}

// ---- who is who ----

bool qv_Blast::OneTeamMode() const {
  // Outside a room there are no teams: everyone is everyone's enemy.
  if (!InRoom()) return true;
  // A room whose mode is unknown is played by team rules.
  const std::optional<GameMode> mode = CurrentGameMode();
  return mode && *mode == GameMode::FFA;
}

bool qv_Blast::SelfDamage() { return framework::GameSettings::Of(GetEngine()).SelfGrenadeDamage; }

std::string qv_Blast::LocalNickName() const {
  net::NetworkClient* client = Client();
  if (client && client->IsConnected() && !client->NickName().empty()) return client->NickName();
  return kOfflineName;
}

engine::SceneObject* qv_Blast::FindPlayerObject(const std::string& nickName) const {
  const framework::SceneActor* actor = framework::SceneActors::Of(GetEngine()).Find(nickName);
  return actor ? actor->Actor.Get() : nullptr;
}

Team qv_Blast::LocalTeam() const {
  net::NetworkClient* client = Client();
  // InRoom is tested first because client is dereferenced right after it.
  if (!InRoom() || !client->LocalPlayer()) return Team::None;
  return PlayerProperties::GetPlayerTeam(*client->LocalPlayer());
}

// ---- damage ----

std::vector<qv_Blast::Victim> qv_Blast::GetPlayersInRange() {
  std::vector<Victim> victims;
  const core::Vector3 centre = GetTransform().Position();
  auto consider = [&](net::Player* p, const std::string& nick) {
    engine::SceneObject* object = FindPlayerObject(nick);
    if (!object) return;
    // Measured to the object's origin rather than its colliders, with the edge included: a player
    // exactly at the radius is a victim, though the fall-off gives him 0.
    const float distance = core::math::Distance(centre, object->GetTransform().Position());
    if (explosionRadius >= distance) victims.push_back({p, nick, object});
  };

  if (!InRoom()) {
    if (SelfDamage() && !isFromBot_) consider(nullptr, LocalNickName());
    return victims;
  }
  net::NetworkClient* client = Client();
  const net::Player* local = client->LocalPlayer();
  const bool oneTeam = OneTeamMode();
  const bool self = SelfDamage();
  const Team localTeam = LocalTeam();
  for (net::Player* p : client->PlayerList()) {
    const bool isLocal = p == local;
    bool eligible = false;
    // In a free-for-all only the local player depends on the self-damage flag. In team modes a
    // bot's blast reaches whoever is not on the bot's team, the local player included whatever the
    // flag says; a player's blast reaches other teams, and himself only with the flag.
    if (oneTeam) {
      eligible = !isLocal || self;
    } else if (isFromBot_) {
      eligible = PlayerProperties::GetPlayerTeam(*p) != static_cast<Team>(AITeam);
    } else if (isLocal) {
      eligible = self;
    } else {
      eligible = PlayerProperties::GetPlayerTeam(*p) != localTeam;
    }
    if (eligible) consider(p, p->NickName());
  }
  return victims;
}

int qv_Blast::CalculatePlayerDamage(const engine::Transform& trans, const net::Player* p) {
  // The team rules are applied again because this method is public and can be called without
  // GetPlayersInRange. A permitted self hit has to skip the comparison, since a player always
  // shares his own team. Bots come in as null and are not filtered here; DoDamage hands their side
  // the thrower's team.
  if (p && !OneTeamMode()) {
    net::NetworkClient* client = Client();
    const net::Player* local = client ? client->LocalPlayer() : nullptr;
    const bool selfHit = p == local && SelfDamage();
    if (!selfHit) {
      if (isFromBot_) {
        if (PlayerProperties::GetPlayerTeam(*p) == static_cast<Team>(AITeam)) return 0;
      } else if (local && p->GetProperty(PropertyKey::Team) ==
                              local->GetProperty(PropertyKey::Team)) {
        return 0;
      }
    }
  }
  const float distance = core::math::Distance(GetTransform().Position(), trans.Position());
  // Written as a negated comparison so that a NaN radius is turned away along with zero and
  // negative ones, before the division below.
  if (!(explosionRadius > 0.0f) || !std::isfinite(distance)) return 0;
  // With damage 100 and radius 6, a target at 1.5 gets 100 * 4.5 / 6 = 75 and one at 4 gets 33.3,
  // cut to 33. At 7 the result is -16.7, which the clamps turn into 0; this happens when a bot's
  // collider is inside the sphere but its root is not.
  const float raw = explosionDamage * ((explosionRadius - distance) / explosionRadius);
  const int full = static_cast<int>(explosionDamage);
  if (!std::isfinite(raw)) return 0;
  // Truncation towards zero, kept within 0 … full (a float far beyond int range clamps first).
  const float bounded = std::clamp(raw, -1.0f, static_cast<float>(std::max(full, 0)) + 1.0f);
  return std::clamp(static_cast<int>(bounded), 0, std::max(full, 0));
}

void qv_Blast::DoDamage() {
  engine::Engine& e = GetEngine();
  if (m_Type == ExplosionType::Shake) return;
  // With this setting off neither players nor bots are hurt, but Start still goes on to the shake.
  if (!framework::GameSettings::Of(e).ArriveKitsCauseDamage) return;
  const core::Vector3 centre = GetTransform().Position();
  net::NetworkClient* client = Client();
  net::Player* local = client ? client->LocalPlayer() : nullptr;
  const std::string localNick = LocalNickName();

  for (const Victim& victim : GetPlayersInRange()) {
    // Looked up again by name at the moment of the hit; a player no longer found is logged and
    // skipped, and the others still get theirs.
    engine::SceneObject* object = FindPlayerObject(victim.nickName);
    if (!object) {
      e.Log().Error("This Player " + victim.nickName + " is not found");
      continue;
    }
    // The damage manager is sought on the topmost object, so the registered actor may sit lower in
    // the player's hierarchy.
    auto* manager = object->GetTransform().Root().GetObject().GetComponent<framework::PlayerDamageManager>();
    if (!manager) continue;
    DamageData hit;
    hit.Damage = static_cast<float>(CalculatePlayerDamage(object->GetTransform(), victim.player));
    // Despite its name this carries the position of the blast's centre, not a unit vector.
    hit.Direction = centre;
    hit.From = isFromBot_ ? BotName : localNick;
    hit.isHeadShot = false;
    hit.Cause = isFromBot_ ? DamageCause::Bot : DamageCause::Explosion;
    hit.GunID = weaponId_;
    hit.Actor = local;
    manager->ReceiveDamage(hit);
    ++playersDamaged_;
  }

  // Bots: each body once, however many of its colliders the sphere holds.
  const int count = physics::Physics(e).OverlapSphere(centre, explosionRadius, overlaps_);
  // Holds the bodies already dealt with in this blast. The pointers are only compared, never
  // followed, and the list is emptied before each pass.
  handled_.clear();
  const Team team = isFromBot_ ? static_cast<Team>(AITeam) : LocalTeam();
  for (int i = 0; i < count; ++i) {
    physics::Collider* collider = overlaps_[static_cast<std::size_t>(i)];
    if (!collider || !collider->GetObject().CompareTag("AI")) continue;
    // The bot is the body its health sits on (its scene root when it has none), so bots kept
    // under a group object, or sharing a name, are each hit once.
    const framework::BotHealth* owner = collider->GetObject().GetComponentInParent<framework::BotHealth>();
    const engine::SceneObject& root =
        owner ? owner->GetObject() : collider->GetTransform().Root().GetObject();
    if (std::find(handled_.begin(), handled_.end(), &root) != handled_.end()) continue;
    // Measured at the body's root, not at the collider, so the amount does not depend on which of
    // the bot's colliders the overlap lists first.
    const int damage = CalculatePlayerDamage(root.GetTransform(), nullptr);
    handled_.push_back(&root);
    engine::SceneObject& object = collider->GetObject();
    // The collider may sit on the object with the health itself or on a hit box of the body; both
    // routes get the same amount, source and team.
    if (auto* health = object.GetComponent<framework::BotHealth>()) {
      health->DoDamage(static_cast<float>(damage), kBotWeapon, centre, aiViewId_, isFromBot_, team,
                       false);
      ++botsDamaged_;
    } else if (auto* box = object.GetComponent<framework::BotHitBox>()) {
      box->DoDamage(static_cast<float>(damage), kBotWeapon, centre, aiViewId_, isFromBot_, team);
      ++botsDamaged_;
    }
  }
}

// ---- shake ----

bool qv_Blast::isMyInRange() {
  engine::SceneObject* me = FindPlayerObject(LocalNickName());
  if (!me) return false;
  return core::math::Distance(GetTransform().Position(), me->GetTransform().Position()) <=
         explosionRadius;
}

// Independent of DoDamage's early exits, so a Shake blast, which deals no damage, still shakes.
// The self-damage flag plays no part either: the thrower feels his own grenade.
void qv_Blast::ApplyShake() {
  if (!isMyInRange()) return;
  framework::CameraShake shake;
  shake.amount = kShakeAmount;
  shake.duration = kShakeDuration;
  shake.intensity = kShakeIntensity;
  shake.aiming = false;
  framework::EventHub::Of(GetEngine()).LocalShake.Raise(shake);
}

void RegisterBlastTypes(content::ComponentRegistry& registry) {
  registry.Enum<ExplosionType>({{"Normal", ExplosionType::Normal}, {"Shake", ExplosionType::Shake}});
  // Only values set in the scene are listed. The weapon id, network flag and view id belong to a
  // single throw and arrive through SetUpExplosion.
  registry.Register<qv_Blast>("qv_Blast")
      .Field("m_Type", &qv_Blast::m_Type)
      .Field("explosionDamage", &qv_Blast::explosionDamage)
      .Field("explosionRadius", &qv_Blast::explosionRadius)
      .Field("DisappearIn", &qv_Blast::DisappearIn)
      .Field("BotName", &qv_Blast::BotName)
      .Field("AITeam", &qv_Blast::AITeam);
}
