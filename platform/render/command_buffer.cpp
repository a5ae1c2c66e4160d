/*
 * Records rendering commands in call order for later replay; nothing is drawn here. Each method
 * appends one Command through Add and fills in the fields its kind uses, leaving the rest at
 * neutral defaults. Meshes and materials are held by shared pointer, so they stay alive as long as
 * the recorded command does.
 */
#include "platform/render/command_buffer.hpp"

namespace render {

// The returned reference points into commands_ and is valid only until the next Add, which may
// reallocate the vector. The initializer is positional, so it must follow the field order of
// Command.
Command& CommandBuffer::Add(CommandKind kind) {
  commands_.push_back(Command{kind, {}, {}, nullptr, 0, nullptr, Matrix4(1.0f), 0, {}, {}, {}, false, false});
  return commands_.back();
}

void CommandBuffer::SetRenderTarget(RenderTargetIdentifier target) {
  Add(CommandKind::SetRenderTarget).target = std::move(target);
}

void CommandBuffer::ClearRenderTarget(bool depth, bool color, const core::Color& background) {
  Command& c = Add(CommandKind::ClearRenderTarget);
  c.clearDepth = depth;
  c.clearColor = color;
  // The colour travels in the same value field that the global setters use.
  c.value = background;
}

void CommandBuffer::Blit(RenderTargetIdentifier source, RenderTargetIdentifier target,
                         std::shared_ptr<Material> material, int pass) {
  Command& c = Add(CommandKind::Blit);
  c.source = std::move(source);
  c.target = std::move(target);
  c.material = std::move(material);
  c.pass = pass;
}

void CommandBuffer::DrawMesh(std::shared_ptr<Mesh> mesh, const Matrix4& matrix,
                             std::shared_ptr<Material> material, int subMesh, int pass) {
  Command& c = Add(CommandKind::DrawMesh);
  c.mesh = std::move(mesh);
  c.matrix = matrix;
  c.material = std::move(material);
  c.subMesh = subMesh;
  c.pass = pass;
}

void CommandBuffer::GetTemporaryRT(std::string_view n, int width, int height, int depthBits,
                                   FilterMode filter, RenderTextureFormat format,
                                   ColorSpace colorSpace) {
  Command& c = Add(CommandKind::GetTemporaryRT);
  c.target = RenderTargetIdentifier::Temporary(n);
  // Format comes before filter here, the reverse of the parameter order.
  c.desc = {width, height, depthBits, format, filter, colorSpace};
}

void CommandBuffer::ReleaseTemporaryRT(std::string_view n) {
  // Matched to its GetTemporaryRT by name, so both calls need the same n.
  Add(CommandKind::ReleaseTemporaryRT).target = RenderTargetIdentifier::Temporary(n);
}

void CommandBuffer::SetGlobalFloat(std::string_view n, float value) {
  Command& c = Add(CommandKind::SetGlobalFloat);
  c.name = std::string(n);
  // A float is widened into x, so 0.5 is stored as (0.5, 0, 0, 0).
  c.value = core::Vector4(value, 0, 0, 0);
}

void CommandBuffer::SetGlobalVector(std::string_view n, const core::Vector4& value) {
  Command& c = Add(CommandKind::SetGlobalVector);
  c.name = std::string(n);
  c.value = value;
}

void CommandBuffer::SetGlobalTexture(std::string_view n, RenderTargetIdentifier texture) {
  Command& c = Add(CommandKind::SetGlobalTexture);
  c.name = std::string(n);
  // The texture is read, not drawn into, so it goes in source rather than target.
  c.source = std::move(texture);
}

}  // namespace render
