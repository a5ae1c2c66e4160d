// Character cards, panel toggles, audio fades, the version label and the customizer button,
// driven through Engine::RunFrame with small scenes built in code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/presentation/app_info.hpp"
#include "game/presentation/audio_fader.hpp"
#include "game/presentation/load_scene.hpp"
#include "game/presentation/player_selector_ui.hpp"
#include "game/presentation/window_animator.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/player_selector.hpp"
#include "platform/ui/canvas.hpp"
#include "platform/ui/layout.hpp"
#include "platform/ui/selectable.hpp"
#include "platform/ui/ui_system.hpp"
#include "presentation_test_support.hpp"

namespace {

using core::Vector2;
using core::Vector3;
using engine::AnimationCurve;
using engine::Keyframe;
using presentationtest::kDt;

float Smoothstep(float s) { return s * s * (3.0f - 2.0f * s); }

engine::AnimatorStateDef State(const std::string& name) {
  engine::AnimatorStateDef state;
  state.name = name;
  return state;
}

// ---- character cards ----

struct Figures {
  float health, walkSpeed, regeneration, footStepVolume;
};

// A canvas with a row of cards (a horizontal layout), a centre mark and the selector that builds
// one card per character from the "Card" template.
class CardScreen : public ::testing::Test {
 protected:
  engine::Engine e{presentationtest::Config("cards")};
  engine::SceneObject* canvas = nullptr;
  engine::SceneObject* row = nullptr;
  engine::SceneObject* center = nullptr;
  framework::PlayerSelector* selector = nullptr;
  int selections = 0;
  core::Subscription selectedToken;

  void AddCharacter(const std::string& name, const Figures& f) {
    engine::SceneObject& t = e.Templates().Create(name);
    auto& damage = t.AddComponent<framework::PlayerDamageManager>();
    damage.health = f.health;
    damage.RegenerationSpeed = f.regeneration;
    auto& controller = t.CreateChild("Body").AddComponent<framework::FirstPersonController>();
    controller.WalkSpeed = f.walkSpeed;
    controller.FootStepVolume = f.footStepVolume;
  }

  // The card template: a rect with a clickable image, an animator and labelled child elements;
  // the bars start at 0.42 as a scene would leave them.
  void MakeCardTemplate(const AnimationCurve& curve) {
    engine::SceneObject& card = e.Templates().Create("Card");
    auto& rect = card.AddComponent<ui::RectTransform>();
    rect.sizeDelta = Vector2(200.0f, 300.0f);
    card.AddComponent<ui::Image>();
    card.AddComponent<ui::Button>();
    auto& anim = card.AddComponent<engine::Animator>();
    anim.AddState(State("Idle"));
    anim.AddState(State("Chosen"));
    anim.AddTransition({"", "Chosen", {{"play"}}});
    auto& ui = card.AddComponent<qv_PlayerSelectorUI>();
    auto child = [&card](const std::string& name) -> engine::SceneObject& {
      engine::SceneObject& o = card.CreateChild(name);
      o.AddComponent<ui::RectTransform>();
      return o;
    };
    ui.PlayerPreview = &child("Preview").AddComponent<ui::Image>();
    ui.PlayerNameText = &child("Name").AddComponent<ui::Text>();
    std::vector<engine::Weak<ui::Image>*> bars = {&ui.HealthText, &ui.SpeedText,
                                                  &ui.RegenerationText, &ui.NoiseText};
    for (std::size_t i = 0; i < bars.size(); ++i) {
      auto& bar = child("Bar" + std::to_string(i)).AddComponent<ui::Image>();
      bar.SetFillAmount(0.42f);
      bar.raycastTarget = false;
      *bars[i] = &bar;
    }
    ui.VerticalCurve = curve;
  }

