// The first-person controller on a real physics floor: movement states and speeds from the
// input, crouch, jump, landing events, the running field-of-view offset, footsteps and looking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/engine.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/player/crosshair.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/touch_events.hpp"
#include "platform/physics/physics.hpp"

namespace framework {
namespace {

using core::Vector3;
using engine::KeyCode;

// Puts a player capsule on a wide floor, drives it by keys, touch events or direct calls, and
// reads back state, position and events after a number of fixed 1/60 s frames. Most tests call
// Spawn, then Settle so that the player is grounded, and only then give input. Landing events
// arrive through subscriptions that the fixture holds, which turn them into a count and a list of
// heights. Tests with several cases either replace the player between them or build a fresh
// engine, so that nothing carries over from the case before.
constexpr float kFrame = 1.0f / 60.0f;

class ControllerTest : public ::testing::Test {
 protected:
  // The floor box is 1 high and centred at -0.5, which puts its top at y = 0, so a player's y is
  // also its height above the floor. No player is made here, because tests choose their own
  // starting height.
  ControllerTest() {
    floor = &engine.CreateObject("floor");
    floor->GetTransform().SetPosition({0, -0.5f, 0});
    floor->AddComponent<physics::BoxCollider>(Vector3(200, 1, 200));
    crosshair = &engine.CreateObject("crosshair").AddComponent<Crosshair>();
    hub = &EventHub::Of(engine);
    smallImpacts = hub->SmallImpact.Subscribe([this] { ++smallImpactCount; });
    falls = hub->Fall.Subscribe([this](float h) { fallHeights.push_back(h); });
  }

  // Starts 0.05 above the floor by default and falls onto it while settling. The fixture's
  // pointers always follow the latest player, so a test that spawns again must destroy the former
  // one itself.
  FirstPersonController& Spawn(const Vector3& at = Vector3(0, 0.05f, 0)) {
    player = &engine.CreateObject("player");
    player->GetTransform().SetPosition(at);
    // Height 2 with the centre at 1 puts the bottom of the capsule at the object's own position,
    // so Position().y is where the feet are.
    character = &player->AddComponent<physics::CharacterController>(0.5f, 2.0f, Vector3(0, 1, 0));
    head = &player->CreateChild("head");
    head->GetTransform().SetLocalPosition({0, 1.7f, 0});
    auto& c = player->AddComponent<FirstPersonController>();
    c.HeadNode = &head->GetTransform();
    controller = &c;
    return c;
  }
  void Run(float seconds) {
    // Adding 0.5 rounds to the nearest frame; plain truncation could turn 0.3 s into 17 frames
    // instead of 18.
    const int frames = static_cast<int>(seconds / kFrame + 0.5f);
    for (int i = 0; i < frames; ++i) engine.RunFrame(kFrame);
  }
  // Lets the player settle on the floor.
  void Settle() { Run(0.3f); }
  // Holds the key for exactly one frame, and the effect of that frame can be read on return. The
  // release is seen by the frame after.
  void Tap(KeyCode key) {
    engine.Input().PressKey(key);
    engine.RunFrame(kFrame);
    engine.Input().ReleaseKey(key);
  }
  Vector3 Position() const { return player->GetTransform().Position(); }

