// The renderer of one Engine: owns the backend, the shader library, the screen and a pool of
// temporary render textures; in the frame's render moment draws every enabled camera in depth
// order, then raises the immediate-mode interface event so components draw over the screen.
//
//   auto& render = render::RenderSystem::Install(engine, std::make_unique<render::NullBackend>());
//   auto& camObj = engine.CreateObject("Camera");
//   auto& cam = camObj.AddComponent<render::Camera>();
//   cam.targetTexture = std::make_shared<render::RenderTexture>(320, 180);
//   engine.RunFrame(1 / 60.0f);
//   render::Image image;
//   render.ReadPixels(*cam.targetTexture, image);   // GL backend only
//   render::WritePng("shot.png", image);
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/event.hpp"
#include "platform/engine/engine.hpp"
#include "platform/render/backend.hpp"
#include "platform/render/camera.hpp"
#include "platform/render/command_buffer.hpp"
#include "platform/render/material.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "platform/render/shader.hpp"

namespace render {

// Cameras and renderers of an Engine, kept in its context so they register whether or not a
// RenderSystem exists yet.
struct RenderScene {
  std::vector<Camera*> cameras;
  std::vector<MeshRenderer*> renderers;
  int screenWidth = 1280;
  int screenHeight = 720;
};

struct RenderSystemConfig {
  int screenWidth = 1280;
  int screenHeight = 720;
  // 0 (fastest) .. 5 (best); effects may drop work at 1 or lower.
  int qualityLevel = 2;
  // Empty: content/shaders.
  std::vector<std::filesystem::path> shaderFolders;
};

class RenderSystem final : public engine::EngineSystem {
 public:
  RenderSystem(std::unique_ptr<Backend> backend, RenderSystemConfig config = {});
  ~RenderSystem() override;
  // Adds a RenderSystem with that backend to the engine and returns it.
  static RenderSystem& Install(engine::Engine& engine, std::unique_ptr<Backend> backend,
                               RenderSystemConfig config = {});
  // A headless GL backend when a context can be made, else the null backend (with one error
  // line saying why).
  static std::unique_ptr<Backend> BestHeadlessBackend(core::Log& log);

  void OnAttach(engine::Engine& engine) override;
  void OnRender() override;

  Backend& GetBackend() { return *backend_; }
  const DeviceCaps& Caps() const { return backend_->Caps(); }
  ShaderLibrary& Shaders() { return *shaders_; }
  // Shorthand for Shaders().Find(name).
  std::shared_ptr<Shader> FindShader(std::string_view name) { return shaders_->Find(name); }
  // Uniforms every draw sees (set by code or by command lists).
  PropertyBlock& Globals() { return globals_; }

  int QualityLevel() const { return qualityLevel_; }
  void SetQualityLevel(int level) { qualityLevel_ = level; }

  // The screen: what cameras without a target texture draw into.
  RenderTexture& Screen() { return *screen_; }
  int ScreenWidth() const { return screen_->Width(); }
  int ScreenHeight() const { return screen_->Height(); }
  void SetScreenSize(int width, int height);

  // Renders one camera now, with its callbacks, command lists and image effects.
  void RenderCamera(Camera& camera);
  // Renders every enabled camera in depth order, then the interface (what OnRender does).
  void RenderAll();

  // ---- immediate-mode drawing ----
  // Draws source (may be null) over the whole destination through the material's pass; no
  // material copies the source.
  void Blit(const Texture* source, RenderTexture& destination, const Material* material = nullptr,
            int pass = 0);
  // A full-screen quad into the target with the material's pass, nothing bound as source.
  void DrawFullScreen(RenderTexture& target, const Material& material, int pass = 0);
  // Raised after the cameras each frame: draw the interface with DrawTexture and GuiColor.
  core::Event<>& OnGui() { return onGui_; }
  // Colour that DrawTexture tints with (white by default; reset every frame).
  core::Color guiColor{1.0f};
  // Draws a texture over a screen rectangle in pixels (origin top left), tinted by guiColor.
  void DrawTexture(float x, float y, float width, float height, const Texture* texture);

  // Temporary render textures, pooled across frames.
  RenderTexture& GetTemporary(const RenderTextureDesc& desc);
  void ReleaseTemporary(RenderTexture& texture);
  std::size_t TemporaryCount() const { return pool_.size(); }

  // The texture's pixels (GL backend); false on the null backend.
  bool ReadPixels(RenderTexture& texture, Image& out) { return backend_->ReadPixels(texture, out); }

  // Frames rendered so far.
  std::uint64_t FrameCount() const { return frames_; }

 private:
  struct CommandState;
  void DrawRenderers(Camera& camera, RenderTexture& target, const DrawContext& context);
  void Execute(const CommandBuffer& buffer, Camera& camera, RenderTexture& cameraTarget,
               const DrawContext& context);
  RenderTexture* Resolve(const RenderTargetIdentifier& id, CommandState& state);
  const Shader& ShaderFor(const Material& material, int pass, int& passOut);
  DrawContext ContextFor(const Camera& camera) const;

  std::unique_ptr<Backend> backend_;
  RenderSystemConfig config_;
  engine::Engine* engine_ = nullptr;
  std::unique_ptr<ShaderLibrary> shaders_;
  PropertyBlock globals_;
  int qualityLevel_ = 2;
  std::unique_ptr<RenderTexture> screen_;
  std::shared_ptr<Material> blitMaterial_;
  std::shared_ptr<Material> guiMaterial_;
  std::shared_ptr<Texture2D> white_;
  struct PoolEntry {
    std::unique_ptr<RenderTexture> texture;
    bool inUse = false;
    std::uint64_t lastFrame = 0;
  };
  std::vector<PoolEntry> pool_;
  core::Event<> onGui_;
  std::vector<Camera*> order_;
  std::uint64_t frames_ = 0;
  bool inGui_ = false;
};

// The render-texture arguments of OnRenderImage.
inline RenderTexture* SourceOf(const engine::RenderImage& image) {
  return static_cast<RenderTexture*>(image.source);
}
inline RenderTexture* DestinationOf(const engine::RenderImage& image) {
  return static_cast<RenderTexture*>(image.destination);
}

}  // namespace render
