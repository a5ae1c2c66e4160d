// Triangle meshes: positions, normals, texture coordinates and index ranges (sub-meshes, one per
// material slot). Procedural shapes for test maps, and meshes read from glTF 2.0 files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/log.hpp"
#include "platform/core/math.hpp"
#include "platform/render/types.hpp"

namespace render {

struct SubMesh {
  std::uint32_t firstIndex = 0;
  std::uint32_t indexCount = 0;
};

class Mesh {
 public:
  std::string name;
  std::vector<core::Vector3> positions;
  std::vector<core::Vector3> normals;  // empty, or one per position
  std::vector<core::Vector2> uvs;      // empty, or one per position
  std::vector<std::uint32_t> indices;
  std::vector<SubMesh> subMeshes;       // empty: one sub-mesh over every index

  int SubMeshCount() const { return subMeshes.empty() ? 1 : static_cast<int>(subMeshes.size()); }
  SubMesh GetSubMesh(int index) const;
  // Call after editing the arrays so backends upload them again.
  void MarkChanged() { ++version_; }
  std::uint64_t Version() const { return version_; }
  // A stand-in box made because the file could not be read.
  bool IsFallback() const { return fallback_; }

  // Centred on the origin.
  static std::shared_ptr<Mesh> Box(const core::Vector3& size = core::Vector3(1.0f));
  static std::shared_ptr<Mesh> Sphere(float radius = 0.5f, int segments = 24, int rings = 16);
  // Along Y, total height including the caps.
  static std::shared_ptr<Mesh> Capsule(float radius = 0.5f, float height = 2.0f, int segments = 24,
                                       int capRings = 8);
  // In the XZ plane facing +Y.
  static std::shared_ptr<Mesh> Plane(float width = 10.0f, float depth = 10.0f);
  // Two triangles covering clip space (-1..1), uv 0..1; the full-screen quad.
  static std::shared_ptr<Mesh> FullScreenQuad();
  // "box", "sphere", "capsule", "plane" (null for anything else).
  static std::shared_ptr<Mesh> Primitive(std::string_view name);

  // The first mesh of a .gltf or .glb file (each primitive a sub-mesh), relative to the content
  // folder or absolute. A missing or unreadable file logs one error naming it and gives a unit box.
  static std::shared_ptr<Mesh> LoadGltf(const std::filesystem::path& file, core::Log& log);

  mutable std::unique_ptr<GpuHandle> gpu;

 private:
  std::uint64_t version_ = 1;
  bool fallback_ = false;
};

}  // namespace render
