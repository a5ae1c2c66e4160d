// Toggles, sliders, input fields, layout groups and the events they raise.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ui_test_support.hpp"

using namespace uitest;

// ---------------------------------------------------------------- toggles

class Toggles : public UiScene {
 protected:
  // The element is 100 by 100 and centred on the given point, so a tap at that point lands on it.
  // The listener copies the name but keeps a reference to the log, so the log has to stay alive
  // for as long as the toggle can change.
  ui::Toggle& MakeToggle(const std::string& name, Vector2 at, std::vector<std::string>& log) {
    auto& t = Element(name, at, {100, 100}).AddComponent<ui::Toggle>();
    t.onValueChanged.AddListener([&log, name](bool on) { log.push_back(name + (on ? " on" : " off")); });
    return t;
  }
};

TEST_F(Toggles, ClickFlipsAndNotifiesCodeSettersChooseWhetherToNotify) {
  std::vector<std::string> log;
  ui::Toggle& t = MakeToggle("Sound", {100, 100}, log);
  auto& check = Element("Check", t.GetObject(), {50, 50}, {40, 40}).AddComponent<ui::Text>();
  check.text = "x";
  // The toggle switches this text on and off with its own state, so the check's enabled flag
  // follows each tap.
  t.graphic = &check;
  Tap({100, 100});
  EXPECT_TRUE(t.IsOn());
  EXPECT_TRUE(check.IsEnabled());
  Tap({100, 100});
  EXPECT_FALSE(t.IsOn());
  EXPECT_FALSE(check.IsEnabled());
  // Turned on in silence, so the next SetIsOn(true) finds nothing to change and SetIsOn(false)
  // makes a real change. That is why the log ends with two "Sound off" entries and no "Sound on"
  // between them.
  t.SetIsOnWithoutNotify(true);
  t.SetIsOn(true);  // no change, no call
  t.SetIsOn(false);
  EXPECT_EQ(log, (std::vector<std::string>{"Sound on", "Sound off", "Sound off"}));
}

TEST_F(Toggles, GroupKeepsOneOn) {
  std::vector<std::string> log;
  auto& group = canvas.GetObject().AddComponent<ui::ToggleGroup>();
  ui::Toggle& a = MakeToggle("A", {100, 100}, log);
  ui::Toggle& b = MakeToggle("B", {300, 100}, log);
  a.SetGroup(&group);
  b.SetGroup(&group);
  Tap({100, 100});
  // Switching B on makes the group switch A off, and A's call comes first: the log reads "A off"
  // and then "B on". The second tap on B leaves it on and adds no entry.
  Tap({300, 100});
  EXPECT_FALSE(a.IsOn());
  EXPECT_TRUE(b.IsOn());
  Tap({300, 100});
  EXPECT_TRUE(b.IsOn()) << "a click cannot switch the last one off";
  EXPECT_EQ(log, (std::vector<std::string>{"A on", "A off", "B on"}));
  EXPECT_EQ(group.ActiveToggles(), (std::vector<ui::Toggle*>{&b}));

  // With this flag set the group may be empty, so the same tap that did nothing before now turns B
  // off.
  group.allowSwitchOff = true;
  Tap({300, 100});
  EXPECT_FALSE(group.AnyTogglesOn());

  // A toggle on an inactive object is out of the group until it comes back.
  b.SetIsOn(true);
  b.GetObject().SetActive(false);
  EXPECT_FALSE(group.AnyTogglesOn());
  // A can go on here without touching B, since B is out of the group while inactive. Once B is
  // back it is set to off and then on, so the last call is a real change whatever state B returned
  // in, and that change must push A off.
  a.SetIsOn(true);
  b.GetObject().SetActive(true);
  b.SetIsOn(false);
  b.SetIsOn(true);
  EXPECT_FALSE(a.IsOn());
}

