/*
 * Builds indexed triangle meshes, either from formulas or from a glTF file. The sphere and capsule
 * only lay out a profile of points and normals, which Revolve sweeps round the Y axis into
 * vertices and indices; the box and the flat shapes write theirs directly. LoadGltf joins the
 * triangle primitives of the file's first mesh into shared arrays, with ReadFloats and ReadIndices
 * copying data out of the file's buffers. A failed read there becomes a logged error and a marked
 * box, so callers get a mesh rather than null.
 */
#include "platform/render/mesh.hpp"

#include <cmath>
#include <cstring>
#include <tiny_gltf.h>

namespace render {

namespace fs = std::filesystem;

SubMesh Mesh::GetSubMesh(int index) const {
  // Without a sub-mesh list the whole index array is returned, whatever index was asked for. With
  // a list, an index outside it gives an empty range (0, 0), which draws nothing.
  if (subMeshes.empty()) return {0, static_cast<std::uint32_t>(indices.size())};
  if (index < 0 || index >= static_cast<int>(subMeshes.size())) return {};
  return subMeshes[static_cast<std::size_t>(index)];
}

std::shared_ptr<Mesh> Mesh::Box(const core::Vector3& size) {
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "Box";
  const core::Vector3 h = size * 0.5f;
  // Each face: normal, and two axes spanning it.
  const core::Vector3 faces[6][3] = {
      {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}};
  for (const auto& f : faces) {
    // Every face gets its own four vertices, 24 in all, because corners shared between faces would
    // need three different normals.
    const auto base = static_cast<std::uint32_t>(mesh->positions.size());
    const core::Vector2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      // The corner is built on a cube from -1 to 1 and then scaled per axis. With size (2, 4, 6),
      // h is (1, 2, 3), and the first corner of the +X face goes from (1, -1, -1) to (1, -2, -3).
      mesh->positions.push_back((f[0] + f[1] * c.x + f[2] * c.y) * h);
      mesh->normals.push_back(f[0]);
      mesh->uvs.push_back({(c.x + 1) * 0.5f, (c.y + 1) * 0.5f});
    }
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh->indices.push_back(base + i);
  }
  return mesh;
}

namespace {
// A surface of revolution around Y from a profile of (radius, y, normal) points.
void Revolve(Mesh& mesh, const std::vector<std::pair<core::Vector2, core::Vector2>>& profile,
             int segments) {
  // Indices are offset by the vertices already present, so a surface can be added to a mesh that
  // is not empty. The profile needs at least two rows and segments must be at least 1, since both
  // are used in divisions below.
  const auto base = static_cast<std::uint32_t>(mesh.positions.size());
  const int rows = static_cast<int>(profile.size());
  for (int r = 0; r < rows; ++r) {
    const auto& [point, normal] = profile[static_cast<std::size_t>(r)];
    // The loop includes s == segments, which repeats the first column's position. The copy lets u
    // end at 1 there; with a shared column the last strip would run its texture backwards from
    // near 1 to 0.
    for (int s = 0; s <= segments; ++s) {
      const float a = 2.0f * core::math::kPi * static_cast<float>(s) / static_cast<float>(segments);
      const float ca = std::cos(a), sa = std::sin(a);
      mesh.positions.push_back({point.x * ca, point.y, point.x * sa});
      mesh.normals.push_back(core::math::Normalized({normal.x * ca, normal.y, normal.x * sa}));
      mesh.uvs.push_back({static_cast<float>(s) / static_cast<float>(segments),
                          static_cast<float>(r) / static_cast<float>(rows - 1)});
    }
  }
  const auto stride = static_cast<std::uint32_t>(segments + 1);
  for (int r = 0; r + 1 < rows; ++r)
    for (int s = 0; s < segments; ++s) {
      // Vertex a is on row r and b is straight above it in the next row. With 24 segments the
      // stride is 25, so the first cell has a = 0 and b = 25 and gives the triangles 0, 25, 1 and
      // 1, 25, 26.
      const std::uint32_t a = base + static_cast<std::uint32_t>(r) * stride + static_cast<std::uint32_t>(s);
      const std::uint32_t b = a + stride;
      for (std::uint32_t i : {a, b, a + 1, a + 1, b, b + 1}) mesh.indices.push_back(i);
    }
}
}  // namespace

