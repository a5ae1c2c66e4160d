// Scope vignette pixels read back from the GL backend: every pass, saturation, custom colours
// and the anamorphic shape.
#include <gtest/gtest.h>

#include "tests/scope/scope_test_support.hpp"

using render_test::Chroma;
using render_test::Luma;
using render_test::MeanColor;
using Mode = ScopeCommandBuffer::VignetteModeType;
using Integration = ScopeCommandBuffer::Integration;
using GlScopeRig = scope_test::ScopeRig<render_test::GlRig>;

namespace {

constexpr int kSize = 64;
const core::Color kScene{0.2f, 0.8f, 0.3f, 1.0f};  // a vivid green for the camera to "see"

// Mean colours of four small patches. Measure fills this by position, so the order of the fields
// must match the order of its initialiser list.
struct Regions {
  core::Color centre, left, top, corner;
};

// On a 64 pixel square, m and mh are 32: the centre patch spans 30 to 34 on both axes, the left
// patch 0 to 2 across and 30 to 34 down, and the corner patch 0 to 2 on both. Averaging a few
// pixels keeps one rounded value from deciding a test.
Regions Measure(const render::Image& image) {
  const int s = image.width, h = image.height, m = s / 2, mh = h / 2;
  return {MeanColor(image, m - 2, mh - 2, m + 2, mh + 2), MeanColor(image, 0, mh - 2, 2, mh + 2),
          MeanColor(image, m - 2, 0, m + 2, 2), MeanColor(image, 0, 0, 2, 2)};
}

// Runs two frames before reading, since the component may swap itself for another integration and
// must first learn the target's size. The read is checked with EXPECT because ASSERT cannot be
// used in a function that returns a value.
render::Image RenderWith(GlScopeRig& rig) {
  rig.engine.RunFrames(2, 0.02f);
  render::Image image;
  EXPECT_TRUE(rig.system->ReadPixels(*rig.cam->targetTexture, image));
  return image;
}

}  // namespace

TEST(ScopeVignetteImage, EveryPassIsDarkerAtTheEdgesThanInTheCentre) {
  render_test::GlRig rig(kSize, kSize);
  REQUIRE_GL(rig);
  auto shader = rig.system->FindShader(ScopeCommandBuffer::kShaderName);
  ASSERT_NE(shader, nullptr);
  ASSERT_TRUE(shader->IsSupported());
  auto source = render::Texture2D::Solid(kScene);
  render::RenderTexture target(kSize, kSize, 0);
  // Draws each pass directly through Blit, with no camera or component involved, so the uniforms
  // have to be set by hand on a fresh material.
  for (int pass = 0; pass < ScopeCommandBuffer::kShaderPassCount; ++pass) {
    SCOPED_TRACE(shader->passes[static_cast<std::size_t>(pass)].name);
    render::Material m(shader);
    m.SetFloat("aspectRatio", 1.0f);
    m.SetFloat("vignetteFalloff", 2.2f);
    m.SetFloat("vignetteMax", 1.0f);
    // On a square image a corner is about 0.707 of the width from the centre, just beyond 0.7,
    // while the middle of the left edge is only 0.5 away. That is why the corner is expected black
    // and the left edge merely darker.
    m.SetFloat("vignetteMaxDistance", 0.7f);
    m.SetVector("vignetteCenter", {0.5f, 0.5f, 0, 0});
    m.SetVector("vignetteOuterColor", {0, 0, 0, 1});
    m.SetFloat("vignetteSaturationMin", 1.0f);
    m.SetInt("isSaturationMode", 1);
    m.SetInt("vignetteMode", pass >= 4 ? 2 : 1);
    // Blend passes draw over what is there; the others read the source.
    rig.system->Blit(source.get(), target);
    // The plain blit before this has put the scene colour into the target, so a blend pass has
    // something to darken and gets no source of its own.
    const bool blend = shader->passes[static_cast<std::size_t>(pass)].blend;
    rig.system->Blit(blend ? nullptr : source.get(), target, &m, pass);
    render::Image image;
    ASSERT_TRUE(rig.system->ReadPixels(target, image));
    const Regions r = Measure(image);
    // The bound must suit the debug passes too, which show a white centre instead of the scene.
    EXPECT_GT(Luma(r.centre), 0.45f);
    EXPECT_LT(Luma(r.left), Luma(r.centre) * 0.75f);
    EXPECT_LT(Luma(r.corner), 0.05f);
  }
}

