// Render components built from content documents: cameras, mesh renderers and named materials.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/framework/content/document.hpp"
#include "platform/framework/content/engine_types.hpp"
#include "platform/render/content/render_types.hpp"
#include "tests/render/render_test_support.hpp"

namespace fs = std::filesystem;
using namespace render;

namespace {

// A null-backend engine with its own content folder. The folder name depends on the process alone
// and the environment variable is process-wide, so keep one rig alive at a time: a second would
// share the folder, and the first one destroyed would remove it for both.
struct ContentRig : render_test::NullRig {
  fs::path dir = fs::temp_directory_path() / ("render_content_" + std::to_string(::getpid()));
  ContentRig() {
    fs::create_directories(dir / "materials");
    // Documents name components by type, so both sets of types are registered before the first
    // Load.
    auto& registry = content::ComponentRegistry::Of(engine);
    content::RegisterEngineTypes(registry);
    RegisterRenderTypes(registry);
    // The final 1 replaces a value that is already set, so content is looked up in the temporary
    // folder.
    setenv("FIELDOPS_CONTENT", dir.c_str(), 1);
    std::ofstream(dir / "materials" / "range.json")
        << R"({"materials": {"Red": {"shader": "Standard", "color": [1, 0, 0]},
                             "Glow": {"shader": "Unlit/Color", "floats": {"_Power": 2}, "ints": {"_Mode": 3}}}})";
  }
  ~ContentRig() {
    // Later tests in the same process read the tree's own content, so the variable must not
    // outlive the folder it names.
    unsetenv("FIELDOPS_CONTENT");
    fs::remove_all(dir);
  }
  // Each call overwrites the same scene.json. The temporary stream closes it before LoadDocument
  // reads it, and the result is passed on so a test can expect failure.
  bool Load(const std::string& json) {
    std::ofstream(dir / "scene.json") << json;
    return content::LoadDocument(engine, dir / "scene.json");
  }
};

}  // namespace

TEST(RenderContent, CameraAndMeshRendererFromAScene) {
  ContentRig rig;
  ASSERT_TRUE(rig.Load(R"({"objects": [
      {"name": "Eye", "components": [{"type": "Camera", "fieldOfView": 40, "allowHDR": true,
        "clearFlags": "DepthOnly", "backgroundColor": [0, 0, 0],
        "targetTexture": {"width": 64, "height": 32, "hdr": true}}]},
      {"name": "Crate", "components": [{"type": "MeshRenderer", "mesh": "box",
        "materials": ["Red", {"shader": "Unlit/Color", "color": [0, 1, 0, 0.5]}, "Nowhere"]}]}]})"))
      << rig.engine.Log().Entries().back().message;

  auto* cam = rig.engine.Find("Eye")->GetComponent<Camera>();
  ASSERT_NE(cam, nullptr);  // the rendered camera, also seen as the gameplay one
  EXPECT_EQ(rig.engine.Find("Eye")->GetComponent<engine::Camera>(), cam);
  EXPECT_FLOAT_EQ(cam->fieldOfView, 40.0f);
  EXPECT_TRUE(cam->allowHDR);
  EXPECT_EQ(cam->clearFlags, CameraClearFlags::DepthOnly);
  ASSERT_NE(cam->targetTexture, nullptr);
  EXPECT_EQ(cam->targetTexture->Width(), 64);
  EXPECT_TRUE(cam->targetTexture->IsHDR());

  auto* r = rig.engine.Find("Crate")->GetComponent<MeshRenderer>();
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->mesh, nullptr);
  EXPECT_EQ(r->mesh->positions.size(), 24u);
  // The unknown name "Nowhere" still takes its slot, so the list keeps three entries and the
  // sub-mesh numbering does not shift.
  ASSERT_EQ(r->materials.size(), 3u);
  EXPECT_EQ(r->materials[0]->shaderName, "Standard");
  // A colour of three numbers gets alpha 1, while one of four keeps its own, 0.5 in the inline
  // material below.
  EXPECT_EQ(r->materials[0]->GetColor("_Color"), core::Color(1, 0, 0, 1));
  EXPECT_EQ(r->materials[1]->GetColor("_Color"), core::Color(0, 1, 0, 0.5f));
  EXPECT_TRUE(rig.engine.Log().Contains(core::LogLevel::Error, "Material not found: Nowhere (drawing magenta instead)"));
  // Named materials are shared.
  EXPECT_EQ(MaterialLibrary::Of(rig.engine).Find(rig.engine, "Red"), r->materials[0]);
  EXPECT_EQ(MaterialLibrary::Of(rig.engine).Find(rig.engine, "Glow")->GetInt("_Mode"), 3);

  // The material holds a shader name after loading; drawing a frame makes it look the shader up.
  rig.engine.RunFrame(0.02f);
  EXPECT_EQ(r->materials[0]->GetShader(), rig.system->FindShader("Standard"));  // found when drawn
}

TEST(RenderContent, BadFieldsStopTheDocument) {
  struct Case {
    const char* component;
    const char* fragment;
  };
  const Case cases[] = {
      {R"({"type": "MeshRenderer", "mesh": "teapot"})", "box, sphere, capsule, plane or {\"file\": \"meshes/name.gltf\"}"},
      {R"({"type": "MeshRenderer", "materials": [{"shader": 3}]})", "item 0: a material"},
      {R"({"type": "Camera", "targetTexture": {"width": 0, "height": 4}})", "null or a render texture"},
      {R"({"type": "Camera", "clearFlags": "Skybox"})", "one of SolidColor, DepthOnly or Nothing"},
  };
  for (const Case& c : cases) {
    // A new rig for each row gives an empty log and scene, so a fragment cannot match a message
    // from an earlier row.
    ContentRig rig;
    // The component is wrapped in a one-object scene, so the bad field is the sole reason for the
    // load to fail.
    EXPECT_FALSE(rig.Load(std::string(R"({"objects": [{"name": "X", "components": [)") + c.component + "]}]}"))
        << c.component;
    // A rejected document leaves no half-built object behind, even though the fault lies in a
    // component and not in the object itself.
    EXPECT_EQ(rig.engine.Find("X"), nullptr);
    EXPECT_TRUE(rig.engine.Log().ContainsFragment(c.fragment)) << rig.engine.Log().Entries().back().message;
  }
}

TEST(RenderContent, ShippedMaterialsAndShadersLoad) {
  render_test::NullRig rig;  // the tree's own content folder
  for (const char* name : {"Ground", "Wall", "Crate", "Target", "TargetStand", "Player", "Bot", "Weapon", "ScopeLens"}) {
    auto m = MaterialLibrary::Of(rig.engine).Find(rig.engine, name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_NE(rig.system->FindShader(m->shaderName), nullptr) << name;
  }
  // The count has no level, so a warning fails this too. Reading entry 0 is fine because the
  // message is built only when the log is not empty.
  EXPECT_EQ(rig.engine.Log().Count(), 0u) << rig.engine.Log().Entries()[0].message;
}
