// Materials: a shader and the uniform values it is drawn with. PropertyBlock is the bag of named
// values shared by materials and the renderer's global uniforms.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.hpp"
#include "platform/render/shader.hpp"
#include "platform/render/texture.hpp"
#include "platform/render/types.hpp"

namespace render {

enum class PropertyKind { Float, Int, Vector, Matrix, Texture };

struct MaterialProperty {
  std::string name;
  PropertyKind kind = PropertyKind::Float;
  float f = 0.0f;
  int i = 0;
  core::Vector4 v{0.0f};
  Matrix4 m{1.0f};
  std::shared_ptr<Texture> texture;
};

class PropertyBlock {
 public:
  void SetFloat(std::string_view name, float value);
  void SetInt(std::string_view name, int value);
  void SetVector(std::string_view name, const core::Vector4& value);
  // Colours are vectors (r, g, b, a).
  void SetColor(std::string_view name, const core::Color& value) { SetVector(name, value); }
  void SetMatrix(std::string_view name, const Matrix4& value);
  void SetTexture(std::string_view name, std::shared_ptr<Texture> value);

  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  const MaterialProperty* Find(std::string_view name) const;
  // Values of a missing property read as zero (a white colour for GetColor is not assumed).
  float GetFloat(std::string_view name) const;
  int GetInt(std::string_view name) const;
  core::Vector4 GetVector(std::string_view name) const;
  core::Color GetColor(std::string_view name) const { return GetVector(name); }
  Matrix4 GetMatrix(std::string_view name) const;
  std::shared_ptr<Texture> GetTexture(std::string_view name) const;
  const std::vector<MaterialProperty>& All() const { return properties_; }
  void Clear() { properties_.clear(); }
  // Grows on every change.
  std::uint64_t Version() const { return version_; }

 private:
  MaterialProperty& Slot(std::string_view name, PropertyKind kind);
  std::vector<MaterialProperty> properties_;
  std::uint64_t version_ = 0;
};

class Material : public PropertyBlock {
 public:
  Material() = default;
  explicit Material(std::shared_ptr<Shader> shader, std::string name = {});

  // Null means the magenta error shader is drawn.
  const std::shared_ptr<Shader>& GetShader() const { return shader_; }
  void SetShader(std::shared_ptr<Shader> shader) { shader_ = std::move(shader); }
  // The shader's passes (0 without a shader).
  int PassCount() const { return shader_ ? shader_->PassCount() : 0; }

  std::string name;
  // Never shown in tools nor saved with a scene (materials made by effects at run time).
  bool hidden = false;
  bool dontSave = false;
  // Shader to look up by name when drawn without one (materials from content files).
  std::string shaderName;

 private:
  std::shared_ptr<Shader> shader_;
};

}  // namespace render