TEST(ScopeVignetteImage, BothIntegrationsDarkenTheCameraImage) {
  for (Integration integration : {Integration::CommandBuffer, Integration::ImageEffect}) {
    GlScopeRig rig(kSize, kSize, kSize, kSize);
    REQUIRE_GL(rig);
    rig.cam->backgroundColor = kScene;
    // The type is set before the first frame. For ImageEffect the component is replaced while the
    // frames run, so only the texture is looked at afterwards.
    rig.Add().IntegrationType = integration;
    const Regions r = Measure(RenderWith(rig));
    EXPECT_NEAR(r.centre.g, kScene.g, 0.02f) << static_cast<int>(integration);
    EXPECT_LT(Luma(r.left), Luma(r.centre) * 0.75f);
    EXPECT_LT(Luma(r.top), Luma(r.centre) * 0.75f);
    EXPECT_LT(Luma(r.corner), 0.05f);
  }
}

TEST(ScopeVignetteImage, SaturationFallsTowardsTheEdges) {
  for (Integration integration : {Integration::CommandBuffer, Integration::ImageEffect}) {
    GlScopeRig rig(kSize, kSize, kSize, kSize);
    REQUIRE_GL(rig);
    rig.cam->backgroundColor = kScene;
    // This reference is good only until RenderWith: under ImageEffect the component it names is
    // destroyed by the switch.
    auto& v = rig.Add();
    v.IntegrationType = integration;
    v.EnableSaturationVignette = true;
    v.VignetteOuterValue = 0.0f;  // no darkening: only the colour goes
    const Regions r = Measure(RenderWith(rig));
    EXPECT_NEAR(Chroma(r.centre), Chroma(kScene), 0.03f);
    EXPECT_LT(Chroma(r.left), Chroma(r.centre) * 0.7f);
    EXPECT_LT(Chroma(r.corner), 0.03f);
    // A black corner would also have no chroma, so the brightness check is what proves that the
    // colour was removed and the light kept.
    EXPECT_GT(Luma(r.corner), 0.4f);  // grey, not black
  }
}

TEST(ScopeVignetteImage, CustomColourAtTheRim) {
  GlScopeRig rig(kSize, kSize, kSize, kSize);
  REQUIRE_GL(rig);
  rig.cam->backgroundColor = kScene;
  auto& v = rig.Add();
  v.VignetteMode = Mode::CustomColors;
  // Magenta has no green and the scene is mostly green, so each channel tells rim from scene.
  v.VignetteOuterColor = {1.0f, 0.0f, 1.0f, 1.0f};
  v.VignetteOuterValueDistance = 0.6f;  // the corners lie past it
  const Regions r = Measure(RenderWith(rig));
  EXPECT_NEAR(r.centre.g, kScene.g, 0.02f);
  EXPECT_GT(r.corner.r, 0.95f);
  EXPECT_GT(r.corner.b, 0.95f);
  EXPECT_LT(r.corner.g, 0.05f);
  // The left edge is half a width out, short of 0.6, so it holds a partial mix. Only more red than
  // in the centre is asked for.
  EXPECT_GT(r.left.r, r.centre.r);
}

TEST(ScopeVignetteImage, DebugDisplaysShowTheMask) {
  struct Case {
    Mode mode;
    core::Color rim;
  };
  // The two rims differ in blue alone, so the corner must follow the colour setting in custom mode
  // and be black in standard mode.
  for (const Case& c : {Case{Mode::Standard, {0, 0, 0, 1}}, Case{Mode::CustomColors, {0, 0, 1, 1}}}) {
    GlScopeRig rig(kSize, kSize, kSize, kSize);
    REQUIRE_GL(rig);
    rig.cam->backgroundColor = kScene;
    auto& v = rig.Add();
    v.VignetteDebugEnabled = true;
    v.VignetteMode = c.mode;
    v.VignetteOuterColor = c.rim;
    v.VignetteOuterValueDistance = 0.6f;
    const Regions r = Measure(RenderWith(rig));
    EXPECT_GT(Luma(r.centre), 0.97f);  // white, not the scene
    EXPECT_NEAR(r.corner.b, c.rim.b, 0.03f);
    EXPECT_NEAR(r.corner.r, c.rim.r, 0.03f);
  }
}

