// The touch pad (look finger movement turns the local player) and the touch blocker (fingers on
// on-screen controls go to the touch controls' ignore list).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/engine/engine.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/framework/player/touch_blocker.hpp"
#include "platform/framework/player/touch_events.hpp"
#include "platform/framework/player/touch_pad.hpp"
#include "platform/ui/canvas.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/selectable.hpp"
#include "platform/ui/ui_system.hpp"

namespace framework {
namespace {

using core::Vector2;
// Frame time is a factor in the look result: at a sensitivity of 10 this step gives 0.2 of turn
// for each unit a finger travels.
constexpr float kFrame = 0.02f;

// Sets up a player with a controller, and a touch pad on a separate object with no controller
// assigned, so the pad has to find the local player itself.
class TouchPadTest : public ::testing::Test {
 protected:
  TouchPadTest() {
    engine::SceneObject& root = engine.CreateObject("player");
    root.AddComponent<PlayerSettings>();
    controller = &root.AddComponent<FirstPersonController>();
    // The controller's own input reading is off, leaving the pad as the source of the turns
    // measured here.
    controller->ReadInput = false;
    pad = &engine.CreateObject("touch pad").AddComponent<TouchPad>();
    pad->LookSensitivity = 10.0f;
    // The hook reads the member each time it is called, so a test switches the look finger just by
    // assigning lookFinger.
    TouchEvents::Of(engine).usableTouch = [this] { return lookFinger; };
  }
  float Yaw() { return controller->GetTransform().EulerAngles().y; }

