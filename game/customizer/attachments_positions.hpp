// The customizer screen's weapon display: the roots of the weapon's barrel, optics, feeder and
// cylinder parts, the targets paired with them and the parts' resting local positions.
#pragma once

#include <array>

#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

struct qv_AttachmentsPositions {
  engine::Weak<engine::SceneObject> BarrelRoot;
  engine::Weak<engine::SceneObject> OpticsRoot;
  engine::Weak<engine::SceneObject> FeederRoot;
  engine::Weak<engine::SceneObject> CylinderRoot;
  engine::Weak<engine::Transform> BarrelPosition;
  engine::Weak<engine::Transform> OpticPosition;
  engine::Weak<engine::Transform> FeederPosition;
  engine::Weak<engine::Transform> CylinderPosition;
  // Barrel, optics, feeder, cylinder.
  std::array<core::Vector3, 4> defaultPositions{core::Vector3(0.0f), core::Vector3(0.0f), core::Vector3(0.0f),
                                                core::Vector3(0.0f)};

  // Records the local position of each root that is set; a missing root keeps its entry.
  void Init();
  void Remap(const engine::CloneMap& map);
};
