// The scope vignette in the image-effect integration: the camera hands its finished image to
// PerformOnRenderImage instead of the vignette replaying a command list.
#pragma once

#include "game/scope/scope_command_buffer.hpp"

class ScopeProEffect : public ScopeCommandBuffer {
 public:
  void OnRenderImage(engine::RenderImage& image) override;
};
