// Conversions between our math types and Bullet's, shared by the physics sources.
#pragma once

#include <btBulletCollisionCommon.h>
#include <cmath>
#include <btBulletDynamicsCommon.h>

#include "platform/core/math.hpp"

namespace physics::detail {

inline btVector3 ToBt(const core::Vector3& v) { return {v.x, v.y, v.z}; }
inline core::Vector3 ToGlm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
// A zero quaternion (what `{}` gives) means no rotation; others are normalised.
inline btQuaternion ToBt(const core::Quaternion& q) {
  const float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  if (!(len2 > 1e-12f)) return btQuaternion::getIdentity();
  const float inv = 1.0f / std::sqrt(len2);
  return {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}
inline core::Quaternion ToGlm(const btQuaternion& q) { return {q.w(), q.x(), q.y(), q.z()}; }

}  // namespace physics::detail
