// The drawing interface the renderer talks to: a null backend that records draws (for logic
// tests and benchmarks) and an OpenGL ES 3.0 backend. One backend per RenderSystem.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/log.hpp"
#include "platform/render/material.hpp"
#include "platform/render/mesh.hpp"
#include "platform/render/shader.hpp"
#include "platform/render/texture.hpp"
#include "platform/render/types.hpp"

namespace render {

// Values every draw sees besides the material's: camera matrices and the global uniforms.
struct DrawContext {
  Matrix4 view{1.0f};
  Matrix4 projection{1.0f};
  Matrix4 viewProjection{1.0f};
  const PropertyBlock* globals = nullptr;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;
  virtual const DeviceCaps& Caps() const = 0;
  // Prepares every pass; false with the reason when the shader cannot run here.
  virtual bool BuildShader(Shader& shader, std::string* error) = 0;
  // Later draws go into this texture.
  virtual void SetRenderTarget(RenderTexture& target) = 0;
  virtual void Clear(bool color, bool depth, const core::Color& background) = 0;
  // `shader` is the material's shader, or the error shader when that is missing or broken.
  virtual void DrawMesh(const Mesh& mesh, int subMesh, const Matrix4& objectToWorld,
                        const Material& material, const Shader& shader, int pass,
                        const DrawContext& context) = 0;
  // A quad over `rect` (clip space x0, y0, x1, y1) of the current target, `source` bound as
  // _MainTex (may be null).
  virtual void DrawQuad(const core::Vector4& rect, const Texture* source, const Material& material,
                        const Shader& shader, int pass, const DrawContext& context) = 0;
  // The texture's pixels, row 0 at the top; false when the backend keeps no pixels.
  virtual bool ReadPixels(RenderTexture& source, Image& out) = 0;
  // Start of a rendered frame.
  virtual void BeginFrame() {}
  // Waits until the GPU has finished everything submitted (benchmarks).
  virtual void Finish() {}
};

// What the null backend saw drawn.
struct DrawRecord {
  enum class Kind { Clear, Mesh, Quad };
  Kind kind;
  const RenderTexture* target;
  const Material* material;
  const Shader* shader;
  int pass;
  const Mesh* mesh;
  int subMesh;
  const Texture* source;
};

class NullBackend final : public Backend {
 public:
  explicit NullBackend(DeviceCaps caps = {}) : caps_(std::move(caps)) {}
  const char* Name() const override { return "null"; }
  const DeviceCaps& Caps() const override { return caps_; }
  DeviceCaps& MutableCaps() { return caps_; }
  bool BuildShader(Shader&, std::string*) override { return true; }
  void SetRenderTarget(RenderTexture& target) override { target_ = &target; }
  void Clear(bool, bool, const core::Color&) override {
    records_.push_back({DrawRecord::Kind::Clear, target_, nullptr, nullptr, 0, nullptr, 0, nullptr});
  }
  void DrawMesh(const Mesh& mesh, int subMesh, const Matrix4&, const Material& material,
                const Shader& shader, int pass, const DrawContext&) override {
    records_.push_back({DrawRecord::Kind::Mesh, target_, &material, &shader, pass, &mesh, subMesh, nullptr});
  }
  void DrawQuad(const core::Vector4&, const Texture* source, const Material& material,
                const Shader& shader, int pass, const DrawContext&) override {
    records_.push_back({DrawRecord::Kind::Quad, target_, &material, &shader, pass, nullptr, 0, source});
  }
  bool ReadPixels(RenderTexture&, Image&) override { return false; }
  void BeginFrame() override { records_.clear(); }

  // What was drawn since the start of the last rendered frame.
  const std::vector<DrawRecord>& Records() const { return records_; }
  void ClearRecords() { records_.clear(); }
  // Draws of one kind so far.
  std::size_t Count(DrawRecord::Kind kind) const {
    std::size_t n = 0;
    for (const auto& r : records_) n += r.kind == kind;
    return n;
  }

 private:
  DeviceCaps caps_;
  RenderTexture* target_ = nullptr;
  std::vector<DrawRecord> records_;
};

// An OpenGL ES 3.0 backend on a headless EGL context (Mesa's surfaceless platform). Null, with
// the reason in *error, when no context can be made.
std::unique_ptr<Backend> CreateHeadlessGlBackend(std::string* error);

}  // namespace render
