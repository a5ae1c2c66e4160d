/*
 * Passes state from an owner smoother through a real stream into a remote smoother, then asks the
 * remote for its next position or rotation over one frame time. Settings decide both what the
 * owner writes and how the remote moves, so the two sides are always built from equal settings.
 * For positions, a shared helper feeds timed updates first and the test then steps the remote,
 * since the remote has no target until an update arrives. The expected values follow from the
 * distance and time between updates.
 */
#include "platform/net/smoothing.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using core::Quaternion;
using core::Vector3;
using PosSettings = net::PositionSmoothingSettings;
using Interp = PosSettings::InterpolateOptions;
using Extrap = PosSettings::ExtrapolateOptions;
namespace m = core::math;

// One owner state. Times are in seconds on a clock that starts at zero in each test, and the gaps
// between them are what speed estimates divide by.
struct Update {
  Vector3 position;
  double sentTime;
};

// Writes each update on an owner smoother and reads it into `remote`, as the stream does.
void Feed(net::PositionSmoother& remote, const std::vector<Update>& updates,
          double transit = 0.0, float rtt = 0.0f, Vector3 speed = Vector3{0.0f},
          float turnSpeed = 0.0f) {
  // The owner copies the remote's settings because they decide how many values are written. With
  // different settings the reader would find too few or too many entries.
  net::PositionSmoother owner(remote.Settings());
  owner.SetSynchronizedValues(speed, turnSpeed);
  for (const Update& u : updates) {
    auto writer = net::StateStream::ForWriting();
    owner.SerializeView(u.position, writer);
    auto reader = net::StateStream::ForReading(writer.TakeValues());
    // The braces hold the sent time, the arrival time and the round trip time. A transit of 0.1
    // makes each update 0.1 s old when it arrives.
    remote.SerializeView(Vector3{0.0f}, reader, {u.sentTime, u.sentTime + transit, rtt});
    // Zero faults and an empty reader together show that the remote read exactly what the owner
    // wrote. A failed ASSERT returns from this helper only, so the calling test carries on after
    // it.
    ASSERT_EQ(reader.Faults(), 0);
    ASSERT_EQ(reader.Count(), 0u);
  }
}

// Round trip time is left out here, so the rtt given to Feed has no effect unless a test switches
// it on. Settings not named keep their defaults, among them the teleport beyond 3 units.
PosSettings Synced(Interp interp, Extrap extrap = Extrap::Disabled) {
  PosSettings s;
  s.SynchronizeEnabled = true;
  s.InterpolateOption = interp;
  s.ExtrapolateOption = extrap;
  s.ExtrapolateIncludingRoundTripTime = false;
  return s;
}

// Other tests lean on these defaults: the teleport limit of 3, the speed of 1 and the rotation
// speeds of 180 and 5. Changing one here means working out their expected numbers again.
TEST(PositionSmoother, DefaultsMatchTheGameSettings) {
  const PosSettings p;
  EXPECT_FALSE(p.SynchronizeEnabled);
  EXPECT_TRUE(p.TeleportEnabled);
  EXPECT_EQ(p.TeleportIfDistanceGreaterThan, 3.0f);
  EXPECT_EQ(p.InterpolateOption, Interp::EstimatedSpeed);
  EXPECT_EQ(p.InterpolateMoveTowardsSpeed, 1.0f);
  EXPECT_EQ(p.InterpolateLerpSpeed, 1.0f);
  EXPECT_EQ(p.ExtrapolateOption, Extrap::Disabled);
  EXPECT_EQ(p.ExtrapolateSpeed, 1.0f);
  EXPECT_TRUE(p.ExtrapolateIncludingRoundTripTime);
  EXPECT_EQ(p.ExtrapolateNumberOfStoredPositions, 1);
  const net::RotationSmoothingSettings r;
  EXPECT_FALSE(r.SynchronizeEnabled);
  EXPECT_EQ(r.InterpolateOption, net::RotationSmoothingSettings::InterpolateOptions::RotateTowards);
  EXPECT_EQ(r.InterpolateRotateTowardsSpeed, 180.0f);
  EXPECT_EQ(r.InterpolateLerpSpeed, 5.0f);
}

