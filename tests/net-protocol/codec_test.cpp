// Wire codec: every message kind round-trips exactly; truncated, mutated and over-limit input
// is refused without crashing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "platform/net/protocol/codec.hpp"
#include "platform/net/protocol/messages.hpp"
#include "platform/net/protocol/state_stream.hpp"
#include "message_samples.hpp"

namespace net {
namespace {

using test::EveryValueType;
using test::MessageTable;

TEST(MessageCodec, EveryKindRoundTripsExactly) {
  // A set, so several samples of one kind count once and its size can be compared with the number
  // of variant alternatives.
  std::set<MessageKind> kinds;
  for (const Message& message : MessageTable()) {
    SCOPED_TRACE(MessageKindName(KindOf(message)));
    kinds.insert(KindOf(message));
    Bytes packet = Encode(message);
    ASSERT_FALSE(packet.empty());
    // The kind is the packet's first byte; the hand-built packets further down depend on this.
    EXPECT_EQ(packet[0], static_cast<std::uint8_t>(KindOf(message)));
    DecodeResult decoded = Decode(packet);
    ASSERT_TRUE(decoded.message.has_value()) << decoded.error;
    EXPECT_TRUE(*decoded.message == message);
  }
  // The table must cover every kind of the variant.
  EXPECT_EQ(kinds.size(), std::variant_size_v<Message>);
}

TEST(MessageCodec, EveryTruncationIsRefused) {
  for (const Message& message : MessageTable()) {
    SCOPED_TRACE(MessageKindName(KindOf(message)));
    Bytes packet = Encode(message);
    // Stops one short of the full size, so a prefix that decodes always fails the comparison
    // inside and reports its length.
    for (std::size_t size = 0; size < packet.size(); ++size) {
      DecodeResult decoded = Decode(std::span(packet.data(), size));
      // Bodyless kinds decode from the kind byte alone; nothing shorter may decode.
      if (decoded.message) {
        EXPECT_EQ(size, packet.size()) << "decoded from a prefix of " << size << " bytes";
      } else {
        EXPECT_FALSE(decoded.error.empty());
      }
    }
  }
}

TEST(MessageCodec, TrailingBytesAreRefused) {
  for (const Message& message : MessageTable()) {
    Bytes packet = Encode(message);
    // A valid message followed by one extra byte must not pass: the decoder has to account for the
    // entire input.
    packet.push_back(0);
    EXPECT_FALSE(Decode(packet).message.has_value()) << MessageKindName(KindOf(message));
  }
}

TEST(MessageCodec, MutatedPacketsNeverCrashAndDecodeConsistently) {
  // The fixed seed makes a failing mutation come back on the next run.
  std::mt19937 rng(7);
  for (const Message& message : MessageTable()) {
    Bytes packet = Encode(message);
    for (int round = 0; round < 200; ++round) {
      Bytes mutated = packet;
      // One to four single-bit flips. Two may hit the same bit and cancel out, which is harmless
      // because an unchanged packet must also re-encode to itself.
      int flips = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < flips; ++i) {
        mutated[rng() % mutated.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      }
      DecodeResult decoded = Decode(mutated);
      // Decoding is allowed here, since a flip inside a text or a number can give another valid
      // message.
      if (decoded.message) {
        // Whatever decodes must re-encode to exactly the bytes it came from: no silent fixing.
        EXPECT_EQ(Encode(*decoded.message), mutated);
      }
    }
  }
}

struct BadPacket {
  const char* what;
  Bytes bytes;
};

TEST(MessageCodec, HostilePacketsAreRefused) {
  // Each entry starts with the kind byte. In the SetProperties ones follow the actor, the entry
  // count, then a length-prefixed key and a typed value. Keys must rise strictly, so both 'k'
  // before 'a' and 'k' twice are refused. Of the five-byte varints, FF FF FF FF 0F is the largest
  // 32-bit value, a well-formed but absurd length, while a last byte of 7F needs 35 bits and does
  // not fit.
  const std::vector<BadPacket> cases = {
      {"empty", {}},
      {"unknown kind", {0xEE}},
      {"kind zero", {0x00}},
      {"text length beyond input", {static_cast<std::uint8_t>(MessageKind::RoomLeft), 0x7F}},
      {"huge text length", {static_cast<std::uint8_t>(MessageKind::RoomLeft), 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"over-long varint",
       {static_cast<std::uint8_t>(MessageKind::PlayerLeft), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"varint over 32 bits", {static_cast<std::uint8_t>(MessageKind::PlayerLeft), 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"huge property count",
       {static_cast<std::uint8_t>(MessageKind::SetProperties), 0x00, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"unknown value type",
       {static_cast<std::uint8_t>(MessageKind::SetProperties), 0x00, 0x01, 0x01, 'k', 0x63}},
      {"bad flag byte",
       {static_cast<std::uint8_t>(MessageKind::SetProperties), 0x00, 0x01, 0x01, 'k', 0x01, 0x02}},
      {"keys out of order",
       {static_cast<std::uint8_t>(MessageKind::SetProperties), 0x00, 0x02, 0x01, 'k', 0x00, 0x01, 'a', 0x00}},
      {"duplicate key",
       {static_cast<std::uint8_t>(MessageKind::SetProperties), 0x00, 0x02, 0x01, 'k', 0x00, 0x01, 'k', 0x00}},
      {"enum out of range", {static_cast<std::uint8_t>(MessageKind::Disconnect), 0x40, 0x00}},
      {"call target out of range",
       {static_cast<std::uint8_t>(MessageKind::RemoteCall), 0x02, 0x01, 'F', 0x03, 0x00}},
  };
  for (const auto& c : cases) {
    DecodeResult decoded = Decode(c.bytes);
    EXPECT_FALSE(decoded.message.has_value()) << c.what;
    // A refusal must also give a reason, which is what callers can log.
    EXPECT_FALSE(decoded.error.empty()) << c.what;
  }
}

TEST(MessageCodec, OversizedFieldsAreNotWritten) {
  // Our own writer refuses rather than emit what every reader would refuse.
  EXPECT_TRUE(Encode(RoomLeft{std::string(Limits::kMaxName + 1, 'x')}).empty());
  // One entry over the cap. An empty result is how Encode signals refusal, so callers have to
  // check for it before sending.
  core::ValueList tooMany(Limits::kMaxValueList + 1);
  EXPECT_TRUE(Encode(CallRelay{1, 1, "F", tooMany}).empty());
}

// Values whose decoded form takes many times their bytes: within a budget relative to the
// packet they are refused, and what does decode is measured as MemoryOf measures it.
TEST(MessageCodec, DecodeBudgetBoundsMemoryPerByteReceived) {
  struct Case {
    const char* what;
    core::Value value;
    std::size_t copies;
    bool fits;  // within ClientDecodeBudget of its packet
  };
  // An empty string costs little in the packet but a whole std::string object once decoded.
  // Fourteen lists of 4000 make 56000 such objects and break the budget, while four lists of 100
  // make 400 and pass. Texts and small integers grow far less, so they fit at the larger size.
  const std::vector<Case> cases = {
      {"empty strings", core::Value(std::vector<std::string>(4000, std::string())), 14, false},
      {"null values", core::Value(), 64, true},  // 64 is the list cap: small however packed
      {"small ints", core::Value(std::vector<std::int32_t>(4000, 1)), 14, true},
      {"texts", core::Value(std::string(4000, 't')), 14, true},
      {"few empty strings", core::Value(std::vector<std::string>(100, std::string())), 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    core::ValueList args(c.copies, c.value);
    const std::string method = "F";
    Bytes packet = Encode(RemoteCall{2001, method, CallTarget::All, 0, args});
    ASSERT_FALSE(packet.empty());
    // Decoding without a budget first proves the packet valid, so a refusal further down can only
    // come from the budget.
    DecodeResult unbounded = Decode(packet);
    ASSERT_TRUE(unbounded.message.has_value()) << unbounded.error;
    // Only the arguments and the method name count; the fixed-size fields of the call are left out
    // of the figure.
    EXPECT_EQ(unbounded.decodedBytes, MemoryOf(args) + MemoryOf(method));
    DecodeResult bounded = Decode(packet, ClientDecodeBudget(packet.size()));
    EXPECT_EQ(bounded.message.has_value(), c.fits) << bounded.error;
    if (!c.fits) {
      EXPECT_NE(bounded.error.find("decoded size over budget"), std::string::npos);
    }
  }
  // Property tables: entries of an empty key and a null value are the densest.
  core::Properties table;
  // Keys k0 to k255, each with a small integer.
  for (int i = 0; i < 256; ++i) table[std::string("k").append(std::to_string(i))] = core::Value(std::int32_t{i});
  Bytes packet = Encode(SetProperties{kRoomActor, table});
  DecodeResult decoded = Decode(packet, ClientDecodeBudget(packet.size()));
  ASSERT_TRUE(decoded.message.has_value()) << decoded.error;  // a full legitimate table fits
  EXPECT_EQ(decoded.decodedBytes, MemoryOf(table));
  // One byte less than the table needs is already too little, so the decoder's running count has
  // to match MemoryOf exactly.
  EXPECT_FALSE(Decode(packet, MemoryOf(table) - 1).message.has_value());
}

TEST(MessageCodec, DirectionOfKinds) {
  EXPECT_TRUE(IsClientMessage(MessageKind::RemoteCall));
  EXPECT_FALSE(IsServerMessage(MessageKind::RemoteCall));
  EXPECT_TRUE(IsServerMessage(MessageKind::CallRelay));
  EXPECT_FALSE(IsClientMessage(MessageKind::CallRelay));
  // Disconnect is valid in both directions, unlike the call kinds above, and an unknown kind is
  // valid in neither.
  EXPECT_TRUE(IsClientMessage(MessageKind::Disconnect));
  EXPECT_TRUE(IsServerMessage(MessageKind::Disconnect));
  EXPECT_FALSE(IsClientMessage(static_cast<MessageKind>(0xEE)));
  EXPECT_FALSE(IsServerMessage(static_cast<MessageKind>(0xEE)));
  EXPECT_EQ(ChannelOf(MessageKind::StateUpdate), Channel::Unreliable);
  EXPECT_EQ(ChannelOf(MessageKind::StateRelay), Channel::Unreliable);
  EXPECT_EQ(ChannelOf(MessageKind::RemoteCall), Channel::Reliable);
}

// ---- state stream ----

core::ValueList PlayerUpdate() {
  // Mixes positions, rotations, small integers, a flag and a velocity-like vector, so the size
  // test covers several value types together. The malformed-input test also uses its length as the
  // full entry count.
  return {core::Value(core::Vector3(83.512f, 1.04f, -97.25f)),
          core::Value(core::math::Euler(0.0f, 231.7f, 0.0f)),
          core::Value(core::Vector3(83.6f, 2.71f, -97.1f)),
          core::Value(core::math::Euler(-12.5f, 231.7f, 0.0f)),
          core::Value(std::int32_t{2}),
          core::Value(true),
          core::Value(std::int32_t{11}),
          core::Value(std::int32_t{1}),
          core::Value(core::Vector3(-4.2f, -9.81f, 5.5f))};
}

// Angle between two rotations in degrees, computed in double: the float dot product cannot
// resolve hundredths of a degree.
double AngleBetween(const core::Quaternion& a, const core::Quaternion& b) {
  // The absolute value is taken because q and -q describe the same rotation.
  double dot = std::fabs(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z +
                         double(a.w) * b.w);
  // The inputs need not have exactly unit length, so the dot product is divided by both lengths.
  double na = std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z + double(a.w) * a.w);
  double nb = std::sqrt(double(b.x) * b.x + double(b.y) * b.y + double(b.z) * b.z + double(b.w) * b.w);
  // Rounding can push the quotient slightly above 1, which would make the square root below
  // negative.
  double c = std::min(1.0, dot / (na * nb));
  double halfSin = std::sqrt(std::max(0.0, 1.0 - c * c));
  // The dot product is the cosine of half the angle, hence the factor 2: a dot of 0 gives 180
  // degrees. Near 1 an arccosine loses small angles, whereas atan2 of sine and cosine keeps them.
  return 2.0 * std::atan2(halfSin, c) * 180.0 / 3.141592653589793;
}

TEST(StateStream, PlayerUpdateFitsIn48Bytes) {
  Bytes data;
  ASSERT_TRUE(EncodeStateValues(PlayerUpdate(), data));
  EXPECT_LE(data.size(), 48u);
}

TEST(StateStream, WorstCaseWithinAKilometreFits48Bytes) {
  core::Vector3 far(-1000.0f, 1000.0f, -999.999f);
  core::ValueList worst = {core::Value(far),
                           core::Value(core::math::Euler(33.3f, 211.1f, 7.7f)),
                           core::Value(far),
                           core::Value(core::math::Euler(-89.0f, 359.0f, 0.1f)),
                           core::Value(std::int32_t{-16}),
                           core::Value(std::int32_t{15}),
                           core::Value(false),
                           core::Value(core::Vector3(-1000.0f, 1000.0f, 1000.0f))};
  Bytes data;
  ASSERT_TRUE(EncodeStateValues(worst, data));
  // An exact figure on purpose: any change to how these values are packed shows up here, even one
  // that still stays within 48.
  EXPECT_EQ(data.size(), 47u);
}

TEST(StateStream, RoundTripWithinStatedPrecision) {
  core::ValueList in = PlayerUpdate();
  in.push_back(core::Value(0.123456789f));  // floats are exact
  in.push_back(core::Value(std::int32_t{-1000000}));
  in.push_back(core::Value("exact text"));
  // The NaN keeps this vector off the quantised path, so its other components must come back
  // unchanged.
  in.push_back(core::Value(core::Vector3(NAN, 0.0f, 0.0f)));  // not quantisable: goes exact
  in.push_back(core::Value());
  in.push_back(core::Value(false));
  Bytes data;
  ASSERT_TRUE(EncodeStateValues(in, data));
  core::ValueList out;
  ASSERT_TRUE(DecodeStateValues(data, out));
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(out[i].Type(), in[i].Type());
    // The order of the branches matters: finite vectors are taken here, so the later Vector3
    // branch sees only the non-finite one.
    if (auto* v = in[i].TryGet<core::Vector3>(); v && core::math::IsFinite(*v)) {
      const auto& w = *out[i].TryGet<core::Vector3>();
      // Half a thousandth per component is the rounding error of a grid with a step of 0.001.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(w[c], (*v)[c], 0.0005f);
    } else if (auto* q = in[i].TryGet<core::Quaternion>()) {
      EXPECT_LT(AngleBetween(*q, *out[i].TryGet<core::Quaternion>()), 0.01);
    } else if (auto* nan = in[i].TryGet<core::Vector3>()) {
      // NaN never equals itself, so this entry cannot go through the plain comparison in the last
      // branch.
      EXPECT_TRUE(std::isnan(out[i].TryGet<core::Vector3>()->x));
      EXPECT_EQ(out[i].TryGet<core::Vector3>()->y, nan->y);
    } else {
      EXPECT_TRUE(out[i] == in[i]);
    }
  }
}

TEST(StateStream, RotationPrecisionOverManyOrientations) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
  double worst = 0.0;
  for (int i = 0; i < 2000; ++i) {
    core::Quaternion q = core::math::Euler(angle(rng), angle(rng), angle(rng));
    worst = std::max(worst, AngleBetween(q, QuantiseRotation(q)));
    // The negated quaternion is the same rotation with all signs turned, which checks that the
    // quantiser handles either sign equally well.
    worst = std::max(worst, AngleBetween(-q, QuantiseRotation(-q)));
  }
  EXPECT_LT(worst, 0.01);
}

TEST(StateStream, MalformedUpdatesAreRefused) {
  Bytes good;
  ASSERT_TRUE(EncodeStateValues(PlayerUpdate(), good));
  for (std::size_t size = 1; size < good.size(); ++size) {
    // A failed decode must leave this list empty, so entries read before the fault may not remain
    // in it.
    core::ValueList out;
    bool ok = DecodeStateValues(std::span(good.data(), size), out);
    // A prefix may end on an entry boundary and decode to fewer entries; never to all of them.
    if (ok) EXPECT_LT(out.size(), PlayerUpdate().size());
    else EXPECT_TRUE(out.empty());
  }
  core::ValueList out;
  EXPECT_FALSE(DecodeStateValues(Bytes{0x06}, out));  // unknown tag
  EXPECT_FALSE(DecodeStateValues(Bytes{0x30}, out));  // past the small-int range
  Bytes many(Limits::kMaxValueList + 1, 0x01);
  EXPECT_FALSE(DecodeStateValues(many, out));
}

}  // namespace
}  // namespace net
