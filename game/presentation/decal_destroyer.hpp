// Removes a bullet-hole decal after its lifetime: back to the object pool for reuse, or
// destroyed when it is not pooled.
#pragma once

#include "platform/engine/scene_object.hpp"

class DecalDestroyer : public engine::Component {
 public:
  // The decal belongs to the object pool and goes back to it instead of being destroyed.
  bool Pooled = true;
  float lifeTime = 5.0f;

  void Awake() override;
  // Each enabling (the pool reactivating the decal included) starts a new lifetime.
  void OnEnable() override;
  void Disable();
};
