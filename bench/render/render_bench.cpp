// Rendering costs: the scope vignette at 1920x1080 on the GL backend (Mesa llvmpipe when run
// headless), blend pass against screen-copy pass, and the per-frame draw submission of a
// 1,000-object scene on the null and GL backends. GL benchmarks wait for the GPU every
// iteration, so their times are whole frames; they are skipped when no context can be made.
#include <benchmark/benchmark.h>

#include <memory>

#include "game/scope/scope_command_buffer.hpp"
#include "platform/render/render_system.hpp"

using namespace render;

namespace {

struct Rig {
  engine::Engine engine;
  RenderSystem* system = nullptr;
  Camera* cam = nullptr;
  Rig(std::unique_ptr<Backend> backend, int width, int height) {
    if (!backend) return;
    RenderSystemConfig config;
    config.screenWidth = width;
    config.screenHeight = height;
    system = &RenderSystem::Install(engine, std::move(backend), config);
    auto& camObj = engine.CreateObject("Camera");
    camObj.GetTransform().SetPosition({0.0f, 20.0f, -60.0f});
    camObj.GetTransform().LookAt({0.0f, 0.0f, 0.0f});
    cam = &camObj.AddComponent<Camera>();
    cam->farClipPlane = 500.0f;
    cam->targetTexture = std::make_shared<RenderTexture>(width, height);
  }
  void Frame() {
    system->RenderAll();
    system->GetBackend().Finish();
  }
};

std::unique_ptr<Backend> Gl(benchmark::State& state) {
  std::string why;
  auto backend = CreateHeadlessGlBackend(&why);
  if (!backend) state.SkipWithError(("no OpenGL ES context: " + why).c_str());
  return backend;
}

void AddObjects(Rig& rig, int count) {
  auto mesh = Mesh::Box();
  auto shader = rig.system->FindShader("Standard");
  std::vector<std::shared_ptr<Material>> materials;
  for (int i = 0; i < 8; ++i) {
    materials.push_back(std::make_shared<Material>(shader));
    materials.back()->SetColor("_Color", {0.2f + 0.1f * static_cast<float>(i), 0.5f, 0.4f, 1.0f});
  }
  for (int i = 0; i < count; ++i) {
    auto& o = rig.engine.CreateObject("Crate");
    o.GetTransform().SetPosition({static_cast<float>(i % 40) * 2.0f - 40.0f, 0.5f,
                                  static_cast<float>(i / 40) * 2.0f - 25.0f});
    auto& r = o.AddComponent<MeshRenderer>();
    r.mesh = mesh;
    r.materials = {materials[static_cast<std::size_t>(i) % materials.size()]};
  }
}

// The camera's frame at 1920x1080 with the vignette in the given configuration (-1: none).
void VignetteFrame(benchmark::State& state, int configuration) {
  Rig rig(Gl(state), 1920, 1080);
  if (!rig.system) return;
  rig.cam->backgroundColor = {0.3f, 0.5f, 0.2f, 1.0f};
  if (configuration >= 0) {
    auto& v = rig.cam->GetObject().AddComponent<ScopeCommandBuffer>();
    // 0: default, blends straight over the target (pass 1). 1: saturation, reads a screen copy
    // (pass 2). 2: image-effect integration (pass 0, source to destination).
    v.EnableSaturationVignette = configuration == 1;
    if (configuration == 2) v.IntegrationType = ScopeCommandBuffer::Integration::ImageEffect;
    rig.engine.RunFrames(3, 0.02f);
  }
  for (auto _ : state) rig.Frame();
}

void BM_CameraFrame1080p_NoVignette(benchmark::State& state) { VignetteFrame(state, -1); }
void BM_CameraFrame1080p_VignetteBlendPass(benchmark::State& state) { VignetteFrame(state, 0); }
void BM_CameraFrame1080p_VignetteScreenCopyPass(benchmark::State& state) { VignetteFrame(state, 1); }
void BM_CameraFrame1080p_VignetteImageEffect(benchmark::State& state) { VignetteFrame(state, 2); }
BENCHMARK(BM_CameraFrame1080p_NoVignette)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CameraFrame1080p_VignetteBlendPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CameraFrame1080p_VignetteScreenCopyPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CameraFrame1080p_VignetteImageEffect)->Unit(benchmark::kMillisecond)->UseRealTime();

// The vignette alone at 1920x1080: the blend pass over the target against a screen copy plus
// the pass that reads it.
void BM_VignettePass1080p(benchmark::State& state) {
  const bool screenCopy = state.range(0) != 0;
  Rig rig(Gl(state), 1920, 1080);
  if (!rig.system) return;
  auto shader = rig.system->FindShader(ScopeCommandBuffer::kShaderName);
  Material m(shader);
  m.SetFloat("aspectRatio", 1080.0f / 1920.0f);
  m.SetFloat("vignetteFalloff", 2.2f);
  m.SetFloat("vignetteMax", 1.0f);
  m.SetFloat("vignetteMaxDistance", 0.7f);
  m.SetVector("vignetteCenter", {0.5f, 0.5f, 0, 0});
  m.SetInt("isSaturationMode", 1);
  m.SetFloat("vignetteSaturationMin", 1.0f);
  RenderTexture& target = *rig.cam->targetTexture;
  RenderTextureDesc copyDesc{1920, 1080, 0, RenderTextureFormat::Default, FilterMode::Bilinear, ColorSpace::Linear};
  for (auto _ : state) {
    if (screenCopy) {
      RenderTexture& copy = rig.system->GetTemporary(copyDesc);
      rig.system->Blit(&target, copy);
      rig.system->Blit(&copy, target, &m, 2);
      rig.system->ReleaseTemporary(copy);
    } else {
      rig.system->Blit(nullptr, target, &m, 1);
    }
    rig.system->GetBackend().Finish();
  }
  state.SetLabel(screenCopy ? "screen copy + pass 2" : "blend pass 1");
}
BENCHMARK(BM_VignettePass1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Draw submission of a 1,000-object scene, one camera, per frame.
void BM_SceneSubmission1000_Null(benchmark::State& state) {
  Rig rig(std::make_unique<NullBackend>(), 320, 180);
  AddObjects(rig, 1000);
  rig.engine.RunFrame(0.02f);
  for (auto _ : state) rig.system->RenderAll();
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SceneSubmission1000_Null)->Unit(benchmark::kMicrosecond);

void BM_SceneSubmission1000_Gl(benchmark::State& state) {
  const bool wait = state.range(0) != 0;
  Rig rig(Gl(state), 320, 180);
  if (!rig.system) return;
  AddObjects(rig, 1000);
  rig.engine.RunFrame(0.02f);
  rig.system->GetBackend().Finish();
  for (auto _ : state) {
    rig.system->RenderAll();
    if (wait) rig.system->GetBackend().Finish();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel(wait ? "with GPU finish" : "submission only");
}
BENCHMARK(BM_SceneSubmission1000_Gl)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
