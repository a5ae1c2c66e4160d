/*
 * Records where the four part roots rest and, after a clone, points all eight references at the
 * copy's objects.
 */
#include "game/customizer/attachments_positions.hpp"

void qv_AttachmentsPositions::Init() {
  // Same order as defaultPositions: barrel, optics, feeder, cylinder.
  const engine::Weak<engine::SceneObject>* roots[4] = {&BarrelRoot, &OpticsRoot, &FeederRoot, &CylinderRoot};
  for (std::size_t i = 0; i < 4; ++i)
    if (engine::SceneObject* root = roots[i]->Get()) defaultPositions[i] = root->GetTransform().LocalPosition();
}

void qv_AttachmentsPositions::Remap(const engine::CloneMap& map) {
  for (auto* root : {&BarrelRoot, &OpticsRoot, &FeederRoot, &CylinderRoot}) *root = map.Remap(root->Get());
  for (auto* target : {&BarrelPosition, &OpticPosition, &FeederPosition, &CylinderPosition})
    *target = map.Remap(target->Get());
}