  void Build(const std::vector<qv_PlayerSelectorInfo>& players,
             const AnimationCurve& curve = AnimationCurve::Constant(0.0f)) {
    MakeCardTemplate(curve);
    canvas = &e.CreateObject("Canvas");
    canvas->AddComponent<ui::RectTransform>();
    canvas->AddComponent<ui::Canvas>();
    row = &canvas->CreateChild("Row");
    row->AddComponent<ui::RectTransform>().SetAnchoredRect(Vector2(0.5f, 0.25f),
                                                           Vector2(900.0f, 300.0f));
    auto& layout = row->AddComponent<ui::HorizontalLayoutGroup>();
    layout.spacing = 50.0f;
    center = &canvas->CreateChild("Center");
    center->AddComponent<ui::RectTransform>().SetAnchoredRect(Vector2(0.5f, 0.5f),
                                                              Vector2(10.0f, 10.0f));
    engine::SceneObject& screen = e.CreateObject("Selector");
    selector = &screen.AddComponent<framework::PlayerSelector>();
    selector->Players = players;
    selector->CardTemplate = "Card";
    selector->CardsPanel = &row->GetTransform();
    selector->CenterReference = &center->GetTransform();
    selectedToken = selector->OnPlayerSelected.Subscribe([this](const auto&) { ++selections; });
    ASSERT_TRUE(e.RunFrame(kDt));  // builds the cards and lays them out
    for (engine::SceneObject* card : selector->Cards()) {
      auto* target = card->GetComponent<qv_PlayerSelectorUI>();
      card->GetComponent<ui::Button>()->onClick.AddListener([target] { target->Select(); });
    }
  }

