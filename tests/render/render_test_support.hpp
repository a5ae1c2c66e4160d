// Small helpers for render tests: engines with a null or a headless GL renderer and pixel
// measurements of read-back images.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/engine/engine.hpp"
#include "platform/render/render_system.hpp"

namespace render_test {

// An engine whose renderer runs on the null backend (screen 320x180 unless given).
struct NullRig {
  engine::Engine engine;
  render::NullBackend* backend = nullptr;
  render::RenderSystem* system = nullptr;
  explicit NullRig(render::DeviceCaps caps = {}, int width = 320, int height = 180) {
    auto b = std::make_unique<render::NullBackend>(std::move(caps));
    backend = b.get();
    render::RenderSystemConfig config;
    config.screenWidth = width;
    config.screenHeight = height;
    system = &render::RenderSystem::Install(engine, std::move(b), config);
  }
};

// An engine on a headless GL ES context; `system` stays null (and `why` says why) when no
// context can be made.
struct GlRig {
  engine::Engine engine;
  render::RenderSystem* system = nullptr;
  std::string why;
  explicit GlRig(int width = 128, int height = 128) {
    auto b = render::CreateHeadlessGlBackend(&why);
    if (!b) return;
    render::RenderSystemConfig config;
    config.screenWidth = width;
    config.screenHeight = height;
    system = &render::RenderSystem::Install(engine, std::move(b), config);
  }
};

#define REQUIRE_GL(rig) \
  if (!(rig).system) GTEST_SKIP() << "no OpenGL ES context on this machine: " << (rig).why

// Mean of a channel-wise function over a rectangle of an image.
inline core::Color MeanColor(const render::Image& image, int x0, int y0, int x1, int y1) {
  core::Color sum(0.0f);
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n) sum += image.Pixel(x, y);
  return n ? sum / static_cast<float>(n) : sum;
}

inline float Luma(const core::Color& c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

// max - min of the channels: 0 for greys, large for vivid colours.
inline float Chroma(const core::Color& c) {
  return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
}

}  // namespace render_test
