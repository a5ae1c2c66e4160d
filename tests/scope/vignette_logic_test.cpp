// Scope vignette logic on the null backend: pass choice, uniforms, command-list upkeep, the
// integration switch and the start-up checks.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/scope/scope_test_support.hpp"

using render::CameraEvent;
using render::CommandKind;
using Mode = ScopeCommandBuffer::VignetteModeType;
using Integration = ScopeCommandBuffer::Integration;
using Stage = ScopeCommandBuffer::CameraEventType;
using Rig = scope_test::ScopeRig<render_test::NullRig>;

namespace {

// The pass the vignette shader drew with this frame (command list or image effect), or -1.
// (By shader: a material drawn early in a frame may have been replaced by its end.)
int DrawnPass(Rig& rig) {
  // Returns the first match. The kind is tested before the shader is touched, so records of other
  // kinds never have theirs dereferenced. The records cover the latest frame only: after a frame
  // with the component disabled the answer is -1, although earlier frames drew.
  for (const auto& d : rig.backend->Records())
    if (d.kind == render::DrawRecord::Kind::Quad && d.shader->name == ScopeCommandBuffer::kShaderName) return d.pass;
  return -1;
}

// Looks at the first list of the event only. The camera owns the list and a rebuild replaces it,
// so callers fetch the pointer again after running a frame that may change it.
const render::CommandBuffer* ListAt(const render::Camera& cam, CameraEvent event) {
  const auto& lists = cam.GetCommandBuffers(event);
  return lists.empty() ? nullptr : lists[0].get();
}

}  // namespace

TEST(ScopeVignette, PassChoiceAndScreenCopy) {
  struct Case {
    Integration integration;
    Mode mode;
    bool saturation;
    bool debug;
    int pass;
    bool screenCopy;  // command list only
  };
  // Outside debug the pass is a sum: 2 for saturation, 4 for custom colours and 1 for blending, so
  // custom colours with saturation give 6. Only the plain standard case of the command list
  // blends, giving 1 where the image effect gives 0. Debug overrides the sum with 8 for standard
  // or 9 for custom. The screen copy goes with saturation or custom colours, even in debug, which
  // is why pass 8 appears both with and without it.
  const Case cases[] = {
      {Integration::CommandBuffer, Mode::Standard, false, false, 1, false},
      {Integration::CommandBuffer, Mode::Standard, true, false, 2, true},
      {Integration::CommandBuffer, Mode::CustomColors, false, false, 4, true},
      {Integration::CommandBuffer, Mode::CustomColors, true, false, 6, true},
      {Integration::CommandBuffer, Mode::Standard, false, true, 8, false},
      {Integration::CommandBuffer, Mode::Standard, true, true, 8, true},
      {Integration::CommandBuffer, Mode::CustomColors, true, true, 9, true},
      {Integration::ImageEffect, Mode::Standard, false, false, 0, false},
      {Integration::ImageEffect, Mode::Standard, true, false, 2, false},
      {Integration::ImageEffect, Mode::CustomColors, false, false, 4, false},
      {Integration::ImageEffect, Mode::CustomColors, true, false, 6, false},
      {Integration::ImageEffect, Mode::CustomColors, false, true, 9, false},
      {Integration::ImageEffect, Mode::Standard, true, true, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "integration " << static_cast<int>(c.integration) << " mode "
                                    << static_cast<int>(c.mode) << " saturation " << c.saturation << " debug "
                                    << c.debug);
    // A new rig for each case, so no list, material or switched component carries over from the
    // row before.
    Rig rig(64, 32);
    auto& v = rig.Add();
    v.IntegrationType = c.integration;
    v.VignetteMode = c.mode;
    v.EnableSaturationVignette = c.saturation;
    v.VignetteDebugEnabled = c.debug;
    rig.engine.RunFrames(2, 0.02f);
    // Looked up again instead of using v, which no longer exists once the ImageEffect rows have
    // switched.
    ASSERT_NE(rig.Vignette(), nullptr);
    EXPECT_EQ(DrawnPass(rig), c.pass);
    // No stage is set in this test, so this also pins the default hook of the command list.
    const render::CommandBuffer* list = ListAt(*rig.cam, CameraEvent::AfterImageEffects);
    // The image effect is handed its source by the camera, so it registers no list and the command
    // checks below do not apply to it.
    if (c.integration == Integration::ImageEffect) {
      EXPECT_EQ(rig.cam->CommandBufferCount(), 0);
      EXPECT_NE(dynamic_cast<ScopeProEffect*>(rig.Vignette()), nullptr);
      continue;
    }
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->name, "Edgeshade");
    const auto& cmds = list->Commands();
    // A pass that reads the scene cannot sample the target it is drawing into. The list therefore
    // takes a temporary texture, copies the camera target to it, draws back from the copy and
    // releases it, in that order.
    if (c.screenCopy) {
      ASSERT_EQ(cmds.size(), 4u);
      EXPECT_EQ(cmds[0].kind, CommandKind::GetTemporaryRT);
      EXPECT_EQ(cmds[0].target.name, "screenTextureRT");
      EXPECT_EQ(cmds[0].desc.depthBits, 0);
      EXPECT_EQ(cmds[0].desc.filter, render::FilterMode::Bilinear);
      EXPECT_EQ(cmds[0].desc.colorSpace, render::ColorSpace::Linear);
      EXPECT_EQ(cmds[1].kind, CommandKind::Blit);  // camera target into the copy
      EXPECT_EQ(cmds[1].source.kind, render::RenderTargetIdentifier::Kind::CameraTarget);
      EXPECT_EQ(cmds[2].source.name, "screenTextureRT");
      EXPECT_EQ(cmds[2].target.kind, render::RenderTargetIdentifier::Kind::CameraTarget);
      EXPECT_EQ(cmds[2].pass, c.pass);
      EXPECT_EQ(cmds[3].kind, CommandKind::ReleaseTemporaryRT);
    } else {
      // Without a copy there is one blit with no source, which blends over what the camera has
      // already drawn.
      ASSERT_EQ(cmds.size(), 1u);
      EXPECT_EQ(cmds[0].source.kind, render::RenderTargetIdentifier::Kind::None);
      EXPECT_EQ(cmds[0].pass, c.pass);
    }
  }
}

