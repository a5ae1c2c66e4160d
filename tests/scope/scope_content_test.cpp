// The vignette's and the scope set-up's settings from scene files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game/scope/scope_pro_setup.hpp"
#include "game/scope/scope_pro_weapon.hpp"
#include "game/scope/scope_types.hpp"
#include "game/weapons/gun.hpp"
#include "game/weapons/weapon_types.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/content/engine_types.hpp"
#include "platform/render/content/render_types.hpp"
#include "tests/scope/scope_test_support.hpp"

// Writes small JSON scenes to temporary files, loads them into an engine and checks that the
// values reach the components' fields. The component types must be registered with the engine's
// registry before the load, as the loader looks them up by the "type" names in the scene. Values
// are read straight after loading, then frames are run to see the components act on them. The last
// test builds its objects in code and has no render system installed.
TEST(ScopeContent, VignetteSettingsFromAScene) {
  render_test::NullRig rig;
  auto& registry = content::ComponentRegistry::Of(rig.engine);
  content::RegisterEngineTypes(registry);
  render::RegisterRenderTypes(registry);
  RegisterScopeTypes(registry);
  // The process id keeps test processes that run at the same time from sharing a file, and the two
  // scene tests use different prefixes.
  const auto file = std::filesystem::temp_directory_path() / ("scope_scene_" + std::to_string(::getpid()) + ".json");
  // The stream is a temporary that ends with this statement, so the file is flushed and closed
  // before the loader opens it.
  std::ofstream(file) << R"({"objects": [{"name": "ScopeCamera", "components": [
      {"type": "Camera", "fieldOfView": 10},
      {"type": "ScopeCommandBuffer", "VignetteMode": "CustomColors", "IntegrationStage": "AfterEverything",
       "VignetteCenter": [0.4, 0.6], "VignetteOuterColor": [1, 0, 0], "VignetteOuterValueDistance": 0.9,
       "EdgeshadeShader": "Hidden/Korv/ScopeDepth"}]}]})";
  ASSERT_TRUE(content::LoadDocument(rig.engine, file)) << rig.engine.Log().Entries().back().message;
  std::filesystem::remove(file);
  auto* v = rig.engine.Find("ScopeCamera")->GetComponent<ScopeCommandBuffer>();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->VignetteMode, ScopeCommandBuffer::VignetteModeType::CustomColors);
  EXPECT_EQ(v->IntegrationStage, ScopeCommandBuffer::CameraEventType::AfterEverything);
  EXPECT_EQ(v->VignetteCenter, core::Vector2(0.4f, 0.6f));
  // The scene gives three channels; the missing alpha becomes 1.
  EXPECT_EQ(v->VignetteOuterColor, core::Color(1, 0, 0, 1));
  EXPECT_FLOAT_EQ(v->VignetteOuterValueDistance, 0.9f);
  ASSERT_NE(v->EdgeshadeShader, nullptr);
  rig.engine.RunFrames(2, 0.02f);
  EXPECT_TRUE(v->isSupported);
  // IntegrationStage picks the camera event the buffer hangs on. A size of 1 after two frames
  // shows that buffers do not pile up from frame to frame.
  EXPECT_EQ(v->GetComponent<render::Camera>()->GetCommandBuffers(render::CameraEvent::AfterEverything).size(), 1u);
}

