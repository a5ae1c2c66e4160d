// Hit testing and the delivery of presses, releases and clicks from touches and the mouse.
#include <functional>
#include <string>
#include <vector>

#include "ui_test_support.hpp"

using namespace uitest;
using ui::Rect;

namespace {

// One layout: how parent and element are set up, and the rectangle in screen pixels that must come
// out of it.
struct GeometryCase {
  const char* name;
  // Screen pixels per canvas unit. At 2 the 1920 x 1080 screen is 960 x 540 units, so a 100 x 50
  // element covers 200 x 100 pixels.
  float scale;
  // Null: the element sits directly on the canvas.
  std::function<void(ui::RectTransform&)> parent;
  bool passThroughObject;  // a plain object (no RectTransform) between parent and element
  std::function<void(ui::RectTransform&)> element;
  Rect expected;
};
// gtest finds PrintTo by argument-dependent lookup and shows the case's name in failure messages
// instead of raw bytes.
inline void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

// With anchors and pivot at the lower-left corner, anchoredPosition is the box's own corner: the
// box runs from (100, 100) to (500, 300).
void ParentBox(ui::RectTransform& r) {
  r.anchorMin = r.anchorMax = Vector2(0.0f);
  r.pivot = Vector2(0.0f);
  r.anchoredPosition = Vector2(100.0f, 100.0f);
  r.sizeDelta = Vector2(400.0f, 200.0f);
}
// Covers the right half of the parent less a margin of 10. Where the anchors differ, sizeDelta is
// added to the span between them: inside ParentBox that span is (300, 100) to (500, 300), and
// taking 20 off both dimensions around the centre leaves (310, 110) to (490, 290).
void HalfStretch(ui::RectTransform& r) {
  r.anchorMin = Vector2(0.5f, 0.0f);
  r.anchorMax = Vector2(1.0f, 1.0f);
  r.sizeDelta = Vector2(-20.0f, -20.0f);
}

}  // namespace

// gtest builds a fresh fixture for each case, so a scale set in one does not reach the next.
class Geometry : public UiScene, public ::testing::WithParamInterface<GeometryCase> {};

// Builds the hierarchy from the canvas down, then checks the computed rectangle and, separately,
// that hit testing agrees with it at two opposite corners.
TEST_P(Geometry, ScreenRectAndHitEdges) {
  const GeometryCase& c = GetParam();
  canvas.SetScaleFactor(c.scale);
  // The object the next one is created under; it moves down as the optional levels are added.
  engine::SceneObject* holder = &canvas.GetObject();
  if (c.parent) {
    holder = &holder->CreateChild("Parent");
    c.parent(holder->AddComponent<ui::RectTransform>());
  }
  if (c.passThroughObject) holder = &holder->CreateChild("Plain");
  engine::SceneObject& o = holder->CreateChild("Element");
  auto& r = o.AddComponent<ui::RectTransform>();
  c.element(r);
  // Hit testing finds graphics, so a bare rectangle would not be hit.
  o.AddComponent<ui::Image>();

  const Rect got = r.ScreenRect();
  EXPECT_NEAR(got.min.x, c.expected.min.x, 1e-3f);
  EXPECT_NEAR(got.min.y, c.expected.min.y, 1e-3f);
  EXPECT_NEAR(got.max.x, c.expected.max.x, 1e-3f);
  EXPECT_NEAR(got.max.y, c.expected.max.y, 1e-3f);

  // Ten times the tolerance above, so a rounding error that passes there cannot flip a probe here.
  const Vector2 inset(0.01f);
  EXPECT_EQ(system.ElementAt(c.expected.min + inset), &o);
  EXPECT_EQ(system.ElementAt(c.expected.max - inset), &o);
  // The rectangle is half-open: of two elements that share an edge, just one owns the points on
  // it.
  EXPECT_EQ(system.ElementAt(c.expected.max), nullptr) << "the max edge is outside";
  EXPECT_EQ(system.ElementAt(c.expected.min - inset), nullptr);
}