TEST_F(Toggles, CopyFromTemplateJoinsItsOwnGroup) {
  engine::SceneObject& tpl = e.Templates().Create("Tabs");
  auto& group = tpl.AddComponent<ui::ToggleGroup>();
  engine::SceneObject& tab = tpl.CreateChild("Tab");
  auto& toggle = tab.AddComponent<ui::Toggle>();
  // This reference points from the child to a group on its own root. Instantiate has to redirect
  // it to the group inside the copy; a reference kept as it was would tie the copied tab to the
  // template.
  toggle.SetGroup(&group);
  int originalCalls = 0;
  toggle.onValueChanged.AddListener([&](bool) { ++originalCalls; });

  engine::SceneObject& copy = e.Instantiate(tpl, &canvas.GetTransform());
  auto* copiedGroup = copy.GetComponent<ui::ToggleGroup>();
  auto* copiedToggle = copy.GetTransform().Find("Tab")->GetObject().GetComponent<ui::Toggle>();
  ASSERT_NE(copiedToggle, nullptr);
  EXPECT_EQ(copiedToggle->Group(), copiedGroup);
  EXPECT_EQ(copiedToggle->onValueChanged.ListenerCount(), 0u) << "code listeners stay with the original";
  // Changing the copy checks both sides: the copied group lists the copied toggle, and the counter
  // on the template's toggle stays at zero.
  copiedToggle->SetIsOn(true);
  EXPECT_EQ(copiedGroup->ActiveToggles(), (std::vector<ui::Toggle*>{copiedToggle}));
  EXPECT_EQ(originalCalls, 0);
}

// ---------------------------------------------------------------- sliders

namespace {
// One row of the slider table: the limits, whether values are rounded, the value passed to
// SetValue and the value read back afterwards. Each row starts from the midpoint of its limits.
struct SliderCase {
  const char* name;
  float min, max;
  bool whole;
  float set;
  float expected;
};
// GoogleTest calls this to print a parameter, so a failing case shows its name and not the raw
// bytes of the struct.
inline void PrintTo(const SliderCase& c, std::ostream* os) { *os << c.name; }
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
}  // namespace

class SliderValues : public UiScene, public ::testing::WithParamInterface<SliderCase> {};

TEST_P(SliderValues, SetValueKeepsWithinLimits) {
  const SliderCase& c = GetParam();
  auto& s = Element("Volume", {500, 500}, {200, 20}).AddComponent<ui::Slider>();
  s.minValue = c.min;
  s.maxValue = c.max;
  s.wholeNumbers = c.whole;
  // The midpoint is 5 in every row, swapped limits included, because 0.5 * (10 + 0) is also 5. The
  // ignored NaN and infinity rows therefore expect 5. The listener is added after this call, so it
  // records only the change under test.
  s.SetValue(0.5f * (c.min + c.max));
  std::vector<float> seen;
  s.onValueChanged.AddListener([&](float v) { seen.push_back(v); });
  const float before = s.Value();
  s.SetValue(c.set);
  EXPECT_FLOAT_EQ(s.Value(), c.expected);
  // A call is expected only when the value really moves, and then exactly once with the limited
  // value, not the requested one: setting 12 reports 10.
  if (c.expected != before)
    EXPECT_EQ(seen, (std::vector<float>{c.expected}));
  else
    EXPECT_TRUE(seen.empty());
}

