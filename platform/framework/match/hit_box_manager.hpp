// The body-part hit boxes of a player model in one place: which colliders they are, the layer
// they sit on (the local player's own boxes are left out of his bullets' mask) and collisions
// with one other collider switched off (a teammate's capsule walks through them).
#pragma once

#include <vector>

#include "platform/engine/scene_object.hpp"

namespace physics {
class Collider;
}

namespace framework {

class HitBoxManager : public engine::Component {
 public:
  // The colliders that carry a BodyPartHitBox under this object (inactive ones included).
  std::vector<physics::Collider*> HitBoxes() const;
  void SetLayer(int layer);
  // Physics stops resolving contacts between every hit box and `other`.
  void IgnoreCollisionWith(physics::Collider& other, bool ignore = true);
};

}  // namespace framework
