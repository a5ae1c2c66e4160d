// The desktop test controls driven frame by frame: walking and jumping on a floor, mouse look
// limits, and switching model variants with the number keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/input/desktop_controls.hpp"
#include "platform/engine/engine.hpp"
#include "platform/physics/physics.hpp"

namespace {

// At this step a gravity of 20 takes 20 / 60, about 0.333, off the vertical speed each frame, a
// figure several tests rely on.
constexpr float kFrame = 1.0f / 60.0f;

class DesktopControlsTest : public ::testing::Test {
 protected:
  DesktopControlsTest() {
    engine::SceneObject& floor = engine.CreateObject("floor");
    // The box is 1 high, so a centre at -0.5 puts its top at y = 0, the ground level for the
    // tests.
    floor.GetTransform().SetPosition({0, -0.5f, 0});
    floor.AddComponent<physics::BoxCollider>(core::Vector3(200, 1, 200));
  }
  // The capsule is 2 high and centred 1 above the object, which puts its feet at the object's
  // position. It starts 0.05 above the floor, so callers run some frames to let it land before
  // they give input. The CharacterController goes on first because DI_Controller needs one on the
  // same object.
  DI_Controller& Walker() {
    engine::SceneObject& o = engine.CreateObject("walker");
    o.GetTransform().SetPosition({0, 0.05f, 0});
    o.AddComponent<physics::CharacterController>(0.5f, 2.0f, core::Vector3(0, 1, 0));
    return o.AddComponent<DI_Controller>();
  }
  engine::Engine engine;
};

TEST_F(DesktopControlsTest, ControllerWalksAlongItsFacingOnTheGround) {
  DI_Controller& walker = Walker();
  walker.GetTransform().SetRotation(core::math::Euler(0.0f, 90.0f, 0.0f));
  // Gaining about 0.333 of speed a frame, the walker covers the 0.05 drop in about four frames, so
  // ten are enough to have it grounded.
  engine.RunFrames(10, kFrame);
  engine.Input().SetAxis("Vertical", 1.0f);
  engine.RunFrames(60, kFrame);
  // Facing +X, so "forward" walks along +X at `speed`.
  EXPECT_NEAR(walker.moveDirection.x, 6.0f, 1e-4f);
  EXPECT_NEAR(walker.moveDirection.z, 0.0f, 1e-4f);
  // On the ground the vertical speed does not build up: after each frame it is just one frame of
  // gravity, about -0.333.
  EXPECT_NEAR(walker.moveDirection.y, -20.0f * kFrame, 1e-4f);
  // 60 frames are one second, so a speed of 6 covers about 6 units; the tolerance leaves room for
  // the start and for contact with the floor.
  EXPECT_NEAR(walker.GetTransform().Position().x, 6.0f, 0.2f);
}

TEST_F(DesktopControlsTest, InTheAirKeepsHorizontalVelocityAndIgnoresInput) {
  DI_Controller& walker = Walker();
  engine.RunFrames(10, kFrame);
  engine.Input().SetAxis("Vertical", 1.0f);
  engine.RunFrames(5, kFrame);
  // High enough that the walker cannot land during the test: the 31 frames that follow drop it
  // less than 3 units.
  walker.GetTransform().SetPosition({0, 30.0f, 0});
  engine.RunFrame(kFrame);  // the first move from up there finds no ground
  // Each of these inputs would show if it were obeyed: z would turn to -6, x would become 6, and
  // the jump would set the vertical speed to 8.
  engine.Input().SetAxis("Vertical", -1.0f);
  engine.Input().SetAxis("Horizontal", 1.0f);
  engine.Input().PressKey(engine::KeyCode::Space);
  float lastY = walker.moveDirection.y;
  for (int i = 0; i < 30; ++i) {
    engine.RunFrame(kFrame);
    // Checks the premise of the test: a grounded frame would make the expectations below
    // meaningless.
    ASSERT_FALSE(walker.GetComponent<physics::CharacterController>()->IsGrounded());
    EXPECT_NEAR(walker.moveDirection.x, 0.0f, 1e-4f);
    EXPECT_NEAR(walker.moveDirection.z, 6.0f, 1e-4f);
    EXPECT_NEAR(walker.moveDirection.y, lastY - 20.0f * kFrame, 1e-4f) << "only gravity";
    lastY = walker.moveDirection.y;
  }
}

TEST_F(DesktopControlsTest, HoldingJumpSetsTheUpwardSpeedEveryGroundedFrame) {
  DI_Controller& walker = Walker();
  engine.RunFrames(10, kFrame);
  engine.Input().PressKey(engine::KeyCode::Space);
  // The frame that jumps sets 8 and then takes off its own share of gravity, leaving about 7.667.
  // Later frames in the air are lower by 0.333 each, so each jump matches this value once.
  const float takeOff = 8.0f - 20.0f * kFrame;
  int takeOffs = 0;
  // Moving in steps with gravity taken off first peaks at about 1.53, a little under the exact
  // 1.6, so the bound below is set lower.
  float highest = 0.0f;
  for (int i = 0; i < 150; ++i) {
    engine.RunFrame(kFrame);
    if (std::abs(walker.moveDirection.y - takeOff) < 1e-4f) ++takeOffs;
    highest = std::max(highest, walker.GetTransform().Position().y);
  }
  // A jump of 8 under 20 lasts 0.8 s, so 150 frames hold at least two take-offs.
  EXPECT_GE(takeOffs, 2);
  EXPECT_GT(highest, 1.4f);  // 8^2 / (2 * 20) = 1.6
}

TEST_F(DesktopControlsTest, ControllerWithoutCharacterControllerReportsOnce) {
  engine::SceneObject& o = engine.CreateObject("loose");
  o.AddComponent<DI_Controller>();
  // Three frames with the component missing must still give one error, not one per frame.
  engine.RunFrames(3, kFrame);
  EXPECT_EQ(engine.Log().Count(core::LogLevel::Error), 1u);
  EXPECT_TRUE(engine.Log().Contains(
      core::LogLevel::Error, "DI_Controller on 'loose' needs a CharacterController on the same object."));
}

// Pitch of a forward vector in degrees, positive looking up.
float PitchUp(const engine::Transform& t) {
  // Rounding can push the y of a unit vector slightly past 1, where asin gives NaN, hence the
  // clamp.
  return std::asin(std::clamp(t.Forward().y, -1.0f, 1.0f)) * core::math::kRad2Deg;
}

TEST_F(DesktopControlsTest, MouseLookPitchStaysWithinSixtyDegrees) {
  engine::SceneObject& o = engine.CreateObject("head");
  auto& look = o.AddComponent<DI_MouseLook>();
  struct Case {
    float mouseY;
    int frames;
    float expected;
  };
  // Each case starts from the pitch the last one left, at 15 degrees per unit of mouse movement.
  // Three frames of 1 give 45; ten more would give 195 but stop at 60; two of -2 take off 60 and
  // reach 0; -3 runs into -60; two of 0.5 add 15 and give -45.
  const Case cases[] = {{1.0f, 3, 45.0f}, {1.0f, 10, 60.0f}, {-2.0f, 2, 0.0f},
                        {-3.0f, 10, -60.0f}, {0.5f, 2, -45.0f}};
  for (const Case& c : cases) {
    for (int i = 0; i < c.frames; ++i) {
      engine.Input().AddMouseDelta(0.0f, c.mouseY);
      engine.RunFrame(kFrame);
      // Checked after every frame, so a pitch that overshoots and is pulled back later is caught
      // too.
      ASSERT_LE(std::abs(look.rotationY), 60.0f);
    }
    EXPECT_FLOAT_EQ(look.rotationY, c.expected);
    // Compares the object's real orientation as well, since rotationY alone would not show that
    // the clamped value reached the transform.
    EXPECT_NEAR(PitchUp(o.GetTransform()), c.expected, 0.01f);
  }
}

TEST_F(DesktopControlsTest, MouseLookYawIsNotLimited) {
  engine::SceneObject& o = engine.CreateObject("head");
  o.AddComponent<DI_MouseLook>();
  // 30 frames of 15 degrees end at 450, more than a full turn. Directions are compared rather than
  // angles, so it does not matter how an angle beyond 360 is represented.
  for (int i = 1; i <= 30; ++i) {
    engine.Input().AddMouseDelta(1.0f, 0.0f);
    engine.RunFrame(kFrame);
    // 15 degrees a frame, on past 360.
    const core::Vector3 expected = core::math::Rotate(core::math::Euler(0.0f, 15.0f * i, 0.0f),
                                                      core::math::Forward());
    const core::Vector3 forward = o.GetTransform().Forward();
    ASSERT_NEAR(glm::length(forward - expected), 0.0f, 1e-3f) << "frame " << i;
  }
}

TEST_F(DesktopControlsTest, MouseLookSingleAxisModes) {
  engine::SceneObject& yawOnly = engine.CreateObject("yawOnly");
  auto& x = yawOnly.AddComponent<DI_MouseLook>();
  x.axes = DI_MouseLook::RotationAxes::MouseX;
  // Each object starts with a rotation about the axis its mode does not control, so the checks can
  // see whether that part is kept.
  yawOnly.GetTransform().SetLocalEulerAngles({20.0f, 0.0f, 0.0f});
  engine::SceneObject& pitchOnly = engine.CreateObject("pitchOnly");
  auto& y = pitchOnly.AddComponent<DI_MouseLook>();
  y.axes = DI_MouseLook::RotationAxes::MouseY;
  pitchOnly.GetTransform().SetLocalEulerAngles({0.0f, 30.0f, 0.0f});
  // One mouse movement reaches both objects: 2 across is 30 degrees of yaw for the first, 1 up is
  // 15 degrees of pitch for the second.
  engine.Input().AddMouseDelta(2.0f, 1.0f);
  engine.RunFrame(kFrame);
  // Turned about its own vertical axis: the 20 degree tilt stays.
  EXPECT_TRUE(core::math::Approximately(yawOnly.GetTransform().LocalRotation(),
                                        core::math::Euler(20.0f, 0.0f, 0.0f) *
                                            core::math::AngleAxis(30.0f, core::math::Up()),
                                        0.01f));
  // The upward part of the movement must not be collected in this mode either.
  EXPECT_FLOAT_EQ(x.rotationY, 0.0f);
  // Looking up is a negative angle about X, so 15 degrees up appears as -15, next to the untouched
  // yaw of 30.
  EXPECT_TRUE(core::math::Approximately(pitchOnly.GetTransform().LocalRotation(),
                                        core::math::Euler(-15.0f, 30.0f, 0.0f), 0.01f));
}

TEST_F(DesktopControlsTest, MouseLookFreezesARigidBodysRotation) {
  engine::SceneObject& o = engine.CreateObject("body");
  o.GetTransform().SetPosition({0, 3, 0});
  o.AddComponent<physics::BoxCollider>(core::Vector3(1.0f));
  auto& body = o.AddComponent<physics::Rigidbody>(1.0f);
  o.AddComponent<DI_MouseLook>();
  // Adding the component is not enough to freeze the body; that happens during the first frame.
  EXPECT_FALSE(body.FreezeRotation());
  engine.RunFrame(kFrame);
  EXPECT_TRUE(body.FreezeRotation());
}

TEST_F(DesktopControlsTest, SimpleChangeShowsTheVariantOfTheKey) {
  engine::SceneObject& holder = engine.CreateObject("variants");
  auto& change = holder.AddComponent<qv_SimpleChange>();
  std::vector<engine::SceneObject*> variants;
  for (const char* name : {"red", "green", "blue"}) {
    variants.push_back(&engine.CreateObject(name));
    change.AllCustom.emplace_back(variants.back());
  }
  struct Case {
    std::vector<engine::KeyCode> keys;
    std::vector<bool> shown;
  };
  using K = engine::KeyCode;
  // The cases run in order on the same objects, so each one starts from what the last left
  // visible. With both keys down the second variant wins. Alpha3 changes nothing, even though a
  // third variant exists, so green stays.
  const Case cases[] = {
      {{K::Alpha1}, {true, false, false}},
      {{K::Alpha2}, {false, true, false}},
      {{K::Alpha1}, {true, false, false}},
      {{K::Alpha1, K::Alpha2}, {false, true, false}},
      {{K::Alpha2, K::Alpha1}, {false, true, false}},  // key order in the frame does not matter
      {{K::Alpha3}, {false, true, false}},
  };
  for (const Case& c : cases) {
    for (K key : c.keys) engine.Input().PressKey(key);
    engine.RunFrame(kFrame);
    // Letting go and running another frame makes the key a fresh press for the next case, and
    // shows that the choice outlasts the key.
    for (K key : c.keys) engine.Input().ReleaseKey(key);
    engine.RunFrame(kFrame);
    for (std::size_t i = 0; i < variants.size(); ++i)
      EXPECT_EQ(variants[i]->ActiveSelf(), c.shown[i]) << variants[i]->Name();
  }
  EXPECT_EQ(engine.Log().Count(core::LogLevel::Error), 0u);
}

TEST_F(DesktopControlsTest, SimpleChangeWithOneVariantReportsKeyTwo) {
  engine::SceneObject& holder = engine.CreateObject("variants");
  auto& change = holder.AddComponent<qv_SimpleChange>();
  engine::SceneObject& only = engine.CreateObject("only");
  change.AllCustom.emplace_back(&only);
  engine.Input().PressKey(engine::KeyCode::Alpha2);
  engine.RunFrame(kFrame);
  // The missing variant must not cost the one that is there: it stays visible while the error is
  // logged.
  EXPECT_TRUE(only.ActiveSelf()) << "left as it was";
  EXPECT_TRUE(engine.Log().Contains(core::LogLevel::Error,
                                    "qv_SimpleChange on 'variants' has no variant 2 to show."));
}

TEST_F(DesktopControlsTest, SimpleChangeCopiedFromATemplateSwitchesItsOwnVariants) {
  engine::SceneObject& model = engine.Templates().Create("Model");
  auto& change = model.AddComponent<qv_SimpleChange>();
  change.AllCustom.emplace_back(&model.CreateChild("plain"));
  change.AllCustom.emplace_back(&model.CreateChild("camo"));
  engine::SceneObject& first = engine.Instantiate(model);
  engine::SceneObject& second = engine.Instantiate(model);
  // Both copies see the same key press, so one frame is enough to test them together.
  engine.Input().PressKey(engine::KeyCode::Alpha2);
  engine.RunFrame(kFrame);
  for (engine::SceneObject* copy : {&first, &second}) {
    auto* own = copy->GetComponent<qv_SimpleChange>();
    // The copied list must point at the copy's own children. Were it still to point at the
    // template's, a key press would switch the model and leave the copies unchanged.
    EXPECT_EQ(&own->AllCustom[1]->GetTransform().Parent()->GetObject(), copy);
    EXPECT_FALSE(own->AllCustom[0]->ActiveSelf());
    EXPECT_TRUE(own->AllCustom[1]->ActiveSelf());
  }
}

}  // namespace
