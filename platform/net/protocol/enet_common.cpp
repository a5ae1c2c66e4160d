#include "platform/net/protocol/detail/enet_common.hpp"

#include <enet/enet.h>

#include <mutex>

namespace net::detail {

bool EnsureEnet() {
  static std::once_flag once;
  static bool ok = false;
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
  return Stamped{stamp, data.subspan(data.size() - s.Remaining())};
}

namespace {
void AppendVarint(Bytes& out, std::uint64_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(n | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(n));
}
}  // namespace

void AppendToBundle(Bytes& bundle, std::span<const std::uint8_t> message) {
  if (bundle.empty()) bundle.push_back(kBundleMarker);
  AppendVarint(bundle, message.size());
  bundle.insert(bundle.end(), message.begin(), message.end());
}

std::size_t BundledSize(std::size_t messageBytes) {
  std::size_t bytes = 1;
  for (std::uint64_t n = messageBytes; n >= 0x80; n >>= 7) ++bytes;
  return bytes + messageBytes;
}

bool ForEachMessage(std::span<const std::uint8_t> packet,
                    const std::function<void(std::span<const std::uint8_t>)>& each) {
  if (packet.empty() || packet[0] != kBundleMarker) {
    each(packet);
    return true;
  }
  std::size_t at = 1;
  while (at < packet.size()) {
    std::uint64_t length = 0;
    for (int shift = 0;; shift += 7) {
      if (at >= packet.size() || shift > 28) return false;
      std::uint8_t byte = packet[at++];
      length |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) break;
    }
    if (length == 0 || length > packet.size() - at) return false;
    each(packet.subspan(at, length));
    at += length;
  }
  return true;
}

}  // namespace net::detail