// The position is one entry. Speed and turn speed add two more when either interpolation or
// extrapolation uses synchronized values, which makes 1 + 2 = 3. With synchronization off nothing
// is written at all.
TEST(PositionSmoother, StreamEntriesDependOnTheSettings) {
  struct Case {
    bool sync;
    Interp interp;
    Extrap extrap;
    std::size_t entries;
  };
  const Case cases[] = {
      {false, Interp::EstimatedSpeed, Extrap::Disabled, 0},
      {true, Interp::EstimatedSpeed, Extrap::Disabled, 1},
      {true, Interp::SynchronizeValues, Extrap::Disabled, 3},
      {true, Interp::Lerp, Extrap::SynchronizeValues, 3},
      {true, Interp::Lerp, Extrap::EstimateSpeedAndTurn, 1},
  };
  for (const Case& c : cases) {
    PosSettings s = Synced(c.interp, c.extrap);
    // Synced switches synchronization on, so the row's own flag has to be set after it.
    s.SynchronizeEnabled = c.sync;
    net::PositionSmoother owner(s);
    // Set in every row, so a count of 1 shows that the speeds were left out on purpose and not
    // that they were missing.
    owner.SetSynchronizedValues({1.0f, 0.0f, 0.0f}, 30.0f);
    auto writer = net::StateStream::ForWriting();
    owner.SerializeView({1.0f, 2.0f, 3.0f}, writer);
    // This has to be an ASSERT, because the checks below index into the values and would read past
    // the end if the count were short.
    ASSERT_EQ(writer.Count(), c.entries) << static_cast<int>(c.interp);
    if (c.entries > 0) {
      EXPECT_EQ(writer.Values()[0], core::Value(Vector3{1.0f, 2.0f, 3.0f}));
    }
    if (c.entries == 3) {
      EXPECT_EQ(writer.Values()[1], core::Value(Vector3{1.0f, 0.0f, 0.0f}));
      EXPECT_EQ(writer.Values()[2], core::Value(30.0f));
    }
  }
}

