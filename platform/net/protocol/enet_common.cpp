/*
 * Frames packets for the ENet link and hands them to ENet. PrefixStamp and SplitStamp are a
 * matching pair, as are AppendToBundle and ForEachMessage, so a change to the layout on one side
 * must be made on the other too. Only EnsureEnet keeps state, shared by the whole process.
 */
#include "platform/net/protocol/detail/enet_common.hpp"

#include <enet/enet.h>

#include <mutex>

namespace net::detail {

bool EnsureEnet() {
  static std::once_flag once;
  static bool ok = false;
  // A failed start is remembered too: later calls return false without trying again.
  std::call_once(once, [] { ok = enet_initialize() == 0; });
  return ok;
}

bool SendOnLink(ENetPeer* peer, Channel channel, std::span<const std::uint8_t> data,
                void (*onFree)(ENetPacket*), void* userData) {
  const bool reliable = channel == Channel::Reliable;
  ENetPacket* packet = enet_packet_create(
      data.data(), data.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
  if (!packet) return false;
  if (enet_peer_send(peer, reliable ? kEnetReliableChannel : kEnetUnreliableChannel, packet) != 0) {
    // ENet takes over a packet only when the send succeeds, so a refused one is still ours to
    // free.
    enet_packet_destroy(packet);
    return false;
  }
  // Set after a successful send, so a refused packet does not report itself.
  packet->userData = userData;
  packet->freeCallback = onFree;
  return true;
}

Bytes PrefixStamp(std::uint64_t stamp, std::span<const std::uint8_t> packet) {
  Stream s = Stream::Writer();
  s.VarU64(stamp);
  Bytes out = s.TakeBuffer();
  out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

std::optional<Stamped> SplitStamp(std::span<const std::uint8_t> data) {
  Stream s = Stream::Reader(data);
  std::uint64_t stamp = 0;
  s.VarU64(stamp);
  if (!s.Ok()) return std::nullopt;
  // The view points into `data` and is valid only as long as those bytes are.
  return Stamped{stamp, data.subspan(data.size() - s.Remaining())};
}

void AppendToBundle(Bytes& bundle, std::span<const std::uint8_t> message) {
  if (bundle.empty()) bundle.push_back(kBundleMarker);
  AppendVarU64(bundle, message.size());
  bundle.insert(bundle.end(), message.begin(), message.end());
}

std::size_t BundledSize(std::size_t messageBytes) {
  return VarU32Size(static_cast<std::uint32_t>(messageBytes)) + messageBytes;
}

bool ForEachMessage(std::span<const std::uint8_t> packet,
                    const std::function<void(std::span<const std::uint8_t>)>& each) {
  if (!IsBundle(packet)) {
    each(packet);
    return true;
  }
  for (std::size_t at = 1; at < packet.size();) {
    Stream s = Stream::Reader(packet.subspan(at));
    std::uint64_t length = 0;
    s.VarU64(length);
    if (!s.Ok() || length == 0 || length > s.Remaining()) return false;
    // Messages of 3 and 2 bytes with one-byte lengths make a bundle of 8 bytes: the first length
    // is read at 1, its message spans 2 to 4, and the next length is at 5.
    at = packet.size() - s.Remaining();
    each(packet.subspan(at, length));
    at += length;
  }
  return true;
}

}  // namespace net::detail
