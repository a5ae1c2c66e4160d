// The GL ES backend on a headless Mesa context: pixels read back from rendered scenes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/render/render_test_support.hpp"

using namespace render;
using render_test::GlRig;
using render_test::MeanColor;

namespace {

// A grey floor, a red box and a camera looking down at it from the front.
Camera& BoxScene(engine::Engine& e, RenderSystem& system, int width, int height) {
  // The camera looks straight at the box's centre, (0, 0.5, 0), so the box covers the middle of
  // the image at any size. The tests that sample the middle depend on this.
  auto& camObj = e.CreateObject("Camera");
  camObj.GetTransform().SetPosition({0.0f, 2.0f, -4.0f});
  camObj.GetTransform().LookAt({0.0f, 0.5f, 0.0f});
  Camera& cam = camObj.AddComponent<Camera>();
  cam.fieldOfView = 50.0f;
  cam.backgroundColor = {0.1f, 0.2f, 0.4f, 1.0f};
  // With its own target the camera's image size is independent of the rig's screen, and the pixels
  // are read from this texture.
  cam.targetTexture = std::make_shared<RenderTexture>(width, height);

  auto floor = std::make_shared<Material>(system.FindShader("Standard"), "floor");
  floor->SetColor("_Color", {0.6f, 0.6f, 0.6f, 1.0f});
  auto& ground = e.CreateObject("Ground").AddComponent<MeshRenderer>();
  ground.mesh = Mesh::Plane(6.0f, 6.0f);
  ground.materials = {floor};

  auto red = std::make_shared<Material>(system.FindShader("Standard"), "red");
  red->SetColor("_Color", {0.9f, 0.1f, 0.1f, 1.0f});
  auto& boxObj = e.CreateObject("Box");
  // The box has a half size of 0.5, so a centre at height 0.5 rests it on the floor at height 0.
  boxObj.GetTransform().SetPosition({0.0f, 0.5f, 0.0f});
  boxObj.GetTransform().SetEulerAngles({0.0f, 30.0f, 0.0f});
  auto& box = boxObj.AddComponent<MeshRenderer>();
  box.mesh = Mesh::Box();
  box.materials = {red};
  return cam;
}

}  // namespace

TEST(GlBackend, HeadlessContextIsOpenGlEs3) {
  GlRig rig;
  REQUIRE_GL(rig);
  const DeviceCaps& caps = rig.system->Caps();
  EXPECT_STREQ(rig.system->GetBackend().Name(), "gles3");
  EXPECT_GE(caps.graphicsShaderLevel, 35);
  EXPECT_TRUE(caps.supportsRenderTextures);
  // 2048 is the smallest limit an OpenGL ES 3 context may report.
  EXPECT_GE(caps.maxTextureSize, 2048);
  // Every built-in and content shader compiles on it.
  for (const char* name : {"Standard", "Unlit/Color", "Hidden/Korv/ScopeDepth"}) {
    auto s = rig.system->FindShader(name);
    ASSERT_NE(s, nullptr) << name;
    // A non-null shader has merely been found and parsed; IsSupported tells whether its stages
    // build on this device.
    EXPECT_TRUE(s->IsSupported()) << name;
  }
  EXPECT_EQ(rig.engine.Log().Count(core::LogLevel::Error), 0u);
}

TEST(GlBackend, BoxSceneMatchesTheReferenceImage) {
  GlRig rig;
  REQUIRE_GL(rig);
  Camera& cam = BoxScene(rig.engine, *rig.system, 96, 64);
  rig.engine.RunFrame(0.02f);
  Image image;
  ASSERT_TRUE(rig.system->ReadPixels(*cam.targetTexture, image));
  ASSERT_EQ(image.width, 96);

  const std::filesystem::path reference = std::filesystem::path(RENDER_TEST_DATA) / "box_scene.png";
  // With this variable set, the new image becomes the reference and is then compared with itself,
  // so in such a run only the colour checks at the end can catch a wrong picture.
  if (std::getenv("FIELDOPS_WRITE_REFERENCE")) {
    ASSERT_TRUE(WritePng(reference, image));
  }
  Image expected;
  ASSERT_TRUE(ReadImage(reference, expected)) << reference;
  // The loops index both images with one pair of coordinates, so a size mismatch has to stop the
  // test here.
  ASSERT_EQ(expected.width, image.width);
  ASSERT_EQ(expected.height, image.height);
  // Rasterisers differ a little along edges: count pixels that differ clearly.
  int off = 0;
  // Alpha is dropped and the distance is taken over red, green and blue together: 0.04 off in each
  // gives about 0.07 and passes, 0.05 in each gives about 0.087 and counts.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const core::Color a = image.Pixel(x, y), b = expected.Pixel(x, y);
      if (glm::length(core::Vector3(a) - core::Vector3(b)) > 0.08f) ++off;
    }
  // One percent of the image in whole numbers: 96 * 64 / 100 = 61 pixels.
  EXPECT_LE(off, image.width * image.height / 100) << "pixels off: " << off;

  // And what the picture shows: the red box in the middle, sky at the top, floor at the bottom.
  const core::Color middle = MeanColor(image, 44, 28, 52, 36);
  EXPECT_GT(middle.r, 0.3f);
  EXPECT_LT(middle.g, 0.15f);
  // Row 0 is the top of the image, so these three rows hold the background, whose blue was set to
  // 0.4.
  const core::Color sky = MeanColor(image, 0, 0, 96, 3);
  EXPECT_NEAR(sky.b, 0.4f, 0.02f);
  const core::Color floor = MeanColor(image, 0, 60, 10, 64);
  // Lighting may darken the grey floor but must not tint it, so red and green are compared with
  // each other; the next check rules out plain black.
  EXPECT_NEAR(floor.r, floor.g, 0.02f);
  EXPECT_GT(floor.r, 0.2f);
}

