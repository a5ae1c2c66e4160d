// The room service's logic: sessions, rooms, master client, properties, views, relay with the
// sender stamped, authority checks, friends and the lobby list. It knows nothing of sockets:
// peers are ids, incoming packets are handed in, outgoing ones go to a sink, so the same code
// runs inside the loopback network and inside the room server. Single-threaded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/log.hpp"
#include "platform/net/protocol/messages.hpp"

namespace net {

using PeerId = std::uint32_t;

// Where the service's outgoing packets go.
class PacketSink {
 public:
  virtual ~PacketSink() = default;
  virtual void Send(PeerId peer, Channel channel, std::span<const std::uint8_t> packet) = 0;
  // A state relay (unreliable) of one view. A transport that cannot send at once may keep only
  // the newest per view, so stale updates never wait in front of reliable traffic.
  virtual void SendState(PeerId peer, std::int32_t /*viewId*/, std::span<const std::uint8_t> packet) {
    Send(peer, Channel::Unreliable, packet);
  }
  // Close the peer's link (after the packets already sent to it). The service forgets the peer
  // itself; the transport must not call OnDisconnect for it afterwards (doing so is harmless).
  virtual void Close(PeerId peer, DisconnectCause cause) = 0;
};

struct RoomServiceLimits {
  std::size_t maxPeers = 4000;
  std::size_t maxRooms = 1024;
  std::int32_t maxPlayersPerRoom = 32;  // also the cap on a room's requested limit
  // Checked on every change, so that the snapshot a joiner gets (RoomJoined) always fits one
  // message, with room to spare for one more joiner; a join that would not fit is refused.
  std::size_t maxViewsPerPlayer = 64;  // views one player may own (the room's own: only maxViewsPerRoom)
  std::size_t maxViewsPerRoom = 512;
  std::size_t maxPropertyBytesPerRoom = 16 * 1024;  // encoded: room table, lobby keys, player tables
  // Estimated memory (codec MemoryOf measure plus bookkeeping) a client's views and player
  // table may hold, and a whole room.
  std::size_t maxMemoryPerClient = 256 * 1024;
  std::size_t maxMemoryPerRoom = 1024 * 1024;
  int malformedBeforeDrop = 5;      // a peer sending this many malformed packets is closed
  double helloTimeoutSeconds = 10;  // a connected peer that never sends Hello is closed
  double idleTimeoutSeconds = 60;   // a peer silent for this long is closed (0: never)
};

struct RoomServiceStats {
  std::uint64_t packetsIn = 0;
  std::uint64_t packetsOut = 0;
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  std::uint64_t malformed = 0;        // packets that failed to decode or were of a server kind
  std::uint64_t refusals = 0;         // join refusals and request refusals
  std::uint64_t authorityRefusals = 0;  // state/destroy of a view the sender does not control
  std::uint64_t callsRelayed = 0;     // remote calls in
  std::uint64_t statesRelayed = 0;    // state updates in that were relayed
  std::uint64_t staleStates = 0;      // state updates dropped as not newer
  std::uint64_t peersDropped = 0;     // closed for malformed input or timeouts
  std::uint64_t joins = 0;
  std::uint64_t leaves = 0;
  std::uint64_t limitRefusals = 0;    // changes and joins refused for a size, count or memory limit
};

class RoomService {
 public:
  RoomService(PacketSink& sink, core::Log& log, RoomServiceLimits limits = {});
  ~RoomService();
  RoomService(const RoomService&) = delete;
  RoomService& operator=(const RoomService&) = delete;

  // A transport-level connection came up / went away. `now` is the caller's clock in seconds.
  void OnConnect(PeerId peer, double now);
  void OnDisconnect(PeerId peer, DisconnectCause cause);
  // One packet from the peer; malformed ones are dropped and counted (never thrown).
  void OnPacket(PeerId peer, Channel channel, std::span<const std::uint8_t> packet, double now);
  // A packet the transport could not even frame (e.g. a bad ordering stamp): counted like any
  // malformed message.
  void ReportMalformed(PeerId peer, std::string_view why);
  // The transport gives up on a peer (e.g. it cannot keep up with its traffic): the peer is
  // told why, removed from its room and closed.
  void DropPeer(PeerId peer, DisconnectCause cause, std::string_view detail);
  // Enforces the Hello and idle timeouts.
  void Tick(double now);
  // Sends Disconnect{ServerShutdown} to every peer and closes them.
  void Shutdown();

  const RoomServiceStats& Stats() const;
  std::size_t PeerCount() const;
  std::size_t RoomCount() const;
  // Upper bound of the encoded snapshot a joiner of the room would get now, and the room's
  // estimated memory; 0 when there is no such room (tests).
  std::size_t SnapshotBytes(const std::string& room) const;
  std::size_t RoomMemory(const std::string& room) const;
  // Names of the rooms in creation order (tests and the server's status line).
  std::vector<std::string> RoomNames() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
