// The blast of an explosion object (a grenade's, a bot's grenade's): when the object starts it
// deals damage falling off linearly with distance to the players and bots in range under the
// room's team rules, shakes the local camera when this client's own player is in range, and
// removes the object after a while. Only the thrower's client deals and shakes; the blast of a
// networked copy of someone else's grenade is visual only.
//
// Outside a room (the firing range) there are no teams: every player but the thrower counts as
// an enemy, as in a free-for-all, and the local player is his own only possible victim (with
// the self-damage flag).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/definitions/types.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"
#include "platform/framework/combat/projectile.hpp"
#include "platform/framework/core/network_helper.hpp"

namespace content {
class ComponentRegistry;
}
namespace net {
class Player;
}
namespace physics {
class Collider;
}

enum class ExplosionType : std::int32_t { Normal = 0, Shake = 1 };

class qv_Blast : public framework::NetworkHelper, public framework::ExplosionSetUp {
 public:
  // A Shake blast deals no damage.
  ExplosionType m_Type = ExplosionType::Normal;
  float explosionDamage = 50.0f;
  float explosionRadius = 50.0f;
  // The explosion object is removed after half of this, in seconds.
  float DisappearIn = 3.0f;
  std::string BotName;
  int AITeam = 0;

  // One player the blast reaches: the room's player (null for the local player outside a
  // room), the name his object is found by, and that object.
  struct Victim {
    net::Player* player = nullptr;
    std::string nickName;
    engine::Weak<engine::SceneObject> object;
  };

  qv_Blast() = default;
  // A copy keeps the scene's values; it has not acted yet.
  qv_Blast(const qv_Blast& other);

  int WeaponID() const { return weaponId_; }
  void SetWeaponID(int value) { weaponId_ = value; }
  bool isNetwork() const { return isNetwork_; }
  void SetIsNetwork(bool value) { isNetwork_ = value; }
  bool isFromBot() const { return isFromBot_; }
  int AIViewID() const { return aiViewId_; }
  void SetAIViewID(int value) { aiViewId_ = value; }

  // A bot's grenade: damage on the bot's behalf.
  void AISetUp(int viewID, Team team, std::string botName);
  // From the projectile that went off, before the blast starts.
  void SetUpExplosion(const framework::ExplosionInfo& info) override;

  void DoDamage();
  void ApplyShake();
  std::vector<Victim> GetPlayersInRange();
  // Damage at `trans` for player `p` (null for a bot): linear fall-off, truncated, 0 … full.
  int CalculatePlayerDamage(const engine::Transform& trans, const net::Player* p);
  bool isMyInRange();
  engine::Task Init();

  // What this blast did, for tests and the range's report.
  int PlayersDamaged() const { return playersDamaged_; }
  int BotsDamaged() const { return botsDamaged_; }
  bool Acted() const { return acted_; }

  void Start() override;

 private:
  bool OneTeamMode() const;
  bool SelfDamage();
  // This client's player: nick name and object (null when not found).
  std::string LocalNickName() const;
  engine::SceneObject* FindPlayerObject(const std::string& nickName) const;
  Team LocalTeam() const;

  int weaponId_ = 0;
  bool isNetwork_ = false;
  bool isFromBot_ = false;
  int aiViewId_ = 0;
  bool acted_ = false;
  int playersDamaged_ = 0;
  int botsDamaged_ = 0;
  std::vector<physics::Collider*> overlaps_;
  std::vector<const engine::SceneObject*> handled_;
};

// Registers the blast and its fields with the content registry.
void RegisterBlastTypes(content::ComponentRegistry& registry);