TEST(GlBackend, MissingShaderDrawsMagenta) {
  GlRig rig;
  REQUIRE_GL(rig);
  Camera& cam = BoxScene(rig.engine, *rig.system, 32, 32);
  auto missing = std::make_shared<Material>();
  missing->shaderName = "Nope/Missing";
  // Just the box changes; the floor keeps its working material.
  rig.engine.Find("Box")->GetComponent<MeshRenderer>()->materials = {missing};
  rig.engine.RunFrame(0.02f);
  Image image;
  ASSERT_TRUE(rig.system->ReadPixels(*cam.targetTexture, image));
  const core::Color middle = MeanColor(image, 14, 14, 18, 18);
  // Such tight bounds also show that the magenta is not darkened by the scene's lighting.
  EXPECT_GT(middle.r, 0.95f);
  EXPECT_LT(middle.g, 0.05f);
  EXPECT_GT(middle.b, 0.95f);
  EXPECT_TRUE(rig.engine.Log().Contains(core::LogLevel::Error, "Shader not found: Nope/Missing"));
}

TEST(GlBackend, BrokenShaderIsReportedAndNotSupported) {
  GlRig rig;
  REQUIRE_GL(rig);
  // The sections are well formed, so parsing succeeds and a shader comes back. The undefined name
  // fails later, in the GLSL compiler, and the log names the pass and stage.
  auto s = rig.system->Shaders().AddSource("#shader Broken/One\n#vertex\nvoid main() { gl_Position = vec4(0); }\n"
                                           "#fragment\nout vec4 c;\nvoid main() { c = undefinedThing; }\n#pass P\n");
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->IsSupported());
  EXPECT_TRUE(rig.engine.Log().ContainsFragment("Shader 'Broken/One' does not build: pass 0 fragment stage"));
}

TEST(GlBackend, TexturesBlitsHdrAndTheInterface) {
  GlRig rig(16, 16);
  REQUIRE_GL(rig);
  // A camera with nothing in view: its background fills the HDR working image.
  auto& cam = rig.engine.CreateObject("Camera").AddComponent<Camera>();
  cam.allowHDR = true;
  cam.backgroundColor = {0.0f, 0.5f, 0.0f, 1.0f};
  Image checker(2, 2);
  // i counts the pixels row by row: 0 is (0, 0), top left, and 3 is (1, 1), bottom right. The
  // other two stay black.
  for (int i = 0; i < 4; ++i) {
    std::uint8_t* p = checker.At(i % 2, i / 2);
    p[0] = i == 0 ? 255 : 0;  // top left red
    p[2] = i == 3 ? 255 : 0;  // bottom right blue
    p[3] = 255;
  }
  auto texture = std::make_shared<Texture2D>(checker);
  // Point filtering gives each texel a plain 4 by 4 block on screen; blending between texels would
  // spoil the samples below.
  texture->filterMode = FilterMode::Point;
  // The handler runs inside RunFrame and captures by reference. The subscription is declared after
  // the rig and the texture, so it is destroyed before them.
  core::Subscription gui = rig.system->OnGui().Subscribe([&] {
    rig.system->DrawTexture(0, 0, 8, 8, texture.get());  // top left quarter of the screen
  });
  rig.engine.RunFrame(0.02f);
  Image screen;
  ASSERT_TRUE(rig.system->ReadPixels(rig.system->Screen(), screen));
  EXPECT_NEAR(screen.Pixel(12, 12).g, 0.5f, 0.01f);  // background through the HDR image
  EXPECT_GT(screen.Pixel(1, 1).r, 0.95f);            // the texture's top left
  EXPECT_GT(screen.Pixel(6, 6).b, 0.95f);            // its bottom right
  // This sample is in the black top right block: a texture mirrored sideways would show red here,
  // one turned upside down would show blue.
  EXPECT_LT(screen.Pixel(6, 1).r + screen.Pixel(6, 1).b, 0.05f);
}

TEST(GlBackend, TwoEnginesWithTheirOwnContexts) {
  GlRig a(8, 8), b(8, 8);
  REQUIRE_GL(a);
  REQUIRE_GL(b);
  auto& camA = a.engine.CreateObject("Camera").AddComponent<Camera>();
  auto& camB = b.engine.CreateObject("Camera").AddComponent<Camera>();
  camA.backgroundColor = {1, 0, 0, 1};
  camB.backgroundColor = {0, 0, 1, 1};
  // GL calls go to whichever context is current on the thread, so each engine must switch to its
  // own before drawing. Without that, one engine's frame would land in the other's screen.
  for (int i = 0; i < 2; ++i) {  // interleaved frames
    a.engine.RunFrame(0.02f);
    b.engine.RunFrame(0.02f);
  }
  Image ia, ib;
  // The other engine ran last, so reading back has to switch contexts as well.
  ASSERT_TRUE(a.system->ReadPixels(a.system->Screen(), ia));
  ASSERT_TRUE(b.system->ReadPixels(b.system->Screen(), ib));
  EXPECT_GT(ia.Pixel(4, 4).r, 0.95f);
  EXPECT_LT(ia.Pixel(4, 4).b, 0.05f);
  EXPECT_GT(ib.Pixel(4, 4).b, 0.95f);
  EXPECT_LT(ib.Pixel(4, 4).r, 0.05f);
}
