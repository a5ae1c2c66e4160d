// A camera rendering into a texture with the scope vignette on it, on the null or GL backend.
#pragma once

#include <memory>

#include "game/scope/scope_command_buffer.hpp"
#include "game/scope/scope_pro_effect.hpp"
#include "tests/render/render_test_support.hpp"

namespace scope_test {

template <typename Rig>
struct ScopeRig : Rig {
  render::Camera* cam = nullptr;
  template <typename... Args>
  explicit ScopeRig(int width, int height, Args&&... args) : Rig(std::forward<Args>(args)...) {
    cam = &this->engine.CreateObject("ScopeCamera").template AddComponent<render::Camera>();
    cam->targetTexture = std::make_shared<render::RenderTexture>(width, height);
  }
  template <typename T = ScopeCommandBuffer>
  T& Add() {
    return cam->GetObject().template AddComponent<T>();
  }
  // The live vignette on the camera (after a switch of integration, the new one).
  ScopeCommandBuffer* Vignette() const {
    for (ScopeCommandBuffer* v : cam->GetObject().template GetComponents<ScopeCommandBuffer>())
      if (!v->IsMarkedForDestroy()) return v;
    return nullptr;
  }
};

// Debug builds write the vignette's reports; release builds write nothing.
inline std::string Reported(const std::string& text) {
#ifdef NDEBUG
  (void)text;
  return {};
#else
  return "Tarvelle Edgeshade Effect Error: " + text;
#endif
}

}  // namespace scope_test