// Rounding and limits work together: 2.6 becomes 3 with whole numbers, and 99 stops at 10. With
// the minimum at 10 and the maximum at 0, setting 12 still gives 10, so the limits hold in either
// order.
INSTANTIATE_TEST_SUITE_P(
    Ui, SliderValues,
    ::testing::Values(SliderCase{"inside", 0, 10, false, 2.5f, 2.5f},
                      SliderCase{"below", 0, 10, false, -3, 0},
                      SliderCase{"above", 0, 10, false, 12, 10},
                      SliderCase{"whole_rounds", 0, 10, true, 2.6f, 3},
                      SliderCase{"whole_above", 0, 10, true, 99, 10},
                      SliderCase{"swapped_limits", 10, 0, false, 12, 10},
                      SliderCase{"same_value_no_call", 0, 10, false, 5, 5},
                      SliderCase{"nan_ignored", 0, 10, false, kNaN, 5},
                      SliderCase{"infinity_ignored", 0, 10, false, kInf, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiScene, SliderFollowsPressAndDragAndStaysClampedAfterLimitsChange) {
  // 200 wide from x = 400 to 600.
  engine::SceneObject& o = Element("Sensitivity", {500, 500}, {200, 20});
  auto& s = o.AddComponent<ui::Slider>();
  s.minValue = 1;
  s.maxValue = 5;
  auto& in = e.Input();
  // x = 450 lies 50 of 200 units along the track, a quarter of the way, so the value is 1 + 0.25 *
  // (5 - 1) = 2. At x = 550 it is three quarters, which gives 4.
  in.BeginTouch(0, {450, 500});
  Frame();
  EXPECT_FLOAT_EQ(s.Value(), 2.0f);
  in.MoveTouch(0, {550, 900});  // off the rect vertically: still dragging
  Frame();
  EXPECT_FLOAT_EQ(s.Value(), 4.0f);
  // Past the right end the position is held at the end of the track, so the drag gives the maximum
  // and no more.
  in.MoveTouch(0, {900, 500});
  Frame();
  EXPECT_FLOAT_EQ(s.Value(), 5.0f);
  in.EndTouch(0);
  Frame();
  // The later move to x = 450 would give 2 if the slider took it. The value stays 5, so a drag
  // belongs to the slider only when the press began on it.
  in.BeginTouch(1, {900, 500});  // outside: no press, no change
  Frame();
  in.MoveTouch(1, {450, 500});
  Frame();
  EXPECT_FLOAT_EQ(s.Value(), 5.0f);
  in.EndTouch(1);
  Frame();

  // The direction mirrors the track: x = 450 is now three quarters of the way from the right end,
  // so the same place that gave 2 before gives 4.
  s.direction = ui::Slider::Direction::RightToLeft;
  Tap({450, 500});
  EXPECT_FLOAT_EQ(s.Value(), 4.0f);
  // The limit is a plain assignment with no SetValue after it, yet the value reads as 3 at once.
  // The normalized value follows as (3 - 1) / (3 - 1) = 1.
  s.maxValue = 3;
  EXPECT_FLOAT_EQ(s.Value(), 3.0f);
  EXPECT_FLOAT_EQ(s.NormalizedValue(), 1.0f);
}

// ---------------------------------------------------------------- input fields

namespace {
using CT = ui::InputField::ContentType;
// One row of typing: the field's type and character limit, the keys sent, the text the field
// stores and the text it shows. A limit of 0 means no limit. The last two differ only for
// passwords.
struct TypingCase {
  const char* name;
  CT type;
  int limit;
  const char* typed;
  const char* text;
  const char* display;
};
inline void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }
}  // namespace

class Typing : public UiScene, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(Typing, FocusedFieldKeepsWhatItsTypeAndLimitAllow) {
  const TypingCase& c = GetParam();
  auto& field = Element("Field", {500, 500}, {300, 60}).AddComponent<ui::InputField>();
  field.contentType = c.type;
  field.characterLimit = c.limit;
  auto& label = Element("Label", field.GetObject(), {150, 30}, {280, 50}, false).AddComponent<ui::Text>();
  field.textComponent = &label;
  // This marker tells "never called" apart from "called with an empty text", which an empty string
  // could not do.
  std::string lastChange = "(none)";
  field.onValueChanged.AddListener([&](const std::string& t) { lastChange = t; });
  // The tap is needed first because typed text goes to the focused field alone. The frame after
  // TypeText lets the field take the text in before it is read.
  Tap({500, 500});
  ASSERT_TRUE(field.IsFocused());
  system.TypeText(c.typed);
  Frame();
  EXPECT_EQ(field.Text(), c.text);
  EXPECT_EQ(field.DisplayText(), c.display);
  EXPECT_EQ(label.text, c.display);
  // When nothing is left, the field may have stayed silent or reported an empty text; both are
  // accepted. Otherwise the last report must equal the stored text, even for a password, whose
  // mask is for display only.
  if (std::string(c.text).empty())
    EXPECT_TRUE(lastChange == "(none)" || lastChange.empty());
  else
    EXPECT_EQ(lastChange, c.text);
}

// Lengths are counted in UTF-8 characters: C3 A9 is one character of two bytes, so a limit of 2
// keeps four bytes, and a backspace removes all three bytes of E2 82 AC. In "-12a3-" the letter
// and the second minus are dropped, leaving "-123". A line break ends the edit, so the rest of
// that text is lost.
INSTANTIATE_TEST_SUITE_P(
    Ui, Typing,
    ::testing::Values(
        TypingCase{"standard", CT::Standard, 0, "Hello there", "Hello there", "Hello there"},
        TypingCase{"limit", CT::Standard, 3, "hello", "hel", "hel"},
        TypingCase{"limit_counts_characters", CT::Standard, 2, "\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9",
                   "\xC3\xA9\xC3\xA9"},
        TypingCase{"controls_dropped", CT::Standard, 0, "a\tb\x01", "ab", "ab"},
        TypingCase{"password_masked", CT::Password, 0, "s3cret", "s3cret", "******"},
        TypingCase{"password_masks_characters_not_bytes", CT::Password, 0, "\xC3\xA9\xE2\x82\xAC",
                   "\xC3\xA9\xE2\x82\xAC", "**"},
        TypingCase{"integer", CT::IntegerNumber, 0, "-12a3-", "-123", "-123"},
        TypingCase{"integer_minus_only_first", CT::IntegerNumber, 0, "1-2", "12", "12"},
        TypingCase{"email", CT::Email, 0, "a b@c.d\xC3\xA9", "ab@c.d", "ab@c.d"},
        TypingCase{"backspace", CT::Standard, 0, "ab\bc", "ac", "ac"},
        TypingCase{"backspace_whole_character", CT::Standard, 0, "x\xE2\x82\xAC\b", "x", "x"},
        TypingCase{"backspace_on_empty", CT::Standard, 0, "\b\b", "", ""},
        TypingCase{"return_ends_edit", CT::Standard, 0, "ok\nlost", "ok", "ok"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiScene, InputFieldFocusMovesWithClicks) {
  auto& name = Element("Name", {500, 500}, {300, 60}).AddComponent<ui::InputField>();
  auto& mail = Element("Mail", {500, 300}, {300, 60}).AddComponent<ui::InputField>();
  std::vector<std::string> ended;
  name.onEndEdit.AddListener([&](const std::string& t) { ended.push_back("name:" + t); });
  mail.onEndEdit.AddListener([&](const std::string& t) { ended.push_back("mail:" + t); });

  // Text typed with no focus is dropped and not saved up: after the next tap and "Ann", the field
  // holds exactly "Ann".
  system.TypeText("lost");
  Frame();
  EXPECT_EQ(name.Text(), "") << "nothing is focused";

  Tap({500, 500});
  system.TypeText("Ann");
  Frame();
  // Moving the focus ends the edit in the first field, so its end call arrives here. The second
  // field is still being edited and has reported nothing yet.
  Tap({500, 300});
  system.TypeText("a@b.c");
  Frame();
  EXPECT_EQ(name.Text(), "Ann");
  EXPECT_EQ(mail.Text(), "a@b.c");
  EXPECT_EQ(ended, (std::vector<std::string>{"name:Ann"}));

  Tap({1500, 900});  // empty space
  EXPECT_EQ(system.FocusedField(), nullptr);
  EXPECT_EQ(ended, (std::vector<std::string>{"name:Ann", "mail:a@b.c"}));

  name.interactable = false;
  Tap({500, 500});
  EXPECT_FALSE(name.IsFocused());
  name.interactable = true;
  Tap({500, 500});
  // Switching the object off drops the focus at once, without a frame, and ends the edit. The
  // entry before this was the mail one, so a last entry of "name:Ann" can only come from a new
  // call.
  name.GetObject().SetActive(false);
  EXPECT_EQ(system.FocusedField(), nullptr);
  EXPECT_EQ(ended.back(), "name:Ann");
}

TEST_F(UiScene, InputFieldSetTextKeepsOnlyWhatTypingWould) {
  auto& f = Element("Amount", {500, 500}, {300, 60}).AddComponent<ui::InputField>();
  f.contentType = CT::IntegerNumber;
  f.characterLimit = 4;
  int changes = 0;
  f.onValueChanged.AddListener([&](const std::string&) { ++changes; });
  // The filter runs before the limit can cut: the x goes first, leaving 12345, and four characters
  // of that remain. Setting the same text again and the silent setter add no calls, so the count
  // stays at 1.
  f.SetText("12x345");
  EXPECT_EQ(f.Text(), "1234");
  f.SetText("1234");
  f.SetTextWithoutNotify("7");
  EXPECT_EQ(f.Text(), "7");
  EXPECT_EQ(changes, 1);
}

// ---------------------------------------------------------------- layout

namespace {
// One layout: the axis, the alignment, which child sizes the group takes over, and the screen
// rectangles expected for the two visible children, with y growing upwards.
struct LayoutCase {
  const char* name;
  bool vertical;
  ui::Alignment alignment;
  bool controlWidth, controlHeight;
  ui::Rect first, second;
};
inline void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
}  // namespace

class Layouts : public UiScene, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layouts, ActiveChildrenPlacedInOrder) {
  const LayoutCase& c = GetParam();
  // The group covers (0,0)-(200,300); inside the padding x runs 10..180 and y 40..270.
  engine::SceneObject& g = canvas.GetObject().CreateChild("Group");
  auto& gr = g.AddComponent<ui::RectTransform>();
  gr.anchorMin = gr.anchorMax = gr.pivot = Vector2(0.0f);
  gr.sizeDelta = Vector2(200, 300);
  // The cast gives both branches one type; pointers to two different derived groups have no common
  // type of their own for the conditional operator.
  ui::LayoutGroup* group = c.vertical ? static_cast<ui::LayoutGroup*>(&g.AddComponent<ui::VerticalLayoutGroup>())
                                      : &g.AddComponent<ui::HorizontalLayoutGroup>();
  // The order is left, right, top, bottom: 200 - 20 gives the right edge of 180, and 300 - 30
  // gives the top edge of 270.
  group->padding = {10, 20, 30, 40};
  group->spacing = 5;
  group->childAlignment = c.alignment;
  group->controlChildWidth = c.controlWidth;
  group->controlChildHeight = c.controlHeight;
  engine::SceneObject& first = Element("First", g, {999, 999}, {50, 20});
  // This large inactive child sits between the other two. It must take neither room nor an extra
  // gap, or the second child would land elsewhere.
  Element("Hidden", g, {0, 0}, {500, 500}).SetActive(false);
  engine::SceneObject& second = Element("Second", g, {-50, 7}, {80, 40});
  second.GetComponent<ui::RectTransform>()->pivot = Vector2(0.2f, 0.9f);  // any pivot ends up in place
  Frame();

  auto expectRect = [](const engine::SceneObject& o, const ui::Rect& want) {
    const ui::Rect got = o.GetComponent<ui::RectTransform>()->ScreenRect();
    EXPECT_NEAR(got.min.x, want.min.x, 1e-3f) << o.Name();
    EXPECT_NEAR(got.min.y, want.min.y, 1e-3f) << o.Name();
    EXPECT_NEAR(got.max.x, want.max.x, 1e-3f) << o.Name();
    EXPECT_NEAR(got.max.y, want.max.y, 1e-3f) << o.Name();
  };
  expectRect(first, c.first);
  expectRect(second, c.second);
  EXPECT_EQ(system.ElementAt(c.second.Center()), &second) << "hit testing sees the arranged place";
}

INSTANTIATE_TEST_SUITE_P(
    Ui, Layouts,
    ::testing::Values(
        LayoutCase{"vertical_upper_left", true, ui::Alignment::UpperLeft, false, false,
                   {{10, 250}, {60, 270}}, {{10, 205}, {90, 245}}},
        LayoutCase{"vertical_middle_center", true, ui::Alignment::MiddleCenter, false, false,
                   {{70, 167.5f}, {120, 187.5f}}, {{55, 122.5f}, {135, 162.5f}}},
        LayoutCase{"vertical_lower_right_control_width", true, ui::Alignment::LowerRight, true, false,
                   {{10, 85}, {180, 105}}, {{10, 40}, {180, 80}}},
        LayoutCase{"vertical_control_height_shares", true, ui::Alignment::UpperLeft, false, true,
                   {{10, 157.5f}, {60, 270}}, {{10, 40}, {90, 152.5f}}},
        LayoutCase{"horizontal_upper_left", false, ui::Alignment::UpperLeft, false, false,
                   {{10, 250}, {60, 270}}, {{65, 230}, {145, 270}}},
        LayoutCase{"horizontal_lower_right_control_height", false, ui::Alignment::LowerRight, false, true,
                   {{45, 40}, {95, 270}}, {{100, 40}, {180, 270}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- events

namespace {
// Publishes Play under a text name, which lets a binding written as object/Component.Method reach
// it without a pointer.
struct Menu : engine::Component {
  int played = 0;
  void Awake() override { RegisterInvokable("Play", [this] { ++played; }); }
};
}  // namespace

TEST_F(UiScene, CopiedButtonKeepsNamedBindingsNotCodeListeners) {
  // The menu lives in the scene, not in the template, so the copied button has to find it by name
  // when it is clicked.
  auto& menu = e.CreateObject("Menu").AddComponent<Menu>();
  engine::SceneObject& tpl = e.Templates().Create("PlayButton");
  tpl.AddComponent<ui::RectTransform>().SetAnchoredRect(Vector2(0.0f), {200, 100}, {300, 300});
  tpl.AddComponent<ui::Image>();
  auto& original = tpl.AddComponent<ui::Button>();
  original.onClick.AddBinding("Menu/Menu.Play");
  int codeCalls = 0;
  original.onClick.AddListener([&] { ++codeCalls; });

  // The listener count leaves out named bindings: it is zero on the copy although the binding is
  // there and raises the menu's counter on the tap.
  engine::SceneObject& copy = e.Instantiate(tpl, &canvas.GetTransform());
  EXPECT_EQ(copy.GetComponent<ui::Button>()->onClick.ListenerCount(), 0u);
  Tap({300, 300});
  EXPECT_EQ(menu.played, 1);
  EXPECT_EQ(codeCalls, 0);
}

TEST_F(UiScene, BrokenListenersAndBindingsAreLoggedAndTheRestStillRun) {
  engine::SceneObject& o = Element("Quit", {300, 300}, {200, 100});
  auto& b = o.AddComponent<ui::Button>();
  std::vector<std::string> calls;
  int second = 0;
  b.onClick.AddListener([&] {
    calls.push_back("first");
    throw std::runtime_error("boom");
  });
  second = b.onClick.AddListener([&] { calls.push_back("second"); });
  b.onClick.AddListener([&] {
    calls.push_back("third");
    // Removing a listener while the event is being raised must not disturb the running round. The
    // first tap logs first, second, third and the next one first, third. The throwing listener
    // stays registered and runs both times.
    b.onClick.RemoveListener(second);  // already ran this time; gone from the next
  });
  // The two bindings fail in different ways: this one is well formed but finds no object, the next
  // cannot be split into its parts. Each has its own log message.
  b.onClick.AddBinding("Nobody/Menu.Play");
  b.onClick.AddBinding("no-slash");
  Tap({300, 300});
  Tap({300, 300});
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third", "first", "third"}));
  EXPECT_TRUE(e.Log().Contains(core::LogLevel::Error, "Exception in ui::Button.onClick on 'Quit': boom"));
  EXPECT_TRUE(e.Log().Contains(core::LogLevel::Warning,
                               "ui::Button on 'Quit': binding \"Nobody/Menu.Play\" names no active object"));
  EXPECT_TRUE(e.Log().ContainsFragment("binding \"no-slash\" is not of the form object/Component.Method"));
}

TEST_F(UiScene, CanvasGroupAlphaMultipliesDown) {
  auto& outer = canvas.GetObject().AddComponent<ui::CanvasGroup>();
  outer.alpha = 0.5f;
  engine::SceneObject& panel = Element("Panel", {300, 300}, {200, 200});
  panel.AddComponent<ui::CanvasGroup>().alpha = 0.5f;
  auto& img = *Element("Icon", panel, {50, 50}, {10, 10}).GetComponent<ui::Image>();
  img.color.a = 0.8f;
  // 0.8 * 0.5 * 0.5 = 0.2. With the outer group disabled its factor drops out, leaving 0.8 * 0.5 =
  // 0.4.
  EXPECT_FLOAT_EQ(img.DrawAlpha(), 0.2f);
  outer.SetEnabled(false);
  EXPECT_FLOAT_EQ(img.DrawAlpha(), 0.4f);
  img.SetFillAmount(1.5f);
  EXPECT_EQ(img.FillAmount(), 1.0f);
  // NaN leaves the fill as it was, at the 1 that 1.5 was limited to, while the negative value
  // below is limited to 0.
  img.SetFillAmount(kNaN);
  EXPECT_EQ(img.FillAmount(), 1.0f);
  img.SetFillAmount(-0.5f);
  EXPECT_EQ(img.FillAmount(), 0.0f);
}
