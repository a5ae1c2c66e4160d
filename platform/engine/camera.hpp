// A viewpoint of the scene: where it looks from (its object's transform) and how wide. Gameplay
// reads and narrows the field of view and casts its aim along the view; a renderer draws
// through it.
#pragma once

#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

namespace engine {

class Camera : public Component {
 public:
  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClipPlane = 0.1f;
  float farClipPlane = 1000.0f;
  // Cameras with a higher depth draw later (on top).
  float depth = 0.0f;

  core::Vector3 Position() const { return GetTransform().Position(); }
  core::Vector3 ViewDirection() const { return GetTransform().Forward(); }
};

}  // namespace engine
