/*
 * Enters enabled renderers in the scene's list that RenderSystem draws from, each remembering its
 * slot so that leaving needs no search.
 */
#include "platform/render/mesh_renderer.hpp"

#include "platform/engine/engine.hpp"
#include "platform/render/render_system.hpp"

namespace render {

// The copy shares mesh and materials but starts unlisted, with sceneIndex_ at -1.
MeshRenderer::MeshRenderer(const MeshRenderer& other)
    : engine::Component(other), mesh(other.mesh), materials(other.materials) {}

void MeshRenderer::OnEnable() {
  if (sceneIndex_ >= 0) return;
  auto& list = GetEngine().Context<RenderScene>().renderers;
  sceneIndex_ = static_cast<int>(list.size());
  list.push_back(this);
}

void MeshRenderer::OnDisable() {
  if (sceneIndex_ < 0) return;
  auto& list = GetEngine().Context<RenderScene>().renderers;
  // Swap-remove: draw order among opaque renderers does not matter.
  MeshRenderer* last = list.back();
  list[static_cast<std::size_t>(sceneIndex_)] = last;
  last->sceneIndex_ = sceneIndex_;
  list.pop_back();
  // Must come last: when this renderer is itself the last entry, the swap has just rewritten its
  // index.
  sceneIndex_ = -1;
}

}  // namespace render
