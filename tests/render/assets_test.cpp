// Procedural meshes, glTF meshes and texture files, with their visible fallbacks.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/log.hpp"
#include "platform/render/mesh.hpp"
#include "platform/render/texture.hpp"

using namespace render;

// Half sizes are measured from the vertices, so the capsule row means 2 high and 1 wide, and the
// plane row means 10 by 10 with no thickness.
TEST(Meshes, ProceduralShapesAreClosedAndSized) {
  struct Case {
    const char* name;
    core::Vector3 extent;  // half size along each axis
  };
  const Case cases[] = {{"box", {0.5f, 0.5f, 0.5f}},
                        {"sphere", {0.5f, 0.5f, 0.5f}},
                        {"capsule", {0.5f, 1.0f, 0.5f}},
                        {"plane", {5.0f, 0.0f, 5.0f}}};
  for (const Case& c : cases) {
    auto mesh = Mesh::Primitive(c.name);
    ASSERT_NE(mesh, nullptr) << c.name;
    core::Vector3 max(0.0f);
    // Folding absolute values gives the farthest reach from the origin on each axis: corners at
    // -0.5 and 0.5 both count as 0.5.
    for (const auto& p : mesh->positions) max = glm::max(max, glm::abs(p));
    EXPECT_TRUE(core::math::Approximately(max, c.extent, 1e-3f)) << c.name;
    // Indices are read three at a time as triangles, and normals run parallel to positions, so a
    // leftover index or a missing normal would break drawing.
    EXPECT_EQ(mesh->indices.size() % 3, 0u) << c.name;
    EXPECT_EQ(mesh->normals.size(), mesh->positions.size()) << c.name;
    for (std::uint32_t i : mesh->indices) ASSERT_LT(i, mesh->positions.size()) << c.name;
    for (const auto& n : mesh->normals) EXPECT_NEAR(glm::length(n), 1.0f, 1e-3f) << c.name;
  }
  // An unknown name gives null, unlike LoadGltf, which gives a fallback box, so callers of
  // Primitive have to check.
  EXPECT_EQ(Mesh::Primitive("teapot"), nullptr);
}

TEST(Meshes, GltfFileLoadsItsPrimitivesAsSubMeshes) {
  core::Log log;
  auto mesh = Mesh::LoadGltf(std::filesystem::path(RENDER_TEST_DATA) / "two_triangles.gltf", log);
  // The message is built only on failure, and the count guards against indexing an empty log.
  ASSERT_FALSE(mesh->IsFallback()) << (log.Count() ? log.Entries()[0].message : "");
  EXPECT_EQ(mesh->SubMeshCount(), 2);
  EXPECT_EQ(mesh->positions.size(), 6u);
  // Both primitives share one index array: the first fills slots 0 to 2, so the second starts at
  // 3.
  EXPECT_EQ(mesh->GetSubMesh(1).firstIndex, 3u);
  EXPECT_EQ(mesh->GetSubMesh(1).indexCount, 3u);
  EXPECT_EQ(mesh->indices[3], 3u);  // indices of the second primitive follow its vertices
  // glTF's +Z towards the viewer becomes our -Z.
  EXPECT_FLOAT_EQ(mesh->positions[2].z, -1.0f);
  EXPECT_EQ(log.Count(), 0u);
}

TEST(Meshes, MissingOrBrokenFileLogsOnceAndGivesABox) {
  struct Case {
    const char* file;
    const char* contents;  // null: no file
    const char* message;
  };
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "render_assets_test";
  std::filesystem::create_directories(dir);
  const Case cases[] = {
      {"missing.gltf", nullptr, "Mesh file not found: "},
      {"broken.gltf", "{ not json", "Could not read mesh file "},
  };
  for (const Case& c : cases) {
    const auto path = dir / c.file;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before LoadGltf opens it.
    if (c.contents) std::ofstream(path) << c.contents;
    // A new log for each row keeps the count of one per file.
    core::Log log;
    auto mesh = Mesh::LoadGltf(path, log);
    EXPECT_TRUE(mesh->IsFallback()) << c.file;
    // The fallback box has four vertices for each of its six faces, 6 * 4 = 24, so each face can
    // carry its own normal.
    EXPECT_EQ(mesh->positions.size(), 24u) << c.file;
    ASSERT_EQ(log.Count(), 1u) << c.file;
    EXPECT_EQ(log.Entries()[0].level, core::LogLevel::Error);
    EXPECT_TRUE(log.ContainsFragment(std::string(c.message) + path.generic_string())) << log.Entries()[0].message;
  }
  std::filesystem::remove_all(dir);
}

TEST(Textures, FilesLoadAndMissingOnesFallBackToMagenta) {
  core::Log log;
  Image image(3, 2);
  // At gives the bytes of one pixel, red at 0 and alpha at 3, with row 0 at the top, the opposite
  // of the texture's row order.
  image.At(0, 0)[0] = 255;  // top left red
  image.At(0, 0)[3] = 255;
  const auto file = std::filesystem::temp_directory_path() / "render_texture_test.png";
  ASSERT_TRUE(WritePng(file, image));
  auto texture = Texture2D::Load(file, log);
  EXPECT_FALSE(texture->IsFallback());
  EXPECT_EQ(texture->Width(), 3);
  EXPECT_EQ(texture->Height(), 2);
  // Stored bottom-up: the top left pixel is in the last row.
  EXPECT_EQ(texture->Pixels()[(1 * 3 + 0) * 4], 255);
  std::filesystem::remove(file);

  auto missing = Texture2D::Load("textures/nowhere.png", log);
  EXPECT_TRUE(missing->IsFallback());
  const std::size_t topLeft = (7 * 8 + 0) * 4;  // rows are stored bottom-up
  EXPECT_EQ(missing->Pixels()[topLeft], 255);    // magenta
  EXPECT_EQ(missing->Pixels()[topLeft + 1], 0);
  EXPECT_EQ(missing->Pixels()[topLeft + 2], 255);
  // The earlier successful load used the same log, so a count of one also shows that it logged
  // nothing.
  ASSERT_EQ(log.Count(), 1u);
  EXPECT_EQ(log.Entries()[0].message,
            "Texture file not found: textures/nowhere.png (drawing a magenta checker instead)");
}
