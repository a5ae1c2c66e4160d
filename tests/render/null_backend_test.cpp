// Render layer logic on the null backend: camera order and callbacks, hook points, image
// effects, mesh renderers and materials, command lists, missing shaders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/render/render_test_support.hpp"

using namespace render;
using render_test::NullRig;

namespace {

using Journal = std::vector<std::string>;

// Records the callbacks of the camera object it sits on. The journal is borrowed and shared by
// several probes, which is how a test sees the order across cameras; it must stay alive for as
// long as frames run.
struct Probe : engine::Component {
  Journal* journal = nullptr;
  std::string tag;
  Probe(Journal* j, std::string t) : journal(j), tag(std::move(t)) {}
  void OnPreRender() override { journal->push_back(tag + ".pre"); }
  void OnPostRender() override { journal->push_back(tag + ".post"); }
};

// Copies its source into its destination through a material and says so.
struct CopyEffect : engine::Component {
  // May stay null, in which case Blit is called without a material; the effect chain test uses it
  // that way.
  std::shared_ptr<Material> material;
  // Source and destination of each call, in call order. The pointers are not owned and serve
  // mainly for comparing identities.
  std::vector<std::pair<RenderTexture*, RenderTexture*>> seen;
  bool handle = true;
  // The pair is recorded before the early return, so an effect that declines the image still shows
  // what it was offered.
  void OnRenderImage(engine::RenderImage& image) override {
    seen.emplace_back(SourceOf(image), DestinationOf(image));
    if (!handle) return;
    GetEngine().GetSystem<RenderSystem>()->Blit(SourceOf(image), *DestinationOf(image), material.get(), 0);
    // Tells the render system that the destination now holds the result. If this stays false, the
    // next effect gets the same source again.
    image.handled = true;
  }
};

// The engine owns the camera and its object, so the reference is good for as long as they exist
// there.
Camera& AddCamera(engine::Engine& e, const std::string& name, float depth) {
  Camera& c = e.CreateObject(name).AddComponent<Camera>();
  c.depth = depth;
  return c;
}

}  // namespace

TEST(RenderSystem, CamerasRenderInDepthOrderWithTheirCallbacks) {
  NullRig rig;
  Journal j;
  // Cameras are created out of depth order, and b and c share depth 5, so the test covers both
  // sorting and ties.
  AddCamera(rig.engine, "b", 5).GetObject().AddComponent<Probe>(&j, "b");
  AddCamera(rig.engine, "a", -1).GetObject().AddComponent<Probe>(&j, "a");
  Camera& off = AddCamera(rig.engine, "off", 0);
  off.GetObject().AddComponent<Probe>(&j, "off");
  off.SetEnabled(false);
  AddCamera(rig.engine, "c", 5).GetObject().AddComponent<Probe>(&j, "c");
  rig.engine.RunFrame(0.02f);
  // Lower depth renders first, and the tie at 5 keeps creation order, b before c. The disabled
  // camera gets no callbacks.
  EXPECT_EQ(j, (Journal{"a.pre", "a.post", "b.pre", "b.post", "c.pre", "c.post"}));

  j.clear();
  off.SetEnabled(true);
  rig.engine.RunFrame(0.02f);
  // Four cameras with two entries each. Depth 0 puts "off" after a at -1, whose entries take
  // places 0 and 1, so its first entry is at 2.
  EXPECT_EQ(j.size(), 8u);
  EXPECT_EQ(j[2], "off.pre");
}

TEST(RenderSystem, PixelSizeComesFromTheTargetOrTheScreen) {
  NullRig rig({}, 640, 360);
  Camera& cam = AddCamera(rig.engine, "cam", 0);
  EXPECT_EQ(cam.PixelWidth(), 640);
  EXPECT_EQ(cam.PixelHeight(), 360);
  cam.targetTexture = std::make_shared<RenderTexture>(100, 50);
  EXPECT_EQ(cam.PixelWidth(), 100);
  EXPECT_FLOAT_EQ(cam.Aspect(), 2.0f);
  // The new size does not show while a target texture is set; it counts once the camera goes back
  // to the screen.
  rig.system->SetScreenSize(200, 100);
  cam.targetTexture = nullptr;
  EXPECT_EQ(cam.PixelWidth(), 200);
}

