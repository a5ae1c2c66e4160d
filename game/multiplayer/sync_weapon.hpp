// The weapon relay on each first-person weapon: the weapon reports its shots, knife swings,
// grenade throws, the launcher's loaded grenade and blocking here, and the relay hands them to
// the player's qv_PlayerSync (on the root of the weapon's hierarchy), which tells the others.
#pragma once

#include "game/definitions/types.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

class qv_PlayerSync;

class qv_SyncWeapon : public engine::ManagedBehaviour {
 public:
  engine::Weak<qv_PlayerSync> m_sync;

  qv_SyncWeapon() = default;
  qv_SyncWeapon(const qv_SyncWeapon& other) : engine::ManagedBehaviour(other) {}

  // A shot (its GunType as integer and the point it aimed at); a knife swing passes Knife and
  // the zero vector.
  void Firing(int m_type, const core::Vector3& hitPosition);
  void FiringGrenade(float m_spread, const core::Vector3& position, const core::Quaternion& rot,
                     const core::Vector3& angular);
  // The grenade launcher's loaded grenade became visible (true) or hidden (false).
  void SyncOffAmmoGrenade(bool active);
  void SetBlockWeapon(bool isBlock);

  // What went through this relay, for the weapon's own tests and reports.
  int FiringCount() const { return firingCount_; }
  int LastType() const { return lastType_; }
  const core::Vector3& LastHitPosition() const { return lastHit_; }
  int GrenadeCount() const { return grenadeCount_; }
  int GrenadeSyncCount() const { return grenadeSyncCount_; }
  bool GrenadeShown() const { return grenadeShown_; }

  void Awake() override;

 private:
  qv_PlayerSync* Sync();
  int firingCount_ = 0;
  int lastType_ = -1;
  core::Vector3 lastHit_{0.0f};
  int grenadeCount_ = 0;
  int grenadeSyncCount_ = 0;
  bool grenadeShown_ = true;
};
