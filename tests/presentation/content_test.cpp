// Scene files set the presentation components' fields through the content registry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "game/presentation/audio_fader.hpp"
#include "game/presentation/decal_destroyer.hpp"
#include "game/presentation/game_mode_object.hpp"
#include "game/presentation/localization_ui.hpp"
#include "game/presentation/player_selector_ui.hpp"
#include "game/presentation/presentation_types.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/content/engine_types.hpp"
#include "platform/framework/content_types/framework_types.hpp"
#include "presentation_test_support.hpp"

namespace {

// Each test writes a small JSON scene to a temporary file, loads it through the content registry
// and then checks the fields of the components that were built, or the log when the load is
// refused. Component types have to be registered before a scene can name them, so SetUp does this
// for the fresh engine that every test gets. Load passes on the loader's result, and the tests
// find the objects by name afterwards.
class PresentationContent : public ::testing::Test {
 protected:
  engine::Engine e{presentationtest::Config("content")};

  void SetUp() override {
    auto& registry = content::ComponentRegistry::Of(e);
    content::RegisterEngineTypes(registry);
    framework::RegisterFrameworkTypes(registry);
    RegisterPresentationTypes(registry);
  }
  bool Load(const std::string& name, const std::string& text) {
    // The process id keeps test processes running in parallel from writing over each other's
    // files. Within one process the same name means the same file, which the next Load replaces.
    const std::string file = ::testing::TempDir() + "/presentation-" + name + "-" +
                             std::to_string(::getpid()) + ".json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. A named stream could still hold the text in its buffer when LoadDocument opens the
    // file.
    std::ofstream(file) << text;
    return content::LoadDocument(e, file);
  }
};

TEST_F(PresentationContent, SceneFileSetsTheFields) {
  // Keys must match the registered field names letter for letter, including FadeDutation. The
  // assertion stops the test on a failed load, because the lines below dereference the objects
  // without checking them.
  ASSERT_TRUE(Load("scene", R"({"objects": [
      {"name": "Music", "components": [
        {"type": "AudioSource", "clip": {"name": "Theme", "length": 90}},
        {"type": "qv_AudioFader", "TargetVolume": 0.6, "Delay": 1.5, "FadeDutation": 3,
         "FadeInCurve": [{"time": 0, "value": 0, "outTangent": 2}, {"time": 1, "value": 1}]}]},
      {"name": "Decal", "components": [{"type": "DecalDestroyer", "Pooled": false, "lifeTime": 8}]},
      {"name": "Flag", "components": [{"type": "qv_GameModeObject", "m_GameMode": "CTF"}]},
      {"name": "Label", "components": [
        {"type": "qv_LocalizationUI", "StringID": "menu.play", "StringIDs": ["a", "b"],
         "m_UIType": "DropDown", "Plural": true, "_arrayID": 2}]}]})"))
      << e.Log().Count();

  auto* fader = e.Find("Music")->GetComponent<qv_AudioFader>();
  EXPECT_FLOAT_EQ(fader->TargetVolume, 0.6f);
  EXPECT_FLOAT_EQ(fader->Delay, 1.5f);
  EXPECT_FLOAT_EQ(fader->FadeDutation, 3.0f);
  // The scene text doesn't mention this field, so the value checked is the component's default,
  // which the load must leave alone.
  EXPECT_TRUE(fader->FadeInOnStart);
  ASSERT_EQ(fader->FadeInCurve.Length(), 2);
  // outTangent is the fourth member of a key. Tangents missing from the text are read as 0, as
  // both keys show.
  EXPECT_EQ(fader->FadeInCurve.Keys()[0], (engine::Keyframe{0.0f, 0.0f, 0.0f, 2.0f}));
  EXPECT_EQ(fader->FadeInCurve.Keys()[1], (engine::Keyframe{1.0f, 1.0f, 0.0f, 0.0f}));

  auto* decal = e.Find("Decal")->GetComponent<DecalDestroyer>();
  EXPECT_FALSE(decal->Pooled);
  EXPECT_FLOAT_EQ(decal->lifeTime, 8.0f);
  // Built without a room: the object switched itself off, with its field read.
  auto* flag = e.FindObjectOfType<qv_GameModeObject>(true);
  // The object is inactive by now, so the lookup passes true to include inactive objects.
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->m_GameMode, GameMode::CTF);
  EXPECT_FALSE(flag->GetObject().ActiveSelf());
  auto* label = e.Find("Label")->GetComponent<qv_LocalizationUI>();
  EXPECT_EQ(label->StringID, "menu.play");
  EXPECT_EQ(label->StringIDs, (std::vector<std::string>{"a", "b"}));
  // Enum fields are written in the scene by the name of the value, not by its number.
  EXPECT_EQ(label->m_UIType, qv_LocalizationUI::UIType::DropDown);
  EXPECT_TRUE(label->Plural);
  EXPECT_EQ(label->_arrayID, 2);
}