TEST(RenderSystem, MeshRendererDrawsEachSubMeshWithItsMaterial) {
  NullRig rig;
  AddCamera(rig.engine, "cam", 0);
  auto mesh = Mesh::Box();
  // Each pair is a first index and an index count: 18 + 12 + 6 covers indices 0 to 35 without gaps
  // or overlap.
  mesh->subMeshes = {{0, 18}, {18, 12}, {30, 6}};
  auto red = std::make_shared<Material>(rig.system->FindShader("Standard"), "red");
  auto blue = std::make_shared<Material>(rig.system->FindShader("Unlit/Color"), "blue");
  auto& r = rig.engine.CreateObject("box").AddComponent<MeshRenderer>();
  r.mesh = mesh;
  // Two materials for three sub-meshes, so the third has no entry of its own.
  r.materials = {red, blue};
  rig.engine.RunFrame(0.02f);

  std::vector<std::pair<int, const Material*>> drawn;
  // The backend also records quads, such as the copy to the screen, so mesh draws are picked out
  // by kind.
  for (const DrawRecord& d : rig.backend->Records())
    if (d.kind == DrawRecord::Kind::Mesh) drawn.emplace_back(d.subMesh, d.material);
  // Sub-meshes past the list use the last material.
  EXPECT_EQ(drawn, (std::vector<std::pair<int, const Material*>>{{0, red.get()}, {1, blue.get()}, {2, blue.get()}}));

  // Culling mask, disabled renderers and inactive objects draw nothing.
  r.GetObject().SetLayer(3);
  // Layer n is bit n of the mask, so this clears bit 3 and leaves the other layers visible.
  rig.engine.FindObjectOfType<Camera>()->cullingMask = ~(1u << 3);
  rig.engine.RunFrame(0.02f);
  // Zero is possible because the records cover the latest frame alone; the three draws of the
  // first frame are gone.
  EXPECT_EQ(rig.backend->Count(DrawRecord::Kind::Mesh), 0u);
  // The mask is restored first, so the disabled renderer is the sole reason for the next zero.
  rig.engine.FindObjectOfType<Camera>()->cullingMask = ~0u;
  r.SetEnabled(false);
  rig.engine.RunFrame(0.02f);
  EXPECT_EQ(rig.backend->Count(DrawRecord::Kind::Mesh), 0u);
  r.SetEnabled(true);
  rig.engine.RunFrame(0.02f);
  EXPECT_EQ(rig.backend->Count(DrawRecord::Kind::Mesh), 3u);
}

TEST(RenderSystem, MissingShaderLogsOnceAndDrawsMagenta) {
  NullRig rig;
  AddCamera(rig.engine, "cam", 0);
  EXPECT_EQ(rig.system->FindShader("Custom/Nowhere"), nullptr);
  // The failed lookup is repeated on purpose: together with three frames of drawing, it must add
  // up to a single error.
  EXPECT_EQ(rig.system->FindShader("Custom/Nowhere"), nullptr);
  auto material = std::make_shared<Material>();
  material->shaderName = "Custom/Nowhere";
  auto& r = rig.engine.CreateObject("thing").AddComponent<MeshRenderer>();
  r.mesh = Mesh::Sphere();
  // A null entry is allowed and is drawn with the error shader like a missing one, but it has no
  // name to report and logs nothing.
  r.materials = {material, nullptr};
  // Two sub-meshes, so that both entries of the material list are used.
  r.mesh->subMeshes = {{0, 6}, {6, 6}};
  rig.engine.RunFrames(3, 0.02f);
  EXPECT_EQ(rig.engine.Log().Count(core::LogLevel::Error), 1u);
  EXPECT_TRUE(rig.engine.Log().Contains(core::LogLevel::Error, "Shader not found: Custom/Nowhere"));
  // IsErrorShader counts as 0 or 1. The records hold the last frame, so the sum is 2 and not 6
  // after three frames.
  std::size_t magenta = 0;
  for (const DrawRecord& d : rig.backend->Records())
    if (d.kind == DrawRecord::Kind::Mesh) magenta += d.shader->IsErrorShader();
  EXPECT_EQ(magenta, 2u);  // the missing shader and the missing material
}

