/*
 * Writes values into a stream, takes them out as a list and reads them back in the same order,
 * each read lowering the count. Bad reads and calls in the wrong direction give a default or do
 * nothing, and each adds one fault instead of stopping the caller.
 */
#include "platform/net/state_stream.hpp"

#include <gtest/gtest.h>

namespace {

using core::Value;
using core::Vector3;

TEST(StateStream, ReadsBackInWriteOrder) {
  auto writer = net::StateStream::ForWriting();
  int state = 3;
  bool grounded = true;
  Vector3 velocity{1.0f, 2.0f, 3.0f};
  writer.SendNext(Value(Vector3{4.0f, 5.0f, 6.0f}));
  // The same call works both ways: on a writer it appends the variable, on a reader it overwrites
  // it.
  writer.Serialize(state);
  writer.Serialize(grounded);
  writer.Serialize(velocity);
  EXPECT_TRUE(writer.IsWriting());
  EXPECT_EQ(writer.Count(), 4u);

  core::Log log;
  auto reader = net::StateStream::ForReading(writer.TakeValues(), &log);
  EXPECT_TRUE(reader.IsReading());
  EXPECT_EQ(reader.ReceiveNext<Vector3>({}), (Vector3{4.0f, 5.0f, 6.0f}));
  // These start different from the written values, so a read that changed nothing would be
  // noticed.
  int readState = 0;
  bool readGrounded = false;
  Vector3 readVelocity{0.0f};
  reader.Serialize(readState);
  reader.Serialize(readGrounded);
  reader.Serialize(readVelocity);
  EXPECT_EQ(readState, 3);
  EXPECT_TRUE(readGrounded);
  EXPECT_EQ(readVelocity, velocity);
  EXPECT_EQ(reader.Count(), 0u);
  EXPECT_EQ(reader.Faults(), 0);
  EXPECT_EQ(log.Count(), 0u);
}

TEST(StateStream, ShortOrMistypedDataGivesDefaultsAndLogs) {
  core::Log log;
  auto reader = net::StateStream::ForReading({Value(7), Value("text")}, &log);
  EXPECT_EQ(reader.ReceiveNext<int>(-1), 7);
  // The mistyped entry is used up as well, which is why the next read is already past the end.
  EXPECT_EQ(reader.ReceiveNext<float>(2.5f), 2.5f);  // a text where a float was expected
  EXPECT_TRUE(reader.ReceiveNext().IsNull());        // past the end
  bool flag = true;
  reader.Serialize(flag);  // past the end keeps the current value
  EXPECT_TRUE(flag);
  EXPECT_EQ(reader.Faults(), 3);
  EXPECT_EQ(log.Count(core::LogLevel::Warning), 3u);
  EXPECT_TRUE(log.ContainsFragment("unexpected type text"));
  EXPECT_TRUE(log.ContainsFragment("read past the end"));
}

TEST(StateStream, WrongDirectionCallsAreRefused) {
  auto reader = net::StateStream::ForReading({Value(1)});
  reader.SendNext(Value(2));
  // The refused write leaves the one readable value in place.
  EXPECT_EQ(reader.Count(), 1u);
  auto writer = net::StateStream::ForWriting();
  EXPECT_TRUE(writer.ReceiveNext().IsNull());
  EXPECT_EQ(reader.Faults(), 1);
  EXPECT_EQ(writer.Faults(), 1);
}

}  // namespace
