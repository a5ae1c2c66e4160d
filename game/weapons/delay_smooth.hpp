// The weapon sway of the local player's first-person weapons (one per player, on a node of the
// weapon hierarchy). Holds what the weapons write each frame: smoothness and drift amount, calmer
// while aiming. The drift and landing kick come with the motion effects.
#pragma once

#include "platform/engine/scene_object.hpp"

class qv_DelaySmooth : public engine::ManagedBehaviour {
 public:
  float maxAmount = 0.05f;
  // Drift amount when not aiming (what ResetSettings restores).
  float MovementAmount = 2.0f;
  float Smoothness = 3.0f;

  float Amount() const { return amount_; }
  void SetAmount(float value) { amount_ = value; }
  void ResetSettings() { amount_ = MovementAmount; }

 private:
  float amount_ = 2.0f;
};
