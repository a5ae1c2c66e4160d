// What the local weapon tells the player's networking pieces: the weapon relay (shots and the
// launcher's loaded grenade) and the player synchroniser (the weapon state of this frame). The
// multiplayer code sends these to the other clients; here they keep what they were told.
#pragma once

#include "game/definitions/types.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

class qv_SyncWeapon : public engine::ManagedBehaviour {
 public:
  // A shot of the local weapon: its kind and the point it aimed at.
  virtual void Firing(int m_type, const core::Vector3& hitPosition) {
    lastType_ = m_type;
    lastHit_ = hitPosition;
    ++firingCount_;
  }
  // The grenade launcher's loaded grenade became visible (true) or hidden (false).
  virtual void SyncOffAmmoGrenade(bool active) {
    grenadeShown_ = active;
    ++grenadeSyncCount_;
  }

  int FiringCount() const { return firingCount_; }
  int LastType() const { return lastType_; }
  const core::Vector3& LastHitPosition() const { return lastHit_; }
  int GrenadeSyncCount() const { return grenadeSyncCount_; }
  bool GrenadeShown() const { return grenadeShown_; }

 private:
  int firingCount_ = 0;
  int lastType_ = -1;
  core::Vector3 lastHit_{0.0f};
  int grenadeSyncCount_ = 0;
  bool grenadeShown_ = true;
};

class qv_PlayerSync : public engine::ManagedBehaviour {
 public:
  // The first-person weapon state; written every frame by the local weapon.
  PlayerFPState FPState = PlayerFPState::Idle;
};
