#include "platform/engine/animation_curve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using engine::AnimationCurve;
using engine::Keyframe;

// The flat-tangent segment from 0 to 1 is the smoothstep polynomial.
float Smoothstep(float s) { return s * s * (3.0f - 2.0f * s); }

TEST(AnimationCurve, DefaultEasesFromZeroToOneAndHoldsTheEnds) {
  const AnimationCurve curve;
  ASSERT_EQ(curve.Length(), 2);
  struct Case {
    float time;
    float expected;
  };
  for (const Case& c : {Case{-1.0f, 0.0f}, Case{0.0f, 0.0f}, Case{0.25f, Smoothstep(0.25f)},
                        Case{0.5f, 0.5f}, Case{0.75f, Smoothstep(0.75f)}, Case{1.0f, 1.0f},
                        Case{3.0f, 1.0f}}) {
    EXPECT_NEAR(curve.Evaluate(c.time), c.expected, 1e-6f) << "t=" << c.time;
  }
  EXPECT_EQ(curve.Evaluate(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(AnimationCurve, TangentsShapeTheSegment) {
  // Equal slopes at both ends of a straight rise: the Hermite segment is the line itself.
  const AnimationCurve line = AnimationCurve::Linear(0.0f, 2.0f, 4.0f, 10.0f);
  for (float t : {0.5f, 1.0f, 2.0f, 3.7f}) EXPECT_NEAR(line.Evaluate(t), 2.0f + 2.0f * t, 1e-5f);

  // A hill: 0 at both ends with slope 4 leaving and -4 arriving peaks at 1 in the middle.
  const AnimationCurve hill({Keyframe{0.0f, 0.0f, 0.0f, 4.0f}, Keyframe{1.0f, 0.0f, -4.0f, 0.0f}});
  EXPECT_NEAR(hill.Evaluate(0.5f), 1.0f, 1e-6f);
  EXPECT_NEAR(hill.Evaluate(0.25f), 0.75f, 1e-6f);
  EXPECT_EQ(hill.Evaluate(1.0f), 0.0f);

  // An infinite tangent steps: the segment keeps its first value.
  const AnimationCurve step(
      {Keyframe{0.0f, 3.0f, 0.0f, std::numeric_limits<float>::infinity()}, Keyframe{2.0f, 7.0f}});
  EXPECT_EQ(step.Evaluate(1.99f), 3.0f);
  EXPECT_EQ(step.Evaluate(2.0f), 7.0f);
}

TEST(AnimationCurve, KeysStaySortedAndEdgeShapes) {
  AnimationCurve curve({Keyframe{2.0f, 20.0f}, Keyframe{0.0f, 0.0f}, Keyframe{1.0f, 10.0f}});
  ASSERT_EQ(curve.Length(), 3);
  EXPECT_EQ(curve.Keys()[0].time, 0.0f);
  EXPECT_EQ(curve.Keys()[2].time, 2.0f);
  EXPECT_EQ(curve.Evaluate(1.0f), 10.0f);
  // Segments meet at their shared key; flat tangents ease into it from both sides.
  EXPECT_NEAR(curve.Evaluate(1.5f), 15.0f, 1e-5f);
  // A key at a used time replaces it.
  EXPECT_EQ(curve.AddKey(Keyframe{1.0f, 4.0f}), 1);
  EXPECT_EQ(curve.Length(), 3);
  EXPECT_EQ(curve.Evaluate(1.0f), 4.0f);

  EXPECT_EQ(AnimationCurve(std::vector<Keyframe>{}).Evaluate(0.3f), 0.0f);
  EXPECT_EQ(AnimationCurve::Constant(0.7f).Evaluate(-5.0f), 0.7f);
  EXPECT_EQ(AnimationCurve::Constant(0.7f).Evaluate(5.0f), 0.7f);
  EXPECT_NEAR(AnimationCurve::EaseInOut(0.0f, 1.0f, 2.0f, 3.0f).Evaluate(1.0f), 2.0f, 1e-6f);
}

}  // namespace