std::shared_ptr<Mesh> Mesh::Sphere(float radius, int segments, int rings) {
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "Sphere";
  std::vector<std::pair<core::Vector2, core::Vector2>> profile;
  for (int r = 0; r <= rings; ++r) {
    // The angle runs from -90 degrees at the bottom pole to +90 at the top, so rings must be at
    // least 1. On a sphere the unit direction is also the normal, and scaling it by the radius
    // gives the point.
    const float phi = -core::math::kPi * 0.5f + core::math::kPi * static_cast<float>(r) / static_cast<float>(rings);
    const core::Vector2 n{std::cos(phi), std::sin(phi)};
    profile.push_back({n * radius, n});
  }
  Revolve(*mesh, profile, segments);
  return mesh;
}

std::shared_ptr<Mesh> Mesh::Capsule(float radius, float height, int segments, int capRings) {
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "Capsule";
  // Half the length of the straight part. The defaults give 2.0 * 0.5 - 0.5 = 0.5, so the cap
  // centres lie at y = -0.5 and 0.5 and the tips at -1 and 1. A height below twice the radius is
  // clamped to 0 here, which leaves a sphere.
  const float half = std::max(height * 0.5f - radius, 0.0f);
  std::vector<std::pair<core::Vector2, core::Vector2>> profile;
  for (int r = 0; r <= capRings; ++r) {
    const float phi = -core::math::kPi * 0.5f + core::math::kPi * 0.5f * static_cast<float>(r) / static_cast<float>(capRings);
    const core::Vector2 n{std::cos(phi), std::sin(phi)};
    profile.push_back({{n.x * radius, n.y * radius - half}, n});
  }
  // The upper cap starts at the equator again, at +half instead of -half. Revolve joins these two
  // neighbouring rows like any others, and that strip is the cylinder wall, so no separate code
  // builds it.
  for (int r = 0; r <= capRings; ++r) {
    const float phi = core::math::kPi * 0.5f * static_cast<float>(r) / static_cast<float>(capRings);
    const core::Vector2 n{std::cos(phi), std::sin(phi)};
    profile.push_back({{n.x * radius, n.y * radius + half}, n});
  }
  Revolve(*mesh, profile, segments);
  return mesh;
}

std::shared_ptr<Mesh> Mesh::Plane(float width, float depth) {
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "Plane";
  const float hw = width * 0.5f, hd = depth * 0.5f;
  mesh->positions = {{-hw, 0, -hd}, {hw, 0, -hd}, {hw, 0, hd}, {-hw, 0, hd}};
  // One normal is enough for all four corners because the surface is flat; the texture is
  // stretched once over the whole plane, whatever its size.
  mesh->normals.assign(4, core::math::Up());
  mesh->uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  mesh->indices = {0, 2, 1, 0, 3, 2};
  return mesh;
}

std::shared_ptr<Mesh> Mesh::FullScreenQuad() {
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "FullScreenQuad";
  mesh->positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  mesh->normals.assign(4, {0, 0, -1});
  mesh->uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  mesh->indices = {0, 1, 2, 0, 2, 3};
  return mesh;
}

// Names match exactly, including case, and each call builds a new mesh with the default sizes.
std::shared_ptr<Mesh> Mesh::Primitive(std::string_view name) {
  if (name == "box") return Box();
  if (name == "sphere") return Sphere();
  if (name == "capsule") return Capsule();
  if (name == "plane") return Plane();
  return nullptr;
}

