// The weapon bob of the local player's first-person weapons (one per player, on a node of the
// weapon hierarchy). Holds what the weapons write each frame: the bob's intensity (lowered while
// aiming) and the aim flag. The bob motion itself comes with the motion effects.
#pragma once

#include "platform/engine/scene_object.hpp"

class qv_GunBob : public engine::ManagedBehaviour {
 public:
  float Intensitity() const { return intensitity_; }
  void SetIntensitity(float value) { intensitity_ = value; }
  bool isAim() const { return isAim_; }
  void SetIsAim(bool value) { isAim_ = value; }

 private:
  float intensitity_ = 1.0f;
  bool isAim_ = false;
};
