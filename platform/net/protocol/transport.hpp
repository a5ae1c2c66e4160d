// The client side of a link to the room service: what the client API sends and polls, the same
// for the in-process loopback network and for the ENet transport to the real server.
//
// Guarantees on every implementation:
//   - Reliable channel: every message arrives exactly once, in send order.
//   - Unreliable channel: messages may be lost, and stale ones are dropped, but an unreliable
//     message is never delivered before a reliable one sent earlier on the same link (see the
//     ordering contract in messages.hpp).
//   - Events are only produced inside Poll(); nothing is delivered from another thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/net/protocol/messages.hpp"

namespace net {

enum class TransportState : std::uint8_t { Disconnected, Connecting, Connected };

struct TransportEvent {
  enum class Type : std::uint8_t {
    Connected,     // the link is up: now send Hello
    Disconnected,  // the link is gone; `cause` says why; no more events follow
    Message,       // one packet; `packet` holds it (decode with net::Decode)
  };
  Type type = Type::Message;
  Channel channel = Channel::Reliable;
  DisconnectCause cause = DisconnectCause::None;
  Bytes packet;
};

struct TransportStats {
  std::uint64_t packetsSent = 0;
  std::uint64_t packetsReceived = 0;
  std::uint64_t bytesSent = 0;      // packet bytes, without transport headers
  std::uint64_t bytesReceived = 0;
  std::uint64_t reliableSent = 0;
  std::uint64_t reliableReceived = 0;
  std::uint64_t unreliableDropped = 0;  // lost, injected loss, or stale on arrival
  std::uint64_t malformedReceived = 0;  // packets whose framing was broken (the rest dropped)
  double roundTripSeconds = 0.0;        // transport's estimate; 0 when unknown
  // Real sockets only: UDP payload bytes and datagrams, transport headers and acks included.
  std::uint64_t datagramBytesSent = 0;
  std::uint64_t datagramsSent = 0;
  std::uint64_t datagramsReceived = 0;
};

// Faults for tests, applied to both directions of a link. Deterministic for a given seed and
// sequence of sends and clock advances.
struct FaultSettings {
  double latencySeconds = 0.0;  // one way
  double jitterSeconds = 0.0;   // uniform extra delay in [0, jitter]
  double loss = 0.0;            // probability an unreliable packet is dropped (0..1)
  double reorder = 0.0;         // probability an unreliable packet is delayed past later ones
  std::uint64_t seed = 1;
  // Reliable packets get the latency and jitter too but are never lost or reordered.
};

class ClientTransport {
 public:
  virtual ~ClientTransport() = default;

  // Starts connecting; a Connected or Disconnected{ConnectFailed} event follows from Poll().
  virtual void Connect() = 0;
  // One encoded message (net::Encode). Ignored unless connected.
  virtual void Send(Channel channel, std::span<const std::uint8_t> packet) = 0;
  // Convenience: encodes and sends on the kind's channel.
  void Send(const Message& message) {
    Bytes packet = Encode(message);
    Send(ChannelOf(KindOf(message)), packet);
  }
  // Moves every event due now into `out` (appending) and returns how many were added. The
  // client API calls this at the beginning of each frame.
  virtual std::size_t Poll(std::vector<TransportEvent>& out) = 0;
  // Closes the link; reliable packets already sent are flushed first where possible. A
  // Disconnected{ClientRequest} event follows.
  virtual void Disconnect() = 0;

  virtual TransportState State() const = 0;
  virtual TransportStats Stats() const = 0;
};

}  // namespace net