  engine::Engine engine;
  engine::SceneObject* floor = nullptr;
  engine::SceneObject* player = nullptr;
  engine::SceneObject* head = nullptr;
  physics::CharacterController* character = nullptr;
  FirstPersonController* controller = nullptr;
  Crosshair* crosshair = nullptr;
  EventHub* hub = nullptr;
  int smallImpactCount = 0;
  std::vector<float> fallHeights;
  // Declared after the engine and the counters, so both subscriptions are destroyed before the
  // things their callbacks use.
  core::Subscription smallImpacts;
  core::Subscription falls;
};

// The input (1, 1) is about 1.41 long and must still give the plain walking or running speed.
// Running needs a forward part as well as shift, and crouching wins over both.
TEST_F(ControllerTest, StateAndSpeedFollowTheInput) {
  struct Case {
    const char* name;
    float horizontal;
    float vertical;
    bool shift;
    bool crouch;
    PlayerState state;
    float speed;
  };
  // Made outside any engine, just to read the default speeds, so the table follows if those
  // change.
  const FirstPersonController defaults;
  const Case cases[] = {
      {"standing still", 0, 0, false, false, PlayerState::Idle, 0.0f},
      {"shift alone", 0, 0, true, false, PlayerState::Idle, 0.0f},
      {"forward", 0, 1, false, false, PlayerState::Walking, defaults.WalkSpeed},
      {"strafe", 1, 0, false, false, PlayerState::Walking, defaults.WalkSpeed},
      {"diagonal is not faster", 1, 1, false, false, PlayerState::Walking, defaults.WalkSpeed},
      {"forward with shift runs", 0, 1, true, false, PlayerState::Running, defaults.RunSpeed},
      {"forward-diagonal with shift runs", 1, 1, true, false, PlayerState::Running, defaults.RunSpeed},
      {"backwards with shift walks", 0, -1, true, false, PlayerState::Walking, defaults.WalkSpeed},
      {"strafe with shift walks", -1, 0, true, false, PlayerState::Walking, defaults.WalkSpeed},
      {"crouched still", 0, 0, false, true, PlayerState::Crouching, 0.0f},
      {"crouched forward", 0, 1, false, true, PlayerState::Crouching, defaults.CrouchSpeed},
      {"crouched with shift does not run", 0, 1, true, true, PlayerState::Crouching, defaults.CrouchSpeed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Engine fresh;  // each case on its own floor
    engine::SceneObject& floorObject = fresh.CreateObject("floor");
    floorObject.GetTransform().SetPosition({0, -0.5f, 0});
    floorObject.AddComponent<physics::BoxCollider>(Vector3(200, 1, 200));
    Crosshair& cross = fresh.CreateObject("crosshair").AddComponent<Crosshair>();
    engine::SceneObject& body = fresh.CreateObject("player");
    body.GetTransform().SetPosition({0, 0.05f, 0});
    auto& cc = body.AddComponent<physics::CharacterController>(0.5f, 2.0f, Vector3(0, 1, 0));
    auto& fpc = body.AddComponent<FirstPersonController>();
    // 18 frames are 0.3 s, enough to land before any input is given.
    for (int i = 0; i < 18; ++i) fresh.RunFrame(kFrame);
    // One press leaves the player crouched after the key is released, so crouch is a toggle,
    // unlike shift, which stays down for the whole run below.
    if (c.crouch) {
      fresh.Input().PressKey(KeyCode::C);
      fresh.RunFrame(kFrame);
      fresh.Input().ReleaseKey(KeyCode::C);
    }
    fresh.Input().SetAxis("Horizontal", c.horizontal);
    fresh.Input().SetAxis("Vertical", c.vertical);
    if (c.shift) fresh.Input().PressKey(KeyCode::LeftShift);
    // Half a second gives the speed time to become steady before it is compared.
    for (int i = 0; i < 30; ++i) fresh.RunFrame(kFrame);
    EXPECT_EQ(fpc.State(), c.state);
    EXPECT_NEAR(fpc.Speed(), c.speed, 0.05f);
    EXPECT_TRUE(fpc.isGrounded());
    EXPECT_EQ(fpc.IsCrouching(), c.crouch);
    // The crosshair is never linked to the player here, so the controller has to reach it by way
    // of the engine.
    EXPECT_EQ(cross.isCrouch, c.crouch);
    EXPECT_FLOAT_EQ(cc.Height(), c.crouch ? fpc.CrouchHeight : fpc.StandHeight);
  }
}

TEST_F(ControllerTest, CrouchShrinksTheCapsuleFromTheTopAndStandsUpAgain) {
  FirstPersonController& c = Spawn();
  Settle();
  const float feet = Position().y;
  Tap(KeyCode::C);
  EXPECT_TRUE(c.IsCrouching());
  EXPECT_TRUE(crosshair->isCrouch);
  EXPECT_FLOAT_EQ(character->Height(), c.CrouchHeight);
  // The centre moves down to half the new height, which keeps the bottom of the capsule on the
  // floor. With the old centre the bottom would rise and the player would drop onto the floor
  // after crouching.
  EXPECT_NEAR(character->Center().y, c.CrouchHeight * 0.5f, 1e-5f);
  EXPECT_NEAR(head->GetTransform().LocalPosition().y, 1.7f - (c.StandHeight - c.CrouchHeight), 1e-5f);
  Run(0.2f);
  // Feet stay on the floor: no drop, so no fall state and no impact.
  EXPECT_NEAR(Position().y, feet, 0.02f);
  EXPECT_EQ(c.State(), PlayerState::Crouching);
  EXPECT_EQ(smallImpactCount, 0);

  Tap(KeyCode::C);
  EXPECT_FALSE(c.IsCrouching());
  EXPECT_FALSE(crosshair->isCrouch);
  EXPECT_FLOAT_EQ(character->Height(), c.StandHeight);
  // Standing up gives back exactly the height that crouching took, so repeated crouching does not
  // make the view drift.
  EXPECT_NEAR(head->GetTransform().LocalPosition().y, 1.7f, 1e-5f);
}

TEST_F(ControllerTest, CannotStandUpUnderALowCeiling) {
  FirstPersonController& c = Spawn();
  Settle();
  Tap(KeyCode::C);
  ASSERT_TRUE(c.IsCrouching());
  engine::SceneObject& ceiling = engine.CreateObject("ceiling");
  // The box is 0.5 thick, so a centre of 1.75 puts its underside at 1.5, too low for the capsule
  // that was spawned 2 high.
  ceiling.GetTransform().SetPosition({0, 1.5f + 0.25f, 0});  // underside at 1.5: crouched fits
  ceiling.AddComponent<physics::BoxCollider>(Vector3(10, 0.5f, 10));
  // Gives physics a frame to take in the new ceiling before the controller checks for room.
  engine.RunFrame(kFrame);
  Tap(KeyCode::C);
  // A refused attempt changes nothing: the crosshair keeps its crouched form too, and a later
  // press works once the space is free.
  EXPECT_TRUE(c.IsCrouching());
  EXPECT_TRUE(crosshair->isCrouch);
  ceiling.SetActive(false);
  engine.RunFrame(kFrame);
  Tap(KeyCode::C);
  EXPECT_FALSE(c.IsCrouching());
}

TEST_F(ControllerTest, JumpsOnlyFromTheGround) {
  FirstPersonController& c = Spawn();
  Settle();
  ASSERT_TRUE(c.isGrounded());
  const float ground = Position().y;
  engine.Input().PressKey(KeyCode::Space);
  engine.RunFrame(kFrame);
  engine.Input().ReleaseKey(KeyCode::Space);
  // The press is handled in the frame before; one more frame has the capsule off the floor and the
  // state changed.
  engine.RunFrame(kFrame);
  EXPECT_FALSE(c.isGrounded());
  EXPECT_EQ(c.State(), PlayerState::Jumping);
  // A second press in the air (keyboard, touch and code alike) adds nothing.
  Run(0.15f);
  Tap(KeyCode::Space);
  TouchEvents::Of(engine).OnJump.Raise();
  c.Jump();
  float peak = Position().y;
  for (int i = 0; i < 120; ++i) {
    engine.RunFrame(kFrame);
    peak = std::max(peak, Position().y);
  }
  // Height at which gravity has used up the upward speed, v x v / (2 x g); a speed of 6 with a
  // gravity of 18 would give 36 / 36 = 1. A jump accepted in the air would push the peak past the
  // 0.1 allowed for stepping.
  const float expectedPeak = c.JumpSpeed * c.JumpSpeed / (2.0f * c.Gravity);
  EXPECT_NEAR(peak - ground, expectedPeak, 0.1f);
  EXPECT_TRUE(c.isGrounded());
  EXPECT_EQ(c.State(), PlayerState::Idle);
}

// The press is used up by standing up: 0.1 s later the player is still on the ground, so a real
// jump takes a second press.
TEST_F(ControllerTest, JumpWhileCrouchingStandsUp) {
  FirstPersonController& c = Spawn();
  Settle();
  Tap(KeyCode::C);
  ASSERT_TRUE(c.IsCrouching());
  Tap(KeyCode::Space);
  EXPECT_FALSE(c.IsCrouching());
  Run(0.1f);
  EXPECT_TRUE(c.isGrounded());
}

TEST_F(ControllerTest, LandingRaisesImpactEventsByDropHeight) {
  struct Case {
    float drop;
    int smallImpacts;
    bool fall;
  };
  // Defaults: small impact above 1 unit, fall above 4.
  const Case cases[] = {{0.5f, 0, false}, {2.5f, 1, false}, {6.0f, 1, true}, {12.0f, 1, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.drop);
    smallImpactCount = 0;
    fallHeights.clear();
    // The player of the previous case goes first, and the frame that follows lets its removal take
    // effect before another capsule is placed.
    if (player) engine.Destroy(*player);
    engine.RunFrame(kFrame);
    FirstPersonController& c = Spawn(Vector3(0, k.drop, 0));
    Run(2.5f);
    EXPECT_TRUE(c.isGrounded());
    EXPECT_EQ(smallImpactCount, k.smallImpacts);
    // Stops the test on a wrong size, because the first element is read next.
    ASSERT_EQ(fallHeights.size(), k.fall ? 1u : 0u);
    if (k.fall) {
      EXPECT_NEAR(fallHeights[0], k.drop, 0.1f);
    }
  }
}

// The drop is measured from the last ground stood on, at 5, and not from the spawn point at 5.05.
// The small drop while settling stays under the limit and raises nothing.
TEST_F(ControllerTest, WalkingOffALedgeCountsTheDropFromTheLedge) {
  engine::SceneObject& ledge = engine.CreateObject("ledge");
  ledge.GetTransform().SetPosition({0, 4.5f, 0});  // top at 5
  ledge.AddComponent<physics::BoxCollider>(Vector3(4, 1, 4));
  FirstPersonController& c = Spawn(Vector3(0, 5.05f, 0));
  Settle();
  ASSERT_TRUE(c.isGrounded());
  EXPECT_EQ(smallImpactCount, 0);
  c.SetMoveInput({0.0f, 1.0f}, false);
  // The ledge reaches 2 units from its centre, so this time covers the walk to the edge as well as
  // the fall.
  Run(3.0f);
  EXPECT_TRUE(c.isGrounded());
  EXPECT_EQ(smallImpactCount, 1);
  ASSERT_EQ(fallHeights.size(), 1u);
  EXPECT_NEAR(fallHeights[0], 5.0f, 0.15f);
}

// The offset moves at a fixed 20 degrees per second both ways: 5 in 0.25 s going in, 4 in 0.2 s
// coming out. The tolerance of 0.35 is about one frame's step (20 / 60 = 0.33), and both ends are
// met exactly, without overshoot.
TEST_F(ControllerTest, RunningFieldOfViewOffsetEasesInAndOut) {
  FirstPersonController& c = Spawn();
  Settle();
  EXPECT_FLOAT_EQ(c.RunFovOffset(), 0.0f);
  c.SetMoveInput({0.0f, 1.0f}, true);
  Run(0.25f);  // 20 degrees per second for a quarter second
  EXPECT_EQ(c.State(), PlayerState::Running);
  EXPECT_NEAR(c.RunFovOffset(), 5.0f, 0.35f);
  Run(1.0f);
  EXPECT_FLOAT_EQ(c.RunFovOffset(), c.RunFieldOfView);
  c.SetMoveInput({0.0f, 1.0f}, false);  // walking: back towards 0
  Run(0.2f);
  EXPECT_NEAR(c.RunFovOffset(), c.RunFieldOfView - 4.0f, 0.35f);
  Run(1.0f);
  EXPECT_FLOAT_EQ(c.RunFovOffset(), 0.0f);
}

TEST_F(ControllerTest, FootstepsKeepTheStepIntervalAndPickTheSurfaceList) {
  struct Case {
    const char* name;
    bool run;
    const char* floorTag;
    int steps;
    const char* clipPrefix;
  };
  // 2.1 s of movement: a step each 0.5 s walking, each 0.25 s running.
  const Case cases[] = {
      {"walk", false, "Untagged", 4, "step"},
      {"run", true, "Untagged", 8, "step"},
      {"walk on metal", false, "Metal", 4, "metal"},
      {"walk on water", false, "Water", 4, "water"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    floor->SetTag(k.floorTag);
    if (player) engine.Destroy(*player);
    engine.RunFrame(kFrame);
    FirstPersonController& c = Spawn();
    // The clips of a list share a prefix that no other list uses, so whichever clip is picked, its
    // name tells which surface was chosen.
    c.FootSteps.m_FootstepSounds = {{"step1", 0.2f}, {"step2", 0.2f}};
    c.FootSteps.MetalStepSounds = {{"metal1", 0.2f}};
    c.FootSteps.WatertepSounds = {{"water1", 0.2f}, {"water2", 0.2f}};
    auto& source = player->AddComponent<engine::AudioSource>();
    c.FootstepSource = &source;
    Settle();
    ASSERT_EQ(c.FootstepCount(), 0);  // standing still makes no sound
    c.SetMoveInput({0.0f, 1.0f}, k.run);
    Run(2.1f);
    EXPECT_EQ(c.FootstepCount(), k.steps);
    ASSERT_EQ(static_cast<int>(source.Plays().size()), k.steps);
    // Searching backwards from position 0 can match only at the start, so this tests whether the
    // name begins with the prefix.
    for (const auto& play : source.Plays()) EXPECT_EQ(play.clip.rfind(k.clipPrefix, 0), 0u) << play.clip;
    // Two more steps would fit into the second that follows; the count has to stay as it was.
    c.ClearMoveInput();
    Run(1.0f);
    EXPECT_EQ(c.FootstepCount(), k.steps);
  }
}

// Look adds to the current angles at once, without a frame: yaw goes to the root, so movement
// turns with it, and pitch to the head alone. 20 + 500 stops at MaxPitch, and from there -1000
// stops at MinPitch.
TEST_F(ControllerTest, LookTurnsTheRootAndPitchesTheHeadWithinLimits) {
  FirstPersonController& c = Spawn();
  c.Look(30.0f, 20.0f);
  EXPECT_NEAR(player->GetTransform().EulerAngles().y, 30.0f, 1e-3f);
  EXPECT_FLOAT_EQ(c.Pitch(), 20.0f);
  EXPECT_NEAR(head->GetTransform().LocalEulerAngles().x, 20.0f, 1e-3f);
  c.Look(0.0f, 500.0f);
  EXPECT_FLOAT_EQ(c.Pitch(), c.MaxPitch);
  c.Look(0.0f, -1000.0f);
  EXPECT_FLOAT_EQ(c.Pitch(), c.MinPitch);
  // Forward follows the yaw.
  const Vector3 forward = player->GetTransform().Forward();
  EXPECT_NEAR(forward.x, std::sin(30.0f * core::math::kDeg2Rad), 1e-4f);
}

TEST_F(ControllerTest, MouseLooksOnlyWhileTheCursorIsLocked) {
  FirstPersonController& c = Spawn();
  Settle();
  // This movement has to be lost, not saved up: once the cursor is locked, the yaw is expected to
  // be 5 times the sensitivity, not 10.
  engine.Input().AddMouseDelta(5.0f, 2.0f);
  engine.RunFrame(kFrame);
  EXPECT_NEAR(player->GetTransform().EulerAngles().y, 0.0f, 1e-3f);
  engine.Input().SetCursorLocked(true);
  engine.Input().AddMouseDelta(5.0f, 2.0f);  // right and up
  engine.RunFrame(kFrame);
  EXPECT_NEAR(player->GetTransform().EulerAngles().y, 5.0f * c.LookSensitivity, 1e-3f);
  // Moving the mouse up lowers the pitch, since a positive pitch looks down.
  EXPECT_FLOAT_EQ(c.Pitch(), -2.0f * c.LookSensitivity);
}

TEST_F(ControllerTest, TouchButtonsCrouchAndJumpWhileEnabled) {
  FirstPersonController& c = Spawn();
  Settle();
  TouchEvents& touch = TouchEvents::Of(engine);
  // A touch crouch toggles inside Raise, with no frame in between, whereas the jump below shows
  // after frames have run.
  touch.OnCrouch.Raise();
  EXPECT_TRUE(c.IsCrouching());
  touch.OnCrouch.Raise();
  EXPECT_FALSE(c.IsCrouching());
  touch.OnJump.Raise();
  Run(0.1f);
  EXPECT_EQ(c.State(), PlayerState::Jumping);
  Run(1.5f);
  c.SetEnabled(false);
  // Disabling gives up both subscriptions, so a later touch cannot reach the disabled controller.
  EXPECT_FALSE(touch.OnCrouch.HasSubscribers());
  EXPECT_FALSE(touch.OnJump.HasSubscribers());
  touch.OnCrouch.Raise();
  EXPECT_FALSE(c.IsCrouching());
}

TEST_F(ControllerTest, KeysAreIgnoredWhileTheChatIsOpenButScriptsStillDrive) {
  FirstPersonController& c = Spawn();
  Settle();
  GameSettings::Of(engine).isChatOpen = true;
  // Stays at 1 for the rest of the test. The last check, with z still near 0, shows that it is not
  // mixed into the scripted movement either.
  engine.Input().SetAxis("Vertical", 1.0f);
  Tap(KeyCode::C);
  Run(0.2f);
  EXPECT_EQ(c.State(), PlayerState::Idle);
  EXPECT_FALSE(c.IsCrouching());
  c.SetMoveInput({1.0f, 0.0f}, false);
  Run(0.3f);
  EXPECT_EQ(c.State(), PlayerState::Walking);
  EXPECT_GT(Position().x, 0.5f);
  EXPECT_NEAR(Position().z, 0.0f, 0.01f);
}

// While climbing, height changes by input alone: without it the player hangs at 3, and full
// vertical input for 0.5 s adds half of WalkSpeed.
TEST_F(ControllerTest, ClimbingHasNoGravityAndClimbsWithVertical) {
  FirstPersonController& c = Spawn(Vector3(0, 3, 0));
  c.SetClimbing(true);
  Run(0.5f);
  EXPECT_EQ(c.State(), PlayerState::Climbing);
  EXPECT_NEAR(Position().y, 3.0f, 1e-3f);
  c.SetMoveInput({0.0f, 1.0f}, false);
  Run(0.5f);
  EXPECT_NEAR(Position().y, 3.0f + 0.5f * c.WalkSpeed, 0.1f);
  c.ClearMoveInput();
  // Gravity returns here. The drop to the floor is more than 3 units, well over the limit of 1 for
  // a small impact.
  c.SetClimbing(false);
  Run(2.0f);
  EXPECT_TRUE(c.isGrounded());
  EXPECT_EQ(smallImpactCount, 1);  // dropped from the ladder, counted from where it let go
}

// 0.1 s is 6 frames, so a report made on every frame would show up as several equal entries in the
// log.
TEST_F(ControllerTest, WithoutCharacterControllerItReportsOnce) {
  engine::SceneObject& lone = engine.CreateObject("lone");
  lone.AddComponent<FirstPersonController>();
  Run(0.1f);
  const std::string line = "FirstPersonController on 'lone' needs a CharacterController on the same object";
  EXPECT_TRUE(engine.Log().Contains(core::LogLevel::Error, line));
  std::size_t count = 0;
  for (const auto& e : engine.Log().Entries()) count += e.message == line ? 1 : 0;
  EXPECT_EQ(count, 1u);
}

// Plain values such as WalkSpeed are copied, while links that pointed inside the template must
// point at the matching parts of the copy. Otherwise the copy would move the template's head and
// play through its source.
TEST_F(ControllerTest, APlayerMadeFromATemplateDrivesItsOwnParts) {
  engine::SceneObject& original = engine.Templates().Create("Player");
  original.AddComponent<physics::CharacterController>(0.5f, 2.0f, Vector3(0, 1, 0));
  engine::SceneObject& templateHead = original.CreateChild("head");
  templateHead.GetTransform().SetLocalPosition({0, 1.7f, 0});
  auto& templateSource = original.AddComponent<engine::AudioSource>();
  auto& templateController = original.AddComponent<FirstPersonController>();
  templateController.HeadNode = &templateHead.GetTransform();
  templateController.FootstepSource = &templateSource;
  templateController.WalkSpeed = 3.0f;

  engine::SceneObject& copy = engine.Instantiate(original, Vector3(0, 0.05f, 0), core::math::Identity());
  auto* c = copy.GetComponent<FirstPersonController>();
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->WalkSpeed, 3.0f);
  engine::Transform* copyHead = copy.GetTransform().Find("head");
  EXPECT_EQ(c->HeadNode.Get(), copyHead);
  EXPECT_EQ(c->FootstepSource.Get(), copy.GetComponent<engine::AudioSource>());
  // The fixture has spawned no player in this test, so the one subscriber is the copy; the
  // template itself must not listen.
  EXPECT_EQ(TouchEvents::Of(engine).OnCrouch.SubscriberCount(), 1u);
  TouchEvents::Of(engine).OnCrouch.Raise();
  EXPECT_TRUE(c->IsCrouching());
  EXPECT_NEAR(copyHead->LocalPosition().y, 1.7f - (c->StandHeight - c->CrouchHeight), 1e-5f);
  // The template's head keeps its height, which shows that the crouch above acted on the copy's
  // own head.
  EXPECT_NEAR(templateHead.GetTransform().LocalPosition().y, 1.7f, 1e-5f);
  c->SetMoveInput({0.0f, 1.0f}, false);
  Run(0.5f);
  // The copy is still crouched from the touch event, so it moves at CrouchSpeed and not at the
  // copied WalkSpeed of 3.
  EXPECT_NEAR(c->Speed(), c->CrouchSpeed, 0.05f);
  EXPECT_GT(copy.GetTransform().Position().z, 0.5f);
}

}  // namespace
}  // namespace framework
