/*
 * Pins the conventions of the math helpers: the order in which Euler angles apply, the directions
 * that angles turn, and what happens at limits and with zero vectors. Rotations are mostly
 * compared with a tolerance, since they pass through trigonometric functions.
 */
#include <gtest/gtest.h>

#include "platform/core/math.hpp"

using namespace core;
using namespace core::math;

TEST(Math, EulerAppliesZThenXThenY) {
  // Yaw 90 turns forward to the right; pitch positive looks down.
  EXPECT_TRUE(Approximately(Rotate(Euler(0, 90, 0), Forward()), Right()));
  EXPECT_TRUE(Approximately(Rotate(Euler(90, 0, 0), Forward()), Vector3(0, -1, 0)));
  // Roll first, then pitch, then yaw: the combined rotation equals the product in that order.
  const Quaternion combined = Euler(30, 40, 50);
  // The rightmost factor acts first, so this reads as roll 50, then pitch 30, then yaw 40.
  const Quaternion manual = AngleAxis(40, Up()) * AngleAxis(30, Right()) * AngleAxis(50, Forward());
  EXPECT_TRUE(Approximately(combined, manual));
}

TEST(Math, EulerAnglesRoundTrip) {
  const Vector3 cases[] = {{10, 20, 30}, {0, 0, 0}, {350, 5, 0}, {45, 270, 180 - 1}, {89, 10, 0}};
  for (const Vector3& angles : cases) {
    const Quaternion q = Euler(angles);
    // Compares rotations instead of angles, because different angle triples can describe the same
    // rotation.
    const Quaternion back = Euler(EulerAngles(q));
    EXPECT_TRUE(Approximately(q, back, 0.05f)) << angles.x << "," << angles.y << "," << angles.z;
  }
  const Vector3 e = EulerAngles(Euler(-10, 20, 0));
  // Angles come back without a sign: a pitch of -10 is read as 350.
  EXPECT_NEAR(e.x, 350, 1e-3);
  EXPECT_NEAR(e.y, 20, 1e-3);
}

TEST(Math, LookAndFromToRotations) {
  // Includes the awkward directions: straight back, where a half turn has no single axis, and
  // straight up and down, which are parallel to the up vector.
  const Vector3 directions[] = {{1, 0, 0}, {0, 0, -1}, {0.3f, -0.5f, 0.8f}, {0, 1, 0}, {0, -1, 0}};
  for (const Vector3& d : directions) {
    EXPECT_TRUE(Approximately(Rotate(LookRotation(d), Forward()), Normalized(d), 1e-3f));
    EXPECT_TRUE(Approximately(Rotate(FromToRotation(Forward(), d), Forward()), Normalized(d), 1e-3f));
  }
  EXPECT_TRUE(Approximately(Rotate(LookRotation(Right()), Up()), Up()));
  // A zero vector has no direction, so the result is the identity rotation.
  EXPECT_TRUE(Approximately(LookRotation(Vector3(0)), Identity()));
}

TEST(Math, ScalarHelpers) {
  EXPECT_FLOAT_EQ(Lerp(0, 10, 0.25f), 2.5f);
  // A fraction above 1 stops at the end value instead of running past it.
  EXPECT_FLOAT_EQ(Lerp(0, 10, 2.0f), 10.0f);
  EXPECT_FLOAT_EQ(MoveTowards(0, 10, 3), 3);
  EXPECT_FLOAT_EQ(MoveTowards(9, 10, 3), 10);
  EXPECT_FLOAT_EQ(MoveTowards(0, -10, 3), -3);
  EXPECT_FLOAT_EQ(Clamp(5.0f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(Clamp(-5, 0, 3), 0);
  // The shorter way round is taken: from 350 to 10 is 20 forwards through 0, not 340 back.
  EXPECT_FLOAT_EQ(DeltaAngle(350, 10), 20);
  EXPECT_FLOAT_EQ(DeltaAngle(10, 350), -20);
  EXPECT_TRUE(Approximately(1.0f, 1.0f + 1e-7f));
  EXPECT_FALSE(Approximately(1.0f, 1.001f));
  EXPECT_TRUE(Approximately(MoveTowards(Vector3(0), Vector3(10, 0, 0), 4), Vector3(4, 0, 0)));
  EXPECT_TRUE(Approximately(Normalized(Vector3(0)), Vector3(0)));
}

TEST(Math, AnglesAndRotateTowards) {
  EXPECT_NEAR(Angle(Forward(), Right()), 90, 1e-3);
  EXPECT_NEAR(Angle(Forward(), -Forward()), 180, 1e-3);
  EXPECT_NEAR(Angle(Identity(), Euler(0, 90, 0)), 90, 1e-3);
  const Quaternion step = RotateTowards(Identity(), Euler(0, 90, 0), 30);
  EXPECT_NEAR(Angle(Identity(), step), 30, 1e-2);
  // Only 20 degrees remain and 30 are allowed, so the turn ends on the target without
  // overshooting.
  EXPECT_TRUE(Approximately(RotateTowards(Identity(), Euler(0, 20, 0), 30), Euler(0, 20, 0)));
  const Quaternion half = Slerp(Identity(), Euler(0, 90, 0), 0.5f);
  EXPECT_TRUE(Approximately(half, Euler(0, 45, 0)));
}
