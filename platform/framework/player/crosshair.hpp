// The HUD crosshair: its style per weapon kind (0 default, 1 knife, 2 shotgun, 3 grenade), the
// aim and crouch flags, a short widening on each shot, and a block flag that hides it.
#pragma once

#include "platform/engine/scene_object.hpp"

namespace engine {
class Engine;
}

namespace framework {

class Crosshair : public engine::Component {
 public:
  float NormalSize = 40.0f;
  float AimSize = 10.0f;
  float FireKick = 12.0f;
  float RecoverSpeed = 60.0f;

  // The crosshair in the loaded scenes (cached per Engine); null when there is none.
  static Crosshair* Instance(engine::Engine& engine);

  void Change(int style) { style_ = style; }
  int Style() const { return style_; }
  void OnAim(bool aimed) { aimed_ = aimed; }
  bool IsAimed() const { return aimed_; }
  void OnCrouch(bool crouching) { isCrouch = crouching; }
  void OnFire();
  int FireReactions() const { return fireReactions_; }
  void Block(bool blocked) { blocked_ = blocked; }
  bool IsBlocked() const { return blocked_; }
  bool Visible() const { return !blocked_ && !aimed_; }
  // Spread of the crosshair's lines this frame.
  float CurrentSize() const { return size_; }

  // Set while the player crouches (the first-person controller sets it).
  bool isCrouch = false;

  void Update() override;

 private:
  int style_ = 0;
  bool aimed_ = false;
  bool blocked_ = false;
  int fireReactions_ = 0;
  float size_ = 40.0f;
};

}  // namespace framework