namespace {

// Reads accessor elements of `count` floats each (normalised integers are not supported: the
// attributes this reads are floats in every exporter we use).
bool ReadFloats(const tinygltf::Model& model, int accessorIndex, int components,
                std::vector<float>& out) {
  if (accessorIndex < 0 || accessorIndex >= static_cast<int>(model.accessors.size())) return false;
  const auto& acc = model.accessors[static_cast<std::size_t>(accessorIndex)];
  if (acc.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) return false;
  // glTF allows an accessor without a buffer view, but there are no bytes to copy for it, so it
  // counts as unreadable.
  if (acc.bufferView < 0) return false;
  const auto& view = model.bufferViews[static_cast<std::size_t>(acc.bufferView)];
  const auto& buffer = model.buffers[static_cast<std::size_t>(view.buffer)];
  // Attributes may be interleaved, so elements are a stride apart. When no positive stride is
  // reported they are taken as tightly packed.
  const std::size_t stride = acc.ByteStride(view) > 0 ? static_cast<std::size_t>(acc.ByteStride(view))
                                                      : sizeof(float) * static_cast<std::size_t>(components);
  const std::size_t start = view.byteOffset + acc.byteOffset;
  // The last element needs only its own bytes, not a full stride. Three positions 32 bytes apart
  // take 2 * 32 + 12 = 76 bytes from start. The count is tested first because count - 1 would wrap
  // round at zero.
  if (acc.count > 0 &&
      start + stride * (acc.count - 1) + sizeof(float) * static_cast<std::size_t>(components) > buffer.data.size())
    return false;
  out.resize(acc.count * static_cast<std::size_t>(components));
  for (std::size_t i = 0; i < acc.count; ++i)
    std::memcpy(&out[i * static_cast<std::size_t>(components)], &buffer.data[start + i * stride],
                sizeof(float) * static_cast<std::size_t>(components));
  return true;
}

bool ReadIndices(const tinygltf::Model& model, int accessorIndex, std::uint32_t base,
                 std::vector<std::uint32_t>& out) {
  if (accessorIndex < 0 || accessorIndex >= static_cast<int>(model.accessors.size())) return false;
  const auto& acc = model.accessors[static_cast<std::size_t>(accessorIndex)];
  if (acc.bufferView < 0) return false;
  const auto& view = model.bufferViews[static_cast<std::size_t>(acc.bufferView)];
  const auto& buffer = model.buffers[static_cast<std::size_t>(view.buffer)];
  const int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(acc.componentType));
  // Only widths of one, two and four bytes can be widened to 32 bits below. All the checks come
  // before the first append, so a refused accessor leaves the output as it was.
  if (size != 1 && size != 2 && size != 4) return false;
  const std::size_t stride = acc.ByteStride(view) > 0 ? static_cast<std::size_t>(acc.ByteStride(view))
                                                      : static_cast<std::size_t>(size);
  const std::size_t start = view.byteOffset + acc.byteOffset;
  if (acc.count > 0 && start + stride * (acc.count - 1) + static_cast<std::size_t>(size) > buffer.data.size())
    return false;
  // A primitive numbers its vertices from zero, while the mesh keeps those of all primitives in
  // one array. Adding base moves them: after a primitive of 100 vertices, index 5 of the next one
  // becomes 105.
  for (std::size_t i = 0; i < acc.count; ++i) {
    const unsigned char* p = &buffer.data[start + i * stride];
    std::uint32_t v = 0;
    if (size == 1) v = *p;
    else if (size == 2) { std::uint16_t s; std::memcpy(&s, p, 2); v = s; }
    else std::memcpy(&v, p, 4);
    out.push_back(base + v);
  }
  return true;
}

}  // namespace

