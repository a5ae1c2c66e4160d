// A recorded list of drawing commands that a camera replays at one of its hook points every
// frame until it is removed. Recording is cheap and allocation-free once the list has grown.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.hpp"
#include "platform/render/material.hpp"
#include "platform/render/mesh.hpp"
#include "platform/render/texture.hpp"
#include "platform/render/types.hpp"

namespace render {

// What a command reads from or draws into.
struct RenderTargetIdentifier {
  enum class Kind { None, CameraTarget, Temporary, Texture };
  Kind kind = Kind::None;
  std::string name;                        // Temporary: the texture's property name
  std::shared_ptr<RenderTexture> texture;  // Texture

  static RenderTargetIdentifier None() { return {}; }
  static RenderTargetIdentifier CameraTarget() { return {Kind::CameraTarget, {}, nullptr}; }
  static RenderTargetIdentifier Temporary(std::string_view name) {
    return {Kind::Temporary, std::string(name), nullptr};
  }
  static RenderTargetIdentifier Of(std::shared_ptr<RenderTexture> t) {
    return {Kind::Texture, {}, std::move(t)};
  }
  bool operator==(const RenderTargetIdentifier& o) const {
    return kind == o.kind && name == o.name && texture == o.texture;
  }
};

enum class CommandKind {
  SetRenderTarget,
  ClearRenderTarget,
  Blit,  // full-screen draw of `source` (None: no source) into `target` through the material
  DrawMesh,
  GetTemporaryRT,
  ReleaseTemporaryRT,
  SetGlobalFloat,
  SetGlobalVector,
  SetGlobalTexture,
};

struct Command {
  CommandKind kind;
  RenderTargetIdentifier source;
  RenderTargetIdentifier target;
  std::shared_ptr<Material> material;  // null: plain copy (Blit)
  int pass = 0;
  std::shared_ptr<Mesh> mesh;
  Matrix4 matrix{1.0f};
  int subMesh = 0;
  RenderTextureDesc desc;  // GetTemporaryRT; width or height <= 0: the camera's pixel size
  std::string name;        // global uniform name
  core::Vector4 value{0.0f};
  bool clearColor = false, clearDepth = false;
};

class CommandBuffer {
 public:
  CommandBuffer() = default;
  explicit CommandBuffer(std::string n) : name(std::move(n)) {}

  std::string name;

  void SetRenderTarget(RenderTargetIdentifier target);
  void ClearRenderTarget(bool depth, bool color, const core::Color& background);
  void Blit(RenderTargetIdentifier source, RenderTargetIdentifier target,
            std::shared_ptr<Material> material = nullptr, int pass = 0);
  void DrawMesh(std::shared_ptr<Mesh> mesh, const Matrix4& matrix,
                std::shared_ptr<Material> material, int subMesh = 0, int pass = 0);
  void GetTemporaryRT(std::string_view name, int width, int height, int depthBits = 0,
                      FilterMode filter = FilterMode::Bilinear,
                      RenderTextureFormat format = RenderTextureFormat::Default,
                      ColorSpace colorSpace = ColorSpace::Default);
  void ReleaseTemporaryRT(std::string_view name);
  void SetGlobalFloat(std::string_view name, float value);
  void SetGlobalVector(std::string_view name, const core::Vector4& value);
  void SetGlobalTexture(std::string_view name, RenderTargetIdentifier texture);

  void Clear() { commands_.clear(); }
  std::size_t Count() const { return commands_.size(); }
  const std::vector<Command>& Commands() const { return commands_; }

 private:
  Command& Add(CommandKind kind);
  std::vector<Command> commands_;
};

}  // namespace render