TEST(ScopeContent, ScopeSetUpAndWeaponFromAScene) {
  render_test::NullRig rig;
  auto& registry = content::ComponentRegistry::Of(rig.engine);
  content::RegisterEngineTypes(registry);
  render::RegisterRenderTypes(registry);
  RegisterWeaponTypes(registry);
  RegisterScopeTypes(registry);
  const auto file = std::filesystem::temp_directory_path() / ("scope_setup_" + std::to_string(::getpid()) + ".json");
  // The set-up refers by path to Lens, Eye and Body, which come later in the text, so references
  // can be resolved only once those objects exist.
  std::ofstream(file) << R"({"objects": [{"name": "Rifle", "components": [
      {"type": "qv_Gun", "AimFog": 15}, {"type": "qv_ScopeProWeapon", "UIColor": [0.1, 0.2, 0.3, 0]}],
    "children": [{"name": "Scope", "components": [
      {"type": "qv_ScopeProSetup", "ScopeScale": -0.1, "ScopeAperture": 0.6, "useDepthMovement": false,
       "ScopeDepthMovementAmount": 0.5, "ScopeDepthMovementSmooth": 4,
       "ScopeQuad": {"ref": "Rifle/Scope/Lens"}, "ScopeEffect": {"ref": "Rifle/Scope/Eye"},
       "RenderCamera": {"ref": "Rifle/Scope/Eye"}, "VignetteTexture": "textures/no_such_overlay.png",
       "ScopeRTMaterial": {"shader": "Unlit/Texture"},
       "NormalScopeMesh": {"ref": "Rifle/Scope/Body"}, "RTScopeMesh": {"ref": "Rifle/Scope/Lens"}}],
      "children": [
        {"name": "Body"},
        {"name": "Lens", "position": [0, 0, 0.2], "components": [{"type": "MeshRenderer", "mesh": "plane"}]},
        {"name": "Eye", "components": [{"type": "Camera", "targetTexture": {"width": 32, "height": 32}},
                                       {"type": "ScopeCommandBuffer"}]}]}]}]})";
  ASSERT_TRUE(content::LoadDocument(rig.engine, file)) << rig.engine.Log().Entries().back().message;
  std::filesystem::remove(file);
  engine::SceneObject* rifle = rig.engine.Find("Rifle");
  auto* setup = rifle->GetComponentInChildren<qv_ScopeProSetup>(true);
  auto* weapon = rifle->GetComponent<qv_ScopeProWeapon>();
  ASSERT_NE(setup, nullptr);
  ASSERT_NE(weapon, nullptr);
  // The scene names no set-up for the weapon; the weapon finds the one below it by itself.
  EXPECT_EQ(weapon->ScopeSetup.Get(), setup);
  EXPECT_EQ(weapon->UIColor, core::Color(0.1f, 0.2f, 0.3f, 0.0f));
  EXPECT_FLOAT_EQ(setup->ScopeDepthMovementAmount, 0.5f);
  EXPECT_FLOAT_EQ(setup->ScopeDepthMovementSmooth, 4.0f);
  EXPECT_FALSE(setup->useDepthMovement);
  ASSERT_NE(setup->ScopeEffect.Get(), nullptr);
  ASSERT_NE(setup->RenderCamera.Get(), nullptr);
  // Eye has no fieldOfView in the scene: the 15 is the gun's AimFog, handed over before a frame
  // has run.
  EXPECT_FLOAT_EQ(setup->RenderCamera->fieldOfView, 15.0f);
  // A missing overlay file: one line naming it and a visible stand-in.
  ASSERT_NE(setup->VignetteTexture, nullptr);
  EXPECT_TRUE(std::static_pointer_cast<render::Texture2D>(setup->VignetteTexture)->IsFallback());
  ASSERT_NE(setup->ScopeRTMaterial, nullptr);
  rig.engine.RunFrames(1, 0.02f);
  // ScopeScale replaces the z of 0.2 that the scene gives the lens.
  EXPECT_FLOAT_EQ(setup->ScopeQuad->LocalPosition().z, -0.1f);
  EXPECT_FLOAT_EQ(setup->ScopeEffect->VignetteOuterValueDistance, 0.6f);
  // The lens shows the render camera's picture.
  auto* camera = dynamic_cast<render::Camera*>(setup->RenderCamera.Get());
  EXPECT_EQ(setup->ScopeRTMaterial->GetTexture("_MainTex"), camera->targetTexture);
  engine::SceneObject* lens = setup->RTScopeMesh.Get();
  ASSERT_NE(lens, nullptr);
  // The scene lists no material for the lens; the set-up puts its own into the renderer's first
  // slot.
  EXPECT_EQ(lens->GetComponent<render::MeshRenderer>()->materials.front(), setup->ScopeRTMaterial);
  // The gun is not aimed, so the first frame switches the render-texture mesh off.
  EXPECT_FALSE(lens->ActiveSelf());
}

// Without a render system the vignette has nothing to draw with; it must stay enabled and log no
// error over several frames.
TEST(ScopeContent, VignetteInAnEngineThatRendersNothingStaysQuiet) {
  engine::Engine e;
  auto& object = e.CreateObject("Scope camera");
  object.AddComponent<render::Camera>();
  auto& v = object.AddComponent<ScopeCommandBuffer>();
  e.RunFrames(3, 0.02f);
  EXPECT_TRUE(v.IsEnabled());
  EXPECT_EQ(e.Log().Count(core::LogLevel::Error), 0u);
}