TEST(ScopeVignette, GetShaderPassFollowsTheBitRule) {
  struct Case {
    Mode mode;
    bool saturation, debug, canBlend;
    ScopeCommandBuffer::ShaderPass pass;
  };
  using P = ScopeCommandBuffer::ShaderPass;
  // The expected values show which input wins: debug overrides both saturation and canBlend, and
  // otherwise canBlend selects the Blend variant of the pass named by mode and saturation.
  const Case cases[] = {
      {Mode::Standard, false, false, false, P::VignetteOnlyNoSaturationStandardMode},
      {Mode::Standard, false, false, true, P::VignetteOnlyNoSaturationStandardModeBlend},
      {Mode::Standard, true, false, true, P::VignetteOnlySaturationStandardModeBlend},
      {Mode::CustomColors, false, false, true, P::VignetteOnlyNoSaturationCustomModeBlend},
      {Mode::CustomColors, true, false, true, P::VignetteOnlySaturationCustomModeBlend},
      {Mode::CustomColors, true, true, true, P::DebugDisplayPassCustom},
      {Mode::Standard, true, true, false, P::DebugDisplayPassStandard},
  };
  for (const Case& c : cases) {
    // A bare component with no camera or engine is enough, as the choice must depend on its
    // settings and the argument alone.
    ScopeCommandBuffer v;
    v.VignetteMode = c.mode;
    v.EnableSaturationVignette = c.saturation;
    v.VignetteDebugEnabled = c.debug;
    EXPECT_EQ(v.GetShaderPass(c.canBlend), c.pass) << static_cast<int>(c.pass);
  }
}

