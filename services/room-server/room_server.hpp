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
  // One round: waits up to `timeoutMs` for traffic and handles it.
  void Step(std::uint32_t timeoutMs);
  void Shutdown();

  const net::RoomService& Service() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace roomserver
