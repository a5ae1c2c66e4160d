/*
 * Records each shot and grenade report, then forwards it to the player's sync component, which is
 * looked up on the hierarchy root and cached.
 */
#include "game/multiplayer/sync_weapon.hpp"

#include "game/multiplayer/player_sync.hpp"
#include "platform/engine/engine.hpp"

void qv_SyncWeapon::Awake() { Sync(); }

qv_PlayerSync* qv_SyncWeapon::Sync() {
  // Searches again whenever the weak reference is empty, so a weapon attached to its player after
  // Awake still finds it.
  if (!m_sync) m_sync = GetTransform().Root().GetObject().GetComponent<qv_PlayerSync>();
  return m_sync.Get();
}

void qv_SyncWeapon::Firing(int m_type, const core::Vector3& hitPosition) {
  // Counted before the lookup, so the totals and last values also include shots that found no sync
  // component to forward to.
  ++firingCount_;
  lastType_ = m_type;
  lastHit_ = hitPosition;
  if (qv_PlayerSync* sync = Sync()) sync->IsFire(m_type, hitPosition);
}

void qv_SyncWeapon::FiringGrenade(float m_spread, const core::Vector3& position,
                                  const core::Quaternion& rot, const core::Vector3& angular) {
  ++grenadeCount_;
  if (qv_PlayerSync* sync = Sync()) sync->IsFireGrenade(m_spread, position, rot, angular);
}

void qv_SyncWeapon::SyncOffAmmoGrenade(bool active) {
  grenadeShown_ = active;
  ++grenadeSyncCount_;
  if (qv_PlayerSync* sync = Sync()) sync->SetActiveGrenade(active);
  else GetEngine().Log().Warning("qv_SyncWeapon: no qv_PlayerSync on the weapon's root");
}

void qv_SyncWeapon::SetBlockWeapon(bool isBlock) {
  if (qv_PlayerSync* sync = Sync()) sync->SetWeaponBlocked(isBlock);
  else GetEngine().Log().Warning("qv_SyncWeapon: no qv_PlayerSync on the weapon's root");
}
