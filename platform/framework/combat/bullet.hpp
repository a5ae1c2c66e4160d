// A pooled bullet: set up from a BulletData, it flies at its speed with a swept ray each fixed
// step for its lifetime and hands a DamageData to the first receiver it meets. A networked copy
// (the visual of another client's shot) deals nothing.
//
// Layers: the local player's own hit boxes and character sit on kLocalPlayerLayer, which the
// default hitMask leaves out, so the local player's shots never stop inside his own body.
// Remote players, bots and the level use any other layer.
#pragma once

#include <cstdint>
#include <string>

#include "game/definitions/types.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

namespace framework {

inline constexpr int kLocalPlayerLayer = 8;
inline constexpr std::uint32_t kBulletDefaultMask = ~(1u << kLocalPlayerLayer);

class Bullet : public engine::Component {
 public:
  // Deviation at unit distance = drawn offset in [-MaxSpread, MaxSpread] x Spread x this scale:
  // spread values are weapon-sized factors (1 to 4), so the cone is scaled to degrees' worth.
  float spreadToDeviation = 0.01f;
  // Layers the bullet's ray sees.
  std::uint32_t hitMask = kBulletDefaultMask;

  // Copies what it needs from `data` (which may be reused at once) and starts flying along the
  // object's forward, bent by the random deviation. Allocates nothing once the bullet has been
  // set up before with weapon names of the same length.
  void SetUp(const BulletData& data);
  // A bot's shot (after SetUp): its hits are the bot's, by name, with no player behind them,
  // and it meets the local player's own body too (the bots run on his client).
  void AISetUp(const std::string& botName, int viewID, Team team);
  bool IsFromBot() const { return fromBot_; }
  int BotViewID() const { return botViewId_; }
  Team BotTeam() const { return botTeam_; }

  const core::Vector3& Direction() const { return direction_; }
  float Damage() const { return damage_; }
  bool IsNetwork() const { return isNetwork_; }
  bool Flying() const { return flying_; }
  const std::string& WeaponName() const { return weaponName_; }
  // Seconds of flight left.
  float Remaining() const { return remaining_; }

  void FixedUpdate() override;
  void OnDisable() override { flying_ = false; }

 private:
  void Hit(engine::SceneObject& object);
  void Finish();

  std::string weaponName_;
  float damage_ = 0.0f;
  core::Vector3 origin_{0.0f};  // the shooter's position, where the damage comes from
  core::Vector3 direction_{0.0f, 0.0f, 1.0f};
  float speed_ = 0.0f;
  float impactForce_ = 0.0f;
  float remaining_ = 0.0f;
  int weaponId_ = 0;
  bool isNetwork_ = false;
  bool flying_ = false;
  bool fromBot_ = false;
  std::string botName_;
  int botViewId_ = 0;
  Team botTeam_ = Team::None;
  // Refilled for every hit, so a hit allocates nothing once the nick name fits.
  DamageData hit_;
};

}  // namespace framework
