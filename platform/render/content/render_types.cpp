/*
 * Turns JSON content into materials, cameras and mesh renderers. A material description goes
 * through CheckMaterialJson, which returns an empty string or the shape it expected, and then
 * through MaterialFromJson, which reads the values without checking them again. The library does
 * this for the files in the materials folder and keeps the results by name, while a mesh
 * renderer's "materials" field looks names up there or builds inline materials of its own. The
 * custom fields follow the same split: one lambda applies a value, the other says what is wrong
 * with it.
 */
#include "platform/render/content/render_types.hpp"

#include <filesystem>
#include <fstream>

#include "platform/engine/engine.hpp"
#include "platform/render/camera.hpp"
#include "platform/render/mesh_renderer.hpp"

namespace render {

namespace fs = std::filesystem;
using content::Json;

MaterialLibrary& MaterialLibrary::Of(engine::Engine& engine) { return engine.Context<MaterialLibrary>(); }

// Replaces an entry of the same name. What is added before the first Find gives way to a file
// material of that name, because Load assigns over existing keys; what is added later stays.
void MaterialLibrary::Add(std::string name, std::shared_ptr<Material> material) {
  materials_[std::move(name)] = std::move(material);
}

void MaterialLibrary::Load(engine::Engine& engine) {
  // Set before the early return, so a missing folder is looked for once and not on every Find.
  loaded_ = true;
  const fs::path folder = ContentRoot() / "materials";
  // With an error_code, the folder test and the iterator's constructor report failure here instead
  // of throwing, and an unreadable folder leaves the library as it was.
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    // With exceptions off a syntax error gives a discarded value, so one broken file is logged
    // below and the others are still read.
    Json doc = Json::parse(in, nullptr, false);
    const std::string file = "materials/" + entry.path().filename().string();
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("materials") || !doc["materials"].is_object()) {
      engine.Log().Error("Material file " + file + " is not {\"materials\": {name: material}}");
      continue;
    }
    for (auto it = doc["materials"].begin(); it != doc["materials"].end(); ++it) {
      const std::string problem = CheckMaterialJson(*it);
      if (!problem.empty()) {
        engine.Log().Error("Material file " + file + ", material '" + it.key() + "': expected " + problem);
        continue;
      }
      // The same name in two files keeps the one read last, and directory iteration has no fixed
      // order.
      materials_[it.key()] = MaterialFromJson(*it, it.key(), engine.Log());
    }
  }
}

std::shared_ptr<Material> MaterialLibrary::Find(engine::Engine& engine, std::string_view name) {
  if (!loaded_) Load(engine);
  if (auto it = materials_.find(name); it != materials_.end()) return it->second;
  engine.Log().Error("Material not found: " + std::string(name) + " (drawing magenta instead)");
  auto missing = std::make_shared<Material>(nullptr, std::string(name));
  // Stored under the requested name, so the next Find returns this same object and logs nothing.
  materials_[std::string(name)] = missing;
  return missing;
}

namespace {

bool NumberList(const Json& j, std::size_t lo, std::size_t hi) {
  if (!j.is_array() || j.size() < lo || j.size() > hi) return false;
  for (const Json& e : j)
    if (!e.is_number()) return false;
  return true;
}

// Components the list leaves out keep their start values: [1, 0, 0] with w = 1 becomes (1, 0, 0,
// 1), an opaque colour, and [2, 3] with w = 0 becomes (2, 3, 0, 0).
core::Vector4 ToVector(const Json& j, float w) {
  core::Vector4 v(0.0f, 0.0f, 0.0f, w);
  for (std::size_t i = 0; i < j.size() && i < 4; ++i) v[static_cast<int>(i)] = j[i].get<float>();
  return v;
}

}  // namespace

// A valid member reaches a `continue`; an unknown key or a wrong type falls through to the return
// at the end of the loop. An empty object passes, since each member is optional.
std::string CheckMaterialJson(const Json& j) {
  static constexpr const char* kWhat =
      "a material {\"shader\": name, \"color\": [r, g, b(, a)], \"texture\": file, "
      "\"floats\": {name: number}, \"ints\": {name: integer}, \"vectors\": {name: [x, y, z, w]}}";
  if (!j.is_object()) return kWhat;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    if ((k == "shader" || k == "texture") && it->is_string()) continue;
    if (k == "color" && NumberList(*it, 3, 4)) continue;
    if (k == "floats" || k == "ints" || k == "vectors") {
      if (!it->is_object()) return kWhat;
      for (const Json& v : *it) {
        if (k == "floats" && !v.is_number()) return kWhat;
        // Stricter than "floats": 1 passes in both, 1.0 only there.
        if (k == "ints" && !v.is_number_integer()) return kWhat;
        if (k == "vectors" && !NumberList(v, 2, 4)) return kWhat;
      }
      continue;
    }
    return kWhat;
  }
  return {};
}