// The selection screen from data: the selector builds a card from its template, and the card
// reads its figures from the character's template.
TEST_F(PresentationContent, SelectionScreenFromData) {
  // CardTemplate and Prefab give a template by its name, while a ref gives an object by its path,
  // such as "Card/Name" for a child of Card. The walk speed sits on Soldier's child Body, so the
  // card has to look below the template's root to find it.
  ASSERT_TRUE(Load("selection", R"({
    "templates": [
      {"name": "Soldier", "components": [
         {"type": "PlayerDamageManager", "health": 100, "RegenerationSpeed": 5}],
       "children": [{"name": "Body", "components": [
         {"type": "FirstPersonController", "WalkSpeed": 4, "FootStepVolume": 0.3}]}]},
      {"name": "Card", "components": [
         {"type": "RectTransform"},
         {"type": "qv_PlayerSelectorUI", "PlayerNameText": {"ref": "Card/Name"},
          "HealthText": {"ref": "Card/Health"}, "SpeedText": {"ref": "Card/Speed"},
          "RegenerationText": {"ref": "Card/Regeneration"}, "NoiseText": {"ref": "Card/Noise"},
          "VerticalCurve": [{"time": 0, "value": 0}, {"time": 0.5, "value": 1},
                            {"time": 1, "value": 0}]}],
       "children": [
         {"name": "Name", "components": [{"type": "Text"}]},
         {"name": "Health", "components": [{"type": "Image"}]},
         {"name": "Speed", "components": [{"type": "Image"}]},
         {"name": "Regeneration", "components": [{"type": "Image"}]},
         {"name": "Noise", "components": [{"type": "Image"}]}]}],
    "objects": [
      {"name": "Row"}, {"name": "Center"},
      {"name": "Selector", "components": [
        {"type": "PlayerSelector", "CardTemplate": "Card", "CardsPanel": {"ref": "Row"},
         "CenterReference": {"ref": "Center"},
         "Players": [{"Name": "Scout", "Preview": "scout", "Prefab": "Soldier"}]}]}]})"))
      << e.Log().Count();
  // The selector builds its cards while a frame runs, not during the load, so Cards() is read only
  // after this.
  ASSERT_TRUE(e.RunFrame(presentationtest::kDt));
  auto* selector = e.Find("Selector")->GetComponent<framework::PlayerSelector>();
  ASSERT_EQ(selector->Cards().size(), 1u);
  auto* card = selector->Cards()[0]->GetComponent<qv_PlayerSelectorUI>();
  EXPECT_EQ(&card->GetTransform().Parent()->GetObject(), e.Find("Row"));
  EXPECT_EQ(card->PlayerNameText->text, "<b>NAME:</b> SCOUT");
  // Bars hold fractions from 0 to 1, not the raw figures: health 100 gives 0.8, walk speed 4 gives
  // 0.8 and regeneration 5 fills the bar. The footstep volume of 0.3 is shown as it is.
  EXPECT_NEAR(card->HealthText->FillAmount(), 0.8f, 1e-6f);
  EXPECT_NEAR(card->SpeedText->FillAmount(), 0.8f, 1e-6f);
  EXPECT_NEAR(card->RegenerationText->FillAmount(), 1.0f, 1e-6f);
  EXPECT_NEAR(card->NoiseText->FillAmount(), 0.3f, 1e-6f);
  // The time falls exactly on the middle key, so the result is that key's value whatever the
  // tangents are.
  EXPECT_FLOAT_EQ(card->VerticalCurve.Evaluate(0.5f), 1.0f);

  // A character naming a template nobody made is refused with the file.
  EXPECT_FALSE(Load("selection-bad", R"({"objects": [{"name": "Selector", "components": [
      {"type": "PlayerSelector", "Players": [{"Name": "X", "Prefab": "Nobody"}]}]}]})"));
  // The loader checks the name itself. A selector set up in code with an unknown template still
  // builds its card and only logs a warning.
  EXPECT_TRUE(e.Log().ContainsFragment("none is called 'Nobody'"));
}

TEST_F(PresentationContent, BadCurveIsOneClearError) {
  struct Case {
    const char* name;
    const char* curve;
  };
  // Each curve breaks one rule: an object in place of the list, a key without its value, text
  // where a number belongs, and a key name that keyframes don't have.
  for (const Case& c : {Case{"not a list", R"({"time": 0})"},
                        Case{"no value", R"([{"time": 0, "value": 0}, {"time": 1}])"},
                        Case{"text value", R"([{"time": 0, "value": "loud"}])"},
                        Case{"unknown key", R"([{"time": 0, "value": 0, "weight": 1}])"}}) {
    SCOPED_TRACE(c.name);
    // All cases share one engine, so errors of the previous case would spoil the count below.
    e.Log().Clear();
    EXPECT_FALSE(Load("bad", std::string(R"({"objects": [{"name": "Music", "components": [
        {"type": "qv_AudioFader", "FadeInCurve": )") + c.curve + "}]}]}"));
    EXPECT_EQ(e.Log().Count(core::LogLevel::Error), 1u);
    EXPECT_TRUE(e.Log().ContainsFragment("FadeInCurve"));
    // One bad field refuses the whole document: the object must not appear, not even without its
    // fader.
    EXPECT_EQ(e.Find("Music"), nullptr) << "nothing built";
  }
}

}  // namespace