TEST(RenderSystem, CommandListsReplayAtTheirHookPoints) {
  NullRig rig;
  Camera& cam = AddCamera(rig.engine, "cam", 0);
  auto effect = std::make_shared<Material>(rig.system->FindShader("Unlit/Color"), "effect");
  auto& copy = cam.GetObject().AddComponent<CopyEffect>();
  copy.material = std::make_shared<Material>(rig.system->Shaders().BlitShader(), "copy");

  struct Hook {
    CameraEvent event;
    std::shared_ptr<Material> material;
  };
  std::vector<Hook> hooks;
  // The lists are added in a different order from the one they run in, so the order of quads must
  // come from the events. In hooks, 0 is after everything, 1 before image effects and 2 after
  // them.
  for (CameraEvent e : {CameraEvent::AfterEverything, CameraEvent::BeforeImageEffects, CameraEvent::AfterImageEffects}) {
    // Each list gets its own copy of the material, because the checks below tell the quads apart
    // by material address.
    auto m = std::make_shared<Material>(*effect);
    auto list = std::make_shared<CommandBuffer>("hook");
    list->Blit(RenderTargetIdentifier::None(), RenderTargetIdentifier::CameraTarget(), m, 0);
    cam.AddCommandBuffer(e, list);
    hooks.push_back({e, m});
  }
  ASSERT_EQ(cam.CommandBufferCount(), 3);
  rig.engine.RunFrame(0.02f);

  // Order of quads: before-effects list, the effect, the copy to the screen, after effects,
  // after everything.
  std::vector<const Material*> quads;
  std::vector<const RenderTexture*> targets;
  for (const DrawRecord& d : rig.backend->Records())
    if (d.kind == DrawRecord::Kind::Quad) {
      quads.push_back(d.material);
      targets.push_back(d.target);
    }
  // Three lists, one effect and the system's own copy to the screen. That copy is quads[2], whose
  // material is not checked.
  ASSERT_EQ(quads.size(), 5u);
  EXPECT_EQ(quads[0], hooks[1].material.get());
  EXPECT_EQ(quads[1], copy.material.get());
  EXPECT_EQ(quads[3], hooks[2].material.get());
  EXPECT_EQ(quads[4], hooks[0].material.get());
  // Before image effects draws into the camera's working image, which the effect reads.
  ASSERT_EQ(copy.seen.size(), 1u);
  EXPECT_EQ(targets[0], copy.seen[0].first);
  // An image effect needs something to read, so the camera draws into a working image first and
  // not straight to the screen.
  EXPECT_NE(targets[0], &rig.system->Screen());
  // CameraTarget depends on the hook point: the working image before the effects, and the camera's
  // final target after them, here the screen.
  EXPECT_EQ(targets[3], &rig.system->Screen());
  EXPECT_EQ(targets[4], &rig.system->Screen());

  cam.RemoveCommandBuffer(CameraEvent::AfterImageEffects, cam.GetCommandBuffers(CameraEvent::AfterImageEffects)[0]);
  EXPECT_EQ(cam.CommandBufferCount(), 2);
  cam.RemoveAllCommandBuffers();
  EXPECT_EQ(cam.CommandBufferCount(), 0);
}

TEST(RenderSystem, ImageEffectsChainAndUnhandledOnesPassThrough) {
  NullRig rig;
  Camera& cam = AddCamera(rig.engine, "cam", 0);
  // With a target texture the working images take its size, and the final result must end up in
  // it.
  cam.targetTexture = std::make_shared<RenderTexture>(64, 32);
  auto& first = cam.GetObject().AddComponent<CopyEffect>();
  auto& idle = cam.GetObject().AddComponent<CopyEffect>();
  // This effect sits between the two working ones and leaves the image unhandled.
  idle.handle = false;
  auto& second = cam.GetObject().AddComponent<CopyEffect>();
  rig.engine.RunFrame(0.02f);
  ASSERT_EQ(first.seen.size(), 1u);
  ASSERT_EQ(second.seen.size(), 1u);
  // The idle effect's own destination is skipped: it was never filled, so the second effect reads
  // what the first one wrote.
  EXPECT_EQ(second.seen[0].first, first.seen[0].second);  // reads the first one's result
  EXPECT_EQ(idle.seen[0].first, first.seen[0].second);
  EXPECT_EQ(first.seen[0].first->Width(), 64);
  // The last draw of the frame goes to the camera's texture, not to the screen.
  EXPECT_EQ(rig.backend->Records().back().target, cam.targetTexture.get());
}

