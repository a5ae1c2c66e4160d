// Turns the view up while the current weapon fires and back to rest when it stops. Sits on the
// node between the player's head and camera; weapons feed it one kick per shot.
#pragma once

#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

namespace framework {

class WeaponManager;

class RecoilManager : public engine::Component {
 public:
  // Highest accumulated recoil, degrees of pitch.
  float MaxRecoil = 20.0f;
  // Degrees per second (x the kick's speed) the view turns up towards the accumulated recoil.
  float KickRate = 30.0f;
  // Degrees per second (x the kick's speed) the view returns to rest and the accumulated
  // recoil decays once firing stops.
  float ReturnSpeed = 10.0f;

  // Adds a kick; the speed becomes the rate the view turns up.
  void SetRecoil(float amount, float speed);
  float Accumulated() const { return accumulated_; }
  // Current pitch offset of the node (negative looks up).
  float CurrentPitch() const { return current_; }

  void Start() override;
  void LateUpdate() override;

 private:
  bool CurrentWeaponFiring();
  float accumulated_ = 0.0f;
  float speed_ = 2.0f;
  float current_ = 0.0f;
  core::Quaternion rest_ = core::math::Identity();
  engine::Weak<WeaponManager> manager_;
};

}  // namespace framework
