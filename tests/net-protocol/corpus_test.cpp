// Randomised and mutated inputs through the decoder and a live room service: nothing crashes,
// decoding stays canonical, and the service only ever emits well-formed messages.
#include <gtest/gtest.h>

#include <random>

#include "fuzz_driver.hpp"
#include "message_samples.hpp"

namespace net {
namespace {

TEST(FuzzCorpus, RandomBytes) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 3000; ++round) {
    Bytes data(rng() % 200);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    ASSERT_TRUE(test::FuzzOne(data)) << "round " << round;
  }
}

// Valid packets with a few bytes flipped, inserted or cut, framed for the service driver.
TEST(FuzzCorpus, MutatedMessages) {
  std::mt19937 rng(99);
  std::vector<Bytes> seeds;
  for (const Message& m : test::MessageTable()) seeds.push_back(Encode(m));
  for (int round = 0; round < 2000; ++round) {
    Bytes input;
    int packets = 1 + static_cast<int>(rng() % 8);
    for (int p = 0; p < packets; ++p) {
      Bytes packet = seeds[rng() % seeds.size()];
      int edits = static_cast<int>(rng() % 4);
      for (int e = 0; e < edits && !packet.empty(); ++e) {
        std::size_t at = rng() % packet.size();
        switch (rng() % 3) {
          case 0: packet[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
          case 1: packet.insert(packet.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
          default: packet.resize(at); break;
        }
      }
      if (packet.size() > 255) packet.resize(255);
      ASSERT_TRUE(test::FuzzDecode(packet));
      input.push_back(static_cast<std::uint8_t>(rng() % 0x70));  // peer, channel; no disconnects
      input.push_back(static_cast<std::uint8_t>(packet.size()));
      input.insert(input.end(), packet.begin(), packet.end());
    }
    ASSERT_TRUE(test::FuzzService(input)) << "round " << round;
  }
}

// The driver itself must be able to notice a broken service, or the tests above prove nothing.
TEST(FuzzCorpus, DriverDetectsMalformedOutput) {
  test::CheckingSink sink;
  Bytes garbage{0xEE};
  sink.Send(1, Channel::Reliable, garbage);
  EXPECT_FALSE(sink.ok);
  test::CheckingSink clientKind;
  clientKind.Send(1, Channel::Reliable, Encode(RemoteCall{1, "x", CallTarget::All, 0, {}}));
  EXPECT_FALSE(clientKind.ok);
}

}  // namespace
}  // namespace net