  engine::Engine engine;
  FirstPersonController* controller = nullptr;
  TouchPad* pad = nullptr;
  // Finger ids start at 0, so "no look finger" needs a negative value.
  int lookFinger = -1;
};

TEST_F(TouchPadTest, LookFingerMovementTimesSensitivityTimesFrameTime) {
  lookFinger = 3;
  // The id must equal lookFinger, or the pad ignores the movement.
  engine.Input().BeginTouch(3, {100, 100});
  engine.RunFrame(kFrame);  // Began: no movement yet
  EXPECT_EQ(pad->LookInput(), Vector2(0.0f));
  engine.Input().MoveTouch(3, {110, 95});  // 10 right, 5 down
  engine.RunFrame(kFrame);
  // (10, -5) x 10 x 0.02 = (2, -1); dragging down looks down (positive pitch).
  EXPECT_NEAR(pad->LookInput().x, 2.0f, 1e-5f);
  EXPECT_NEAR(pad->LookInput().y, 1.0f, 1e-5f);
  EXPECT_NEAR(Yaw(), 2.0f, 1e-4f);
  EXPECT_NEAR(controller->Pitch(), 1.0f, 1e-5f);
  // LookInput holds the movement of one frame and falls back to zero, while the yaw already
  // applied stays.
  engine.RunFrame(kFrame);  // held still
  EXPECT_EQ(pad->LookInput(), Vector2(0.0f));
  EXPECT_NEAR(Yaw(), 2.0f, 1e-4f);
  // Going from 95 to 105 in a 0.05 s frame gives 10 x 10 x 0.05 = 5, negated because upward drags
  // lower the pitch. Added to the earlier 1, the pitch ends at -4.
  engine.Input().MoveTouch(3, {110, 105});  // 10 up at a longer frame
  engine.RunFrame(0.05f);
  EXPECT_NEAR(pad->LookInput().y, -5.0f, 1e-4f);
  EXPECT_NEAR(controller->Pitch(), -4.0f, 1e-4f);
}

TEST_F(TouchPadTest, OnlyTheLookFingerSteers) {
  struct Case {
    const char* name;
    // In this table 1 and 2 are roles, the moving and the resting finger, not touch ids; the loop
    // turns them into real ids.
    int lookFinger;
    bool provider;
    bool turns;
  };
  const Case cases[] = {
      {"finger 1 is the look finger", 1, true, true},
      {"another finger is the look finger", 2, true, false},
      {"no look finger", -1, true, false},
      {"no provider", 1, false, false},
  };
  int finger = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fingers 1 and 2 on screen; only finger 1 moves.
    ++finger;
    // Fresh ids in each round keep touches of an earlier case from being mistaken for new ones:
    // the first round uses 22 and 23, the second 24 and 25.
    const int moving = finger * 2;
    const int still = moving + 1;
    // In the second round the role is 2, so the look finger becomes 25, the resting one, and the
    // movement of 24 must have no effect.
    lookFinger = c.lookFinger < 0 ? -1 : (c.lookFinger == 1 ? moving : still);
    // The hook is not put back afterwards, so the case without a provider has to stay last in the
    // table.
    if (!c.provider) TouchEvents::Of(engine).usableTouch = nullptr;
    engine.Input().BeginTouch(moving, {300, 300});
    engine.Input().BeginTouch(still, {600, 300});
    engine.RunFrame(kFrame);
    // The player keeps its rotation from earlier rounds, so the turn is measured as a difference
    // from here. A steering round should add 50 x 0.2 = 10.
    const float yaw = Yaw();
    engine.Input().MoveTouch(moving, {350, 300});
    engine.RunFrame(kFrame);
    EXPECT_EQ(pad->LookInput().x != 0.0f, c.turns);
    EXPECT_EQ(std::abs(Yaw() - yaw) > 1e-3f, c.turns);
    // Both fingers lift and a frame passes, so the next round starts with an empty screen.
    engine.Input().EndTouch(moving);
    engine.Input().EndTouch(still);
    engine.RunFrame(kFrame);
  }
}

TEST_F(TouchPadTest, AControllerSetOnThePadWinsOverTheLocalPlayer) {
  engine::SceneObject& other = engine.CreateObject("other");
  auto& chosen = other.AddComponent<FirstPersonController>();
  chosen.ReadInput = false;
  // An assigned controller replaces the search for the local player.
  pad->Controller = &chosen;
  lookFinger = 0;
  engine.Input().BeginTouch(0, {0, 0});
  engine.RunFrame(kFrame);
  engine.Input().MoveTouch(0, {20, 0});
  engine.RunFrame(kFrame);
  // 20 units x 10 x 0.02 = 4 on the chosen controller, while the local player must not turn at
  // all.
  EXPECT_NEAR(other.GetTransform().EulerAngles().y, 4.0f, 1e-4f);
  EXPECT_NEAR(Yaw(), 0.0f, 1e-4f);
}

// Builds a canvas with one button that carries the blocker, and hooks that write each report into
// a journal, so tests can check order and repeats as well as content.
class TouchBlockerTest : public ::testing::Test {
 protected:
  TouchBlockerTest() {
    ui::UiSystem::Of(engine);
    engine::SceneObject& canvasObject = engine.CreateObject("touch canvas");
    // The fixed screen size turns the button's anchor into pixels: 0.9 of 1000 and 0.2 of 500 give
    // (900, 100), the point the touches below aim at.
    canvasObject.AddComponent<ui::Canvas>().SetScreenSize({1000, 500});
    canvasObject.AddComponent<ui::RectTransform>();
    button = &canvasObject.CreateChild("fire");
    button->AddComponent<ui::RectTransform>().SetAnchoredRect({0.9f, 0.2f}, {100, 100});  // around (900, 100)
    button->AddComponent<ui::Image>();
    button->AddComponent<ui::Button>();
    blocker = &button->AddComponent<TouchBlocker>();
    TouchEvents& events = TouchEvents::Of(engine);
    events.fingerDown = [this](int id) { journal.push_back("down " + std::to_string(id)); };
    events.fingerUp = [this](int id) { journal.push_back("up " + std::to_string(id)); };
  }
  engine::Engine engine;
  engine::SceneObject* button = nullptr;
  TouchBlocker* blocker = nullptr;
  std::vector<std::string> journal;
};

TEST_F(TouchBlockerTest, FingersOnTheControlAreReportedDownAndUp) {
  engine::Input& input = engine.Input();
  // Both fingers go down in the same frame, yet only the one on the control may reach the journal.
  input.BeginTouch(4, {900, 100});   // on the control
  input.BeginTouch(7, {100, 400});   // on the open screen
  engine.RunFrame(kFrame);
  EXPECT_EQ(journal, (std::vector<std::string>{"down 4"}));
  EXPECT_EQ(blocker->HeldFingers(), (std::vector<int>{4}));
  // Sliding off keeps it blocked until it lifts.
  input.MoveTouch(4, {500, 250});
  engine.RunFrame(kFrame);
  EXPECT_EQ(journal.size(), 1u);
  // A new finger lands on the control while finger 4, now far from it, lifts. The blocker must
  // follow fingers by id, since position alone would miss the lift of 4. Finger 7 was never held,
  // so its lift leaves no entry.
  input.BeginTouch(9, {910, 110});
  input.EndTouch(4);
  input.EndTouch(7);
  engine.RunFrame(kFrame);
  engine.RunFrame(kFrame);
  std::vector<std::string> seen = journal;
  // The first entry is known to be "down 4" and stays in place; sorting the rest puts "down 9"
  // before "up 4".
  std::sort(seen.begin() + 1, seen.end());  // same frame: either order
  EXPECT_EQ(seen, (std::vector<std::string>{"down 4", "down 9", "up 4"}));
  // A cancelled touch has to count as a lift, or its id would stay held for good.
  input.CancelTouch(9);
  engine.RunFrame(kFrame);
  engine.RunFrame(kFrame);
  EXPECT_EQ(journal.back(), "up 9");
  EXPECT_TRUE(blocker->HeldFingers().empty());
}

TEST_F(TouchBlockerTest, TheMouseIsNotAFinger) {
  // The pointer is over the control, so a press that counted as a finger would show up in the
  // journal.
  engine.Input().MoveMouseTo({900, 100});
  engine.Input().PressMouseButton(0);
  engine.RunFrame(kFrame);
  engine.Input().ReleaseMouseButton(0);
  engine.RunFrame(kFrame);
  EXPECT_TRUE(journal.empty());
}

TEST_F(TouchBlockerTest, HidingTheControlLetsGoOfItsFingers) {
  engine.Input().BeginTouch(2, {900, 100});
  engine.RunFrame(kFrame);
  ASSERT_EQ(journal, (std::vector<std::string>{"down 2"}));
  // The release must be reported inside this call, with no frame run in between. Otherwise a
  // control hidden under a finger would leave that finger on the ignore list.
  button->SetActive(false);
  EXPECT_EQ(journal, (std::vector<std::string>{"down 2", "up 2"}));
  engine.Input().EndTouch(2);
  engine.RunFrame(kFrame);
  EXPECT_EQ(journal.size(), 2u);  // the lift is not reported twice
}

TEST_F(TouchBlockerTest, WithoutHooksNothingBreaks) {
  // Both hooks are emptied after the fixture set them. The blocker must still keep its own list of
  // held fingers, which does not depend on anyone listening.
  TouchEvents::Of(engine).fingerDown = nullptr;
  TouchEvents::Of(engine).fingerUp = nullptr;
  engine.Input().BeginTouch(1, {900, 100});
  engine.RunFrame(kFrame);
  EXPECT_EQ(blocker->HeldFingers(), (std::vector<int>{1}));
  engine.Input().EndTouch(1);
  engine.RunFrame(kFrame);
  EXPECT_TRUE(blocker->HeldFingers().empty());
  // The log is checked too, because an error raised while handling a touch could end up there
  // without failing the test.
  EXPECT_EQ(engine.Log().Count(core::LogLevel::Error), 0u);
}

}  // namespace
}  // namespace framework
