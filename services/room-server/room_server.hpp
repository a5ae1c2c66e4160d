// The room relay server: an ENet host in front of a RoomService. Runs on one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/log.hpp"
#include "platform/net/protocol/room_service.hpp"

namespace roomserver {

struct ServerSettings {
  std::string bind = "0.0.0.0";
  std::uint16_t port = 5055;  // 0: any free port (see BoundPort())
  net::RoomServiceLimits limits;
  double peerTimeoutSeconds = 10.0;  // no acknowledgement from a peer for this long: dead
  // One address may hold this many connected peers (more are refused with AddressLimit) and
  // this many connections in handshake or being refused at a time (more wait for their next
  // attempt); handshakes left half-open are cancelled after a second.
  std::size_t maxPeersPerAddress = 32;
  std::size_t maxHandshakesPerAddress = 16;
  // Socket buffers, sized for connection bursts and for what arrives while the process is
  // stopped for a moment; the kernel may grant less (logged).
  std::size_t receiveBufferBytes = 64 * 1024 * 1024;
  std::size_t sendBufferBytes = 4 * 1024 * 1024;
  // Reliable traffic a peer has not taken yet (queued behind what ENet has in flight for it).
  // A peer over this is dropped with TooSlow rather than let its queue grow without end.
  std::size_t maxBacklogBytes = 1024 * 1024;
  // Output goes out at most this often: what the passes in between produce for one peer shares
  // its datagrams. Each datagram costs the kernel far more than its bytes, so under load this
  // halves the server's CPU for at most this much added latency; output after a quiet spell
  // goes out at the end of its pass. 0: at the end of every pass.
  double sendIntervalSeconds = 0.003;
};

// What the transport layer dropped or refused (the service keeps its own RoomServiceStats).
struct ServerStats {
  std::uint64_t passes = 0;               // service passes
  std::uint64_t sends = 0;                // passes that ended by sending
  std::uint64_t datagramsIn = 0;          // UDP datagrams, ENet's own (acks, pings) included
  std::uint64_t datagramsOut = 0;
  std::uint64_t acksDeferred = 0;         // acknowledgements held back to leave with output
  std::uint64_t reliableRefusedAhead = 0; // behind: reliable commands ahead of a missing one, left for a resend
  std::uint64_t fullRefusals = 0;         // connections refused: server full
  std::uint64_t addressRefusals = 0;      // connections refused: too many from one address
  std::uint64_t handshakesReset = 0;      // half-open handshakes cancelled
  std::uint64_t heldDropped = 0;          // early state packets dropped: hold-back queue full
  std::uint64_t outsideWindow = 0;        // state packets stamped too far ahead, dropped
  std::uint64_t statesSuperseded = 0;     // queued state relays replaced by a newer one
  std::uint64_t slowPeersDropped = 0;     // peers whose reliable backlog overflowed
  std::size_t receiveBufferGranted = 0;   // bytes the kernel keeps for datagrams
};

class RoomServer {
 public:
  RoomServer(ServerSettings settings, core::Log& log);
  ~RoomServer();
  RoomServer(const RoomServer&) = delete;
  RoomServer& operator=(const RoomServer&) = delete;

  // Binds the socket; false (with a log line) when it cannot.
  bool Start();
  std::uint16_t BoundPort() const;
  // Serves until `stop` becomes true, then says goodbye to every peer.
  void Run(const std::atomic<bool>& stop);
  // One pass: waits up to `timeoutMs` for traffic (less when output is due sooner), handles
  // every event that is ready, then sends what is waiting if the send interval has passed.
  void Step(std::uint32_t timeoutMs);
  void Shutdown();

  const net::RoomService& Service() const;
  const ServerStats& Stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace roomserver
