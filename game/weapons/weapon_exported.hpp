// Kept on an exported weapon set-up: one weapon's catalogue entry, its first- and third-person
// parts and the local poses of both models. No behaviour of its own.
#pragma once

#include "game/definitions/types.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

class qv_Gun;

class qv_WeaponExported : public engine::Component {
 public:
  qv_GunInfo WeaponInfo;
  engine::Weak<qv_Gun> FPWeapon;
  // The framework's third-person network weapon of the set-up.
  engine::Weak<engine::SceneObject> TPWeapon;
  core::Vector3 FPWPosition{0.0f};
  core::Quaternion FPWRotation = core::math::Identity();
  core::Vector3 TPWPosition{0.0f};
  core::Quaternion TPWRotation = core::math::Identity();
};
