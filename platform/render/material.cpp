/*
 * Keeps named shader values in a flat list searched by name. Setters go through Slot, which reuses
 * the entry of that name or appends one, so a name occurs once; getters go through Find, which
 * gives null for an unknown name. An entry has separate storage for each kind, and its kind tells
 * which was set last.
 */
#include "platform/render/material.hpp"

namespace render {

const MaterialProperty* PropertyBlock::Find(std::string_view name) const {
  for (const auto& p : properties_)
    if (p.name == name) return &p;
  return nullptr;
}

// The reference is good only until the next append, which may move the entries, so setters assign
// through it at once.
MaterialProperty& PropertyBlock::Slot(std::string_view name, PropertyKind kind) {
  ++version_;
  for (auto& p : properties_)
    if (p.name == name) {
      p.kind = kind;
      return p;
    }
  properties_.push_back({});
  properties_.back().name = std::string(name);
  properties_.back().kind = kind;
  return properties_.back();
}

void PropertyBlock::SetFloat(std::string_view name, float value) { Slot(name, PropertyKind::Float).f = value; }
void PropertyBlock::SetInt(std::string_view name, int value) { Slot(name, PropertyKind::Int).i = value; }
void PropertyBlock::SetVector(std::string_view name, const core::Vector4& value) {
  Slot(name, PropertyKind::Vector).v = value;
}
void PropertyBlock::SetMatrix(std::string_view name, const Matrix4& value) {
  Slot(name, PropertyKind::Matrix).m = value;
}
void PropertyBlock::SetTexture(std::string_view name, std::shared_ptr<Texture> value) {
  Slot(name, PropertyKind::Texture).texture = std::move(value);
}

float PropertyBlock::GetFloat(std::string_view name) const {
  const MaterialProperty* p = Find(name);
  if (!p) return 0.0f;
  // The scalar kinds convert: an int 3 reads as 3.0, and GetInt cuts a float 2.7 to 2.
  return p->kind == PropertyKind::Int ? static_cast<float>(p->i) : p->f;
}
int PropertyBlock::GetInt(std::string_view name) const {
  const MaterialProperty* p = Find(name);
  if (!p) return 0;
  return p->kind == PropertyKind::Float ? static_cast<int>(p->f) : p->i;
}
core::Vector4 PropertyBlock::GetVector(std::string_view name) const {
  const MaterialProperty* p = Find(name);
  return p ? p->v : core::Vector4(0.0f);
}
Matrix4 PropertyBlock::GetMatrix(std::string_view name) const {
  const MaterialProperty* p = Find(name);
  // A missing matrix reads as the identity, not as zeros.
  return p ? p->m : Matrix4(1.0f);
}
std::shared_ptr<Texture> PropertyBlock::GetTexture(std::string_view name) const {
  const MaterialProperty* p = Find(name);
  return p ? p->texture : nullptr;
}

Material::Material(std::shared_ptr<Shader> shader, std::string n)
    : name(std::move(n)), shader_(std::move(shader)) {}

}  // namespace render
