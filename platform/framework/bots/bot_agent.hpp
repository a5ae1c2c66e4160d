// The bot agent: a computer-controlled player. On the room's master (or offline) it senses
// (the nearest visible enemy by the team rules, through ray casts, field of view and a memory
// of where the target was last seen), decides (patrol, follow, fight, take cover, look for a
// lost target), walks its path on the navigation mesh with its character controller, climbs
// and jumps the mesh's off-mesh links, and asks its weapon to fire. Every other client mirrors
// it from its view's state stream, so a new master carries on from where the bot is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/definitions/types.hpp"
#include "platform/core/event.hpp"
#include "platform/framework/bots/navigation.hpp"
#include "platform/framework/core/network_helper.hpp"
#include "platform/net/network_view.hpp"

namespace physics {
class CharacterController;
}

namespace framework {

class BotHealth;

// Why the agent asks for a shot; the weapon spaces its shots by it.
enum class BotFireReason : std::int32_t { Normal = 0, OnMove = 1, Forced = 2 };

// The weapon a bot carries, as the agent sees it.
class BotWeaponHandler {
 public:
  virtual ~BotWeaponHandler() = default;
  virtual void BotFire(BotFireReason reason) = 0;
};

enum class BotState : std::int32_t {
  Idle = 0,
  Patrolling = 1,
  TargetInSight = 2,
  Following = 3,
  Covering = 4,
  Looking = 5,
  Dead = 6,
};
const char* ToString(BotState state);

class BotAgent : public NetworkHelper, public net::StreamObserver {
 public:
  // Remote call by which a client that hit its copy of the bot tells the master.
  static constexpr const char* kBotDamageRpc = "BotDamage";

  // Set from the view's instantiation data (name, team) when the master made the bot.
  std::string BotName = "Bot";
  Team BotTeam = Team::None;

  float WalkSpeed = 4.0f;
  float TurnSpeed = 360.0f;       // degrees per second
  float ViewDistance = 60.0f;
  float FieldOfView = 140.0f;     // degrees, whole cone
  float HearingDistance = 6.0f;   // enemies this near are noticed behind the bot too
  float MemoryTime = 6.0f;        // seconds a lost target is looked for
  float FrontAngle = 25.0f;       // a target within this many degrees is "in front"
  float FollowDistance = 18.0f;   // farther than this the bot closes in while firing
  float CoverHealth = 35.0f;      // below this it backs off behind cover once
  float ThinkInterval = 0.2f;
  float ClimbSpeed = 3.0f;
  float EyeHeight = 1.6f;
  float RespawnTime = 4.0f;
  // Layers the line of sight sees (the level, players, bots).
  std::uint32_t SightMask = 0xFFFFFFFFu;
  // The body (hit boxes, weapon models), hidden while the bot is dead.
  engine::Weak<engine::SceneObject> Body;

  BotAgent() = default;
  BotAgent(const BotAgent& other);

  // ---- what the weapon asks ----
  bool ObstacleBetween() const { return obstacle_; }
  bool TargetInFront() const;
  float TargetDistance() const;
  core::Vector3 TargetPosition() const;
  const std::string& GetBotName() const { return BotName; }
  Team GetBotTeam() const { return BotTeam; }
  int ViewID() const;

  // ---- state ----
  // This client decides for the bot: the master in a room, or anyone offline.
  bool Decides() const;
  BotState State() const { return state_; }
  engine::SceneObject* Target() const { return target_.Get(); }
  bool TargetVisible() const { return visible_; }
  bool IsDead() const { return dead_; }
  BotHealth* Health() const;
  physics::CharacterController* Character() const;
  // Seconds the bot has been dead (on the deciding client).
  float DeadFor() const { return deadFor_; }

  // ---- movement ----
  // Plans a path there; false (standing) when there is no mesh or no way.
  bool SetDestination(const core::Vector3& point);
  void Stop();
  bool HasPath() const { return pathIndex_ < path_.size(); }
  const std::vector<NavCorner>& Path() const { return path_; }
  bool OnLink() const { return onLink_; }
  int Replans() const { return replans_; }
  int LinksCrossed() const { return linksCrossed_; }
  // Off the mesh this bot only turns and fights.
  bool CanWalk() const { return canWalk_; }
  // Puts the bot back alive, full health, at `position` (deciding client).
  void Respawn(const core::Vector3& position, const core::Quaternion& rotation);
  // Runs one decision now (tests); normally every ThinkInterval.
  void Think();

  // The deciding client's bot died (the bot manager reports it).
  core::Event<BotAgent&, const DamageData&> OnBotDeath;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnUpdate() override;
  void OnSerializeView(net::StateStream& stream, const net::MessageInfo& info) override;
  void OnMasterClientSwitched(net::Player& newMaster) override;

 private:
  void Sense();
  void Decide();
  void Act(float dt);
  void FollowPath(float dt);
  void CrossLink(float dt);
  void TurnTowards(const core::Vector3& point, float dt);
  void Mirror(float dt);
  void SetDead(bool dead);
  void OnHealthDeath(const DamageData& damage);
  void RelayDamage(const DamageData& damage);
  void ReceiveDamage(const core::ValueList& args, const net::MessageInfo& info);
  bool MatchAllowsFighting() const;
  bool CanSee(const engine::SceneObject& target, const core::Vector3& at) const;

  BotState state_ = BotState::Idle;
  engine::Weak<engine::SceneObject> target_;
  core::Vector3 lastSeen_{0.0f};
  float lastSeenTime_ = -1.0e9f;
  bool visible_ = false;
  bool obstacle_ = true;
  float nextThink_ = 0.0f;
  bool coverUsed_ = false;
  float coverUntil_ = 0.0f;

  std::vector<NavCorner> path_;
  std::size_t pathIndex_ = 0;
  core::Vector3 destination_{0.0f};
  bool hasDestination_ = false;
  float nextReplan_ = 0.0f;
  core::Vector3 progressMark_{0.0f};
  float progressTime_ = 0.0f;
  int stuckCount_ = 0;
  int replans_ = 0;
  bool canWalk_ = true;
  bool navChecked_ = false;

  bool onLink_ = false;
  NavLinkKind linkKind_ = NavLinkKind::Ladder;
  core::Vector3 linkFrom_{0.0f};
  core::Vector3 linkTo_{0.0f};
  float linkTime_ = 0.0f;
  int linksCrossed_ = 0;

  bool dead_ = false;
  float deadFor_ = 0.0f;
  // Mirrored from the stream on the other clients.
  core::Vector3 netPosition_{0.0f};
  float netYaw_ = 0.0f;
  bool haveNet_ = false;

  BotWeaponHandler* weapon_ = nullptr;
  core::Subscription deathToken_;
  core::Subscription remoteDamageToken_;
  bool rpcRegistered_ = false;
};

// The bots of this Engine (each registers while enabled).
std::vector<BotAgent*>& BotRegistry(engine::Engine& engine);

}  // namespace framework
