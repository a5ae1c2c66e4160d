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
// It sees each datagram before ENet does (ENet's intercept hook) and sets aside the
// acknowledgements of the peer the previous datagram came from; those of the last datagram a
// service call reads still go out with that call.
class AckDeferral {
 public:
  explicit AckDeferral(ENetHost* host);
  ~AckDeferral();
  AckDeferral(const AckDeferral&) = delete;
  AckDeferral& operator=(const AckDeferral&) = delete;

  // While one lives, datagrams this thread's service calls read are watched.
  class Watching {
   public:
    explicit Watching(AckDeferral& deferral);
    ~Watching();
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;

   private:
    AckDeferral* previous_;
  };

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
  static int Intercept(ENetHost* host, ENetEvent* event);
  void OnDatagram();
  void SetAsideLast();
  void Hold(ENetPeer& peer);
  static void FreeAll(ENetList& list);

  ENetHost* host_;
  std::unique_ptr<Slot[]> slots_;
  std::vector<std::size_t> heldSlots_;
  ENetPeer* last_ = nullptr;  // the peer the previous datagram was addressed to
  std::size_t deferred_ = 0;
};

}  // namespace roomserver