std::shared_ptr<Mesh> Mesh::LoadGltf(const fs::path& file, core::Log& log) {
  const fs::path full = file.is_absolute() ? file : ContentRoot() / file;
  // Used for every failure below. The partly filled mesh is dropped, and the box takes the file's
  // name without extension, so it can still be traced to its source.
  auto fallback = [&](const std::string& why) {
    log.Error(why + " (drawing a box instead)");
    auto box = Box();
    box->fallback_ = true;
    box->name = file.stem().string();
    return box;
  };
  std::error_code ec;
  if (!fs::is_regular_file(full, ec)) return fallback("Mesh file not found: " + file.generic_string());

  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string err, warn;
  const bool binary = full.extension() == ".glb";
  const bool ok = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, full.string())
                         : loader.LoadASCIIFromFile(&model, &err, &warn, full.string());
  if (!ok || model.meshes.empty())
    return fallback("Could not read mesh file " + file.generic_string() + ": " +
                    (err.empty() ? std::string("no mesh in it") : err));

  auto mesh = std::make_shared<Mesh>();
  mesh->name = model.meshes[0].name.empty() ? file.stem().string() : model.meshes[0].name;
  // Only the mesh's own data is read; transforms of the nodes that place it in the file's scene
  // are not applied.
  for (const auto& prim : model.meshes[0].primitives) {
    // A mode of -1 means unset, which glTF treats as triangles. Points, lines and strips are
    // skipped without a sub-mesh, so later primitives move down: triangles, lines, triangles give
    // sub-meshes 0 and 1, and material slots follow those numbers.
    if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
    auto pos = prim.attributes.find("POSITION");
    std::vector<float> p, n, uv;
    if (pos == prim.attributes.end() || !ReadFloats(model, pos->second, 3, p))
      return fallback("Could not read mesh file " + file.generic_string() + ": a primitive without float positions");
    const std::size_t count = p.size() / 3;
    auto nit = prim.attributes.find("NORMAL");
    // Normals are optional. Missing, unreadable or miscounted ones are dropped as a whole, and the
    // vertices get an upward normal instead; texture coordinates are treated alike and become
    // zero.
    if (nit == prim.attributes.end() || !ReadFloats(model, nit->second, 3, n) || n.size() != p.size()) {
      n.clear();
    }
    auto uit = prim.attributes.find("TEXCOORD_0");
    if (uit == prim.attributes.end() || !ReadFloats(model, uit->second, 2, uv) || uv.size() != count * 2) {
      uv.clear();
    }
    // Both start values must be taken before this primitive adds anything to the arrays.
    const auto base = static_cast<std::uint32_t>(mesh->positions.size());
    SubMesh sub{static_cast<std::uint32_t>(mesh->indices.size()), 0};
    for (std::size_t i = 0; i < count; ++i) {
      // glTF is right-handed with +Z towards the viewer; ours is left-handed with +Z forward.
      mesh->positions.push_back({p[i * 3], p[i * 3 + 1], -p[i * 3 + 2]});
      mesh->normals.push_back(n.empty() ? core::Vector3(0, 1, 0)
                                        : core::Vector3(n[i * 3], n[i * 3 + 1], -n[i * 3 + 2]));
      // V is flipped because glTF measures it from the top of the image: 0.25 becomes 0.75.
      mesh->uvs.push_back(uv.empty() ? core::Vector2(0) : core::Vector2(uv[i * 2], 1.0f - uv[i * 2 + 1]));
    }
    if (prim.indices >= 0) {
      if (!ReadIndices(model, prim.indices, base, mesh->indices))
        return fallback("Could not read mesh file " + file.generic_string() + ": unreadable indices");
    } else {
      // Without indices the vertices are used in order, three to a triangle.
      for (std::uint32_t i = 0; i < count; ++i) mesh->indices.push_back(base + i);
    }
    // Checked before the mesh is handed out, since drawing would otherwise read past the vertex
    // arrays. Only the indices this primitive added need a look; earlier ones were checked in
    // their own turn.
    for (std::uint32_t i = sub.firstIndex; i < mesh->indices.size(); ++i)
      if (mesh->indices[i] >= mesh->positions.size())
        return fallback("Could not read mesh file " + file.generic_string() + ": an index out of range");
    sub.indexCount = static_cast<std::uint32_t>(mesh->indices.size()) - sub.firstIndex;
    mesh->subMeshes.push_back(sub);
  }
  if (mesh->subMeshes.empty())
    return fallback("Could not read mesh file " + file.generic_string() + ": no triangles in it");
  return mesh;
}

}  // namespace render
