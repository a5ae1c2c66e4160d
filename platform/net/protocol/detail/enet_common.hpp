// Pieces shared by the ENet client transport and the room server.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/net/protocol/codec.hpp"
#include "platform/net/protocol/messages.hpp"

typedef struct _ENetPeer ENetPeer;
typedef struct _ENetPacket ENetPacket;

namespace net::detail {

// Channel numbers on the ENet link.
inline constexpr std::uint8_t kEnetReliableChannel = 0;
inline constexpr std::uint8_t kEnetUnreliableChannel = 1;
inline constexpr std::size_t kEnetChannelCount = 2;

// enet_initialize() once per process; false when ENet cannot start.
bool EnsureEnet();

// Queues the bytes as they are on the peer's ENet channel for `channel` (reliable, or
// unsequenced); a packet ENet refuses is dropped (false). `onFree`, when given, is called with
// the packet (its userData set to `userData`) once ENet is done with it: acknowledged,
// sent unreliably, or discarded with its peer.
bool SendOnLink(ENetPeer* peer, Channel channel, std::span<const std::uint8_t> data,
                void (*onFree)(ENetPacket*) = nullptr, void* userData = nullptr);

// Seconds on the steady clock (real links only; the loopback network has its own clock).
inline double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Unreliable packets start with the sender's reliable count (varint); returns the packet with
// the prefix.
Bytes PrefixStamp(std::uint64_t stamp, std::span<const std::uint8_t> packet);
// Splits a received unreliable packet; empty when the prefix is malformed.
struct Stamped {
  std::uint64_t stamp = 0;
  std::span<const std::uint8_t> packet;
};
std::optional<Stamped> SplitStamp(std::span<const std::uint8_t> data);

}  // namespace net::detail