  qv_PlayerSelectorUI* CardOf(const std::string& name) const {
    for (engine::SceneObject* card : selector->Cards())
      if (auto* ui = card->GetComponent<qv_PlayerSelectorUI>(); ui->Info.Name == name) return ui;
    return nullptr;
  }
  static Vector2 CenterOf(const engine::SceneObject& o) {
    return o.GetComponent<ui::RectTransform>()->CanvasRect().Center();
  }
  // A finger down, then up (the click lands in the second frame).
  void Tap(const engine::SceneObject& o) {
    const Vector2 p = o.GetComponent<ui::RectTransform>()->ScreenRect().Center();
    e.Input().BeginTouch(0, p);
    ASSERT_TRUE(e.RunFrame(kDt));
    e.Input().EndTouch(0);
    ASSERT_TRUE(e.RunFrame(kDt));
  }
};

TEST_F(CardScreen, CardShowsTheCharacterAndItsFigures) {
  AddCharacter("Scout", {100.0f, 4.0f, 5.0f, 0.3f});
  AddCharacter("Tank", {250.0f, 2.5f, 0.0f, 1.0f});
  Build({{"Scout", "scout_preview", "Scout"},
         {"Tank", "tank_preview", "Tank"},
         {"Ghost", "ghost_preview", ""},
         {"Lost", "lost_preview", "NoSuchTemplate"}});
  ASSERT_EQ(selector->Cards().size(), 4u);

  struct Case {
    const char* name;
    const char* preview;
    const char* label;
    float health, speed, regeneration, noise;
  };
  const Case cases[] = {
      {"Scout", "scout_preview", "<b>NAME:</b> SCOUT", 0.8f, 0.8f, 1.0f, 0.3f},
      {"Tank", "tank_preview", "<b>NAME:</b> TANK", 1.0f, 0.5f, 0.0f, 1.0f},
      // Without a template (or with a template nobody made) the bars stay as the scene left them.
      {"Ghost", "ghost_preview", "<b>NAME:</b> GHOST", 0.42f, 0.42f, 0.42f, 0.42f},
      {"Lost", "lost_preview", "<b>NAME:</b> LOST", 0.42f, 0.42f, 0.42f, 0.42f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qv_PlayerSelectorUI* card = CardOf(c.name);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->Selector.Get(), selector);
    // The copy's references point into the copy, not the template.
    EXPECT_EQ(&card->PlayerPreview->GetObject().GetTransform().Root(),
              &card->GetTransform().Root());
    EXPECT_EQ(card->PlayerPreview->sprite, c.preview);
    EXPECT_EQ(card->PlayerNameText->text, c.label);
    EXPECT_NEAR(card->HealthText->FillAmount(), c.health, 1e-6f);
    EXPECT_NEAR(card->SpeedText->FillAmount(), c.speed, 1e-6f);
    EXPECT_NEAR(card->RegenerationText->FillAmount(), c.regeneration, 1e-6f);
    EXPECT_NEAR(card->NoiseText->FillAmount(), c.noise, 1e-6f);
  }
  EXPECT_TRUE(e.Log().Contains(core::LogLevel::Warning,
                               "Player card 'Lost': no player template named 'NoSuchTemplate'"));
}

struct FlightCase {
  const char* name;
  AnimationCurve curve;
  float liftAtHalf;  // curve value at progress 0.5
  float liftAtEnd;   // curve value at progress 1
};

class CardFlight : public CardScreen, public ::testing::WithParamInterface<FlightCase> {};

// Pressing a card deletes the others, flies it from its place to the centre in one second
// (lifted by the curve on the way), then after one more second selects it and removes it.
TEST_P(CardFlight, ReachesTheCentreAfterOneSecondThenSelects) {
  const FlightCase& c = GetParam();
  Build({{"Anna", "", ""}, {"Boris", "", ""}, {"Cleo", "", ""}}, c.curve);
  qv_PlayerSelectorUI* card = CardOf("Boris");
  ASSERT_NE(card, nullptr);
  engine::Weak<engine::SceneObject> chosen = &card->GetObject();
  engine::Weak<engine::SceneObject> other = &CardOf("Anna")->GetObject();
  const Vector2 start = CenterOf(*chosen);
  const Vector2 goal = CenterOf(*center);
  ASSERT_GT(Vector2(goal - start).y, 1.0f);

  Tap(*chosen);  // the click frame is the first frame of the flight
  EXPECT_TRUE(card->IsChosen());
  ASSERT_NE(card->Anim.Get(), nullptr);
  EXPECT_TRUE(card->Anim->GetCurrentAnimatorStateInfo(0).IsName("Chosen"));
  EXPECT_FALSE(row->GetComponent<ui::HorizontalLayoutGroup>()->IsEnabled());
  EXPECT_FALSE(other) << "the other cards are deleted";
  EXPECT_EQ(selector->Cards().size(), 1u);

  // A second press, by tap and by call, starts nothing new.
  card->Select();
  ASSERT_TRUE(e.RunFrames(7, kDt));  // 8 frames of the flight: progress 0.5
  {
    const Vector2 at = CenterOf(*chosen);
    const Vector2 target = goal + Vector2(0.0f, c.liftAtHalf * qv_PlayerSelectorUI::kLift);
    const Vector2 expected = start + (target - start) * 0.5f;
    EXPECT_NEAR(at.x, expected.x, 1e-3f);
    EXPECT_NEAR(at.y, expected.y, 1e-3f);
  }
  Tap(*chosen);
  ASSERT_TRUE(e.RunFrames(6, kDt));  // 16 frames: one second, progress 1
  const Vector2 end = CenterOf(*chosen);
  EXPECT_NEAR(end.x, goal.x, 1e-3f);
  EXPECT_NEAR(end.y, goal.y + c.liftAtEnd * qv_PlayerSelectorUI::kLift, 1e-3f);

  // The rest of one second is counted from the frame after arrival, when the flight loop
  // sees its progress complete.
  ASSERT_TRUE(e.RunFrames(16, kDt));
  EXPECT_FALSE(selector->HasSelection()) << "one second of rest first";
  EXPECT_TRUE(chosen);
  ASSERT_TRUE(e.RunFrame(kDt));
  EXPECT_TRUE(selector->HasSelection());
  EXPECT_EQ(selector->Selected().Name, "Boris");
  EXPECT_FALSE(chosen) << "the card is destroyed after selecting";
  ASSERT_TRUE(e.RunFrames(40, kDt));
  EXPECT_EQ(selections, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Curves, CardFlight,
    ::testing::Values(FlightCase{"Flat", AnimationCurve::Constant(0.0f), 0.0f, 0.0f},
                      FlightCase{"Hill",
                                 AnimationCurve({Keyframe{0.0f, 0.0f, 0.0f, 4.0f},
                                                 Keyframe{1.0f, 0.0f, -4.0f, 0.0f}}),
                                 1.0f, 0.0f},
                      FlightCase{"EndsRaised", AnimationCurve(), 0.5f, 1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// Outside a canvas the card flies in world space towards the centre's transform.
TEST(CardFlightWorld, MovesTheTransformWhenNotOnACanvas) {
  engine::Engine e{presentationtest::Config("world")};
  engine::SceneObject& centre = e.CreateObject("Centre");
  centre.GetTransform().SetPosition(Vector3(10.0f, 0.0f, 0.0f));
  auto& selector = e.CreateObject("Selector").AddComponent<framework::PlayerSelector>();
  selector.CenterReference = &centre.GetTransform();
  int selections = 0;
  core::Subscription token = selector.OnPlayerSelected.Subscribe([&](const auto&) { ++selections; });
  engine::SceneObject& cardObject = e.CreateObject("Card");
  auto& card = cardObject.AddComponent<qv_PlayerSelectorUI>();
  card.Set({"Solo", "", ""}, selector);
  card.Select();  // between frames: the previous frame's time counts for the first step
  card.Select();  // no animator to mark the card: still one flight
  ASSERT_TRUE(e.RunFrames(20, kDt));
  EXPECT_NEAR(cardObject.GetTransform().Position().x, 10.0f, 1e-4f);
  EXPECT_NEAR(cardObject.GetTransform().Position().y, 0.0f, 1e-4f);
  card.Select();
  ASSERT_TRUE(e.RunFrames(20, kDt));
  EXPECT_EQ(selector.Selected().Name, "Solo");
  EXPECT_EQ(selections, 1);
}

// ---- panel toggle ----

TEST(WindowAnimator, LabelFlipsAndReadsItsFirstTextWhileShowing) {
  struct Case {
    const char* initial;
    bool defaultVert;
    const char* afterOne;
    const char* afterTwo;
  };
  for (const Case& c : {Case{"<<", false, ">>", "<<"}, Case{">>", true, "<<", ">>"}}) {
    SCOPED_TRACE(c.initial);
    engine::Engine e{presentationtest::Config("window")};
    engine::SceneObject& panel = e.CreateObject("Panel");
    auto& anim = panel.AddComponent<engine::Animator>();
    anim.AddState(State("Open"));
    engine::SceneObject& button = e.CreateObject("Toggle");
    auto& label = button.AddComponent<ui::Text>();
    label.text = c.initial;
    button.SetActive(false);  // fields are set before creation, as a scene does
    auto& toggle = button.AddComponent<qv_WindowAnimator>();
    toggle.Anim = &anim;
    toggle.Parameter = "Show";
    toggle.m_Text = &label;
    button.SetActive(true);
    EXPECT_EQ(toggle.hasDefaultVert, c.defaultVert);
    EXPECT_TRUE(toggle.Showing);

    toggle.Do();
    EXPECT_FALSE(toggle.Showing);
    EXPECT_FALSE(anim.GetBool("Show"));
    EXPECT_EQ(label.text, c.afterOne);
    ASSERT_TRUE(toggle.CallMethod("Do"));  // as the button's binding calls it
    EXPECT_TRUE(toggle.Showing);
    EXPECT_TRUE(anim.GetBool("Show"));
    EXPECT_EQ(label.text, c.afterTwo);
  }
}

// ---- audio fade ----

class AudioFade : public ::testing::Test {
 protected:
  engine::Engine e{presentationtest::Config("fade")};
  engine::SceneObject& object = e.CreateObject("Music");
  engine::AudioSource& source = object.AddComponent<engine::AudioSource>();

  qv_AudioFader& AddFader(float target, float delay, float duration, bool onStart = true) {
    source.clip = {"MenuTheme", 120.0f};
    source.playOnAwake = false;
    object.SetActive(false);
    auto& fader = object.AddComponent<qv_AudioFader>();
    fader.TargetVolume = target;
    fader.Delay = delay;
    fader.FadeDutation = duration;
    fader.FadeInOnStart = onStart;
    object.SetActive(true);
    return fader;
  }
};

TEST_F(AudioFade, SilentForTheDelayThenRisesAlongTheCurve) {
  constexpr float dt = 0.25f;
  auto& fader = AddFader(1.0f, 2.0f, 1.0f);
  EXPECT_EQ(fader.ASource.Get(), &source);
  EXPECT_EQ(source.volume, 0.0f);
  for (int frame = 1; frame < 8; ++frame) {  // up to 1.75 s
    ASSERT_TRUE(e.RunFrame(dt));
    EXPECT_EQ(source.volume, 0.0f);
    EXPECT_TRUE(source.Plays().empty()) << "at " << e.Clock().Time();
  }
  // From 2 s the source plays and each frame advances the fade by its time.
  const float expected[] = {Smoothstep(0.25f), 0.5f, Smoothstep(0.75f), 1.0f, 1.0f, 1.0f};
  for (float volume : expected) {
    ASSERT_TRUE(e.RunFrame(dt));
    EXPECT_NEAR(source.volume, volume, 1e-6f) << "at " << e.Clock().Time();
  }
  ASSERT_EQ(source.Plays().size(), 1u);
  EXPECT_FLOAT_EQ(source.Plays()[0].time, 2.0f);
  EXPECT_TRUE(source.IsPlaying());
}

TEST_F(AudioFade, VolumeIsLimitedAndDurationScalesTheFade) {
  struct Case {
    const char* name;
    float target;
    float duration;
    std::vector<float> volumes;  // after each frame of 0.25 s from the start
  };
  const Case cases[] = {
      {"half target", 0.5f, 1.0f, {Smoothstep(0.25f), 0.5f, 0.5f, 0.5f, 0.5f}},
      {"two seconds", 1.0f, 2.0f,
       {Smoothstep(0.125f), Smoothstep(0.25f), Smoothstep(0.375f), 0.5f, Smoothstep(0.625f),
        Smoothstep(0.75f), Smoothstep(0.875f), 1.0f, 1.0f}},
      // No duration: straight to the end of the curve rather than dividing by zero.
      {"no duration", 1.0f, 0.0f, {1.0f, 1.0f}},
      {"negative target", -1.0f, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Engine local{presentationtest::Config(std::string("fade-") + c.name)};
    engine::SceneObject& o = local.CreateObject("Ambience");
    auto& s = o.AddComponent<engine::AudioSource>();
    s.clip = {"Wind", 30.0f};
    s.playOnAwake = false;
    o.SetActive(false);
    auto& fader = o.AddComponent<qv_AudioFader>();
    fader.TargetVolume = c.target;
    fader.FadeDutation = c.duration;
    o.SetActive(true);
    for (float v : c.volumes) {
      ASSERT_TRUE(local.RunFrame(0.25f));
      EXPECT_NEAR(s.volume, v, 1e-6f) << "at " << local.Clock().Time();
    }
    EXPECT_EQ(s.Plays().size(), 1u);
  }
}

TEST_F(AudioFade, OnlyWhenAskedAndAgainOnEachEnable) {
  AddFader(1.0f, 0.0f, 1.0f, /*onStart=*/false);
  ASSERT_TRUE(e.RunFrames(8, 0.25f));
  EXPECT_EQ(source.volume, 1.0f);
  EXPECT_TRUE(source.Plays().empty());

  auto& fader = *object.GetComponent<qv_AudioFader>();
  fader.FadeInOnStart = true;
  object.SetActive(false);
  object.SetActive(true);
  // Without a delay the first step runs at once and counts the current frame's time.
  EXPECT_NEAR(source.volume, Smoothstep(0.25f), 1e-6f);
  EXPECT_EQ(source.Plays().size(), 1u);
  ASSERT_TRUE(e.RunFrame(0.25f));
  EXPECT_NEAR(source.volume, 0.5f, 1e-6f);
  // Disabled in the middle, enabled again: the fade starts over from the bottom of the curve.
  object.SetActive(false);
  object.SetActive(true);
  EXPECT_NEAR(source.volume, Smoothstep(0.25f), 1e-6f);
  ASSERT_TRUE(e.RunFrames(3, 0.25f));
  EXPECT_EQ(source.volume, 1.0f);
  ASSERT_TRUE(e.RunFrames(3, 0.25f));
  EXPECT_EQ(source.volume, 1.0f);
  EXPECT_EQ(source.Plays().size(), 2u);
}

// ---- version label and customizer button ----

TEST(AppInfo, LabelShowsTheApplicationVersion) {
  engine::Engine e{presentationtest::Config("info", "2.3.1")};
  engine::SceneObject& o = e.CreateObject("Version");
  auto& label = o.AddComponent<ui::Text>();
  label.text = "placeholder";
  o.AddComponent<Qv_AppInfo>();
  EXPECT_EQ(label.text, "placeholder") << "written at the first frame";
  ASSERT_TRUE(e.RunFrame(kDt));
  EXPECT_EQ(label.text, "Version 2.3.1");
}

TEST(LoadScene, ReturnOpensTheCustomizer) {
  engine::Engine e{presentationtest::Config("load")};
  e.Scenes().Register("Menu", 0, [](engine::Engine& en) {
    en.CreateObject("Back").AddComponent<qv_LoadScene>();
  });
  e.Scenes().Register("Customizer", 1, [](engine::Engine& en) { en.CreateObject("Workbench"); });
  ASSERT_TRUE(e.Scenes().LoadScene("Menu"));
  ASSERT_TRUE(e.RunFrame(kDt));
  auto* button = e.Find("Back")->GetComponent<qv_LoadScene>();
  ASSERT_TRUE(button->CallMethod("Return"));  // as the button's binding calls it
  ASSERT_TRUE(e.RunFrame(kDt));
  EXPECT_EQ(e.Scenes().ActiveScene().name, "Customizer");
  EXPECT_NE(e.Find("Workbench"), nullptr);
  EXPECT_EQ(e.Find("Back"), nullptr);
}

}  // namespace
