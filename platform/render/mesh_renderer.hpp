// Draws a mesh at its object's transform, sub-mesh i with material i (the last material for
// sub-meshes beyond the list). A missing material or shader draws magenta.
#pragma once

#include <memory>
#include <vector>

#include "platform/engine/scene_object.hpp"
#include "platform/render/material.hpp"
#include "platform/render/mesh.hpp"

namespace render {

class MeshRenderer : public engine::Component {
 public:
  MeshRenderer() = default;
  MeshRenderer(const MeshRenderer& other);

  std::shared_ptr<Mesh> mesh;
  std::vector<std::shared_ptr<Material>> materials;

  // The first material (null without one).
  Material* GetMaterial() const { return materials.empty() ? nullptr : materials[0].get(); }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class RenderSystem;
  int sceneIndex_ = -1;
};

}  // namespace render