TEST(PositionSmoother, InterpolationModes) {
  struct Case {
    const char* name;
    Interp interp;
    Vector3 syncSpeed;
    float dt;
    Vector3 expected;
  };
  // Updates at (0,0,0) t=0 and (1,0,0) t=0.1; the copy is at the origin.
  const Case cases[] = {
      {"disabled jumps", Interp::Disabled, {}, 0.05f, {1.0f, 0.0f, 0.0f}},
      {"fixed speed 2", Interp::FixedSpeed, {}, 0.1f, {0.2f, 0.0f, 0.0f}},
      {"estimated 10/s", Interp::EstimatedSpeed, {}, 0.05f, {0.5f, 0.0f, 0.0f}},
      {"synchronized 4/s", Interp::SynchronizeValues, {4.0f, 0.0f, 0.0f}, 0.05f, {0.2f, 0.0f, 0.0f}},
      {"synchronized zero jumps", Interp::SynchronizeValues, {}, 0.05f, {1.0f, 0.0f, 0.0f}},
      {"lerp 1 x 0.25", Interp::Lerp, {}, 0.25f, {0.25f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    PosSettings s = Synced(c.interp);
    // Twice the default, so the fixed speed row moves 2 x 0.1 = 0.2. The estimated row ignores it:
    // 1 unit in 0.1 s is 10 per second, and 10 x 0.05 = 0.5. The target is 1 unit away, below the
    // teleport limit, so no row is cut short by a teleport.
    s.InterpolateMoveTowardsSpeed = 2.0f;
    net::PositionSmoother remote(s);
    Feed(remote, {{{0.0f, 0.0f, 0.0f}, 0.0}, {{1.0f, 0.0f, 0.0f}, 0.1}}, 0.0, 0.0f, c.syncSpeed);
    const Vector3 got = remote.UpdatePosition({0.0f, 0.0f, 0.0f}, c.dt);
    EXPECT_TRUE(m::Approximately(got, c.expected)) << c.name << ": " << got.x;
  }
}

// Without interpolation each update is applied once. The second call passes 0.5 and gets 0.5 back,
// so other code may move the object until the next update arrives and the jump happens again.
TEST(PositionSmoother, DisabledJumpsOncePerUpdateThenStays) {
  net::PositionSmoother remote(Synced(Interp::Disabled));
  Feed(remote, {{{2.0f, 0.0f, 0.0f}, 0.0}});
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(remote.UpdatePosition({0.0f, 0.0f, 0.0f}, 0.02f), (Vector3{2.0f, 0.0f, 0.0f}));
  EXPECT_EQ(remote.UpdatePosition({0.5f, 0.0f, 0.0f}, 0.02f), (Vector3{0.5f, 0.0f, 0.0f}));
  Feed(remote, {{{2.5f, 0.0f, 0.0f}, 0.05}});
  EXPECT_EQ(remote.UpdatePosition({0.5f, 0.0f, 0.0f}, 0.02f), (Vector3{2.5f, 0.0f, 0.0f}));
}

TEST(PositionSmoother, NothingMovesBeforeTheFirstUpdate) {
  net::PositionSmoother remote(Synced(Interp::Lerp));
  EXPECT_FALSE(remote.HasReceived());
  EXPECT_EQ(remote.UpdatePosition({5.0f, 1.0f, 0.0f}, 0.1f), (Vector3{5.0f, 1.0f, 0.0f}));
}

// The target is 10 units away, beyond the default limit of 3. With teleport off, the default speed
// of 1 over 0.1 s moves the copy just 0.1.
TEST(PositionSmoother, TeleportsWhenTooFar) {
  for (bool teleport : {true, false}) {
    PosSettings s = Synced(Interp::FixedSpeed);
    s.TeleportEnabled = teleport;
    net::PositionSmoother remote(s);
    Feed(remote, {{{10.0f, 0.0f, 0.0f}, 0.0}});
    const Vector3 got = remote.UpdatePosition({0.0f, 0.0f, 0.0f}, 0.1f);
    EXPECT_EQ(got, (teleport ? Vector3{10.0f, 0.0f, 0.0f} : Vector3{0.1f, 0.0f, 0.0f}));
  }
}

// Two equal positions give an estimated speed of 0, and moving by that alone would leave the copy
// at 0.8 for good. Ten frames of 0.02 s must still close the last 0.2 units.
TEST(PositionSmoother, EstimatedSpeedDoesNotFreezeWhenTheOwnerStops) {
  net::PositionSmoother remote(Synced(Interp::EstimatedSpeed));
  Feed(remote, {{{1.0f, 0.0f, 0.0f}, 0.0}, {{1.0f, 0.0f, 0.0f}, 0.1}});
  EXPECT_EQ(remote.EstimatedSpeed(), 0.0f);
  Vector3 pos{0.8f, 0.0f, 0.0f};
  for (int i = 0; i < 10; ++i) pos = remote.UpdatePosition(pos, 0.02f);
  EXPECT_TRUE(m::Approximately(pos, {1.0f, 0.0f, 0.0f}));
}

TEST(PositionSmoother, KeepsTheStoredPositionCount) {
  PosSettings s = Synced(Interp::EstimatedSpeed);
  s.ExtrapolateNumberOfStoredPositions = 3;
  net::PositionSmoother remote(s);
  // 1 unit per 0.1 s, then a 3-unit jump: the estimate spans the last three intervals only.
  Feed(remote, {{{0.0f, 0.0f, 0.0f}, 0.0},
                {{1.0f, 0.0f, 0.0f}, 0.1},
                {{2.0f, 0.0f, 0.0f}, 0.2},
                {{3.0f, 0.0f, 0.0f}, 0.3},
                {{6.0f, 0.0f, 0.0f}, 0.4}});
  EXPECT_EQ(remote.StoredPositionCount(), 3u);
  // Measured from 1 at t=0.1 to 6 at t=0.4, so 5 units in 0.3 s. Using all the updates would give
  // 6 / 0.4 = 15, and the last interval alone 30.
  EXPECT_NEAR(remote.EstimatedSpeed(), 5.0f / 0.3f, 1e-3f);
  EXPECT_EQ(remote.GetNetworkPosition(), (Vector3{6.0f, 0.0f, 0.0f}));
}

// Each update is 0.1 s old on arrival and the frame adds 0.1 s, so a row extrapolates over 0.2 s.
// Fixed speed gives 2 x 0.2 = 0.4, estimated speed 10 x 0.2 = 2 and synchronized speed 3 x 0.2 =
// 0.6.
TEST(PositionSmoother, ExtrapolationModes) {
  struct Case {
    const char* name;
    Extrap extrap;
    std::vector<Update> updates;
    Vector3 syncSpeed;
    float turnSpeed;
    Vector3 expectedOffset;  // after 0.1 s in transit and a 0.1 s frame
  };
  const std::vector<Update> straight = {{{0.0f, 0.0f, 0.0f}, 0.0}, {{1.0f, 0.0f, 0.0f}, 0.1}};
  const Case cases[] = {
      {"disabled", Extrap::Disabled, straight, {}, 0.0f, {0.0f, 0.0f, 0.0f}},
      {"fixed speed 2", Extrap::FixedSpeed, straight, {}, 0.0f, {0.4f, 0.0f, 0.0f}},
      {"estimated", Extrap::EstimateSpeedAndTurn, straight, {}, 0.0f, {2.0f, 0.0f, 0.0f}},
      {"synchronized", Extrap::SynchronizeValues, straight, {3.0f, 0.0f, 0.0f}, 0.0f,
       {0.6f, 0.0f, 0.0f}},
      // 450 deg/s for 0.2 s turns +X by 90 degrees about up.
      {"synchronized turning", Extrap::SynchronizeValues, straight, {3.0f, 0.0f, 0.0f}, 450.0f,
       m::Rotate(m::AngleAxis(90.0f, m::Up()), Vector3{0.6f, 0.0f, 0.0f})},
      // +Z then +X, 0.2 s apart: the 0.2 s extrapolated step turns a further quarter, to -Z.
      {"estimated turning", Extrap::EstimateSpeedAndTurn,
       {{{0.0f, 0.0f, 0.0f}, 0.0}, {{0.0f, 0.0f, 1.0f}, 0.2}, {{1.0f, 0.0f, 1.0f}, 0.4}}, {}, 0.0f,
       {0.0f, 0.0f, -1.0f}},
  };
  for (const Case& c : cases) {
    PosSettings s = Synced(Interp::Disabled, c.extrap);
    s.ExtrapolateSpeed = 2.0f;
    // The turning row needs two earlier positions besides the newest, since a turn is the angle
    // between two directions. Its length of 1 is 5 units per second for 0.2 s; the straight line
    // from first to last point would give only about 0.71.
    s.ExtrapolateNumberOfStoredPositions = 2;
    s.TeleportEnabled = false;
    net::PositionSmoother remote(s);
    Feed(remote, c.updates, 0.1, 0.0f, c.syncSpeed, c.turnSpeed);
    const Vector3 got = remote.UpdatePosition({0.0f, 0.0f, 0.0f}, 0.1f);
    // Subtracting the received position leaves the extrapolated part alone, so rows with different
    // last updates can be compared the same way.
    const Vector3 offset = got - remote.GetNetworkPosition();
    EXPECT_TRUE(m::Approximately(offset, c.expectedOffset, 1e-3f))
        << c.name << ": " << offset.x << " " << offset.y << " " << offset.z;
  }
}

// The last position is 1 and the default speed is 1, so a 0.1 s frame gives 1.1. The whole round
// trip of 0.3 s is added to reach 1.4; half of it would give 1.25.
TEST(PositionSmoother, RoundTripTimeLengthensTheExtrapolation) {
  for (bool addRtt : {false, true}) {
    PosSettings s = Synced(Interp::Disabled, Extrap::FixedSpeed);
    s.ExtrapolateIncludingRoundTripTime = addRtt;
    s.TeleportEnabled = false;
    net::PositionSmoother remote(s);
    Feed(remote, {{{0.0f, 0.0f, 0.0f}, 0.0}, {{1.0f, 0.0f, 0.0f}, 0.1}}, 0.0, 0.3f);
    const Vector3 got = remote.UpdatePosition({0.0f, 0.0f, 0.0f}, 0.1f);
    EXPECT_NEAR(got.x, addRtt ? 1.4f : 1.1f, 1e-4f);
  }
}

TEST(RotationSmoother, Modes) {
  using RInterp = net::RotationSmoothingSettings::InterpolateOptions;
  struct Case {
    RInterp interp;
    float dt;
    float expectedDegrees;  // turned from identity towards 90 degrees about up
  };
  const Case cases[] = {
      {RInterp::Disabled, 0.01f, 90.0f},
      {RInterp::RotateTowards, 0.25f, 45.0f},  // 180 deg/s
      {RInterp::RotateTowards, 1.0f, 90.0f},   // never overshoots
      {RInterp::Lerp, 0.1f, 45.0f},            // factor 5 x 0.1 = half way
  };
  const Quaternion target = m::AngleAxis(90.0f, m::Up());
  for (const Case& c : cases) {
    net::RotationSmoothingSettings s;
    s.SynchronizeEnabled = true;
    s.InterpolateOption = c.interp;
    net::RotationSmoother owner(s), remote(s);
    auto writer = net::StateStream::ForWriting();
    owner.SerializeView(target, writer);
    ASSERT_EQ(writer.Count(), 1u);
    auto reader = net::StateStream::ForReading(writer.TakeValues());
    remote.SerializeView(m::Identity(), reader);
    const Quaternion got = remote.GetRotation(m::Identity(), c.dt);
    // Both angles are checked because together they must make 90 degrees, which holds only on the
    // shortest arc to the target. The first check alone would also accept a turn of the right size
    // about a wrong axis.
    EXPECT_NEAR(m::Angle(m::Identity(), got), c.expectedDegrees, 0.05f);
    EXPECT_NEAR(m::Angle(got, target), 90.0f - c.expectedDegrees, 0.05f);
  }
}

TEST(RotationSmoother, OffWritesNothingAndKeepsTheRotation) {
  net::RotationSmoother owner, remote;
  auto writer = net::StateStream::ForWriting();
  owner.SerializeView(m::AngleAxis(30.0f, m::Up()), writer);
  EXPECT_EQ(writer.Count(), 0u);
  const Quaternion current = m::AngleAxis(10.0f, m::Right());
  EXPECT_TRUE(m::Approximately(remote.GetRotation(current, 0.1f), current));
}

}  // namespace
