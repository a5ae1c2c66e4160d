// Motion effects of the local player through the real components: the weapon bob (phase steps,
// figure of eight, footsteps, aim), the sway (drift bound, touch, landing kick), the camera tilt,
// the head bob (spring, land and jump sounds), and that hitches and zero-length frames leave
// every effect finite and bounded.
#include <cmath>
#include <vector>

#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/player/camera_shaker.hpp"
#include "weapon_fixture.hpp"

namespace weapons_test {
namespace {

using core::Vector3;
namespace math = core::math;

// One fixed step per frame, so the bob's per-step amounts read directly.
constexpr float kStep = 0.02f;
// One full turn of the bob's phase. The tests add it back when the timer wraps between two steps.
constexpr float kTwoPi = 6.2831855f;

// Euler angles may come back as 0 to 360, so a small negative turn reads as a large one: 354
// becomes -6. Exactly 180 and -180 are left as they are. The angle must be finite.
float SignedAngle(float degrees) {
  while (degrees > 180.0f) degrees -= 360.0f;
  while (degrees < -180.0f) degrees += 360.0f;
  return degrees;
}

// Fixes the walk and run speeds at 4 and 6, so the expected phase steps can be worked out by hand
// whatever the controller's defaults are.
struct MotionScene : Scene {
  Motion m;
  MotionScene() {
    m = AddMotion();
    controller->WalkSpeed = 4.0f;
    controller->RunSpeed = 6.0f;
  }
  void Steps(int n) { engine.RunFrames(n, kStep); }
  void Walk(bool run) { controller->SetMoveInput({0.0f, 1.0f}, run); }
  // Measures from the bob's own midpoint, so the limits on the offset do not depend on where the
  // node rests.
  Vector3 BobOffset() const { return m.bob->GetTransform().LocalPosition() - m.bob->midpoint; }
};

TEST(WeaponBob, PhaseStepFollowsTheMovementSpeed) {
  struct Case {
    const char* name;
    bool move;
    bool run;
    float step;
  };
  // The phase moves by speed times a factor per fixed step: walking 4 * 0.06 = 0.24, running 6 *
  // 0.03 = 0.18. Running therefore turns the phase more slowly than walking, and standing uses a
  // constant 0.1.
  const Case cases[] = {
      {"walking at 4", true, false, 4.0f * 0.06f},
      {"running at 6", true, true, 6.0f * 0.03f},
      {"standing", false, false, 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MotionScene s;
    if (c.move) s.Walk(c.run);
    // Lets the controller reach its steady speed first, since the step is derived from the speed
    // and would differ while it is still building up.
    s.Steps(30);
    EXPECT_EQ(s.controller->State(),
              !c.move ? PlayerState::Idle : c.run ? PlayerState::Running : PlayerState::Walking);
    for (int i = 0; i < 20; ++i) {
      const float before = s.m.bob->timer;
      s.Steps(1);
      float delta = s.m.bob->timer - before;
      // The timer wraps at a full turn. From 6.20 a walking step lands near 0.157, a difference of
      // about -6.04, and adding 6.283 gives back 0.24.
      if (delta < 0.0f) delta += kTwoPi;
      EXPECT_NEAR(delta, c.step, 1e-4f);
      EXPECT_GE(s.m.bob->timer, 0.0f);
      EXPECT_LE(s.m.bob->timer, kTwoPi);
    }
  }
}

TEST(WeaponBob, WalkingTracesAFigureOfEightWithAFootstepPerHalfTurn) {
  MotionScene s;
  s.Walk(false);
  s.Steps(100);
  const int stepsBefore = s.m.bob->FootstepCount();
  float phase = 0.0f;
  int xCrossings = 0, yCrossings = 0;
  Vector3 last = s.BobOffset();
  float maxX = 0.0f, maxY = 0.0f;
  for (int i = 0; i < 400; ++i) {
    const float before = s.m.bob->timer;
    s.Steps(1);
    float delta = s.m.bob->timer - before;
    if (delta < 0.0f) delta += kTwoPi;
    phase += delta;
    const Vector3 now = s.BobOffset();
    // Counts changes of sign. A wave crosses zero twice per turn, so the counts tell how often
    // each axis swings without depending on its amplitude.
    if ((now.x > 0.0f) != (last.x > 0.0f)) ++xCrossings;
    if ((now.y > 0.0f) != (last.y > 0.0f)) ++yCrossings;
    maxX = std::max(maxX, std::fabs(now.x));
    maxY = std::max(maxY, std::fabs(now.y));
    EXPECT_FLOAT_EQ(now.z, 0.0f) << "the rest depth never changes";
    last = now;
  }
  const float turns = phase / kTwoPi;
  // The vertical offset runs at twice the phase of the sideways one.
  EXPECT_NEAR(static_cast<float>(yCrossings), 2.0f * static_cast<float>(xCrossings), 2.0f);
  // 400 steps of 0.24 are 96 radians, about 15.3 turns, so roughly 31 sideways crossings, 61
  // vertical ones and 31 footsteps are expected. The tolerances cover the unfinished turn at
  // either end.
  EXPECT_NEAR(static_cast<float>(xCrossings), 2.0f * turns, 1.5f);
  EXPECT_LE(maxX, s.m.bob->WalkOscillationAmount + 1e-6f);
  EXPECT_LE(maxY, s.m.bob->WalkOscillationAmount + 1e-6f);
  EXPECT_GT(maxX, 0.0f);
  const int footsteps = s.m.bob->FootstepCount() - stepsBefore;
  EXPECT_NEAR(static_cast<float>(footsteps), 2.0f * turns, 1.0f);
  // Both totals include the 100 warm-up steps, so no baseline is subtracted here.
  EXPECT_EQ(static_cast<int>(s.m.footsteps->Plays().size()), s.m.bob->FootstepCount())
      << "each footstep sounds once, and only the bob's";
}

TEST(WeaponBob, AimingScalesThePositionOnly) {
  struct Run {
    float maxOffset = 0.0f;
    float maxTilt = 0.0f;
    float maxCameraRoll = 0.0f;
  };
  // Each run gets its own scene and the same steps, so the two runs differ only in the aim button.
  // The 200 measured steps cover more than seven turns, enough for every peak to be reached.
  auto walk = [](bool aimed) {
    MotionScene s;
    qv_Gun& gun = s.AddWeapon(Rifle);
    s.Draw(gun);
    if (aimed) s.engine.Input().PressMouseButton(1);
    s.Walk(false);
    s.Steps(60);
    EXPECT_EQ(gun.isAimed(), aimed);
    EXPECT_FLOAT_EQ(s.m.bob->Intensitity(), aimed ? 0.01f : 1.0f);
    Run r;
    for (int i = 0; i < 200; ++i) {
      s.Steps(1);
      r.maxOffset = std::max(r.maxOffset, math::Magnitude(s.BobOffset()));
      r.maxTilt =
          std::max(r.maxTilt, math::Angle(s.m.bob->GetTransform().LocalRotation(), math::Identity()));
      r.maxCameraRoll =
          std::max(r.maxCameraRoll, math::Angle(s.m.cameraRoot->LocalRotation(), math::Identity()));
    }
    return r;
  };
  const Run normal = walk(false);
  const Run aimed = walk(true);
  ASSERT_GT(normal.maxOffset, 0.0f);
  // Aiming cuts the position to a hundredth, in line with the intensity of 0.01. The weapon tilt
  // and the camera roll must stay within 1 % of their normal peaks.
  EXPECT_NEAR(aimed.maxOffset / normal.maxOffset, 0.01f, 0.002f);
  EXPECT_NEAR(aimed.maxTilt, normal.maxTilt, normal.maxTilt * 0.01f);
  EXPECT_GT(aimed.maxCameraRoll, 0.0f);
  EXPECT_NEAR(aimed.maxCameraRoll, normal.maxCameraRoll, normal.maxCameraRoll * 0.01f);
}

TEST(WeaponBob, StandingBobsOnlyUpAndDownAndZeroIdleSpeedStopsEverything) {
  {
    MotionScene s;
    s.Steps(200);
    float maxY = 0.0f;
    for (int i = 0; i < 200; ++i) {
      s.Steps(1);
      EXPECT_NEAR(s.BobOffset().x, 0.0f, 1e-6f);
      maxY = std::max(maxY, std::fabs(s.BobOffset().y));
    }
    EXPECT_GT(maxY, 0.0f);
    // Standing, the swing is at most a tenth of the walking amplitude, and no footstep may sound
    // although the phase keeps moving.
    EXPECT_LE(maxY, s.m.bob->WalkOscillationAmount * 0.1f + 1e-6f);
    EXPECT_EQ(s.m.bob->FootstepCount(), 0);
  }
  {
    MotionScene s;
    // A zero idle speed switches the whole bob off, even for a running player: the timer stays at
    // 0 and the weapon rests at its midpoint.
    s.m.bob->idleBobbingSpeed = 0.0f;
    s.Walk(true);
    s.Steps(300);
    EXPECT_FLOAT_EQ(s.m.bob->timer, 0.0f);
    EXPECT_EQ(s.m.bob->FootstepCount(), 0);
    EXPECT_NEAR(math::Magnitude(s.BobOffset()), 0.0f, 1e-6f);
  }
}

TEST(WeaponBob, AnAnimatorThatAnimatesMovementTakesTheBobOver) {
  MotionScene s;
  std::vector<PlayerState> seen;
  s.m.bob->AnimatedThis([&seen](PlayerState state) { seen.push_back(state); }, true);
  s.Walk(true);
  s.Steps(40);
  EXPECT_FLOAT_EQ(s.m.bob->timer, 0.0f);
  EXPECT_EQ(s.m.bob->FootstepCount(), 0);
  // The callback replaces the bob's own motion and is called once per step, so 40 steps give 40
  // states while the timer does not move.
  ASSERT_EQ(seen.size(), 40u);
  EXPECT_EQ(seen.back(), PlayerState::Running);
  s.m.bob->AnimatedThis(nullptr, false);
  s.Steps(10);
  EXPECT_GT(s.m.bob->timer, 0.0f) << "handed back, the bob runs again";
}

TEST(WeaponSway, DriftStaysWithinMaxAmountAndSettlesBack) {
  MotionScene s;
  s.Steps(2);
  const Vector3 rest = s.m.sway->def;
  float reached = 0.0f;
  for (int i = 0; i < 120; ++i) {
    // The look direction flips every 30 steps: steps 0 to 29 push one way, 30 to 59 the other. The
    // limit is thus tested on both sides and while swinging across.
    const float sign = (i / 30) % 2 == 0 ? 1.0f : -1.0f;
    s.engine.Input().AddMouseDelta(400.0f * sign, -300.0f * sign);
    s.Steps(1);
    const Vector3 d = s.m.sway->GetTransform().LocalPosition() - rest;
    EXPECT_LE(std::fabs(d.x), s.m.sway->maxAmount + 1e-6f);
    EXPECT_LE(std::fabs(d.y), s.m.sway->maxAmount + 1e-6f);
    EXPECT_FLOAT_EQ(d.z, 0.0f);
    reached = std::max(reached, std::fabs(d.x));
  }
  EXPECT_GT(reached, s.m.sway->maxAmount * 0.5f) << "the weapon does lag behind the look";
  // Six seconds without mouse input, for the drift to die away.
  s.Steps(300);
  EXPECT_LT(math::Distance(s.m.sway->GetTransform().LocalPosition(), rest), 1e-3f);
}

TEST(WeaponSway, TouchDevicesNeverDrift) {
  MotionScene s;
  s.UseTouch();
  s.Steps(2);
  const Vector3 rest = s.m.sway->def;
  for (int i = 0; i < 60; ++i) {
    s.engine.Input().AddMouseDelta(400.0f, 200.0f);
    s.Steps(1);
    // Compared for exact equality, since on touch the look input must not move the weapon at all,
    // not even slightly.
    EXPECT_EQ(s.m.sway->GetTransform().LocalPosition(), rest);
  }
}

TEST(WeaponSway, LandingKickTurnsDownAndSidewaysThenReturns) {
  MotionScene s;
  // Dropped from 3 units: the controller reports the small impact on landing.
  s.player->GetTransform().SetPosition({0, 3.0f, 0});
  float maxAngle = 0.0f;
  // Caps the wait at 200 steps, or 4 s, so a landing that is never reported fails the assertion
  // below instead of looping for ever.
  int frames = 0;
  while (s.m.sway->KickCount() == 0 && frames++ < 200) s.Steps(1);
  ASSERT_EQ(s.m.sway->KickCount(), 1);
  const core::Quaternion rest = s.m.sway->DefaultRot;
  float maxDip = 0.0f;
  for (int i = 0; i < 12; ++i) {  // 0.24 s: the kick and a little more
    s.Steps(1);
    maxAngle = std::max(maxAngle, math::Angle(s.m.sway->GetTransform().LocalRotation(), rest));
    maxDip = std::max(maxDip, SignedAngle(s.m.tilt->GetTransform().LocalEulerAngles().x));
  }
  // The camera tilt dips on the same impact, by its own 8 degrees at most.
  EXPECT_GT(maxDip, 6.0f);
  EXPECT_LE(maxDip, 8.01f);
  // 13 down and at most 12 sideways.
  EXPECT_GE(maxAngle, 12.0f);
  // Turns of 13 and 12 degrees about two axes combine to about 17.7, not 25, which is where this
  // limit comes from.
  EXPECT_LE(maxAngle, 17.8f);
  s.Steps(150);
  EXPECT_LT(math::Angle(s.m.sway->GetTransform().LocalRotation(), rest), 0.5f);
  EXPECT_EQ(s.m.sway->KickCount(), 1) << "one landing, one kick";
}

TEST(CameraTilt, RollsIntoLookMovementHalfWhileAiming) {
  struct Case {
    float mouseX;
    bool aim;
    float roll;
  };
  // The roll goes against the mouse direction and is capped. -0.5 already gives 3, yet 2.0, four
  // times as much, gives only -6. Aiming halves that to -3.
  const Case cases[] = {{2.0f, false, -6.0f}, {2.0f, true, -3.0f}, {-0.5f, false, 3.0f}, {0.0f, false, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Mouse X " << c.mouseX << (c.aim ? " aiming" : ""));
    MotionScene s;
    if (c.aim) s.engine.Input().PressMouseButton(1);
    // Movement is fed in on every step because it counts for one frame only. 150 steps give the
    // smoothed roll time to settle within 0.05 of its target.
    for (int i = 0; i < 150; ++i) {
      s.engine.Input().AddMouseDelta(c.mouseX, 0.0f);
      s.Steps(1);
    }
    EXPECT_NEAR(SignedAngle(s.m.tilt->GetTransform().LocalEulerAngles().z), c.roll, 0.05f);
  }
}

TEST(HeadBob, LandingSpringStaysInBoundsAndSoundsOnceEach) {
  MotionScene s;
  s.player->GetTransform().SetPosition({0, 6.0f, 0});
  engine::AudioSource* source = nullptr;
  float maxSpring = 0.0f, maxDip = 0.0f, maxPitch = 0.0f;
  // Steps the scene and keeps the largest values seen. The maxima carry over from call to call, so
  // the limits are checked after the first landing, before the jump adds to them.
  auto watch = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      s.Steps(1);
      source = s.m.headBob->Source();
      maxSpring = std::max(maxSpring, std::fabs(s.m.headBob->springPos));
      const Vector3 offset = s.m.headBobNode->LocalPosition() - s.m.headBob->originalLocalPos;
      maxDip = std::max(maxDip, std::fabs(offset.y));
      maxPitch = std::max(maxPitch, std::fabs(SignedAngle(s.m.headBobNode->LocalEulerAngles().x)));
    }
  };
  watch(150);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(Scene::OneShots(*source, "land"), 1);
  EXPECT_EQ(Scene::OneShots(*source, "jump"), 0) << "falling from the spawn is no jump";
  EXPECT_GT(maxSpring, 0.05f) << "the landing pushed the spring";
  EXPECT_LE(maxSpring, 0.3f);
  // The head's dip and pitch are the spring position times a factor each, so the spring's limit of
  // 0.3 also bounds both of them.
  EXPECT_LE(maxDip, 0.3f * s.m.headBob->jumpLandMove + 1e-4f);
  EXPECT_LE(maxPitch, 0.3f * s.m.headBob->jumpLandTilt + 1e-3f);

  s.controller->Jump();
  watch(100);
  EXPECT_EQ(Scene::OneShots(*source, "jump"), 1);
  // The sound counts run on from the drop: the jump adds one jump sound, and coming down adds a
  // second landing.
  EXPECT_EQ(Scene::OneShots(*source, "land"), 2);

  // Standing still the bob fades out and the head comes back to rest.
  watch(600);
  EXPECT_LT(s.m.headBob->headBobFade, 0.01f);
  EXPECT_LT(math::Distance(s.m.headBobNode->LocalPosition(), s.m.headBob->originalLocalPos), 0.01f);
}

TEST(CameraShake, ShakesFadeOutAndAStrongerOneWins) {
  MotionScene s;
  auto& shaker = s.camera->GetObject().AddComponent<framework::CameraShaker>();
  s.Steps(2);
  const Vector3 rest = shaker.GetTransform().LocalPosition();
  auto& hub = framework::EventHub::Of(s.engine);
  // The second value is the duration in seconds, the first scales the offset and the third the
  // roll. The flag marks a shake while aiming.
  framework::CameraShake strong{0.3f, 1.0f, 0.25f, false};
  hub.LocalShake.Raise(strong);
  s.Steps(5);
  EXPECT_TRUE(shaker.Shaking());
  EXPECT_GT(math::Magnitude(shaker.Offset()), 0.0f);
  EXPECT_LE(math::Magnitude(shaker.Offset()), 0.3f * shaker.positionScale * 1.5f);
  // A weak shot shake does not cut the blast's shake short.
  hub.LocalShake.Raise({0.03f, 0.25f, 0.03f, false});
  // 0.4 s after the weak shake, longer than its own 0.25 s. Had it replaced the strong one, the
  // shaking would be over by now.
  s.Steps(20);
  EXPECT_TRUE(shaker.Shaking()) << "still the one-second shake";
  // 55 steps in all, or 1.1 s, which is just past the strong shake's one second.
  s.Steps(30);
  EXPECT_FALSE(shaker.Shaking());
  EXPECT_EQ(shaker.GetTransform().LocalPosition(), rest + shaker.Offset());
  EXPECT_LT(math::Magnitude(shaker.Offset()), 1e-6f) << "back at rest when it ends";
  // The weak shake is counted too, although it did not take over.
  EXPECT_EQ(shaker.ShakeCount(), 2);

  // Aimed, half as much.
  float plain = 0.0f, aimed = 0.0f;
  for (bool aim : {false, true}) {
    hub.LocalShake.Raise({0.3f, 1.0f, 0.25f, aim});
    float peak = 0.0f;
    // 60 steps are 1.2 s, so the plain shake has run out before the aimed one is raised and cannot
    // hide its smaller peak.
    for (int i = 0; i < 60; ++i) {
      s.Steps(1);
      peak = std::max(peak, std::fabs(shaker.Roll()));
    }
    (aim ? aimed : plain) = peak;
  }
  EXPECT_NEAR(aimed / plain, shaker.aimFactor, 0.1f);
}

TEST(MotionEffects, HitchesAndZeroFramesStayFiniteAndBounded) {
  MotionScene s;
  auto& shaker = s.camera->GetObject().AddComponent<framework::CameraShaker>();
  qv_Gun& gun = s.AddWeapon(Rifle);
  s.Draw(gun);
  // Half-second hitches sit next to zero-length frames, two of them in a row, to catch a division
  // by the frame time as well as a spring or blend that overshoots on a long step.
  const float frames[] = {0.5f, 0.0f, 1.0f / 60.0f, 0.5f, 0.0f, 0.0f, 0.25f, 1.0f / 30.0f};
  auto& hub = framework::EventHub::Of(s.engine);
  for (int round = 0; round < 40; ++round) {
    // The different round intervals make moves, jumps, impacts and shakes overlap in changing
    // combinations. Round 0 starts with all of them at once.
    s.controller->SetMoveInput({round % 3 == 0 ? 1.0f : 0.0f, 1.0f}, round % 2 == 0);
    if (round % 5 == 0) s.controller->Jump();
    if (round % 7 == 0) hub.SmallImpact.Raise();
    if (round % 4 == 0) hub.LocalShake.Raise({0.3f, 1.0f, 0.25f, false});
    s.engine.Input().AddMouseDelta(round % 2 == 0 ? 50.0f : -80.0f, 30.0f);
    for (float dt : frames) {
      ASSERT_TRUE(s.engine.RunFrame(dt));
      const Vector3 bob = s.BobOffset();
      ASSERT_TRUE(math::IsFinite(bob));
      EXPECT_LE(std::fabs(bob.x), s.m.bob->RunOscillationAmount + 1e-5f);
      EXPECT_LE(std::fabs(bob.y), s.m.bob->RunOscillationAmount + 1e-5f);
      EXPECT_LE(math::Angle(s.m.bob->GetTransform().LocalRotation(), math::Identity()), 7.1f);
      const Vector3 sway = s.m.sway->GetTransform().LocalPosition() - s.m.sway->def;
      ASSERT_TRUE(math::IsFinite(sway));
      EXPECT_LE(std::fabs(sway.x), s.m.sway->maxAmount + 1e-5f);
      EXPECT_LE(std::fabs(sway.y), s.m.sway->maxAmount + 1e-5f);
      // The same limit as for a single landing kick, so repeated impacts must not add up.
      EXPECT_LE(math::Angle(s.m.sway->GetTransform().LocalRotation(), s.m.sway->DefaultRot), 17.8f);
      const core::Quaternion tilt = s.m.tilt->GetTransform().LocalRotation();
      EXPECT_TRUE(std::isfinite(tilt.w) && std::isfinite(tilt.x) && std::isfinite(tilt.z));
      // The largest look roll of 6 degrees plus the largest landing dip of 8, with a small margin.
      EXPECT_LE(math::Angle(tilt, math::Identity()), 6.0f + 8.0f + 0.1f);
      const Vector3 head = s.m.headBobNode->LocalPosition() - s.m.headBob->originalLocalPos;
      ASSERT_TRUE(math::IsFinite(head));
      EXPECT_LE(std::fabs(head.x), s.m.headBob->headBobSideMovement + 1e-5f);
      // Spring dip plus the bob at its largest stride speed.
      EXPECT_LE(std::fabs(head.y), 0.9f + (20.0f * 0.3f + 1.0f) * 0.25f * 0.3f + 1e-4f);
      ASSERT_TRUE(math::IsFinite(shaker.Offset()));
      EXPECT_LE(math::Magnitude(shaker.Offset()), 0.3f * shaker.positionScale * 1.5f);
      EXPECT_LE(std::fabs(shaker.Roll()), 0.25f * shaker.rollScale + 1e-4f);
      ASSERT_TRUE(math::IsFinite(gun.GetTransform().LocalPosition()));
    }
  }
}

}  // namespace
}  // namespace weapons_test
