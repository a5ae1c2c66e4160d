// In-process loopback network: many clients in one process talk to a RoomService hosted in the
// same process, with deterministic delivery driven by an explicit clock the tests advance.
//
// Delivery model: a Send() is queued with a due time (now + latency + jitter); nothing moves
// until someone calls Poll() on a client transport (or Pump()). Poll() first hands every
// client->server packet due by now to the service, in send order across all clients, then
// returns the polling client's server->client packets due by now. With zero latency a message
// sent during frame N is seen by the others when they poll at the start of frame N+1.
// Randomness (jitter, loss, reordering) comes from one generator seeded by the settings, so
// a test run is repeatable. The wall clock is never read.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/log.hpp"
#include "platform/net/protocol/room_service.hpp"
#include "platform/net/protocol/transport.hpp"

namespace net {

struct LoopbackSettings {
  FaultSettings faults;        // applied to every link, both directions
  RoomServiceLimits limits;    // of the hosted service
};

class LoopbackNetwork {
 public:
  explicit LoopbackNetwork(LoopbackSettings settings = {});
  ~LoopbackNetwork();
  LoopbackNetwork(const LoopbackNetwork&) = delete;
  LoopbackNetwork& operator=(const LoopbackNetwork&) = delete;

  // A new client link. The transport keeps a reference to this network, which must outlive it.
  std::unique_ptr<ClientTransport> CreateClient();

  // The explicit clock (seconds). Time only moves forward.
  double Now() const;
  void AdvanceTime(double seconds);
  void SetTime(double seconds);

  // Changes faults for links from now on (already queued packets keep their due times).
  void SetFaults(const FaultSettings& faults);

  // Hands due client->server packets to the service and runs its timeouts. Poll() calls it.
  void Pump();

  RoomService& Service();
  // The hosted service's log (refusals, joins, leaves).
  core::Log& ServiceLog();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
