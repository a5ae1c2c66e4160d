#pragma once

#include <enet/enet.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace roomserver {

// ENet answers every batch of datagrams it reads (up to 256 per service call) with an
// acknowledgement datagram to each peer that sent one, before the caller can add its own
// output. A busy server reading many batches per pass thus sends about one ack-only datagram
// per client datagram, each costing a system call and a wake-up of the client. This holds the
// acknowledgements ENet queues while the server reads and gives them back to their peers just
// before the server sends, so they travel in the same datagrams as its output.
//
// It is told of each datagram before ENet handles it (from ENet's intercept hook) and sets
// aside the acknowledgements of the peer the previous datagram came from; those of the last
// datagram a service call reads still go out with that call.
class AckDeferral {
 public:
  explicit AckDeferral(ENetHost* host);
  ~AckDeferral();
  AckDeferral(const AckDeferral&) = delete;
  AckDeferral& operator=(const AckDeferral&) = delete;

  // The host has just read a datagram (host->receivedData) and is about to handle it.
  void OnDatagram();
  // Reading is over for now: what the last datagram's peer is owed is held too.
  void EndOfReading();
  // Gives every held acknowledgement back to its peer, to leave with the next send. Those of
  // a peer that was reset or replaced meanwhile are freed.
  void Release();
  bool Holding() const { return !heldSlots_.empty(); }
  // Acknowledgements set aside so far (over the server's life).
  std::size_t Deferred() const { return deferred_; }

 private:
  struct Slot {
    ENetList acks;
    enet_uint32 connectId = 0;
    bool held = false;
  };
  void Hold(ENetPeer& peer);
  static void FreeAll(ENetList& list);

  ENetHost* host_;
  std::unique_ptr<Slot[]> slots_;
  std::vector<std::size_t> heldSlots_;
  ENetPeer* last_ = nullptr;  // the peer the previous datagram was addressed to
  std::size_t deferred_ = 0;
};

}  // namespace roomserver
