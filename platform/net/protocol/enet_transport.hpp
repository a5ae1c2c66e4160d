// ClientTransport over ENet (UDP) to services/room-server. Channel 0 carries reliable ordered
// packets; channel 1 the state stream as unsequenced packets, each prefixed with the link's
// ordering header (see messages.hpp). Optional fault injection delays or drops packets above
// ENet, on the steady clock, for tests against the real server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/protocol/transport.hpp"

namespace net {

struct EnetClientSettings {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  double connectTimeoutSeconds = 5.0;
  double peerTimeoutSeconds = 10.0;  // no acknowledgement from the server for this long
  FaultSettings faults;              // zero: no injection
};

class EnetClientTransport final : public ClientTransport {
 public:
  explicit EnetClientTransport(EnetClientSettings settings);
  ~EnetClientTransport() override;

  void Connect() override;
  void Send(Channel channel, std::span<const std::uint8_t> packet) override;
  using ClientTransport::Send;
  std::size_t Poll(std::vector<TransportEvent>& out) override;
  void Disconnect() override;
  TransportState State() const override;
  TransportStats Stats() const override;
  // The UDP socket, for programs that wait on many transports at once with poll(); -1 before
  // Connect(). Readable means Poll() has something to do.
  int WaitHandle() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