// The stretched case shows the order of Stretch's margins, left, right, bottom, top: x runs from
// 10 to 1920 - 20 = 1900 and y from 30 to 1080 - 40 = 1040. The plain-object case expects the same
// rectangle as "nested", because an object without a RectTransform must leave its children's
// layout alone.
INSTANTIATE_TEST_SUITE_P(
    Ui, Geometry,
    ::testing::Values(
        GeometryCase{"centred", 1.0f, nullptr, false,
                     [](ui::RectTransform& r) { r.sizeDelta = Vector2(100.0f, 50.0f); },
                     Rect{{910.0f, 515.0f}, {1010.0f, 565.0f}}},
        GeometryCase{"centred_scaled", 2.0f, nullptr, false,
                     [](ui::RectTransform& r) { r.sizeDelta = Vector2(100.0f, 50.0f); },
                     Rect{{860.0f, 490.0f}, {1060.0f, 590.0f}}},
        GeometryCase{"upper_right_corner", 1.0f, nullptr, false,
                     [](ui::RectTransform& r) {
                       // The pivot is the element's upper-right corner, so that corner lands at
                       // (1920 - 10, 1080 - 20) = (1910, 1060) and the size extends left and down
                       // from it.
                       r.anchorMin = r.anchorMax = r.pivot = Vector2(1.0f);
                       r.anchoredPosition = Vector2(-10.0f, -20.0f);
                       r.sizeDelta = Vector2(100.0f, 50.0f);
                     },
                     Rect{{1810.0f, 1010.0f}, {1910.0f, 1060.0f}}},
        GeometryCase{"stretched_with_margins", 1.0f, nullptr, false,
                     [](ui::RectTransform& r) { r.Stretch(10.0f, 20.0f, 30.0f, 40.0f); },
                     Rect{{10.0f, 30.0f}, {1900.0f, 1040.0f}}},
        GeometryCase{"nested", 1.0f, ParentBox, false, HalfStretch, Rect{{310.0f, 110.0f}, {490.0f, 290.0f}}},
        GeometryCase{"nested_scaled", 1.5f, ParentBox, false, HalfStretch,
                     Rect{{465.0f, 165.0f}, {735.0f, 435.0f}}},
        GeometryCase{"nested_through_plain_object", 1.0f, ParentBox, true, HalfStretch,
                     Rect{{310.0f, 110.0f}, {490.0f, 290.0f}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused value leaves the previous one in force and logs one warning; the three refusals here
// are scale 0, scale -1 and the screen of zero width.
TEST_F(UiScene, CanvasRefusesBadScaleAndSize) {
  canvas.SetScaleFactor(2.0f);
  canvas.SetScaleFactor(0.0f);
  canvas.SetScaleFactor(-1.0f);
  EXPECT_EQ(canvas.ScaleFactor(), 2.0f);
  canvas.SetScreenSize(Vector2(0.0f, 100.0f));
  EXPECT_EQ(canvas.ScreenSize(), Vector2(1920.0f, 1080.0f));
  EXPECT_EQ(e.Log().Count(core::LogLevel::Warning), 3u);
  canvas.SetScreenSize(Vector2(800.0f, 600.0f));
  // The root rectangle is in canvas units: 800 x 600 pixels at scale 2 make 400 x 300.
  EXPECT_EQ(canvas.RootRect(), (Rect{{0.0f, 0.0f}, {400.0f, 300.0f}}));
}

// ---------------------------------------------------------------- who is on top

TEST_F(UiScene, LaterSiblingAndChildrenAreOnTop) {
  // Two siblings share one rectangle, and a small child lies inside a big parent, so the counts
  // tell which of the overlapping buttons got the tap.
  Counts first, second, parent, child;
  CountedButton(Element("First", {300, 300}, {200, 100}), first);
  CountedButton(Element("Second", {300, 300}, {200, 100}), second);
  engine::SceneObject& big = Element("Big", {1000, 500}, {400, 400});
  CountedButton(big, parent);
  CountedButton(Element("Small", big, {50, 50}, {40, 40}), child);

  Tap({300, 300});
  EXPECT_EQ(first, Counts{});
  EXPECT_EQ(second, (Counts{1, 1, 1}));
  Tap({850, 350});  // the child's centre: Big's lower-left corner is (800, 300)
  EXPECT_EQ(child, (Counts{1, 1, 1}));
  EXPECT_EQ(parent, Counts{});
  // Inside Big but outside Small, which covers (830, 330) to (870, 370): the parent still gets
  // presses where its child does not cover it.
  Tap({1100, 600});
  EXPECT_EQ(parent, (Counts{1, 1, 1}));
}

// Separates the topmost graphic from the element that receives the press: the label is hit, but it
// handles no presses, so the search goes up to its parent button.
TEST_F(UiScene, PressOnALabelReachesItsButton) {
  Counts counts;
  engine::SceneObject& button = Element("Play", {300, 300}, {200, 100});
  CountedButton(button, counts);
  // Made without an Image, so the Text is the graphic that gets hit. Its centre (100, 50) counts
  // from the button's lower-left corner and is the button's centre.
  engine::SceneObject& label = Element("Label", button, {100, 50}, {180, 80}, false);
  label.AddComponent<ui::Text>().text = "<b>Play</b>";
  ASSERT_EQ(system.GraphicAt({300, 300})->GetObject().Name(), "Label");
  EXPECT_EQ(system.ElementAt({300, 300}), &button);
  Tap({300, 300});
  EXPECT_EQ(counts.click, 1);
}

// The same point is tapped three times while the sorting orders change, so the counts add up from
// one step to the next.
TEST_F(UiScene, HigherSortingOrderCanvasWinsThenTheLaterOne) {
  Counts base, overlay;
  CountedButton(Element("Base", {300, 300}, {200, 100}), base);
  ui::Canvas& second = NewCanvas("Overlay", -1);
  CountedButton(Element("Over", second.GetObject(), {300, 300}, {200, 100}), overlay);

  Tap({300, 300});
  EXPECT_EQ(base.click, 1) << "order 0 is above order -1 although created first";
  EXPECT_EQ(overlay.click, 0);
  second.sortingOrder = 0;
  Tap({300, 300});
  EXPECT_EQ(overlay.click, 1) << "on a tie the canvas created later is on top";
  // Both orders are now positive and the later canvas has the higher one, so neither canvas relies
  // on the default 0.
  second.sortingOrder = 5;
  canvas.sortingOrder = 4;
  Tap({300, 300});
  EXPECT_EQ(overlay.click, 2);
  EXPECT_EQ(base.click, 1);
}

// ---------------------------------------------------------------- what takes part

struct GateCase {
  const char* name;
  // Runs once the scene is built and before the tap; it switches off one part of the top element
  // or its canvas.
  std::function<void(engine::SceneObject& top, ui::Canvas& topCanvas)> change;
  // Both counts together tell three outcomes apart: the top button takes the tap, it falls through
  // to the one below, or it is swallowed and both stay at zero.
  Counts top;
  Counts below;
};
inline void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class Gates : public UiScene, public ::testing::WithParamInterface<GateCase> {};

// The two buttons cover the same rectangle, and the top one is on a canvas with a higher sorting
// order. If the change takes it out of hit testing, the lower button must get the tap.
TEST_P(Gates, TopElementOverAnotherButton) {
  Counts top, below;
  CountedButton(Element("Below", {300, 300}, {200, 100}), below);
  ui::Canvas& topCanvas = NewCanvas("TopCanvas", 1);
  engine::SceneObject& topObject = Element("Top", topCanvas.GetObject(), {300, 300}, {200, 100});
  CountedButton(topObject, top);
  GetParam().change(topObject, topCanvas);
  Tap({300, 300});
  EXPECT_EQ(top, GetParam().top);
  EXPECT_EQ(below, GetParam().below);
}

// Hiding or deactivating the top element, or taking its image out of hit testing, lets the tap
// through. Switching off the button or a group's interactable flag leaves the image in the way, so
// the tap is lost.
INSTANTIATE_TEST_SUITE_P(
    Ui, Gates,
    ::testing::Values(
        GateCase{"nothing_changed", [](auto&, auto&) {}, {1, 1, 1}, {}},
        GateCase{"canvas_hidden", [](auto&, ui::Canvas& c) { c.SetEnabled(false); }, {}, {1, 1, 1}},
        GateCase{"canvas_object_inactive", [](auto&, ui::Canvas& c) { c.GetObject().SetActive(false); }, {},
                 {1, 1, 1}},
        GateCase{"own_canvas_hidden",
                 [](engine::SceneObject& o, auto&) { o.AddComponent<ui::Canvas>().SetEnabled(false); }, {},
                 {1, 1, 1}},
        GateCase{"object_inactive", [](engine::SceneObject& o, auto&) { o.SetActive(false); }, {}, {1, 1, 1}},
        // The image still covers the one below, so the press stops there and reaches no one.
        GateCase{"button_disabled",
                 [](engine::SceneObject& o, auto&) { o.GetComponent<ui::Button>()->SetEnabled(false); }, {}, {}},
        GateCase{"button_not_interactable",
                 [](engine::SceneObject& o, auto&) { o.GetComponent<ui::Button>()->interactable = false; }, {},
                 {}},
        GateCase{"image_disabled",
                 [](engine::SceneObject& o, auto&) { o.GetComponent<ui::Image>()->SetEnabled(false); }, {},
                 {1, 1, 1}},
        GateCase{"image_not_raycast_target",
                 [](engine::SceneObject& o, auto&) { o.GetComponent<ui::Image>()->raycastTarget = false; }, {},
                 {1, 1, 1}},
        GateCase{"group_not_interactable",
                 [](auto&, ui::Canvas& c) { c.GetObject().AddComponent<ui::CanvasGroup>().interactable = false; },
                 {}, {}},
        GateCase{"group_not_blocking",
                 [](auto&, ui::Canvas& c) {
                   // The group sits on the canvas object, yet it governs the button below it in
                   // the hierarchy.
                   c.GetObject().AddComponent<ui::CanvasGroup>().blocksRaycasts = false;
                 },
                 {}, {1, 1, 1}},
        GateCase{"group_disabled",
                 [](auto&, ui::Canvas& c) {
                   // Both flags would stop the tap, but a disabled group has no effect, so the
                   // result equals "nothing_changed".
                   auto& g = c.GetObject().AddComponent<ui::CanvasGroup>();
                   g.interactable = false;
                   g.blocksRaycasts = false;
                   g.SetEnabled(false);
                 },
                 {1, 1, 1}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- gestures

namespace {
enum class Step { Down, Move, Up, Cancel, MouseDown, MouseUp };
struct Action {
  Step step;
  // Read for presses and moves; a touch that is lifted or cancelled ends wherever it was last.
  Vector2 at{0.0f};
  bool sameFrame = false;  // no frame after this action
};
struct GestureCase {
  const char* name;
  std::vector<Action> actions;
  // Expected totals for the buttons at kA and kB once the gesture is over.
  Counts a;
  Counts b;
};
inline void PrintTo(const GestureCase& c, std::ostream* os) { *os << c.name; }
// The buttons are 200 x 100, so A spans x 200 to 400 and B 600 to 800; kAway lies outside both.
const Vector2 kA(300, 300), kB(700, 300), kAway(1500, 900);
}  // namespace

class Gestures : public UiScene, public ::testing::WithParamInterface<GestureCase> {};

// Plays the actions as one finger or the mouse, by default with a frame after each, and compares
// the counts at the end.
TEST_P(Gestures, PressReleaseAndClick) {
  Counts a, b;
  CountedButton(Element("A", kA, {200, 100}), a);
  CountedButton(Element("B", kB, {200, 100}), b);
  auto& in = e.Input();
  for (const Action& act : GetParam().actions) {
    switch (act.step) {
      // The same finger id throughout, so the steps form a single gesture.
      case Step::Down: in.BeginTouch(3, act.at); break;
      case Step::Move: in.MoveTouch(3, act.at); break;
      case Step::Up: in.EndTouch(3); break;
      case Step::Cancel: in.CancelTouch(3); break;
      // Moved before the button changes, so the press is located at the action's own point and not
      // at the previous one.
      case Step::MouseDown: in.MoveMouseTo(act.at); in.PressMouseButton(0); break;
      case Step::MouseUp: in.MoveMouseTo(act.at); in.ReleaseMouseButton(0); break;
    }
    // Skipping the frame puts two input events into a single one, as with a quick mouse click.
    if (!act.sameFrame) Frame();
  }
  // One more frame without input, so a callback that is repeated or comes late shows in the
  // counts.
  Frame();
  EXPECT_EQ(a, GetParam().a);
  EXPECT_EQ(b, GetParam().b);
}

// A press is followed by one release on the button that took it, even if the pointer ends
// elsewhere or is cancelled. A click also needs the lift to happen over that button, so sliding
// off and back still clicks. A press that starts outside belongs to no button, and sliding onto
// one does not change that.
INSTANTIATE_TEST_SUITE_P(
    Ui, Gestures,
    ::testing::Values(
        GestureCase{"tap", {{Step::Down, kA}, {Step::Up}}, {1, 1, 1}, {}},
        GestureCase{"slide_off_then_lift", {{Step::Down, kA}, {Step::Move, kAway}, {Step::Up}}, {1, 1, 0}, {}},
        GestureCase{"slide_off_and_back", {{Step::Down, kA}, {Step::Move, kAway}, {Step::Move, kA}, {Step::Up}},
                    {1, 1, 1}, {}},
        GestureCase{"press_outside_slide_on", {{Step::Down, kAway}, {Step::Move, kA}, {Step::Up}}, {}, {}},
        GestureCase{"from_one_button_to_another", {{Step::Down, kA}, {Step::Move, kB}, {Step::Up}}, {1, 1, 0}, {}},
        GestureCase{"cancelled", {{Step::Down, kA}, {Step::Cancel}}, {1, 1, 0}, {}},
        GestureCase{"mouse_click", {{Step::MouseDown, kA}, {Step::MouseUp, kA}}, {1, 1, 1}, {}},
        GestureCase{"mouse_click_within_one_frame", {{Step::MouseDown, kA, true}, {Step::MouseUp, kA}}, {1, 1, 1},
                    {}},
        GestureCase{"mouse_released_over_other", {{Step::MouseDown, kA}, {Step::MouseUp, kB}}, {1, 1, 0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- timing and fingers

namespace {
// Stands in for gameplay: reads the UI state in its own Update.
struct Gameplay : engine::Component {
  // Must be set before the first frame, since Update reads through it unchecked.
  const Counts* counts = nullptr;
  // Starts at -1 to tell "Update has not run" from "no press seen".
  int pressesSeen = -1;
  bool overUi = false;
  void Update() override {
    pressesSeen = counts->press;
    // Asks about pointer 0, the finger that the test below uses.
    overUi = ui::UiSystem::Of(GetEngine()).IsPointerOverElement(0);
  }
};

// Learns which fingers went down on it and when each is lifted.
struct TouchBlocker : engine::Component, ui::IPointerDownHandler, ui::IPointerUpHandler {
  // One entry per callback in order of arrival, so a comparison checks order and finger as well as
  // number.
  std::vector<std::string> seen;
  void OnPointerDown(const ui::PointerEventData& d) override { seen.push_back("down " + std::to_string(d.pointerId)); }
  void OnPointerUp(const ui::PointerEventData& d) override { seen.push_back("up " + std::to_string(d.pointerId)); }
};
}  // namespace

// Gameplay code must see a press in the frame it arrives, not one frame late. Update copies what
// it sees, so the checks after Frame tell what was true during that frame.
TEST_F(UiScene, UiCallbacksComeBeforeGameplayUpdateOfTheSameFrame) {
  Counts counts;
  CountedButton(Element("Fire", {300, 300}, {200, 100}), counts);
  auto& game = e.CreateObject("Game").AddComponent<Gameplay>();
  game.counts = &counts;
  e.Input().BeginTouch(0, {300, 300});
  Frame();
  EXPECT_EQ(game.pressesSeen, 1);
  EXPECT_TRUE(game.overUi);
  e.Input().MoveTouch(0, {1500, 900});
  Frame();
  // The finger is still down but has left the button: being over an element follows the current
  // position, not where the press began.
  EXPECT_FALSE(game.overUi);
}

// A press stays bound to the element it started on. Pad covers (100, 100) to (500, 500): fingers 1
// and 4 land on it, finger 2 does not.
TEST_F(UiScene, BlockerFollowsItsFingerAfterItSlidesOff) {
  engine::SceneObject& pad = Element("Pad", {300, 300}, {400, 400});
  auto& blocker = pad.AddComponent<TouchBlocker>();
  auto& in = e.Input();
  in.BeginTouch(1, {300, 300});
  in.BeginTouch(2, {1500, 900});
  Frame();
  EXPECT_EQ(blocker.seen, (std::vector<std::string>{"down 1"}));
  EXPECT_TRUE(system.IsPointerOverElement(1));
  EXPECT_FALSE(system.IsPointerOverElement(2));
  EXPECT_FALSE(system.IsPointerOverElement(7)) << "no such touch";
  // The pressed element is tracked per finger, apart from what the finger is over.
  EXPECT_EQ(system.PressedElement(1), &pad);

  in.MoveTouch(1, {1200, 800});
  in.BeginTouch(4, {250, 250});
  Frame();
  EXPECT_FALSE(system.IsPointerOverElement(1));
  // Finger 2 went down elsewhere, so its lift must not be reported to the pad.
  in.EndTouch(2);
  Frame();
  EXPECT_EQ(blocker.seen, (std::vector<std::string>{"down 1", "down 4"}));
  // Lifted at (1200, 800), well off the pad, and still reported there because the press began on
  // it.
  in.EndTouch(1);
  Frame();
  EXPECT_EQ(blocker.seen, (std::vector<std::string>{"down 1", "down 4", "up 1"}));
  EXPECT_EQ(system.PressedElement(1), nullptr);
  in.ReleaseAll();  // focus lost: the held finger is cancelled and still reported as lifted
  Frame();
  EXPECT_EQ(blocker.seen.back(), "up 4");
}

// Each finger has its own press and click, while IsPressed stays true until the last one lifts.
TEST_F(UiScene, TwoFingersOnOneButton) {
  Counts counts;
  auto& button = CountedButton(Element("Sprint", {300, 300}, {200, 100}), counts);
  auto& in = e.Input();
  in.BeginTouch(0, {250, 300});
  Frame();
  in.BeginTouch(1, {350, 300});
  Frame();
  in.EndTouch(0);
  Frame();
  // The first finger already clicks although the second is still holding the button.
  EXPECT_EQ(counts, (Counts{2, 1, 1}));
  EXPECT_TRUE(button.IsPressed());
  in.EndTouch(1);
  Frame();
  EXPECT_EQ(counts, (Counts{2, 2, 2}));
  EXPECT_FALSE(button.IsPressed());
}

// Deactivation ends the press silently: the count stays at one press with no release and no click.
TEST_F(UiScene, ElementDeactivatedWhilePressedGetsNoClick) {
  Counts counts;
  engine::SceneObject& o = Element("Door", {300, 300}, {200, 100});
  CountedButton(o, counts);
  e.Input().BeginTouch(0, {300, 300});
  Frame();
  // Happens between press and lift, with no frame in between, so both changes reach the UI in the
  // same frame.
  o.SetActive(false);
  e.Input().EndTouch(0);
  Frame();
  EXPECT_EQ(counts, (Counts{1, 0, 0}));
  o.SetActive(true);
  // A fresh tap adds one to each count: had the old press survived, its release could show up here
  // as well.
  Tap({300, 300});
  EXPECT_EQ(counts, (Counts{2, 1, 1})) << "the press state was dropped with the deactivation";
}

// The UI must let go of an element destroyed under a held finger. The later lift then reaches
// nobody, and neither query returns the dead object.
TEST_F(UiScene, ElementDestroyedWhilePressed) {
  Counts counts;
  engine::SceneObject& o = Element("Pickup", {300, 300}, {200, 100});
  CountedButton(o, counts);
  e.Input().BeginTouch(0, {300, 300});
  Frame();
  e.Destroy(o);
  // A frame passes with the finger still down and the element gone, before the lift is tested.
  Frame();
  e.Input().EndTouch(0);
  Frame();
  EXPECT_EQ(counts, (Counts{1, 0, 0}));
  EXPECT_EQ(system.PressedElement(0), nullptr);
  EXPECT_EQ(system.ElementAt({300, 300}), nullptr);
}

// UI state belongs to an engine, not to the process. Both engines have a button at the same point,
// and input goes to just one of them.
TEST_F(UiScene, EnginesSideBySideDoNotShareUi) {
  Counts here, there;
  CountedButton(Element("Here", {300, 300}, {200, 100}), here);
  engine::Engine other;
  // Called before the canvas is created, in the same order as the fixture's members.
  ui::UiSystem::Of(other);
  engine::SceneObject& c = other.CreateObject("Canvas");
  c.AddComponent<ui::Canvas>();
  engine::SceneObject& b = c.CreateChild("There");
  b.AddComponent<ui::RectTransform>().SetAnchoredRect(Vector2(0.0f), {200, 100}, {300, 300});
  b.AddComponent<ui::Image>();
  CountedButton(b, there);
  Tap({300, 300});
  // Tap runs frames of the fixture's engine alone; the other needs its own to show that no press
  // reached it.
  ASSERT_TRUE(other.RunFrame(kDt));
  EXPECT_EQ(here.click, 1);
  EXPECT_EQ(there, Counts{});
  // Shows that the button there could have been hit, so its zero counts are not due to a faulty
  // scene.
  EXPECT_EQ(ui::UiSystem::Of(other).ElementAt({300, 300}), &b);
}
