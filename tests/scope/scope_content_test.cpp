// The vignette's settings from a scene file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game/scope/scope_types.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/content/engine_types.hpp"
#include "platform/render/content/render_types.hpp"
#include "tests/scope/scope_test_support.hpp"

TEST(ScopeContent, VignetteSettingsFromAScene) {
  render_test::NullRig rig;
  auto& registry = content::ComponentRegistry::Of(rig.engine);
  content::RegisterEngineTypes(registry);
  render::RegisterRenderTypes(registry);
  RegisterScopeTypes(registry);
  const auto file = std::filesystem::temp_directory_path() / ("scope_scene_" + std::to_string(::getpid()) + ".json");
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
  EXPECT_EQ(v->VignetteOuterColor, core::Color(1, 0, 0, 1));
  EXPECT_FLOAT_EQ(v->VignetteOuterValueDistance, 0.9f);
  ASSERT_NE(v->EdgeshadeShader, nullptr);
  rig.engine.RunFrames(2, 0.02f);
  EXPECT_TRUE(v->isSupported);
  EXPECT_EQ(v->GetComponent<render::Camera>()->GetCommandBuffers(render::CameraEvent::AfterEverything).size(), 1u);
}
