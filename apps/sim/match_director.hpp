// The scripted player of one client in the match: turns towards the nearest enemy it can see
// and fires (held for automatic weapons, taps otherwise), walks towards it or strafes, lets
// empty magazines reload, throws a grenade now and then, and walks over to dropped weapons to
// pick them up. It only touches what a player's hands would: the input and the controller.
#pragma once

#include <cstdint>

#include "platform/engine/scene_object.hpp"

namespace framework {
class GunPickUp;
}

namespace sim {

class MatchDirector : public engine::Component {
 public:
  // Degrees per second the player can turn.
  float TurnSpeed = 240.0f;
  // Seconds between grenades.
  float GrenadeInterval = 9.0f;
  std::uint32_t Seed = 1;

  int ShotsPressed() const { return presses_; }
  int GrenadesThrown() const { return grenades_; }
  int PickUpsTried() const { return pickUps_; }

  void Start() override;
  void Update() override;

 private:
  engine::SceneObject* NearestEnemy(const core::Vector3& from) const;
  framework::GunPickUp* NearestPickUp(const core::Vector3& from, float within) const;
  void ReleaseAll();

  float nextGrenade_ = 0.0f;
  float strafe_ = 1.0f;
  float strafeUntil_ = 0.0f;
  bool fireHeld_ = false;
  int presses_ = 0;
  int grenades_ = 0;
  int pickUps_ = 0;
};

}  // namespace sim
