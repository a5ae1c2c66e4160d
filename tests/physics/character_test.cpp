/*
 * Drives a character controller through a bare physics world, frame by frame, and checks where it
 * ends up and which contacts it reports. The fixture's Walk plays the part of a player controller:
 * it reads the grounded state left by the previous move, updates the fall speed and moves by
 * velocity times frame time. Moving the character does not step the world, so tests that need
 * rigid bodies or trigger events step it themselves. The fall speed lives in the fixture and
 * carries over from one walk to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/physics/world.hpp"

namespace physics::sim {
namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kGravity = 20.0f;

// A floor with its top at y = 0 and a character standing on it at the origin.
class CharacterTest : public ::testing::Test {
 protected:
  CharacterTest() {
    floor = world.CreateCollider(Shape::Box({100.0f, 1.0f, 100.0f}), Pose{{0.0f, -0.5f, 0.0f}, {}});
    CharacterSettings s;
    s.radius = 0.5f;
    s.height = 2.0f;
    // Half the height, so the capsule's bottom lies at the character's position and Position().y
    // can be read as the height of its feet.
    s.center = {0.0f, 1.0f, 0.0f};
    s.slopeLimit = 45.0f;
    s.stepOffset = 0.3f;
    character = world.CreateCharacter(s, {0.0f, 0.05f, 0.0f});
  }

  // Walks with a horizontal velocity under gravity, the way a simple player controller does.
  void Walk(const Vector3& horizontal, float seconds, float jumpSpeed = 0.0f) {
    // Adding 0.5 rounds to the nearest frame. Truncating could lose one when the division lands
    // just below a whole number, such as 0.2 s giving 11.99 instead of 12.
    for (int i = 0; i < static_cast<int>(seconds / kFrame + 0.5f); ++i) {
      // Landing resets the fall speed, which would otherwise keep growing while standing. The jump
      // speed is used on the first grounded frame and then cleared, so one call jumps once.
      if (character->IsGrounded()) {
        fall = jumpSpeed > 0.0f ? jumpSpeed : 0.0f;
        jumpSpeed = 0.0f;
      }
      // Applied even right after the reset, so a standing character still moves down by 20 / 60 /
      // 60, about 0.006, each frame and keeps meeting the floor.
      fall -= kGravity * kFrame;
      character->Move(Vector3(horizontal.x, fall, horizontal.z) * kFrame, kFrame);
    }
  }

  // A sloping rectangle of two triangles, 10 units long along x. At 20 degrees it rises 10 x
  // tan(20) = 3.64 units.
  Collider* Ramp(float degrees, float startX) {
    const float length = 10.0f;
    const float rise = length * std::tan(degrees * core::math::kDeg2Rad);
    return world.CreateCollider(Shape::Mesh({{startX, 0, -5}, {startX, 0, 5}, {startX + length, rise, 5},
                                             {startX + length, rise, -5}},
                                            {0, 1, 2, 0, 2, 3}));
  }

  World world;
  Collider* floor = nullptr;
  CharacterController* character = nullptr;
  float fall = 0.0f;
};

TEST_F(CharacterTest, WalksOnFloorAndIsGrounded) {
  Walk({0, 0, 0}, 0.2f);
  EXPECT_TRUE(character->IsGrounded());
  EXPECT_NEAR(character->Position().y, 0.0f, 0.05f);
  Walk({0, 0, 3}, 1.0f);
  EXPECT_TRUE(character->IsGrounded());
  EXPECT_NEAR(character->Position().z, 3.0f, 0.05f);
  EXPECT_NEAR(character->Position().y, 0.0f, 0.05f);
  EXPECT_NEAR(character->Velocity().z, 3.0f, 0.05f);
  EXPECT_NEAR(character->Velocity().y, 0.0f, 0.05f);
  // Standing still without gravity still reports the ground underneath.
  EXPECT_NE(character->Move({0, 0, 0}) & kCollidedBelow, 0u);
}

TEST_F(CharacterTest, IsNotGroundedInTheAirAndLandsAgain) {
  Walk({0, 0, 0}, 0.1f);
  ASSERT_TRUE(character->IsGrounded());
  // A jump at 8 against a gravity of 20 has risen about 1.17 units after these 12 frames. It lasts
  // about 0.8 s in all, so the next second is enough to land.
  Walk({0, 0, 0}, 0.2f, 8.0f);
  EXPECT_FALSE(character->IsGrounded());
  EXPECT_GT(character->Position().y, 1.0f);
  Walk({0, 0, 0}, 1.0f);
  EXPECT_TRUE(character->IsGrounded());
  EXPECT_NEAR(character->Position().y, 0.0f, 0.05f);
}

TEST_F(CharacterTest, WallStopsAndDiagonalMoveSlidesAlongIt) {
  world.CreateCollider(Shape::Box({20, 4, 1}), Pose{{0, 2, 3}, {}});  // face at z = 2.5
  Walk({0, 0, 4}, 1.5f);
  // The face at 2.5 less the radius of 0.5 leaves the centre at 2.0. The separate upper bound has
  // no tolerance, because the character must not enter the wall even slightly.
  EXPECT_NEAR(character->Position().z, 2.0f, 0.05f);
  EXPECT_LE(character->Position().z, 2.0f);
  EXPECT_NE(character->Flags() & kCollidedSides, 0u);
  EXPECT_NEAR(character->Velocity().z, 0.0f, 0.05f);
  // Pushing into the wall frame after frame keeps the character on the ground.
  for (int i = 0; i < 10; ++i) {
    Walk({0, 0, 4}, kFrame);
    EXPECT_TRUE(character->IsGrounded()) << "frame " << i;
  }
  // The character rests about 0.02 above the floor, and pushing against the wall must neither lift
  // it nor press it through that gap.
  EXPECT_NEAR(character->Position().y, 0.02f, 0.005f);
  Walk({3, 0, 3}, 1.0f);
  EXPECT_NEAR(character->Position().x, 3.0f, 0.1f);
  EXPECT_LE(character->Position().z, 2.0f);
  EXPECT_TRUE(character->IsGrounded());
}

TEST_F(CharacterTest, CornerStopsBothWays) {
  world.CreateCollider(Shape::Box({20, 4, 1}), Pose{{0, 2, 3}, {}});   // face at z = 2.5
  world.CreateCollider(Shape::Box({1, 4, 20}), Pose{{3, 2, 0}, {}});   // face at x = 2.5
  Walk({3, 0, 3}, 2.0f);
  EXPECT_NEAR(character->Position().x, 2.0f, 0.05f);
  EXPECT_NEAR(character->Position().z, 2.0f, 0.05f);
  EXPECT_LE(character->Position().x, 2.0f);
  EXPECT_LE(character->Position().z, 2.0f);
  EXPECT_TRUE(character->IsGrounded());
}

struct SlopeCase {
  std::string name;
  float degrees;
  bool climbs;
};

TEST_F(CharacterTest, ClimbsGentleSlopesButNotSteepOnes) {
  const std::vector<SlopeCase> cases = {
      {"20 degrees", 20.0f, true}, {"40 degrees", 40.0f, true}, {"60 degrees", 60.0f, false},
      {"75 degrees", 75.0f, false}};
  for (const SlopeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Collider* ramp = Ramp(c.degrees, 1.0f);
    // The previous ramp leaves the character somewhere else and perhaps falling, so position and
    // fall speed are both reset before the next one.
    character->SetPosition({0, 0.02f, 0});
    fall = 0.0f;
    Walk({0, 0, 0}, 0.1f);
    Walk({3, 0, 0}, 2.0f);
    const Vector3 p = character->Position();
    if (c.climbs) {
      EXPECT_GT(p.x, 5.0f);
      // The ramp's height at x is (x - 1) x tan(angle). The tolerance covers the round bottom,
      // which touches the slope beside its lowest point: at 40 degrees the feet are about 0.15
      // above the surface.
      EXPECT_NEAR(p.y, (p.x - 1.0f) * std::tan(c.degrees * core::math::kDeg2Rad), 0.3f);
      EXPECT_TRUE(character->IsGrounded());
      // Walking back down it stays on the ground every frame.
      int airborne = 0;
      for (int i = 0; i < 60; ++i) {
        Walk({-3, 0, 0}, kFrame);
        airborne += !character->IsGrounded();
      }
      EXPECT_EQ(airborne, 0);
      EXPECT_LT(character->Position().y, p.y - 1.0f);
    } else {
      // Just over the step offset of 0.3, so a small step up at the foot is allowed but no
      // climbing.
      EXPECT_LT(p.y, 0.35f);
      EXPECT_LT(p.x, 1.0f);
    }
    // A ramp left behind would overlap the next one, which starts at the same x.
    world.Destroy(ramp);
  }
}

TEST_F(CharacterTest, StepsOverLowObstacleButNotHighOne) {
  world.CreateCollider(Shape::Box({1, 0.2f, 10}), Pose{{2, 0.1f, 0}, {}});
  Walk({0, 0, 0}, 0.1f);
  Walk({3, 0, 0}, 0.8f);  // reaches x = 2.4, on top of the low step
  EXPECT_GT(character->Position().x, 2.2f);
  EXPECT_NEAR(character->Position().y, 0.2f, 0.05f);
  // Its top at 0.6 is above the 0.3 step offset, while the first obstacle's 0.2 was below it.
  // Unblocked, 1.5 s at speed 3 would carry the character well past the face at x = 4.5.
  world.CreateCollider(Shape::Box({1, 0.6f, 10}), Pose{{5, 0.3f, 0}, {}});
  Walk({3, 0, 0}, 1.5f);
  EXPECT_LT(character->Position().x, 4.5f + 0.01f);
  EXPECT_LT(character->Position().y, 0.25f);
}

TEST_F(CharacterTest, FallsOffEdges) {
  world.Destroy(floor);
  world.CreateCollider(Shape::Box({4, 1, 4}), Pose{{0, -0.5f, 0}, {}});  // a platform x in -2..2
  Walk({0, 0, 0}, 0.1f);
  ASSERT_TRUE(character->IsGrounded());
  Walk({3, 0, 0}, 1.2f);
  EXPECT_FALSE(character->IsGrounded());
  EXPECT_GT(character->Position().x, 3.0f);
  // Even if the rim holds the capsule until its centre is a radius past the edge, at x = 2.5,
  // about 0.37 s of falling remains, or roughly 1.3 units.
  EXPECT_LT(character->Position().y, -1.0f);
}

TEST_F(CharacterTest, JumpAgainstCeilingReportsAbove) {
  world.CreateCollider(Shape::Box({10, 1, 10}), Pose{{0, 3.0f, 0}, {}});  // underside at 2.5
  Walk({0, 0, 0}, 0.1f);
  bool above = false;
  fall = 8.0f;
  for (int i = 0; i < 20; ++i) {
    fall -= kGravity * kFrame;
    // The flags are gathered over all frames, since the hit may be reported on one frame only.
    // Calling Move directly leaves the upward speed untouched, and 8 would lift the head far more
    // than the 0.5 units available.
    above |= (character->Move(Vector3(0, fall, 0) * kFrame, kFrame) & kCollidedAbove) != 0;
  }
  EXPECT_TRUE(above);
  EXPECT_LT(character->Position().y + 2.0f, 2.5f);
}

TEST_F(CharacterTest, DisabledColliderLetsRaysPassAndDoesNotMove) {
  RaycastHit hit;
  ASSERT_TRUE(world.Raycast({0, 1, -5}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, &character->GetCollider());
  character->SetEnabled(false);
  EXPECT_FALSE(world.Raycast({0, 1, -5}, {0, 0, 1}, hit));
  const Vector3 before = character->Position();
  character->Move({1, 0, 0});
  EXPECT_EQ(character->Position(), before);
  character->SetEnabled(true);
  ASSERT_TRUE(world.Raycast({0, 1, -5}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, &character->GetCollider());
}

TEST_F(CharacterTest, IgnoredColliderDoesNotBlockAndTriggersSeeTheCharacter) {
  Collider* wall = world.CreateCollider(Shape::Box({20, 4, 1}), Pose{{0, 2, 3}, {}});
  Collider* trigger = world.CreateCollider(Shape::Box({2, 2, 2}), Pose{{0, 1, 6}, {}}, true);
  world.IgnoreCollision(character->GetCollider(), *wall);
  int enters = 0;
  // A local class cannot use the test's local variables, so it is handed pointers to them.
  struct Count final : ContactListener {
    int* enters;
    Collider* trigger;
    void OnContact(const ContactEvent& e) override {
      if (e.type == ContactEventType::TriggerEnter && e.a == trigger) ++*enters;
    }
  } listener;
  listener.enters = &enters;
  listener.trigger = trigger;
  world.SetListener(&listener);
  for (int i = 0; i < 120; ++i) {
    Walk({0, 0, 3}, kFrame);
    // The order matters: the character moves, the step finds the overlaps and the dispatch calls
    // the listener. The trigger spans z 5 to 7, and 120 frames at speed 3 reach z = 6, so many
    // frames overlap yet one enter is expected.
    world.Step(kFrame);
    world.DispatchEvents();
  }
  EXPECT_GT(character->Position().z, 5.5f);
  EXPECT_EQ(enters, 1);
}

TEST_F(CharacterTest, PushesOutOfPenetrationAndBlocksRigidBodies) {
  world.CreateCollider(Shape::Box({2, 2, 2}), Pose{{0, 1, 1.2f}, {}});  // overlaps the capsule
  character->Move({0, -0.01f, 0});
  // The box begins at z = 0.2, so the character has to be pushed back to 0.2 - 0.5 = -0.3 although
  // the move itself was only downward.
  EXPECT_NEAR(character->Position().z, -0.3f, 0.03f);
  Collider* ball = world.CreateCollider(Shape::Sphere(0.3f), Pose{{character->Position().x, 4, character->Position().z}, {}});
  world.AddRigidBody(*ball);
  for (int i = 0; i < 60; ++i) world.Step(kDefaultFixedStep);
  // The head is near y = 2 and the ball's radius is 0.3, so a resting ball has its centre near
  // 2.3. Had it passed through, it would lie near 0.3.
  EXPECT_GT(ball->GetPose().position.y, 1.9f) << "the ball lands on the character's head";
}

}  // namespace
}  // namespace physics::sim
