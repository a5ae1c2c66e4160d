#pragma once

#include <enet/enet.h>

#include <cstring>

namespace roomserver {

// The header of the datagram ENet has just read (host.receivedData), as its intercept hook sees
// it before ENet handles it: the header flags, and the peer slot the datagram names (nullptr
// when it names none, as a connection request does, or is too short to say).
struct ReceivedHeader {
  enet_uint16 flags = 0;
  ENetPeer* peer = nullptr;
};

inline ReceivedHeader ReadReceivedHeader(const ENetHost& host) {
  ReceivedHeader header;
  if (!host.receivedData || host.receivedDataLength < sizeof(enet_uint16)) return header;
  enet_uint16 field = 0;
  std::memcpy(&field, host.receivedData, sizeof field);
  field = ENET_NET_TO_HOST_16(field);
  header.flags = field & ENET_PROTOCOL_HEADER_FLAG_MASK;
  std::size_t peerId = field & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
  if (peerId < host.peerCount) header.peer = &host.peers[peerId];
  return header;
}

}  // namespace roomserver
