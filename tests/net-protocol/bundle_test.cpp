// Bundles: several reliable messages for one client in one packet.
#include <gtest/gtest.h>

#include "platform/net/protocol/detail/enet_common.hpp"
#include "platform/net/protocol/messages.hpp"

namespace net {
namespace {

// Each span is copied into its own Bytes, so the result does not depend on the packet's lifetime.
// Messages read before a framing fault stay in the result, and `whole` reports whether the packet
// was read without one.
std::vector<Bytes> Split(const Bytes& packet, bool* whole = nullptr) {
  std::vector<Bytes> out;
  bool ok = detail::ForEachMessage(packet, [&](std::span<const std::uint8_t> m) { out.emplace_back(m.begin(), m.end()); });
  if (whole) *whole = ok;
  return out;
}

TEST(Bundle, MessagesComeBackAsTheyWentIn) {
  std::vector<Bytes> messages = {
      Encode(Pong{}),
      Encode(CallRelay{7, 1001, "FireSync", {core::Value(std::int32_t{3})}}),
      Bytes(300, 0x2E),  // a length that takes two varint bytes
      Encode(PlayerLeft{4}),
  };
  Bytes bundle;
  // The marker byte, written once however many messages follow.
  std::size_t expected = 1;
  for (const Bytes& m : messages) {
    detail::AppendToBundle(bundle, m);
    // Counts the length prefix too: the 300-byte entry adds 302, since a varint byte carries 7
    // bits and 300 needs two.
    expected += detail::BundledSize(m.size());
  }
  EXPECT_EQ(bundle.size(), expected);
  EXPECT_EQ(bundle[0], detail::kBundleMarker);
  bool whole = false;
  EXPECT_EQ(Split(bundle, &whole), messages);
  EXPECT_TRUE(whole);
  // A packet that is not a bundle is one message, as it is.
  EXPECT_EQ(Split(messages[1]), std::vector<Bytes>{messages[1]});
}

TEST(Bundle, NoMessageKindLooksLikeABundle) {
  // The first byte alone tells a bundle from a single message, so a new kind must never take the
  // marker's value.
  for (int kind = 0; kind <= static_cast<int>(kLastMessageKind); ++kind) {
    EXPECT_NE(kind, detail::kBundleMarker);
  }
}

TEST(Bundle, BrokenFramingStopsAtTheFault) {
  Bytes good = Encode(Pong{});
  Bytes start;
  detail::AppendToBundle(start, good);
  struct Case {
    const char* what;
    Bytes tail;
  } cases[] = {
      {"length past the end", {0x05, 0x01}},
      {"zero length", {0x00}},
      {"varint cut off", {0x80}},
      {"varint too long", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
  };
  for (const Case& c : cases) {
    // One good message precedes each fault, showing that it is still handed out although the call
    // reports failure.
    Bytes packet = start;
    packet.insert(packet.end(), c.tail.begin(), c.tail.end());
    bool whole = true;
    EXPECT_EQ(Split(packet, &whole), std::vector<Bytes>{good}) << c.what;
    EXPECT_FALSE(whole) << c.what;
  }
}

}  // namespace
}  // namespace net