TEST(RenderSystem, TemporaryTexturesOfCommandLists) {
  NullRig rig;
  Camera& cam = AddCamera(rig.engine, "cam", 0);
  auto list = std::make_shared<CommandBuffer>("temps");
  list->GetTemporaryRT("copyRT", 0, 0, 0, FilterMode::Bilinear, RenderTextureFormat::DefaultHDR);
  list->Blit(RenderTargetIdentifier::CameraTarget(), RenderTargetIdentifier::Temporary("copyRT"));
  list->Blit(RenderTargetIdentifier::Temporary("copyRT"), RenderTargetIdentifier::CameraTarget());
  list->ReleaseTemporaryRT("copyRT");
  // Uses the name after its release on purpose: the blit must be dropped and logged, without
  // stopping the frame.
  list->Blit(RenderTargetIdentifier::Temporary("copyRT"), RenderTargetIdentifier::CameraTarget());
  cam.AddCommandBuffer(CameraEvent::AfterImageEffects, list);
  // Two frames let the pool settle; the frame after the count is taken must then reuse what is
  // there.
  rig.engine.RunFrames(2, 0.02f);

  std::vector<const RenderTexture*> targets;
  for (const DrawRecord& d : rig.backend->Records())
    if (d.kind == DrawRecord::Kind::Quad) targets.push_back(d.target);
  // Camera's copy to the screen, then the list's two blits; the one after the release is dropped.
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[1]->Width(), 320);  // 0 means the camera's size
  // The HDR format belongs to the temporary texture alone; the camera itself did not ask for HDR.
  EXPECT_TRUE(targets[1]->IsHDR());
  EXPECT_EQ(targets[2], &rig.system->Screen());
  EXPECT_TRUE(rig.engine.Log().Contains(core::LogLevel::Error,
                                        "Command list 'temps' uses the temporary texture 'copyRT' before it was made"));
  // Pooled: two frames did not grow the pool.
  const std::size_t pooled = rig.system->TemporaryCount();
  rig.engine.RunFrame(0.02f);
  EXPECT_EQ(rig.system->TemporaryCount(), pooled);
}

TEST(RenderSystem, HdrFallsBackWhenTheDeviceHasNoHdrTargets) {
  DeviceCaps caps;
  caps.supportsHDRTextures = false;
  NullRig rig(caps);
  Camera& cam = AddCamera(rig.engine, "cam", 0);
  cam.allowHDR = true;
  // The effect is there to expose the camera's working image, whose format is checked below.
  auto& effect = cam.GetObject().AddComponent<CopyEffect>();
  rig.engine.RunFrame(0.02f);
  ASSERT_EQ(effect.seen.size(), 1u);
  // allowHDR is a wish: without device support the camera still renders, into an ordinary image.
  EXPECT_FALSE(effect.seen[0].first->IsHDR());
}

TEST(RenderSystem, ImmediateModeInterfaceDrawsOverTheScreen) {
  NullRig rig;
  AddCamera(rig.engine, "cam", 0);
  auto texture = Texture2D::Solid({1, 0, 0, 1});
  int draws = 0;
  core::Subscription gui = rig.system->OnGui().Subscribe([&] {
    // The colour is set inside the handler and applies to the draws that follow it.
    rig.system->guiColor = {0, 0, 0, 0.5f};
    for (int i = 0; i < 3; ++i) rig.system->DrawTexture(0, 0, 320, 180, texture.get());
    ++draws;
  });
  rig.engine.RunFrame(0.02f);
  // The handler runs once per frame, whatever the number of textures it draws.
  EXPECT_EQ(draws, 1);
  const auto& records = rig.backend->Records();
  // Also protects the loop below: the size is unsigned, so subtracting 3 from a smaller one would
  // wrap round to a huge start index.
  ASSERT_GE(records.size(), 3u);
  // The interface is drawn after the cameras, so its three draws are the last three records.
  for (std::size_t i = records.size() - 3; i < records.size(); ++i) {
    EXPECT_EQ(records[i].source, texture.get());
    EXPECT_EQ(records[i].target, &rig.system->Screen());
    EXPECT_EQ(records[i].material->GetColor("_Color"), core::Color(0, 0, 0, 0.5f));
  }
  // Without the reset, the half-transparent black would carry over into the next frame's
  // interface.
  EXPECT_EQ(rig.system->guiColor, core::Color(1.0f));  // reset after the interface
}