// Expects a description that CheckMaterialJson accepts, as get() throws on a wrong type. An empty
// object gives a white "Standard" material.
std::shared_ptr<Material> MaterialFromJson(const Json& j, std::string name, core::Log& log) {
  auto m = std::make_shared<Material>(nullptr, std::move(name));
  m->shaderName = j.value("shader", std::string("Standard"));
  m->SetColor("_Color", j.contains("color") ? ToVector(j["color"], 1.0f) : core::Color(1.0f));
  if (j.contains("texture")) m->SetTexture("_MainTex", Texture2D::Load(j["texture"].get<std::string>(), log));
  if (auto it = j.find("floats"); it != j.end())
    for (auto f = it->begin(); f != it->end(); ++f) m->SetFloat(f.key(), f->get<float>());
  if (auto it = j.find("ints"); it != j.end())
    for (auto f = it->begin(); f != it->end(); ++f) m->SetInt(f.key(), f->get<int>());
  if (auto it = j.find("vectors"); it != j.end())
    for (auto f = it->begin(); f != it->end(); ++f) m->SetVector(f.key(), ToVector(*f, 0.0f));
  return m;
}

void RegisterRenderTypes(content::ComponentRegistry& registry) {
  registry.Enum<CameraClearFlags>({{"SolidColor", CameraClearFlags::SolidColor},
                                   {"DepthOnly", CameraClearFlags::DepthOnly},
                                   {"Nothing", CameraClearFlags::Nothing}});
  registry.Register<Camera>("Camera")
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane)
      .Field("depth", &Camera::depth)
      .Field("allowHDR", &Camera::allowHDR)
      .Field("stereoEnabled", &Camera::stereoEnabled)
      .Field("singlePassStereo", &Camera::singlePassStereo)
      .Field("clearFlags", &Camera::clearFlags)
      .Field("backgroundColor", &Camera::backgroundColor)
      .Field("cullingMask", &Camera::cullingMask)
      .Custom(
          "targetTexture",
          [](Camera& camera, const Json& j) {
            if (j.is_null()) {
              camera.targetTexture = nullptr;
              return;
            }
            // {"width": 512, "height": 256} alone gives a 24-bit depth buffer and the default,
            // non-HDR format.
            camera.targetTexture = std::make_shared<RenderTexture>(
                j["width"].get<int>(), j["height"].get<int>(), j.value("depth", 24),
                j.value("hdr", false) ? RenderTextureFormat::DefaultHDR : RenderTextureFormat::Default);
          },
          [](const Json& j) -> std::string {
            static constexpr const char* kWhat =
                "null or a render texture {\"width\": pixels, \"height\": pixels, \"depth\": 0, 16 or 24, "
                "\"hdr\": true or false}";
            if (j.is_null()) return {};
            if (!j.is_object()) return kWhat;
            // Both sizes are required and must lie in 1 to 16384; the loop after this one handles
            // the optional members and refuses unknown ones.
            for (const char* key : {"width", "height"})
              if (!j.contains(key) || !j[key].is_number_integer() || j[key].get<int>() <= 0 ||
                  j[key].get<int>() > 16384)
                return kWhat;
            for (auto it = j.begin(); it != j.end(); ++it) {
              if (it.key() == "width" || it.key() == "height") continue;
              if (it.key() == "depth" && it->is_number_integer()) continue;
              if (it.key() == "hdr" && it->is_boolean()) continue;
              return kWhat;
            }
            return {};
          });

  registry.Register<MeshRenderer>("MeshRenderer")
      .Custom(
          "mesh",
          [](MeshRenderer& r, const Json& j) {
            if (j.is_string()) r.mesh = Mesh::Primitive(j.get<std::string>());
            else r.mesh = Mesh::LoadGltf(j["file"].get<std::string>(), r.GetEngine().Log());
          },
          [](const Json& j) -> std::string {
            // Mesh::Primitive itself decides whether the name is known, so the check keeps no
            // second list; the mesh it returns is dropped.
            if (j.is_string() && Mesh::Primitive(j.get<std::string>())) return {};
            if (j.is_object() && j.size() == 1 && j.contains("file") && j["file"].is_string()) return {};
            return "box, sphere, capsule, plane or {\"file\": \"meshes/name.gltf\"}";
          })
      .Custom(
          "materials",
          [](MeshRenderer& r, const Json& j) {
            r.materials.clear();
            engine::Engine& engine = r.GetEngine();
            for (const Json& e : j) {
              // A named material is the library's own object, shared by the renderers that name
              // it, so changing it changes them all. An inline one is built for this renderer and
              // takes its object's name.
              if (e.is_string()) r.materials.push_back(MaterialLibrary::Of(engine).Find(engine, e.get<std::string>()));
              else r.materials.push_back(MaterialFromJson(e, r.GetObject().Name(), engine.Log()));
            }
          },
          [](const Json& j) -> std::string {
            if (!j.is_array()) return "a list of material names or materials";
            for (std::size_t i = 0; i < j.size(); ++i) {
              // Any string passes; an unknown name shows up when the field is applied, through
              // Find's error.
              if (j[i].is_string()) continue;
              std::string problem = CheckMaterialJson(j[i]);
              if (!problem.empty()) return "item " + std::to_string(i) + ": " + problem;
            }
            return {};
          });
}

}  // namespace render