TEST(ScopeVignette, UniformsCarryTheSettings) {
  // The size matters: aspectRatio is height over width, 1080 / 1920 = 0.5625.
  Rig rig(1920, 1080);
  auto& v = rig.Add();
  // Nearly all the values differ from one another, so two uniforms fed from each other's setting
  // would show up.
  v.VignetteFalloff = 3.0f;
  v.VignetteOuterValue = 0.9f;
  v.VignetteInnerValue = 0.1f;
  v.VignetteInnerValueDistance = 0.2f;
  v.VignetteOuterValueDistance = 0.8f;
  v.VignetteMode = Mode::CustomColors;
  v.VignetteCenter = {0.25f, 0.75f};
  v.VignetteInnerColor = {0.1f, 0.2f, 0.3f, 0.4f};
  v.VignetteOuterColor = {0.5f, 0.6f, 0.7f, 0.8f};
  v.VignetteInnerSaturation = 0.9f;
  v.VignetteOuterSaturation = 0.3f;
  v.IsAnamorphicVignette = true;
  v.EnableSaturationVignette = true;
  rig.engine.RunFrame(0.02f);
  // Refers to the material of the first frame. The frames run further down may replace it, so m
  // must not be used after them.
  const render::Material& m = *v.EdgeshadeMaterial;
  struct F {
    const char* name;
    float value;
  };
  // Min and max in the uniform names stand for inner and outer, not for smaller and larger: the
  // inner saturation 0.9 goes to vignetteSaturationMin and the outer 0.3 to vignetteSaturationMax.
  for (const F& f : {F{"aspectRatio", 0.5625f}, F{"vignetteFalloff", 3.0f}, F{"vignetteMax", 0.9f},
                     F{"vignetteMin", 0.1f}, F{"vignetteMaxDistance", 0.8f}, F{"vignetteMinDistance", 0.2f},
                     F{"vignetteSaturationMin", 0.9f}, F{"vignetteSaturationMax", 0.3f}}) {
    // Stops the test on a missing name, before the result of Find is dereferenced.
    ASSERT_TRUE(m.Has(f.name)) << f.name;
    // The kind is checked as well as the value because OpenGL rejects a float upload to an integer
    // uniform, and the reverse.
    EXPECT_EQ(m.Find(f.name)->kind, render::PropertyKind::Float) << f.name;
    EXPECT_FLOAT_EQ(m.GetFloat(f.name), f.value) << f.name;
  }
  struct I {
    const char* name;
    int value;
  };
  for (const I& i : {I{"isSaturationMode", 1}, I{"needsYFlip", 1}, I{"needsStereoAdjust", 0},
                     I{"isAnamorphicVignette", 1}, I{"vignetteMode", 2}}) {
    ASSERT_TRUE(m.Has(i.name)) << i.name;
    EXPECT_EQ(m.Find(i.name)->kind, render::PropertyKind::Int) << i.name;
    EXPECT_EQ(m.GetInt(i.name), i.value) << i.name;
  }
  EXPECT_EQ(m.GetVector("vignetteCenter"), core::Vector4(0.25f, 0.75f, 0, 0));
  EXPECT_EQ(m.GetVector("vignetteInnerColor"), core::Vector4(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_EQ(m.GetVector("vignetteOuterColor"), core::Vector4(0.5f, 0.6f, 0.7f, 0.8f));
  // 8 floats, 5 integers and 3 vectors. A uniform added to the component must be added here too.
  EXPECT_EQ(m.All().size(), 16u);

  // Later changes reach the material each frame without rebuilding the list (the first frames
  // rebuild while the target's size becomes known).
  rig.engine.RunFrames(2, 0.02f);
  // Holding the pointer keeps the old material alive, so a new one cannot land on the same address
  // and pass for it.
  const std::shared_ptr<render::Material> material = v.EdgeshadeMaterial;
  v.VignetteCenter = {0.6f, 0.4f};
  v.VignetteOuterValueDistance = 1.0f;
  rig.engine.RunFrame(0.02f);
  EXPECT_EQ(v.EdgeshadeMaterial, material);
  EXPECT_EQ(v.EdgeshadeMaterial->GetVector("vignetteCenter"), core::Vector4(0.6f, 0.4f, 0, 0));
  EXPECT_FLOAT_EQ(v.EdgeshadeMaterial->GetFloat("vignetteMaxDistance"), 1.0f);
}

TEST(ScopeVignette, FlipAndStereoUniforms) {
  struct Case {
    Integration integration;
    Stage stage;
    bool stereo, spsr;
    int yFlip, stereoAdjust;
  };
  // The flip is wanted only for a command list without stereo that runs later than
  // BeforeImageEffects. The stereo adjustment needs a command list at AfterEverything with both
  // stereo and isSPSR on; the sixth row differs from the fifth in its stage alone and gets 0.
  const Case cases[] = {
      {Integration::CommandBuffer, Stage::AfterImageEffects, false, false, 1, 0},
      {Integration::CommandBuffer, Stage::AfterEverything, false, false, 1, 0},
      {Integration::CommandBuffer, Stage::BeforeImageEffects, false, false, 0, 0},
      {Integration::CommandBuffer, Stage::AfterImageEffects, true, false, 0, 0},
      {Integration::CommandBuffer, Stage::AfterEverything, true, true, 0, 1},
      {Integration::CommandBuffer, Stage::AfterImageEffects, true, true, 0, 0},
      {Integration::ImageEffect, Stage::AfterEverything, false, true, 0, 0},
      {Integration::ImageEffect, Stage::AfterImageEffects, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    Rig rig(64, 64);
    rig.cam->stereoEnabled = c.stereo;
    auto& added = rig.Add();
    added.IntegrationType = c.integration;
    added.IntegrationStage = c.stage;
    // The flag is set on the component itself. The camera's singlePassStereo is left alone here.
    added.isSPSR = c.spsr;
    rig.engine.RunFrames(2, 0.02f);
    // Read from the live component, because the ImageEffect rows have replaced the one that was
    // added.
    const render::Material& m = *rig.Vignette()->EdgeshadeMaterial;
    EXPECT_EQ(m.GetInt("needsYFlip"), c.yFlip) << static_cast<int>(c.stage) << c.stereo;
    EXPECT_EQ(m.GetInt("needsStereoAdjust"), c.stereoAdjust) << static_cast<int>(c.stage) << c.spsr;
  }
}

TEST(ScopeVignette, CameraHelpers) {
  Rig rig(8, 8);
  // A null camera is a valid argument to both helpers and counts as having neither feature.
  EXPECT_FALSE(ScopeCommandBuffer::isCameraSPSR(nullptr));
  EXPECT_FALSE(ScopeCommandBuffer::isCameraHDR(nullptr));
  rig.cam->singlePassStereo = true;
  EXPECT_FALSE(ScopeCommandBuffer::isCameraSPSR(rig.cam));  // no stereo at all
  rig.cam->stereoEnabled = true;
  EXPECT_TRUE(ScopeCommandBuffer::isCameraSPSR(rig.cam));
  rig.cam->allowHDR = true;
  EXPECT_TRUE(ScopeCommandBuffer::isCameraHDR(rig.cam));
  EXPECT_EQ(ScopeCommandBuffer::GetCameraEvent(Stage::BeforeImageEffects), CameraEvent::BeforeImageEffects);
  EXPECT_EQ(ScopeCommandBuffer::GetCameraEvent(Stage::AfterEverything), CameraEvent::AfterEverything);
  // A stage outside the enumeration falls back to AfterImageEffects instead of failing.
  EXPECT_EQ(ScopeCommandBuffer::GetCameraEvent(static_cast<Stage>(7)), CameraEvent::AfterImageEffects);
}

TEST(ScopeVignette, CommandListRebuiltOnlyWhenAWatchedSettingChanges) {
  struct Case {
    const char* what;
    std::function<void(Rig&, ScopeCommandBuffer&)> change;
    bool rebuilt;
  };
  // Centre and falloff are plain uniforms, written to the existing material each frame. The rows
  // that rebuild change the pass, the format or size of the target, or the hook, all of which are
  // fixed when the list is recorded. The size row keeps the 2:1 shape, 64 by 32 to 80 by 40, so
  // the rebuild cannot come from a changed aspect ratio.
  const Case cases[] = {
      {"nothing", [](Rig&, ScopeCommandBuffer&) {}, false},
      {"centre", [](Rig&, ScopeCommandBuffer& v) { v.VignetteCenter = {0.1f, 0.1f}; }, false},
      {"falloff", [](Rig&, ScopeCommandBuffer& v) { v.VignetteFalloff = 5.0f; }, false},
      {"mode", [](Rig&, ScopeCommandBuffer& v) { v.VignetteMode = Mode::CustomColors; }, true},
      {"saturation", [](Rig&, ScopeCommandBuffer& v) { v.EnableSaturationVignette = true; }, true},
      {"debug", [](Rig&, ScopeCommandBuffer& v) { v.VignetteDebugEnabled = true; }, true},
      {"hdr", [](Rig& r, ScopeCommandBuffer&) { r.cam->allowHDR = true; }, true},
      {"size", [](Rig& r, ScopeCommandBuffer&) { r.cam->targetTexture->SetSize(80, 40); }, true},
      {"hook", [](Rig&, ScopeCommandBuffer& v) { v.IntegrationStage = Stage::AfterEverything; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(64, 32);
    auto& v = rig.Add();
    // Enough frames for the start-up rebuilds to end; otherwise the row that changes nothing could
    // see a new material.
    rig.engine.RunFrames(3, 0.02f);
    ASSERT_TRUE(v.isCommandBufferAlive);
    const std::shared_ptr<render::Material> before = v.EdgeshadeMaterial;  // held: no address reuse
    c.change(rig, v);
    rig.engine.RunFrame(0.02f);
    // A rebuild makes a new material, so comparing the pointers reveals it.
    EXPECT_EQ(v.EdgeshadeMaterial != before, c.rebuilt);
    EXPECT_TRUE(v.isCommandBufferAlive);
    // Still exactly one: a rebuild has to take the old list off the camera, or the vignette would
    // be drawn twice.
    EXPECT_EQ(rig.cam->CommandBufferCount(), 1);
    // Whatever happened, the registered list draws with the current material.
    const render::CommandBuffer* list = ListAt(*rig.cam, ScopeCommandBuffer::GetCameraEvent(v.IntegrationStage));
    ASSERT_NE(list, nullptr);
    // With a screen copy the list ends in a release, so the draw is the last but one, index 2 of
    // 4. Without a copy the draw is the last command.
    EXPECT_EQ(list->Commands().back().kind == CommandKind::ReleaseTemporaryRT
                  ? list->Commands()[list->Commands().size() - 2].material.get()
                  : list->Commands().back().material.get(),
              v.EdgeshadeMaterial.get());
  }
}

TEST(ScopeVignette, HookChangeMovesTheListAndSizeChangeResizesTheCopy) {
  Rig rig(64, 32);
  auto& v = rig.Add();
  // Saturation forces the screen copy, which makes command 0 the temporary texture whose size and
  // format are checked below.
  v.EnableSaturationVignette = true;
  rig.engine.RunFrames(2, 0.02f);
  ASSERT_NE(ListAt(*rig.cam, CameraEvent::AfterImageEffects), nullptr);
  EXPECT_EQ(v.destinationWidth, 64);
  EXPECT_EQ(ListAt(*rig.cam, CameraEvent::AfterImageEffects)->Commands()[0].desc.width, 64);

  v.IntegrationStage = Stage::AfterEverything;
  rig.engine.RunFrame(0.02f);
  // The list must leave its old hook as well as appear at the new one.
  EXPECT_EQ(ListAt(*rig.cam, CameraEvent::AfterImageEffects), nullptr);
  ASSERT_NE(ListAt(*rig.cam, CameraEvent::AfterEverything), nullptr);
  EXPECT_EQ(v.cameraEventsRegistered.size(), 1u);
  EXPECT_EQ(v.lastCameraEvent, 2);
  EXPECT_EQ(DrawnPass(rig), 2);  // drawn from the new hook in the same frame

  rig.cam->targetTexture->SetSize(100, 50);
  rig.engine.RunFrame(0.02f);
  // Fetched anew, since the resize has replaced the list.
  const render::CommandBuffer* list = ListAt(*rig.cam, CameraEvent::AfterEverything);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Commands()[0].desc.width, 100);
  EXPECT_EQ(list->Commands()[0].desc.height, 50);
  EXPECT_EQ(v.destinationHeight, 50);

  // HDR alters the format of the copy, so it too needs the list to be recorded again.
  rig.cam->allowHDR = true;
  rig.engine.RunFrame(0.02f);
  EXPECT_EQ(ListAt(*rig.cam, CameraEvent::AfterEverything)->Commands()[0].desc.format,
            render::RenderTextureFormat::DefaultHDR);
}

TEST(ScopeVignette, IntegrationSwitchCarriesTheSettings) {
  Rig rig(64, 32);
  auto& v = rig.Add();
  v.VignetteFalloff = 4.5f;
  v.VignetteCenter = {0.3f, 0.6f};
  v.VignetteOuterColor = {1, 0, 0, 1};
  // These two are not look settings, but they have to survive the switch as well.
  v.isSPSR = true;
  v.aboutFoldout = true;
  rig.engine.RunFrames(2, 0.02f);
  ASSERT_EQ(rig.cam->CommandBufferCount(), 1);

  // The next frame destroys v and puts a component of another class in its place, so from here on
  // only the result of Vignette may be used.
  v.IntegrationType = Integration::ImageEffect;
  rig.engine.RunFrame(0.02f);
  auto* pro = dynamic_cast<ScopeProEffect*>(rig.Vignette());
  ASSERT_NE(pro, nullptr);
  // Vignette skips components marked for destruction. This count shows that the old one has really
  // left the object by the end of the frame.
  EXPECT_EQ(rig.cam->GetObject().GetComponents<ScopeCommandBuffer>().size(), 1u);  // the old one is gone
  EXPECT_EQ(rig.cam->CommandBufferCount(), 0);
  EXPECT_FLOAT_EQ(pro->VignetteFalloff, 4.5f);
  EXPECT_EQ(pro->VignetteCenter, core::Vector2(0.3f, 0.6f));
  EXPECT_EQ(pro->VignetteOuterColor, core::Color(1, 0, 0, 1));
  EXPECT_TRUE(pro->isSPSR);
  EXPECT_TRUE(pro->aboutFoldout);
  EXPECT_EQ(pro->IntegrationType, Integration::ImageEffect);
  EXPECT_TRUE(pro->isSupported);
  EXPECT_EQ(DrawnPass(rig), 0);  // it drew in the frame it was made

  pro->IntegrationType = Integration::CommandBuffer;
  rig.engine.RunFrame(0.02f);
  ScopeCommandBuffer* back = rig.Vignette();
  // Needed before the cast below: dynamic_cast of a null pointer is null, so a missing component
  // would pass that check.
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(dynamic_cast<ScopeProEffect*>(back), nullptr);
  EXPECT_FLOAT_EQ(back->VignetteFalloff, 4.5f);
  EXPECT_EQ(rig.cam->CommandBufferCount(), 1);
  // Back to pass 1, the blending one. The image effect used 0 with the same settings.
  EXPECT_EQ(DrawnPass(rig), 1);

  // The parameter list names every public setting once.
  const auto params = back->GetParameters();
  EXPECT_EQ(params.size(), 21u);
  EXPECT_EQ(params.front().first, "VignetteFalloff");
}

TEST(ScopeVignette, DisableEnableAndDestroy) {
  Rig rig(64, 32);
  auto& v = rig.Add();
  rig.engine.RunFrames(2, 0.02f);
  ASSERT_EQ(rig.cam->CommandBufferCount(), 1);
  // Disabling takes the list off the camera at once, with no frame in between, while enabling is
  // checked only after the next frame.
  v.SetEnabled(false);
  EXPECT_EQ(rig.cam->CommandBufferCount(), 0);
  EXPECT_FALSE(v.isCommandBufferAlive);
  rig.engine.RunFrame(0.02f);
  EXPECT_EQ(DrawnPass(rig), -1);
  v.SetEnabled(true);
  rig.engine.RunFrame(0.02f);
  EXPECT_EQ(rig.cam->CommandBufferCount(), 1);
  EXPECT_EQ(DrawnPass(rig), 1);
  rig.engine.Destroy(v);
  rig.engine.RunFrame(0.02f);
  EXPECT_EQ(rig.cam->CommandBufferCount(), 0);
  // One more frame shows that nothing registers the list again after the destruction; v is gone by
  // now.
  rig.engine.RunFrame(0.02f);
  EXPECT_EQ(rig.cam->CommandBufferCount(), 0);
}

TEST(ScopeVignette, StartUpChecksDisableWithTheirReport) {
  // A shader one pass short of the ten the component draws with, so the count is what gets it
  // refused.
  const std::string nine =
      "#shader Test/NinePasses\n#vertex\nvoid main() {}\n#fragment\nvoid main() {}\n"
      "#pass A\n#pass B\n#pass C\n#pass D\n#pass E\n#pass F\n#pass G\n#pass H\n#pass I\n";
  struct Case {
    const char* what;
    bool noShaderFiles;
    bool ninePasses;
    render::DeviceCaps caps;
    std::string report;  // empty: disabled without a word
  };
  // Each set of capabilities departs from the defaults in one field, so a failed start points to
  // one check.
  render::DeviceCaps defaults, noEffects, noDepth, oldShaders;
  noEffects.supportsImageEffects = false;
  noDepth.supportsDepthTextures = false;
  oldShaders.graphicsShaderLevel = 20;
  const Case cases[] = {
      {"no shader", true, false, defaults,
       "Could not locate Edgeshade Shader. Make sure there is 'Edgeshade.shader' file added to the project."},
      {"nine passes", false, true, defaults, "Could not create shader."},
      {"no image effects", false, false, noEffects, "System does not support image effects."},
      {"no depth format", false, false, noDepth, ""},
      {"old shader level", false, false, oldShaders, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built by hand instead of with the rig, because each case needs its own capabilities and
    // shader folders.
    engine::Engine e;
    render::RenderSystemConfig config;
    if (c.noShaderFiles) config.shaderFolders = {std::filesystem::path("/nonexistent-shaders")};
    auto& system = render::RenderSystem::Install(e, std::make_unique<render::NullBackend>(c.caps), config);
    auto& camObj = e.CreateObject("cam");
    camObj.AddComponent<render::Camera>();
    auto& v = camObj.AddComponent<ScopeCommandBuffer>();
    // Given before the first frame, so the start-up checks meet this shader.
    if (c.ninePasses) v.EdgeshadeShader = system.Shaders().AddSource(nine);
    e.RunFrames(2, 0.02f);
    EXPECT_FALSE(v.IsEnabled());
    EXPECT_FALSE(v.isSupported);
    EXPECT_EQ(camObj.GetComponent<render::Camera>()->CommandBufferCount(), 0);
    // An empty report must bypass Reported, which would still return its prefix in debug builds.
    const std::string expected = c.report.empty() ? std::string() : scope_test::Reported(c.report);
    std::size_t vignetteLines = 0;
    // Counts lines by the start of their text, so a second report from the vignette fails the test
    // even if the expected one is there.
    for (const auto& line : e.Log().Entries())
      if (line.message.rfind("Tarvelle Edgeshade Effect", 0) == 0) ++vignetteLines;
    EXPECT_EQ(vignetteLines, expected.empty() ? 0u : 1u);
    if (!expected.empty()) {
      EXPECT_TRUE(e.Log().Contains(core::LogLevel::Error, expected));
    }
  }
}

TEST(ScopeVignette, ImageEffectWithoutSupportDisablesItself) {
  Rig rig(16, 16);
  auto& pro = rig.Add<ScopeProEffect>();
  // The type has to match the class. Left at its default, the command list, it would make the
  // component switch away in the first frame.
  pro.IntegrationType = Integration::ImageEffect;
  rig.engine.RunFrame(0.02f);
  ASSERT_TRUE(pro.isSupported);
  render::RenderTexture a(16, 16), b(16, 16);
  // Support is withdrawn after a good start, so the start-up checks cannot be what disables the
  // component. PerformOnRenderImage has to notice it, return false and disable itself.
  pro.isSupported = false;
  EXPECT_FALSE(pro.PerformOnRenderImage(&a, &b));
  EXPECT_FALSE(pro.IsEnabled());
}
