/*
 * Gathers the colliders that sit beside each BodyPartHitBox anew on every call, then applies a
 * layer or collision rule to them.
 */
#include "platform/framework/match/hit_box_manager.hpp"

#include "platform/framework/combat/damage.hpp"
#include "platform/physics/physics.hpp"

namespace framework {

std::vector<physics::Collider*> HitBoxManager::HitBoxes() const {
  std::vector<physics::Collider*> out;
  for (BodyPartHitBox* box : GetObject().GetComponentsInChildren<BodyPartHitBox>(true))
    for (physics::Collider* c : box->GetObject().GetComponents<physics::Collider>()) out.push_back(c);
  return out;
}

void HitBoxManager::SetLayer(int layer) {
  for (physics::Collider* c : HitBoxes()) c->GetObject().SetLayer(layer);
}

// Affects only the colliders found at this moment; hit boxes added later need another call.
void HitBoxManager::IgnoreCollisionWith(physics::Collider& other, bool ignore) {
  physics::PhysicsSystem& physics = physics::PhysicsSystem::Of(GetEngine());
  for (physics::Collider* c : HitBoxes()) physics.IgnoreCollision(*c, other, ignore);
}

}  // namespace framework