TEST(ScopeVignetteImage, AnamorphicShapeIsWiderThanTall) {
  // How far from the centre the image stays bright, along each axis.
  auto extent = [](const render::Image& image, bool horizontal) {
    // The same half size serves both axes, so this needs a square image.
    const int m = image.width / 2;
    const float centre = Luma(image.Pixel(m, m));
    int d = 0;
    // With m at 32 the last pixel sampled is 62, inside the image, and the largest result is 31.
    while (d < m - 1) {
      const core::Color p = horizontal ? image.Pixel(m + d, m) : image.Pixel(m, m + d);
      if (Luma(p) < centre * 0.5f) break;
      ++d;
    }
    return d;
  };
  for (bool anamorphic : {false, true}) {
    GlScopeRig rig(kSize, kSize, kSize, kSize);
    REQUIRE_GL(rig);
    rig.cam->backgroundColor = kScene;
    auto& v = rig.Add();
    v.IsAnamorphicVignette = anamorphic;
    v.VignetteOuterValueDistance = 0.4f;
    const render::Image image = RenderWith(rig);
    const int wide = extent(image, true), tall = extent(image, false);
    if (anamorphic) {
      // Integer arithmetic: a tall extent of 20 asks for more than 30, which the greatest possible
      // wide extent of 31 just meets; a tall extent of 21 could never pass.
      EXPECT_GT(wide, tall + tall / 2) << wide << " vs " << tall;
    } else {
      EXPECT_NEAR(wide, tall, 1);
    }
  }
}

TEST(ScopeVignetteImage, CentreFollowsTheSettingOnAWideScreen) {
  GlScopeRig rig(128, 64, 128, 64);
  REQUIRE_GL(rig);
  rig.cam->backgroundColor = kScene;
  auto& v = rig.Add();
  v.IntegrationType = Integration::ImageEffect;
  // A quarter of 128 and half of 64 both give 32, hence the pixel (32, 32) used as the bright
  // centre below.
  v.VignetteCenter = {0.25f, 0.5f};
  v.VignetteOuterValueDistance = 0.4f;
  const render::Image image = RenderWith(rig);
  // Bright around a quarter of the width, dark at the right edge; round on the 2:1 image.
  EXPECT_NEAR(Luma(image.Pixel(32, 32)), Luma(kScene), 0.02f);
  EXPECT_LT(Luma(image.Pixel(100, 32)), 0.05f);
  // The same 28 pixel step is taken across and down. A shape stretched with the image would still
  // be bright at one of the two.
  EXPECT_LT(Luma(image.Pixel(32 + 28, 32)), Luma(image.Pixel(32, 32)) * 0.5f);
  EXPECT_LT(Luma(image.Pixel(32, 32 + 28)), Luma(image.Pixel(32, 32)) * 0.5f);
}

TEST(ScopeVignetteImage, ShaderThatDoesNotBuildDisablesTheEffect) {
  GlScopeRig rig(16, 16, 16, 16);
  REQUIRE_GL(rig);
  std::string text = "#shader Hidden/Korv/ScopeDepth\n#vertex\nvoid main() { gl_Position = vec4(0); }\n"
                     "#fragment\nout vec4 c;\nvoid main() { c = noSuchValue; }\n";
  // Ten passes, because a shader with nine is turned down for its count alone. Here the undeclared
  // name in the fragment code has to be the reason.
  for (int i = 0; i < 10; ++i) text += "#pass P" + std::to_string(i) + "\n";
  auto broken = rig.system->Shaders().AddSource(text);
  ASSERT_NE(broken, nullptr);
  ASSERT_FALSE(broken->IsSupported());
  auto& v = rig.Add();
  rig.engine.RunFrames(2, 0.02f);
  EXPECT_FALSE(v.IsEnabled());
  EXPECT_EQ(rig.cam->CommandBufferCount(), 0);
  const std::string notSupported = scope_test::Reported("Could not create shader (Shader not supported).");
  const std::string notCreated = scope_test::Reported("Could not create shader.");
  // Reported gives an empty string in release builds, where nothing is logged, so just the
  // disabling is checked there.
  if (!notSupported.empty()) {
    EXPECT_TRUE(rig.engine.Log().Contains(core::LogLevel::Error, notSupported));
    EXPECT_TRUE(rig.engine.Log().Contains(core::LogLevel::Error, notCreated));
  }
}
