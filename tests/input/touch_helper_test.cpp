// The touch controls on a small touch canvas: which finger steers the view, the pitch clamp,
// the button events and flags, and the canvas shown only once the local player has spawned.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/input/touch_helper.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/player/chat_room.hpp"
#include "platform/framework/player/touch_events.hpp"
#include "platform/ui/canvas.hpp"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

class TouchHelperTest : public ::testing::Test {
 protected:
  // Builds the scene around the helper. The chat room and the canvas are never assigned to the
  // helper, yet later tests expect it to hold them, so both are created before it is activated,
  // and its object sits under the canvas.
  TouchHelperTest() {
    chat = &engine.CreateObject("Chat").AddComponent<framework::ChatRoom>();
    engine::SceneObject& canvasObject = engine.CreateObject("TouchCanvas");
    canvas = &canvasObject.AddComponent<ui::Canvas>();
    engine::SceneObject& talk = engine.CreateObject("PushToTalk", &canvasObject);
    engine::SceneObject& hub = engine.CreateObject("Touch", &canvasObject);
    // Kept inactive while the component is added, so PushToTalkButton is already set when the
    // helper becomes active.
    hub.SetActive(false);
    helper = &hub.AddComponent<qv_TouchHelper>();
    helper->PushToTalkButton = &talk;
    hub.SetActive(true);
  }
  framework::TouchEvents& Events() { return framework::TouchEvents::Of(engine); }

  engine::Engine engine;
  framework::ChatRoom* chat = nullptr;
  ui::Canvas* canvas = nullptr;
  qv_TouchHelper* helper = nullptr;
};

// ---- the look finger ----

// ReleasedByControl: the control lets go of a finger that is still down (the control was hidden).
enum class Act { Down, DownOnControl, Move, Lift, LiftFromControl, Cancel, ReleasedByControl };
// One thing that happens to one finger; the finger number is the id the engine reports for the
// touch.
struct Action {
  Act act;
  int finger;
};
// The actions all fall in one frame; expected is the look finger after it, or -1 when there is
// none.
struct Step {
  std::vector<Action> actions;
  int expected;
};
struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

