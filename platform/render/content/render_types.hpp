// Registers the render components for content files: "Camera" (the rendered camera, replacing
// the engine's plain one), "MeshRenderer" (a primitive or glTF mesh and materials by name or
// inline) and the material library read from content/materials/*.json:
//
//   {"materials": {"Red": {"shader": "Standard", "color": [1, 0, 0],
//                          "texture": "textures/bricks.png", "floats": {"_Glossiness": 0.5}}}}
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/framework/content/registry.hpp"
#include "platform/render/material.hpp"

namespace engine {
class Engine;
}

namespace render {

// Named materials of one Engine, read from content/materials/*.json on first use.
class MaterialLibrary {
 public:
  static MaterialLibrary& Of(engine::Engine& engine);
  // The material by name; an unknown name logs "Material not found: <name>" once and gives a
  // material without shader (drawn magenta).
  std::shared_ptr<Material> Find(engine::Engine& engine, std::string_view name);
  void Add(std::string name, std::shared_ptr<Material> material);

 private:
  void Load(engine::Engine& engine);
  bool loaded_ = false;
  std::map<std::string, std::shared_ptr<Material>, std::less<>> materials_;
};

// What is wrong with a material description (empty when it is fine).
std::string CheckMaterialJson(const content::Json& j);
// A material from its description (see above); textures that cannot be read log and fall back.
std::shared_ptr<Material> MaterialFromJson(const content::Json& j, std::string name, core::Log& log);

void RegisterRenderTypes(content::ComponentRegistry& registry);

}  // namespace render
