/*
 * Drives a computer-controlled fighter on the client that decides for it and mirrors it on the
 * others. On the deciding client OnUpdate runs Think at intervals, where Sense picks a target and
 * Decide sets state and destination, and runs Act each frame to turn, walk or cross a link, and
 * fire. Elsewhere Mirror glides towards the pose last read by OnSerializeView, and local hits are
 * relayed to the master. Death and respawn both pass through SetDead. Bots of one engine share a
 * registry and a candidate list gathered once per frame.
 */
#include "platform/framework/bots/bot_agent.hpp"

#include <algorithm>
#include <cmath>

#include "game/definitions/player_properties.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/framework/core/scene_actors.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/net/network_client.hpp"
#include "platform/physics/physics.hpp"

namespace framework {

using core::Value;
using core::Vector3;

namespace {

// Horizontal distance at which a path corner counts as reached.
constexpr float kCornerReach = 0.35f;
constexpr float kReplanInterval = 0.5f;
// A walking bot that covers less than kStuckDistance in this many seconds is treated as blocked.
constexpr float kStuckSeconds = 1.0f;
constexpr float kStuckDistance = 0.3f;
// A mirrored copy further than this from the received position jumps there instead of gliding.
constexpr float kTeleportDistance = 4.0f;
constexpr float kLinkTimeout = 8.0f;
constexpr float kChestHeight = 1.2f;
// Ceiling for one hit reported by another client; a larger amount is dropped, not clamped.
constexpr float kMaxRelayedDamage = 1000.0f;

// Holds non-owning pointers, so a bot must take itself out in OnDisable before it goes away.
struct Registry {
  std::vector<BotAgent*> bots;
};

// The enemies a bot may pick from, gathered once per frame for every bot of the Engine.
struct Candidates {
  struct Entry {
    engine::SceneObject* root = nullptr;
    Vector3 position{0.0f};
    Team team = Team::None;
    const BotAgent* bot = nullptr;
  };
  // A frame number the clock does not reach in practice, so the first Gather fills the list.
  std::uint64_t frame = ~0ull;
  std::vector<Entry> entries;
  std::vector<engine::SceneObject*> scratch;
};

Vector3 Flat(Vector3 v) {
  v.y = 0.0f;
  return v;
}

// Measured from +Z towards +X: (0, 0, 1) gives 0 degrees and (1, 0, 0) gives 90.
float YawOf(const Vector3& direction) {
  return std::atan2(direction.x, direction.z) * core::math::kRad2Deg;
}

// The first caller in a frame pays for the search and later callers get the same list. Positions
// and deaths are therefore as they were at that first call, even if a bot moves or dies later in
// the frame.
const Candidates& Gather(engine::Engine& e) {
  Candidates& c = e.Context<Candidates>();
  const std::uint64_t frame = e.Clock().FrameCount();
  if (c.frame == frame) return c;
  c.frame = frame;
  c.entries.clear();
  for (engine::SceneObject* player : e.FindObjectsWithTag("Player")) {
    // Entries have to be root objects, because CanSee compares the root of whatever the line hits
    // with the entry.
    if (player->GetTransform().Parent()) continue;
    auto* pdm = player->GetComponent<PlayerDamageManager>();
    if (!pdm || pdm->IsDead()) continue;
    // A player without a network owner keeps Team::None, which Sense treats as an enemy of every
    // bot.
    Team team = Team::None;
    if (auto* view = player->GetComponent<net::NetworkView>())
      if (const net::Player* owner = view->Owner()) team = PlayerProperties::GetPlayerTeam(*owner);
    c.entries.push_back({player, player->GetTransform().Position(), team, nullptr});
  }
  for (BotAgent* bot : BotRegistry(e))
    if (!bot->IsDead())
      c.entries.push_back({&bot->GetObject(), bot->GetTransform().Position(), bot->BotTeam, bot});
  return c;
}

// Null for an index past the end as well as for a value of another type, so callers need one test
// for both.
template <typename T>
const T* Arg(const core::ValueList& a, std::size_t i) {
  return i < a.size() ? a[i].TryGet<T>() : nullptr;
}

}  // namespace

const char* ToString(BotState state) {
  switch (state) {
    case BotState::Idle: return "Idle";
    case BotState::Patrolling: return "Patrolling";
    case BotState::TargetInSight: return "TargetInSight";
    case BotState::Following: return "Following";
    case BotState::Covering: return "Covering";
    case BotState::Looking: return "Looking";
    case BotState::Dead: return "Dead";
  }
  return "?";
}

std::vector<BotAgent*>& BotRegistry(engine::Engine& engine) { return engine.Context<Registry>().bots; }

// Copies the configuration only. Target, path, event tokens, death and network state are left out,
// so a clone does not take over the running state of its source. A new tunable field must be added
// to this list or clones lose its value.
BotAgent::BotAgent(const BotAgent& other)
    : NetworkHelper(other),
      net::StreamObserver(other),
      BotName(other.BotName),
      BotTeam(other.BotTeam),
      WalkSpeed(other.WalkSpeed),
      TurnSpeed(other.TurnSpeed),
      ViewDistance(other.ViewDistance),
      FieldOfView(other.FieldOfView),
      HearingDistance(other.HearingDistance),
      MemoryTime(other.MemoryTime),
      FrontAngle(other.FrontAngle),
      FollowDistance(other.FollowDistance),
      CoverHealth(other.CoverHealth),
      ThinkInterval(other.ThinkInterval),
      ClimbSpeed(other.ClimbSpeed),
      EyeHeight(other.EyeHeight),
      RespawnTime(other.RespawnTime),
      SightMask(other.SightMask),
      Body(other.Body) {}

// ---------------------------------------------------------------- life cycle

void BotAgent::Awake() {
  NetworkHelper::Awake();
  // The handler is found by a cast over all components; if several match, the last one is used.
  for (engine::Component* c : GetObject().GetComponents<engine::Component>())
    if (auto* w = dynamic_cast<BotWeaponHandler*>(c)) weapon_ = w;
  if (net::NetworkView* view = GetComponent<net::NetworkView>()) {
    // Spawn data carries the name at index 0 and the team at index 1. A missing or wrongly typed
    // entry leaves the preset value.
    const core::ValueList& data = view->InstantiationData();
    if (const auto* name = Arg<std::string>(data, 0)) BotName = *name;
    if (const auto* team = Arg<std::int32_t>(data, 1)) BotTeam = static_cast<Team>(*team);
  }
  GetObject().SetName(BotName);
  // Gives the network position a sensible value before the first packet arrives.
  netPosition_ = GetTransform().Position();
}

void BotAgent::Start() {
  // The bot's own capsule and hit boxes never block its own sight or shots.
  if (physics::CharacterController* cc = Character()) {
    physics::PhysicsSystem& physics = physics::Physics(GetEngine());
    // An explicit stack walks the whole hierarchy below the bot, so colliders on nested bones are
    // covered too.
    std::vector<engine::Transform*> stack{&GetTransform()};
    while (!stack.empty()) {
      engine::Transform* t = stack.back();
      stack.pop_back();
      for (auto* c : t->GetObject().GetComponents<physics::Collider>())
        if (c != cc) physics.IgnoreCollision(*cc, *c);
      for (engine::Transform* child : t->Children()) stack.push_back(child);
    }
  }
  if (BotHealth* health = Health()) {
    // In a free-for-all the health component is told there is no team, while the bot keeps its own
    // BotTeam.
    health->BotTeam = CurrentGameMode() == GameMode::FFA ? Team::None : BotTeam;
    // A copy relays its hits from the first frame on.
    health->isLocalBot = Decides();
    // A player's shot at a teammate bot counts only with friendly fire.
    health->Accepts = [this](const DamageData& d) {
      // The tests run from the least specific to the team comparison: hits not caused by a known
      // player pass first, then modes and room settings without team protection. What remains
      // counts only if the shooter is on another team.
      if (d.Cause != DamageCause::Player || !d.Actor || BotTeam == Team::None) return true;
      if (CurrentGameMode() == GameMode::FFA) return true;
      if (GetRoomProperty(PropertyKey::RoomFrienlyFire).GetOr<bool>(false)) return true;
      return PlayerProperties::GetPlayerTeam(*d.Actor) != BotTeam;
    };
    // The tokens are kept because the handlers capture this object; OnDisable releases them so
    // that no event reaches a disabled bot.
    deathToken_ = health->OnDeath.Subscribe([this](const DamageData& d) { OnHealthDeath(d); });
    remoteDamageToken_ = health->OnRemoteDamage.Subscribe([this](const DamageData& d) { RelayDamage(d); });
  }
  if (net::NetworkView* view = GetComponent<net::NetworkView>()) {
    view->RegisterRpc(kBotDamageRpc, [this](const core::ValueList& a, const net::MessageInfo& info) {
      ReceiveDamage(a, info);
    });
    rpcRegistered_ = true;
  }
  SceneActors::Of(GetEngine()).Add(BotName, GetObject(), false);
  // A random share of the interval spreads the first thinks, so bots started together do not all
  // cast their sight lines in the same frame.
  nextThink_ = GetEngine().Clock().Time() + ThinkInterval * Random::Of(GetEngine()).Value();
}

void BotAgent::OnEnable() {
  NetworkHelper::OnEnable();
  auto& bots = BotRegistry(GetEngine());
  // The search keeps a bot from being listed twice when it is enabled again.
  if (std::find(bots.begin(), bots.end(), this) == bots.end()) bots.push_back(this);
}

void BotAgent::OnDisable() {
  NetworkHelper::OnDisable();
  auto& bots = BotRegistry(GetEngine());
  bots.erase(std::remove(bots.begin(), bots.end(), this), bots.end());
  deathToken_.Release();
  remoteDamageToken_.Release();
  if (BotHealth* health = Health()) health->Accepts = nullptr;
  if (rpcRegistered_)
    if (net::NetworkView* view = GetComponent<net::NetworkView>()) view->UnregisterRpc(kBotDamageRpc);
  rpcRegistered_ = false;
  SceneActors::Of(GetEngine()).Remove(BotName);
}

BotHealth* BotAgent::Health() const { return GetComponent<BotHealth>(); }
physics::CharacterController* BotAgent::Character() const {
  return GetComponent<physics::CharacterController>();
}

core::Vector3 BotAgent::TargetPosition() const {
  // The chest of a visible target; where it was last seen otherwise.
  if (const engine::SceneObject* target = target_.Get(); target && visible_)
    return target->GetTransform().Position() + Vector3(0.0f, kChestHeight, 0.0f);
  // lastSeen_ holds a position at the feet, so the chest height is added here as well and both
  // results aim at the same height.
  return lastSeen_ + Vector3(0.0f, kChestHeight, 0.0f);
}

float BotAgent::TargetDistance() const {
  if (!target_) return 0.0f;
  // Takes the chest height off again, so the distance runs from feet to feet. A result of 0 can
  // also mean that there is no target.
  return core::math::Distance(GetTransform().Position(), TargetPosition() - Vector3(0.0f, kChestHeight, 0.0f));
}

bool BotAgent::TargetInFront() const {
  if (!target_) return false;
  const Vector3 to = Flat(TargetPosition() - GetTransform().Position());
  // Practically on the same spot the direction has no meaning, so the target counts as in front.
  if (core::math::SqrMagnitude(to) < 1e-4f) return true;
  return core::math::Angle(Flat(GetTransform().Forward()), to) <= FrontAngle;
}

int BotAgent::ViewID() const {
  const net::NetworkView* view = GetComponent<net::NetworkView>();
  return view ? view->ViewID() : 0;
}

// Outside a room the bot runs locally. In a room only the client that owns the view decides, and a
// missing view or client means no.
bool BotAgent::Decides() const {
  if (!InRoom()) return true;
  const net::NetworkView* view = GetComponent<net::NetworkView>();
  return view && view->Client() && view->IsMine();
}

bool BotAgent::MatchAllowsFighting() const {
  if (!InRoom()) return true;
  const MatchManager* match = MatchManager::Instance(GetEngine());
  // A scene without a match manager places no limit on fighting.
  return !match || match->State() == MatchState::Playing;
}

void BotAgent::OnMasterClientSwitched(net::Player&) {
  // The new master's copy goes on from the mirrored pose: it plans afresh on its next think.
  path_.clear();
  pathIndex_ = 0;
  onLink_ = false;
  hasDestination_ = false;
  nextThink_ = 0.0f;
  // Restarting the progress window keeps the stuck test from comparing with a mark set long before
  // the switch.
  progressTime_ = GetEngine().Clock().Time();
  progressMark_ = GetTransform().Position();
}

// ---------------------------------------------------------------- the frame

void BotAgent::OnUpdate() {
  engine::Engine& e = GetEngine();
  const float dt = e.Clock().DeltaTime();
  const bool decides = Decides();
  // Refreshed each frame because ownership can move to another client during a match.
  if (BotHealth* health = Health()) health->isLocalBot = decides;
  if (!decides) {
    Mirror(dt);
    return;
  }
  if (dead_) {
    deadFor_ += dt;
    return;
  }
  // Only the costly sensing and deciding are spaced out; Act runs each frame with the last
  // decision, so movement stays smooth.
  if (e.Clock().Time() >= nextThink_) {
    nextThink_ = e.Clock().Time() + ThinkInterval;
    Think();
  }
  Act(dt);
}

void BotAgent::Think() {
  Sense();
  Decide();
}

bool BotAgent::CanSee(const engine::SceneObject& target, const Vector3& at) const {
  const Vector3 eye = GetTransform().Position() + Vector3(0.0f, EyeHeight, 0.0f);
  const Vector3 chest = at + Vector3(0.0f, kChestHeight, 0.0f);
  physics::RaycastHit hit;
  if (!physics::Physics(GetEngine()).Linecast(eye, chest, hit, SightMask, physics::QueryTriggers::Ignore,
                                               Character()))
    return true;
  // The line may end on the target's own collider, so a hit counts as sight when it belongs to the
  // target's hierarchy. Anything else is an obstacle.
  return hit.transform && &hit.transform->Root().GetObject() == &target;
}

void BotAgent::Sense() {
  engine::Engine& e = GetEngine();
  const Candidates& candidates = Gather(e);
  const bool oneTeam = CurrentGameMode() == GameMode::FFA;
  const Vector3 me = GetTransform().Position();
  const Vector3 forward = Flat(GetTransform().Forward());
  const float halfFov = FieldOfView * 0.5f;
  engine::SceneObject* current = target_.Get();
  engine::SceneObject* best = nullptr;
  Vector3 bestAt(0.0f);
  // Begins as the view limit and shrinks with each accepted candidate, so the nearest visible
  // enemy is left at the end.
  float bestDistance = ViewDistance;
  for (const Candidates::Entry& c : candidates.entries) {
    if (c.root == &GetObject()) continue;
    const bool enemy = oneTeam || c.team == Team::None || BotTeam == Team::None || c.team != BotTeam;
    if (!enemy) continue;
    const float distance = core::math::Distance(me, c.position);
    if (distance > bestDistance) continue;
    // The current target is tracked all round; others must be in view or heard near by.
    if (c.root != current && distance > HearingDistance &&
        core::math::Angle(forward, Flat(c.position - me)) > halfFov)
      continue;
    // The physics query comes last because it costs the most; distance and angle have already
    // removed the majority of hopeless cases.
    if (!CanSee(*c.root, c.position)) continue;
    best = c.root;
    bestAt = c.position;
    bestDistance = distance;
  }
  const float now = e.Clock().Time();
  if (best) {
    target_ = best;
    lastSeen_ = bestAt;
    lastSeenTime_ = now;
    visible_ = true;
  } else {
    visible_ = false;
    // A target gone from the scene, dead, or unseen for too long is forgotten.
    bool alive = false;
    // Gather lists only the living, so being in the list is the proof that the target is alive.
    if (current)
      for (const Candidates::Entry& c : candidates.entries)
        if (c.root == current) alive = true;
    // With a MemoryTime of 5, a target last seen at 10 is kept up to 15 and dropped after that.
    if (!alive || now - lastSeenTime_ > MemoryTime) target_ = nullptr;
  }
  obstacle_ = !visible_;
}

void BotAgent::Decide() {
  engine::Engine& e = GetEngine();
  const float now = e.Clock().Time();
  engine::SceneObject* target = target_.Get();
  const Vector3 me = GetTransform().Position();
  Navigation& nav = Navigation::Of(e);
  // The navigation data is requested once per bot. If it cannot be built, the bot stands still but
  // still turns and fires.
  if (!navChecked_) {
    navChecked_ = true;
    canWalk_ = nav.EnsureBuilt();
  }
  const BotHealth* health = Health();

  // Cover lasts its full time even if the target drops out of sight, but ends early once the
  // target is forgotten.
  if (state_ == BotState::Covering && now < coverUntil_ && target) return;
  if (target && visible_) {
    if (health && health->health < CoverHealth && !coverUsed_) {
      // Back off away from the target, once per life.
      coverUsed_ = true;
      coverUntil_ = now + 3.0f;
      state_ = BotState::Covering;
      Vector3 away = Flat(me - lastSeen_);
      away = core::math::SqrMagnitude(away) > 1e-4f ? core::math::Normalized(away) : GetTransform().Forward();
      Vector3 spot;
      // If no walkable point lies near the spot, the bot keeps its present path yet still counts
      // as covering.
      if (canWalk_ && nav.NearestPoint(me + away * 8.0f, spot)) SetDestination(spot);
      return;
    }
    if (core::math::Distance(me, lastSeen_) > FollowDistance) {
      state_ = BotState::Following;
      // A new path is planned only when the target has moved more than 2 units from the old goal,
      // not on each think.
      if (canWalk_ && (!hasDestination_ || core::math::Distance(destination_, lastSeen_) > 2.0f))
        SetDestination(lastSeen_);
    } else {
      state_ = BotState::TargetInSight;
      Stop();
    }
    return;
  }
  if (target) {
    state_ = BotState::Looking;
    // The last known spot is approached with a tighter tolerance than a visible target, 1 unit
    // instead of 2.
    if (canWalk_ && (!hasDestination_ || core::math::Distance(destination_, lastSeen_) > 1.0f))
      SetDestination(lastSeen_);
    return;
  }
  state_ = canWalk_ ? BotState::Patrolling : BotState::Idle;
  // A new patrol point is drawn only when the old path is used up and no link is being crossed, so
  // a walk is not cut short.
  if (canWalk_ && !HasPath() && !onLink_) {
    Vector3 point;
    if (nav.RandomPoint(point)) SetDestination(point);
  }
}

void BotAgent::Act(float dt) {
  engine::SceneObject* target = target_.Get();
  // Facing follows a fixed priority: a visible target, then the next corner, then the place where
  // a hidden target was last seen. Walking does not depend on facing, so the bot can back away
  // while looking at its enemy.
  if (target && visible_) TurnTowards(target->GetTransform().Position(), dt);
  else if (HasPath() && !onLink_) TurnTowards(path_[pathIndex_].position, dt);
  else if (target) TurnTowards(lastSeen_, dt);

  if (onLink_) CrossLink(dt);
  else if (canWalk_) FollowPath(dt);
  else if (physics::CharacterController* cc = Character()) cc->SimpleMove(Vector3(0.0f));

  // Turning and moving above go on while the match is not in play; only firing is held back.
  if (!weapon_ || !target || !MatchAllowsFighting()) return;
  switch (state_) {
    case BotState::TargetInSight: weapon_->BotFire(BotFireReason::Normal); break;
    case BotState::Following: weapon_->BotFire(BotFireReason::OnMove); break;
    case BotState::Covering: weapon_->BotFire(BotFireReason::Forced); break;
    case BotState::Looking: weapon_->BotFire(BotFireReason::Normal); break;
    default: break;
  }
}

void BotAgent::TurnTowards(const Vector3& point, float dt) {
  const Vector3 to = Flat(point - GetTransform().Position());
  // On a near-zero vector the yaw is arbitrary, so the bot keeps its present facing.
  if (core::math::SqrMagnitude(to) < 1e-4f) return;
  const core::Quaternion want = core::math::Euler(0.0f, YawOf(to), 0.0f);
  // TurnSpeed is in degrees per second; at 180 and a frame of 0.02 s the bot turns at most 3.6
  // degrees.
  GetTransform().SetRotation(core::math::RotateTowards(GetTransform().Rotation(), want, TurnSpeed * dt));
}

// ---------------------------------------------------------------- movement

bool BotAgent::SetDestination(const Vector3& point) {
  engine::Engine& e = GetEngine();
  destination_ = point;
  hasDestination_ = true;
  nextReplan_ = e.Clock().Time() + kReplanInterval;
  // A new goal restarts the stuck window, so time spent on the old path does not count against it.
  progressMark_ = GetTransform().Position();
  progressTime_ = e.Clock().Time();
  pathIndex_ = 0;
  if (!canWalk_ || !Navigation::Of(e).FindPath(GetTransform().Position(), point, path_)) {
    // A failed search may have left something in the path, so it is emptied; the destination
    // itself stays set.
    path_.clear();
    return false;
  }
  // The first corner is where the bot stands.
  if (path_.size() > 1 && !path_[0].link &&
      core::math::Distance(Flat(path_[0].position), Flat(GetTransform().Position())) < kCornerReach)
    pathIndex_ = 1;
  return true;
}

// A link crossing in progress is not cancelled. It runs to its end, and without a destination no
// new path follows.
void BotAgent::Stop() {
  path_.clear();
  pathIndex_ = 0;
  hasDestination_ = false;
}

void BotAgent::FollowPath(float dt) {
  physics::CharacterController* cc = Character();
  if (!cc) return;
  const float now = GetEngine().Clock().Time();
  if (!HasPath()) {
    cc->SimpleMove(Vector3(0.0f));
    return;
  }
  const Vector3 me = GetTransform().Position();
  const NavCorner& corner = path_[pathIndex_];
  Vector3 to = Flat(corner.position - me);
  if (core::math::Magnitude(to) < kCornerReach) {
    // A link corner is the entrance and the corner after it the exit. Both are skipped at once,
    // because CrossLink carries the bot to the exit.
    if (corner.link && pathIndex_ + 1 < path_.size()) {
      onLink_ = true;
      linkKind_ = corner.kind;
      linkFrom_ = me;
      linkTo_ = path_[pathIndex_ + 1].position;
      linkTime_ = 0.0f;
      pathIndex_ += 2;
      return;
    }
    ++pathIndex_;
    if (!HasPath()) {
      hasDestination_ = false;
      cc->SimpleMove(Vector3(0.0f));
      return;
    }
    to = Flat(path_[pathIndex_].position - me);
  }
  const float length = core::math::Magnitude(to);
  // Slow into the last corner instead of overshooting it.
  const float speed = std::min(WalkSpeed, length / std::max(dt, 1e-3f));
  // With 0.4 units left and a frame of 0.1 s the speed is at most 4 units per second. The lower
  // bound on dt avoids a division by zero, and a zero length gives no movement instead of an
  // invalid direction.
  cc->SimpleMove(length > 1e-4f ? to / length * speed : Vector3(0.0f));

  // Blocked (another bot, a player, a body in the way): plan again from here.
  if (now - progressTime_ >= kStuckSeconds) {
    // Height is ignored, so sliding or bobbing in place does not pass for progress.
    const float moved = core::math::Distance(Flat(GetTransform().Position()), Flat(progressMark_));
    progressMark_ = GetTransform().Position();
    progressTime_ = now;
    if (moved < kStuckDistance && hasDestination_) {
      ++replans_;
      // Three stuck windows in a row each plan again; the fourth drops the destination, and a
      // later think chooses anew. A window with enough movement sets the count back.
      if (++stuckCount_ > 3) {
        stuckCount_ = 0;
        Stop();
        return;
      }
      const Vector3 goal = destination_;
      SetDestination(goal);
    } else {
      stuckCount_ = 0;
    }
  }
}

void BotAgent::CrossLink(float dt) {
  physics::CharacterController* cc = Character();
  if (!cc) {
    // Without a controller the crossing cannot go on, so it is abandoned to keep the bot from
    // staying in this mode.
    onLink_ = false;
    return;
  }
  linkTime_ += dt;
  const Vector3 me = GetTransform().Position();
  bool done = false;
  if (linkKind_ == NavLinkKind::Ladder) {
    // Up the rungs, then off at the top; or over the top edge, then down.
    const bool up = linkTo_.y > linkFrom_.y;
    const Vector3 flat = Flat(linkTo_ - me);
    const float flatDistance = core::math::Magnitude(flat);
    if (up && me.y < linkTo_.y + 0.05f) {
      // The climb aims 0.06 above the exit while the test asks for 0.05, so the last step clears
      // the test instead of stopping right at its edge.
      cc->Move(Vector3(0.0f, std::min(ClimbSpeed * dt, linkTo_.y + 0.06f - me.y), 0.0f));
    } else if (!up && flatDistance > 0.1f && me.y > linkTo_.y + 0.3f) {
      // Going down starts with a walk out over the edge. Within 0.6 units of the ladder the bot
      // also begins to sink, so both movements overlap.
      cc->Move(flat / flatDistance * std::min(WalkSpeed * dt, flatDistance));
      if (flatDistance < 0.6f) cc->Move(Vector3(0.0f, -ClimbSpeed * dt, 0.0f));
    } else if (!up && me.y > linkTo_.y + 0.05f) {
      // Lined up with the ladder, or almost at the bottom, it descends straight down; the step is
      // capped so that it does not pass the exit height.
      cc->Move(Vector3(0.0f, -std::min(ClimbSpeed * dt, me.y - linkTo_.y), 0.0f));
    } else if (flatDistance > 0.15f) {
      // At the right height only the sideways rest is left, and the crossing is done within 0.15
      // units.
      cc->Move(flat / flatDistance * std::min(WalkSpeed * dt, flatDistance));
    } else {
      done = true;
    }
  } else {
    // A throw on an arc from the pad to the landing, one unit higher than the higher end.
    const float span = core::math::Magnitude(Flat(linkTo_ - linkFrom_));
    // The flight covers 9 units per second: a span of 18 takes 2 s, and spans under 5.4 take the
    // minimum of 0.6 s.
    const float duration = std::max(0.6f, span / 9.0f);
    const float s = std::min(linkTime_ / duration, 1.0f);
    const float apex = std::max(linkFrom_.y, linkTo_.y) + 1.5f;
    const float base = core::math::Lerp(linkFrom_.y, linkTo_.y, s);
    // The factor 4s(1 - s) is 0 at both ends and 1 halfway. From height 0 to 2 the lift at the
    // middle is 1.5 + 1 = 2.5 over a base of 1, so the bot passes at 3.5, which is 1.5 above the
    // higher end.
    const float lift = (apex - std::max(linkFrom_.y, linkTo_.y) +
                        std::fabs(linkTo_.y - linkFrom_.y) * 0.5f) * 4.0f * s * (1.0f - s);
    Vector3 want = core::math::Lerp(linkFrom_, linkTo_, s);
    want.y = base + lift;
    // The offset is taken from the actual position, so a bot held back in one frame is sent to the
    // arc again in the next. Progress depends on time alone, so the flight ends even if it is
    // blocked.
    cc->Move(want - me);
    done = s >= 1.0f;
  }
  // A crossing that takes too long is given up and not counted. Either way the path is planned
  // again from where the bot now stands.
  if (done || linkTime_ > kLinkTimeout) {
    onLink_ = false;
    if (done) ++linksCrossed_;
    progressMark_ = GetTransform().Position();
    progressTime_ = GetEngine().Clock().Time();
    if (hasDestination_) {
      const Vector3 goal = destination_;
      SetDestination(goal);
    }
  }
}

// ---------------------------------------------------------------- the other clients

void BotAgent::OnSerializeView(net::StateStream& stream, const net::MessageInfo&) {
  // Writer and reader must keep the same order and types: position, yaw, state, dead flag, health.
  // A value added to one side has to be added to the other at the same place.
  if (stream.IsWriting()) {
    stream.SendNext(Value(GetTransform().Position()));
    stream.SendNext(Value(GetTransform().EulerAngles().y));
    stream.SendNext(Value(static_cast<std::int32_t>(state_)));
    stream.SendNext(Value(dead_));
    const BotHealth* health = Health();
    stream.SendNext(Value(health ? health->health : 0.0f));
    return;
  }
  netPosition_ = stream.ReceiveNext<Vector3>(netPosition_);
  netYaw_ = stream.ReceiveNext<float>(netYaw_);
  state_ = static_cast<BotState>(stream.ReceiveNext<std::int32_t>(static_cast<std::int32_t>(state_)));
  const bool dead = stream.ReceiveNext<bool>(dead_);
  const float hp = stream.ReceiveNext<float>(0.0f);
  // The copy keeps the health the master decided, so a new master goes on from it.
  if (BotHealth* health = Health()) {
    if (dead && !health->IsDead()) {
      // The flag is raised for this one hit so that the copy applies it itself instead of relaying
      // it to the master.
      health->isLocalBot = true;
      DamageData hit;
      // One more than the remaining health, so the hit is lethal whatever the copy had left.
      hit.Damage = health->health + 1.0f;
      hit.Cause = DamageCause::Bot;
      deathToken_.Release();  // a mirrored death is no new death
      health->ReceiveDamage(hit);
      deathToken_ = health->OnDeath.Subscribe([this](const DamageData& d) { OnHealthDeath(d); });
      health->isLocalBot = false;
    } else if (!dead && health->IsDead()) {
      health->Revive();
    }
    // Written last, so the received value replaces what the mirrored hit or the revival left
    // behind.
    health->health = hp;
  }
  // Called on a change only, since each call restarts the death timer and switches the body and
  // controller.
  if (dead != dead_) SetDead(dead);
  // The first packet also places the copy directly, since its spawn position may be anywhere.
  if (!haveNet_ || core::math::Distance(netPosition_, GetTransform().Position()) > kTeleportDistance)
    GetTransform().SetPosition(netPosition_);
  haveNet_ = true;
}

void BotAgent::Mirror(float dt) {
  if (!haveNet_) return;
  engine::Transform& t = GetTransform();
  const float gap = core::math::Distance(t.Position(), netPosition_);
  // The speed grows with the gap, so a copy that lags behind catches up. With a WalkSpeed of 4, a
  // gap of 0.5 is closed at 6 units per second and a gap of 2 at 16.
  t.SetPosition(core::math::MoveTowards(t.Position(), netPosition_, std::max(WalkSpeed * 1.5f, gap * 8.0f) * dt));
  t.SetRotation(core::math::RotateTowards(t.Rotation(), core::math::Euler(0.0f, netYaw_, 0.0f), 720.0f * dt));
}

// ---------------------------------------------------------------- health

void BotAgent::SetDead(bool dead) {
  dead_ = dead;
  deadFor_ = 0.0f;
  // Clears what would otherwise outlive the death: a path, a half-crossed link or a target would
  // be picked up again after the respawn.
  if (dead) {
    state_ = BotState::Dead;
    Stop();
    onLink_ = false;
    target_ = nullptr;
  }
  // Body and controller follow the flag both ways, so respawning through this same method brings
  // them back.
  if (engine::SceneObject* body = Body.Get()) body->SetActive(!dead);
  if (physics::CharacterController* cc = Character()) cc->SetEnabled(!dead);
}

void BotAgent::OnHealthDeath(const DamageData& damage) {
  // A copy does not declare a death on its own; it gets the dead flag through OnSerializeView.
  if (!Decides()) return;
  // The state is switched before the event is raised, so listeners already find the bot dead.
  SetDead(true);
  OnBotDeath.Raise(*this, damage);
}

void BotAgent::Respawn(const Vector3& position, const core::Quaternion& rotation) {
  if (BotHealth* health = Health()) health->Revive();
  GetTransform().SetPositionAndRotation(position, rotation);
  netPosition_ = position;
  coverUsed_ = false;
  state_ = BotState::Idle;
  // Comes after the pose is set, so the controller that death disabled is enabled again at the new
  // place.
  SetDead(false);
  progressMark_ = position;
  progressTime_ = GetEngine().Clock().Time();
  // Lets the bot think in its next update instead of waiting out an old interval.
  nextThink_ = 0.0f;
}

void BotAgent::RelayDamage(const DamageData& damage) {
  // A hit on this client's copy: the master decides, with this client as the attacker.
  net::NetworkView* view = GetComponent<net::NetworkView>();
  if (!view || !view->Client() || !InRoom() || dead_) return;
  const net::Player* master = view->Client()->MasterClient();
  if (!master) return;
  // The five values are matched by position and type in ReceiveDamage, so both lists must change
  // together.
  view->RPC(kBotDamageRpc, *master,
            {Value(damage.Damage), Value(static_cast<std::int32_t>(damage.Cause)), Value(damage.Direction),
             Value(damage.isHeadShot), Value(damage.GunID)});
}

void BotAgent::ReceiveDamage(const core::ValueList& a, const net::MessageInfo& info) {
  const auto* amount = Arg<float>(a, 0);
  const auto* cause = Arg<std::int32_t>(a, 1);
  const auto* direction = Arg<Vector3>(a, 2);
  const auto* head = Arg<bool>(a, 3);
  const auto* gun = Arg<std::int32_t>(a, 4);
  // All five arguments must be present with their exact types before one is used, so the pointers
  // can be followed below.
  if (a.size() != 5 || !amount || !cause || !direction || !head || !gun) {
    GetEngine().Log().Warning(core::Format("Malformed call '{0}' dropped", kBotDamageRpc));
    return;
  }
  BotHealth* health = Health();
  // Ownership may have moved while the call was on its way, so a client that no longer decides
  // drops it. A hit on a bot that is already dead is dropped too.
  if (!health || !Decides() || !info.sender || dead_) return;
  // The finite test is needed on its own: NaN compares false with both limits and would otherwise
  // pass.
  if (!std::isfinite(*amount) || *amount < 0.0f || *amount > kMaxRelayedDamage) return;
  DamageData hit;
  hit.Damage = *amount;
  hit.Cause = static_cast<DamageCause>(*cause);
  hit.Direction = *direction;
  hit.isHeadShot = *head;
  hit.GunID = *gun;
  // The attacker is taken from the message's sender and not from the arguments, so a client cannot
  // name somebody else.
  hit.From = info.sender->NickName();
  hit.Actor = info.sender;
  health->ReceiveDamage(hit);
}

}  // namespace framework