// Plays each sequence frame by frame. Touches go into the engine's input at once, while the
// reports from controls are saved up as hooks and run after the frame, before the look finger is
// asked for.
TEST_F(TouchHelperTest, LookFingerRules) {
  // In the third sequence finger 1 steers, and finger 2 joins without taking over. When 1 lifts, 2
  // steers; when 1 comes back, 2 still keeps the view until it is cancelled, and then 1 has it
  // again. The last sequence expects 5 before 4, so the order in which touches began counts, not
  // the lowest id.
  const Sequence sequences[] = {
      {"a finger on a control is ignored; the look finger stays, and when it lifts none is left",
       {{{{Act::Down, 1}}, 1},
        {{{Act::DownOnControl, 2}}, 1},
        {{{Act::Move, 1}, {Act::Move, 2}}, 1},
        {{{Act::Lift, 1}}, -1},
        {{}, -1},
        {{{Act::LiftFromControl, 2}}, -1}}},
      {"a finger that starts on a control and slides off stays ignored until lifted",
       {{{{Act::DownOnControl, 2}}, -1},
        {{{Act::Move, 2}}, -1},
        {{{Act::Move, 2}}, -1},
        {{{Act::Down, 1}}, 1},
        {{{Act::LiftFromControl, 2}}, 1},
        {{{Act::Lift, 1}}, -1},
        {{{Act::Down, 2}}, 2}}},
      {"two free fingers: the look finger lifts and the other takes over",
       {{{{Act::Down, 1}}, 1},
        {{{Act::Down, 2}}, 1},
        {{{Act::Lift, 1}}, 2},
        {{{Act::Down, 1}}, 2},
        {{{Act::Cancel, 2}}, 1}}},
      {"a finger freed while still down does not take over from the look finger",
       {{{{Act::DownOnControl, 1}}, -1},
        {{{Act::Down, 2}}, 2},
        {{{Act::ReleasedByControl, 1}}, 2},
        {{{Act::Move, 1}, {Act::Move, 2}}, 2},
        {{{Act::Lift, 2}}, 1},
        {{{Act::Lift, 1}}, -1}}},
      {"the first free finger in the engine's order is taken",
       {{{{Act::DownOnControl, 3}, {Act::Down, 5}, {Act::Down, 4}}, 5},
        {{{Act::Lift, 5}}, 4},
        {{{Act::Lift, 4}, {Act::LiftFromControl, 3}}, -1}}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    int stepIndex = 0;
    for (const Step& step : sequence.steps) {
      SCOPED_TRACE("step " + std::to_string(stepIndex++));
      std::vector<std::function<void()>> hooks;
      for (const Action& a : step.actions) {
        engine::Input& input = engine.Input();
        // Fingers are 100 apart in x, and y grows by 10 with each step, so every Move really
        // changes the position. Finger 1 in the first step is at (100, 60), because stepIndex has
        // already been raised.
        const core::Vector2 at(100.0f * static_cast<float>(a.finger), 50.0f + 10.0f * stepIndex);
        switch (a.act) {
          case Act::DownOnControl:
            // A finger on a control is still an ordinary touch to the engine, so this case saves
            // the report and then falls through to begin the touch.
            hooks.push_back([this, a] { Events().fingerDown(a.finger); });
            [[fallthrough]];
          case Act::Down: input.BeginTouch(a.finger, at); break;
          case Act::Move: input.MoveTouch(a.finger, at); break;
          case Act::LiftFromControl:
            hooks.push_back([this, a] { Events().fingerUp(a.finger); });
            [[fallthrough]];
          case Act::Lift: input.EndTouch(a.finger); break;
          case Act::Cancel: input.CancelTouch(a.finger); break;
          case Act::ReleasedByControl:
            // Only the report is sent and the touch itself goes on, so the finger becomes free
            // while it is still down.
            hooks.push_back([this, a] { Events().fingerUp(a.finger); });
            break;
        }
      }
      engine.RunFrame(kFrame);
      // The touch blockers hear the finger during the frame, before the touch pad asks.
      for (auto& hook : hooks) hook();
      // The look finger is asked for three times in the same frame, by three routes. All must
      // agree, so asking may not change the answer.
      EXPECT_EQ(qv_TouchHelper::GetUsableTouch(engine), step.expected);
      EXPECT_EQ(qv_TouchHelper::m_Touch(engine), step.expected);
      EXPECT_EQ(Events().usableTouch(), step.expected) << "the touch pad's provider";
    }
    // The sequences share one engine and one helper, so all touches are ended and a frame is run
    // before the next one starts. An ignored finger left over here would spoil the sequences after
    // it.
    engine.Input().ReleaseAll();
    engine.RunFrame(kFrame);
    EXPECT_TRUE(helper->ActiveIgnoreTouches().empty());
  }
  // No warning means every report of a lifted finger matched an earlier report of it going down.
  EXPECT_EQ(engine.Log().Count(core::LogLevel::Warning), 0u);
}

TEST_F(TouchHelperTest, ScratchListHoldsTheFingerIdsInOrder) {
  std::vector<engine::Touch> touches(3);
  touches[0].fingerId = 7;
  touches[1].fingerId = 2;
  touches[2].fingerId = 7;
  // The result is a reference to a list that the next call fills again. After the second call
  // below, ids shows the new content, so a caller that needs the old values must copy them.
  std::vector<int>& ids = qv_TouchHelper::GetValuesFromTouches(engine, touches);
  // Repeated ids are kept, in the order of the touches.
  EXPECT_EQ(ids, (std::vector<int>{7, 2, 7}));
  touches.resize(1);
  EXPECT_EQ(&qv_TouchHelper::GetValuesFromTouches(engine, touches), &ids) << "reused";
  EXPECT_EQ(ids, (std::vector<int>{7}));
}

TEST_F(TouchHelperTest, IgnoreListWarnsOnRepeatsAndUnknownFingers) {
  Events().fingerDown(4);
  // The second report of the same finger is warned about and not stored, so one fingerUp is enough
  // to clear it.
  Events().fingerDown(4);
  EXPECT_TRUE(engine.Log().Contains(
      core::LogLevel::Warning, "Touch 4 is already in the list of active touches to ignore!"));
  EXPECT_EQ(helper->ActiveIgnoreTouches(), (std::vector<int>{4}));
  Events().fingerUp(9);
  EXPECT_TRUE(engine.Log().Contains(core::LogLevel::Warning,
                                    "Touch 9 is not in the list of active touches to ignore!"));
  Events().fingerUp(4);
  EXPECT_TRUE(helper->ActiveIgnoreTouches().empty());
  // Only the repeat and the unknown finger were logged; the ordinary first press and last release
  // added nothing.
  EXPECT_EQ(engine.Log().Count(core::LogLevel::Warning), 2u);
}

TEST_F(TouchHelperTest, InstanceIsCachedAndFoundAnewAfterDestruction) {
  EXPECT_EQ(qv_TouchHelper::Instance(engine), helper);
  engine::SceneObject& spare = engine.CreateObject("Spare");
  spare.SetActive(false);
  qv_TouchHelper* second = &spare.AddComponent<qv_TouchHelper>();
  spare.SetActive(true);
  // Activating a second helper does not replace the one already in use.
  EXPECT_EQ(qv_TouchHelper::Instance(engine), helper) << "cached";
  engine.Destroy(helper->GetObject());
  // The destruction is given a frame to take effect before the instance is looked up again.
  engine.RunFrame(kFrame);
  EXPECT_EQ(qv_TouchHelper::Instance(engine), second);
  // The finger hooks follow the instance.
  Events().fingerDown(3);
  EXPECT_EQ(second->ActiveIgnoreTouches(), (std::vector<int>{3}));
}

// ---- rotation clamp ----

TEST(ClampRotationAroundXAxis, LimitsPitchOnly) {
  // Angles are in degrees, and the limits used below are -60 and 60.
  struct Case {
    float pitch;
    float yaw;
    float expectedPitch;
  };
  // Covers both sides beyond the limits, values inside them, one just short of the lower limit,
  // and zero.
  const Case cases[] = {
      {80.0f, 0.0f, 60.0f}, {-80.0f, 0.0f, -60.0f}, {30.0f, 0.0f, 30.0f},
      {-59.0f, 0.0f, -59.0f}, {0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    const core::Quaternion q = core::math::Euler(c.pitch, c.yaw, 0.0f);
    const core::Quaternion clamped = qv_TouchHelper::ClampRotationAroundXAxis(q, -60.0f, 60.0f);
    // Dividing by w turns x into the tangent of half the pitch: 80 degrees gives 0.839, cut to
    // 0.577 for a limit of 60. The result is no longer of unit length, so it is normalised before
    // being compared as a rotation.
    EXPECT_FLOAT_EQ(clamped.w, 1.0f) << "not normalised";
    EXPECT_TRUE(core::math::Approximately(glm::normalize(clamped),
                                          core::math::Euler(c.expectedPitch, 0.0f, 0.0f), 0.05f));
  }
  // Inside the range the rotation comes back as q / w.
  const core::Quaternion q = core::math::Euler(20.0f, 0.0f, 0.0f);
  const core::Quaternion same = qv_TouchHelper::ClampRotationAroundXAxis(q, -60.0f, 60.0f);
  // For 20 degrees this is tan 10, about 0.176.
  EXPECT_NEAR(same.x, q.x / q.w, 1e-5f);
}

// ---- buttons and flags ----

TEST_F(TouchHelperTest, ButtonsRaiseTheirEventOnlyWhenSomeoneListens) {
  // The name is also the text the matching listener records, so each press can be compared with
  // its own entry.
  struct Button {
    const char* name;
    std::function<void(qv_TouchHelper&)> press;
  };
  const Button buttons[] = {
      {"fire", [](qv_TouchHelper& h) { h.OnFireClicked(); }},
      {"reload", [](qv_TouchHelper& h) { h.OnReloadClicked(); }},
      {"crouch", [](qv_TouchHelper& h) { h.OnCrouchClicked(); }},
      {"jump", [](qv_TouchHelper& h) { h.OnJumpClicked(); }},
      {"kit", [](qv_TouchHelper& h) { h.OnKitClicked(); }},
      {"pause", [](qv_TouchHelper& h) { h.OnPauseClick(); }},
      {"talk", [](qv_TouchHelper& h) { h.EnableMicro(true); }},
  };
  // Nobody listens: nothing happens and nothing is logged.
  for (const Button& b : buttons) b.press(*helper);
  EXPECT_EQ(engine.Log().Count(), 0u);

  // Declared before the subscriptions, so it outlives the listeners that hold a reference to it.
  std::vector<std::string> heard;
  framework::TouchEvents& e = Events();
  core::Subscription tokens[] = {
      e.OnFireClick.Subscribe([&] { heard.push_back("fire"); }),
      e.OnReload.Subscribe([&] { heard.push_back("reload"); }),
      e.OnCrouch.Subscribe([&] { heard.push_back("crouch"); }),
      e.OnJump.Subscribe([&] { heard.push_back("jump"); }),
      e.OnKit.Subscribe([&] { heard.push_back("kit"); }),
      e.OnPause.Subscribe([&] { heard.push_back("pause"); }),
      e.OnTransmit.Subscribe([&](bool on) { heard.push_back(on ? "talk" : "quiet"); }),
  };
  for (const Button& b : buttons) {
    // Starting from an empty list shows that a press raises its own event exactly once and no
    // other.
    heard.clear();
    b.press(*helper);
    EXPECT_EQ(heard, std::vector<std::string>{b.name});
  }
  heard.clear();
  // Releasing the talk button uses the same event with false, which the listener records as
  // "quiet".
  helper->EnableMicro(false);
  EXPECT_EQ(heard, std::vector<std::string>{"quiet"});
}

TEST_F(TouchHelperTest, AimFireChatAndPushToTalk) {
  EXPECT_FALSE(helper->isAim());
  // Takes no argument: each call flips the aim, so two calls bring it back to where it was.
  helper->SetAim();
  EXPECT_TRUE(helper->isAim());
  helper->SetAim();
  EXPECT_FALSE(helper->isAim());

  EXPECT_FALSE(helper->FireDown());
  helper->SetFireDown(true);
  EXPECT_TRUE(helper->FireDown());

  // The fixture never sets this field; the helper found the chat room by itself.
  EXPECT_EQ(helper->Chat.Get(), chat);
  helper->OnChat();
  EXPECT_TRUE(chat->IsOpen());

  // The flag shows or hides the button's object directly, with no frame needed in between.
  helper->OnPushToTalkChange(false);
  EXPECT_FALSE(helper->PushToTalkButton->ActiveSelf());
  helper->OnPushToTalkChange(true);
  EXPECT_TRUE(helper->PushToTalkButton->ActiveSelf());
}

TEST_F(TouchHelperTest, CanvasHiddenUntilTheLocalPlayerSpawns) {
  // The helper found the canvas it sits under and has already switched it off.
  EXPECT_EQ(helper->m_Canvas.Get(), canvas);
  EXPECT_FALSE(canvas->IsEnabled());
  // Time passing must not show the canvas; only the spawn event may.
  engine.RunFrames(3, kFrame);
  EXPECT_FALSE(canvas->IsEnabled());
  framework::EventHub::Of(engine).LocalPlayerSpawn.Raise();
  // Checked without running a frame, so the canvas has to be shown while the event is being
  // raised.
  EXPECT_TRUE(canvas->IsEnabled());
  // Destroyed: the spawn subscription goes with it.
  engine.Destroy(helper->GetObject());
  engine.RunFrame(kFrame);
  // A subscription left behind would call into a helper that no longer exists at the next spawn.
  EXPECT_FALSE(framework::EventHub::Of(engine).LocalPlayerSpawn.HasSubscribers());
}

}  // namespace