TEST(RenderSystem, QualityAndCapabilities) {
  DeviceCaps caps;
  caps.graphicsShaderLevel = 30;
  caps.supportsDepthTextures = false;
  // The null backend reports the capabilities it is given, so a test can imitate a weaker device.
  NullRig rig(caps);
  EXPECT_EQ(rig.system->QualityLevel(), 2);
  rig.system->SetQualityLevel(1);
  EXPECT_EQ(rig.system->QualityLevel(), 1);
  EXPECT_EQ(rig.system->Caps().graphicsShaderLevel, 30);
  EXPECT_FALSE(rig.system->Caps().supportsDepthTextures);
  EXPECT_STREQ(rig.system->GetBackend().Name(), "null");
}

TEST(ShaderParsing, RejectsMalformedTextWithTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"#vertex\nx\n#fragment\ny\n#pass P\n", "line 5: no #shader name"},
      {"#shader S\n#vertex\nx\n#pass P\n", "line 4: a #vertex and a #fragment section are needed"},
      {"#shader S\n#vertex\nx\n#fragment\ny\n", "line 5: no #pass"},
      {"#shader S\n#vertex\nx\n#fragment\ny\n#pass P\n#blend one sideways\n",
       "line 7: #blend takes off or two factors (zero, one, srcalpha, oneminussrcalpha, dstcolor)"},
      {"#shader S\n#vertex\nx\n#fragment\ny\n#pass P\n#ztest maybe\n", "line 7: #ztest takes on or off"},
      {"#shader S\n#vertex\nx\n#fragment\ny\n#pass P\nfloat x;\n", "line 7: unexpected line in a pass: float x;"},
      {"float x;\n#shader S\n", "line 1: code before #vertex: float x;"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ParseShader(c.text, &error), nullptr) << c.text;
    // The whole message is compared, so a change of wording in the parser has to be made here too.
    EXPECT_EQ(error, c.error) << c.text;
  }
  std::string error;
  // Each directive after a #pass belongs to that pass, so blending and the define go to A, and the
  // depth write setting to B.
  auto ok = ParseShader("#shader S\n#vertex\nv\n#fragment\nf\n#pass A\n#blend srcalpha oneminussrcalpha\n"
                        "#define X 2\n#pass B\n#zwrite off\n",
                        &error);
  ASSERT_NE(ok, nullptr) << error;
  EXPECT_EQ(ok->PassCount(), 2);
  EXPECT_TRUE(ok->passes[0].blend);
  EXPECT_EQ(ok->passes[0].defines, std::vector<std::string>{"X 2"});
  EXPECT_FALSE(ok->passes[1].zWrite);
  // The define is stored without its keyword, as "X 2", and written out in full again when the
  // stage source is put together.
  EXPECT_NE(ok->StageSource(0, true).find("#define X 2"), std::string::npos);
}

TEST(ShaderLibrary, FindsShadersInContentFilesByName) {
  NullRig rig;
  // The lookup goes by the name declared in the shader text.
  auto vignette = rig.system->FindShader("Hidden/Korv/ScopeDepth");
  ASSERT_NE(vignette, nullptr);
  // Passes are addressed by number, so adding, removing or reordering them in the content file
  // changes what a given index draws.
  EXPECT_EQ(vignette->PassCount(), 10);
  EXPECT_EQ(vignette->passes[1].name, "VignetteOnlyNoSaturationStandardModeBlend");
  EXPECT_TRUE(vignette->passes[1].blend);
  // Blending is kept per pass: turning it on for pass 1 leaves pass 0 opaque.
  EXPECT_FALSE(vignette->passes[0].blend);
  EXPECT_EQ(rig.system->FindShader("Hidden/Korv/ScopeDepth"), vignette);  // cached
  EXPECT_EQ(rig.engine.Log().Count(core::LogLevel::Error), 0u);
}
