// Turns the view up while the current weapon fires and back to rest when it stops. Sits on the
// node between the player's head and camera; weapons feed it one kick per shot.
#pragma once

#include "platform/engine/scene_object.hpp"

namespace framework {

class RecoilManager : public engine::Component {
 public:
  // Highest accumulated recoil, degrees of pitch.
  float MaxRecoil = 20.0f;
  // Degrees per second (x the kick's speed) the view returns to rest.
  float ReturnSpeed = 10.0f;

  // Adds a kick; the speed becomes the rate the view turns up.
  void SetRecoil(float amount, float speed);
  float Accumulated() const { return accumulated_; }
  // Current pitch offset of the node (negative looks up).
  float CurrentPitch() const { return current_; }

  void LateUpdate() override;

 private:
  bool CurrentWeaponFiring() const;
  float accumulated_ = 0.0f;
  float speed_ = 2.0f;
  float current_ = 0.0f;
};

}  // namespace framework
