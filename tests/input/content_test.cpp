// Scene files set the input components' fields through the content registry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "game/input/desktop_controls.hpp"
#include "game/input/input_types.hpp"
#include "game/input/touch_helper.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/content/document.hpp"

namespace {

TEST(InputContent, SceneFileSetsTheFields) {
  engine::Engine engine;
  // The type names in the scene are looked up in this registry, so it is filled before the
  // document is loaded.
  RegisterInputTypes(content::ComponentRegistry::Of(engine));
  // The process id keeps test processes running side by side from writing the same file.
  const std::string file =
      ::testing::TempDir() + "/input-scene-" + std::to_string(::getpid()) + ".json";
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before LoadDocument reads it.
  std::ofstream(file) << R"({"objects": [
      {"name": "Talk"},
      {"name": "Touch", "components": [
        {"type": "qv_TouchHelper", "PushToTalkButton": {"ref": "Talk"}}]},
      {"name": "Head", "components": [
        {"type": "DI_MouseLook", "axes": "MouseY", "sensitivityY": 3, "minimumY": -30,
         "maximumY": 45}]},
      {"name": "Walker", "components": [{"type": "DI_Controller", "speed": 4, "jumpSpeed": 5}]},
      {"name": "A"}, {"name": "B"},
      {"name": "Variants", "components": [
        {"type": "qv_SimpleChange", "AllCustom": [{"ref": "A"}, {"ref": "B"}]}]}]})";
  ASSERT_TRUE(content::LoadDocument(engine, file)) << engine.Log().Count();

  auto* touch = engine.Find("Touch")->GetComponent<qv_TouchHelper>();
  // A "ref" names another object of the scene, and the field ends up pointing at that object.
  EXPECT_EQ(touch->PushToTalkButton.Get(), engine.Find("Talk"));
  auto* look = engine.Find("Head")->GetComponent<DI_MouseLook>();
  EXPECT_EQ(look->axes, DI_MouseLook::RotationAxes::MouseY);
  EXPECT_FLOAT_EQ(look->sensitivityY, 3.0f);
  // The scene does not mention sensitivityX, so 15 is the component's own default, left alone by
  // the load. The same goes for gravity below.
  EXPECT_FLOAT_EQ(look->sensitivityX, 15.0f);
  EXPECT_FLOAT_EQ(look->minimumY, -30.0f);
  EXPECT_FLOAT_EQ(look->maximumY, 45.0f);
  auto* walker = engine.Find("Walker")->GetComponent<DI_Controller>();
  EXPECT_FLOAT_EQ(walker->speed, 4.0f);
  EXPECT_FLOAT_EQ(walker->jumpSpeed, 5.0f);
  EXPECT_FLOAT_EQ(walker->gravity, 20.0f);
  auto* change = engine.Find("Variants")->GetComponent<qv_SimpleChange>();
  // Has to stop the test on failure, as the next line indexes the second entry. That entry being B
  // shows the list keeps the order of the file.
  ASSERT_EQ(change->AllCustom.size(), 2u);
  EXPECT_EQ(change->AllCustom[1].Get(), engine.Find("B"));
}

}  // namespace
