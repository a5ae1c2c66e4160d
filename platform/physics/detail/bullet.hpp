// Conversions between our math types and Bullet's, shared by the physics sources.
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include "platform/core/math.hpp"

namespace physics::detail {

inline btVector3 ToBt(const core::Vector3& v) { return {v.x, v.y, v.z}; }
inline core::Vector3 ToGlm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(const core::Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
inline core::Quaternion ToGlm(const btQuaternion& q) { return {q.w(), q.x(), q.y(), q.z()}; }

}  // namespace physics::detail
