// Pieces shared by the ENet client transport and the room server.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

// A reliable packet from the server may carry several messages for one client: each reliable
// packet costs ENet an entry on lists it walks per acknowledgement and an acknowledgement of
// its own, so a bundle makes that cost per send rather than per message. A bundle starts with
// a byte no message starts with, then holds each message as varint length + bytes.
inline constexpr std::uint8_t kBundleMarker = 0xFF;
inline bool IsBundle(std::span<const std::uint8_t> packet) { return !packet.empty() && packet[0] == kBundleMarker; }
// Appends a message to a bundle, starting it when empty.
void AppendToBundle(Bytes& bundle, std::span<const std::uint8_t> message);
// The bytes a message adds to a bundle.
std::size_t BundledSize(std::size_t messageBytes);
// Calls `each` with every message of a received reliable packet: the packet itself, or each
// message of a bundle. False when a bundle is malformed; the messages before the fault are
// delivered.
bool ForEachMessage(std::span<const std::uint8_t> packet,
                    const std::function<void(std::span<const std::uint8_t>)>& each);

}  // namespace net::detail
