// Keeps one link's ordering rule: an unreliable packet is not delivered before the reliable
// packets its sender had sent when it sent it. The sender stamps each unreliable packet with
// its reliable count; the receiver holds early ones until that many reliable packets arrived.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "platform/net/protocol/codec.hpp"

namespace net::detail {

class LinkSender {
 public:
  // Call for every reliable packet sent, in send order.
  void OnReliableSent() { ++reliableSent_; }
  // The stamp for an unreliable packet sent now.
  std::uint64_t Stamp() const { return reliableSent_; }

 private:
  std::uint64_t reliableSent_ = 0;
};

// What became of an unreliable packet on arrival.
enum class Arrival : std::uint8_t {
  Delivered,      // its reliable packets were there: delivered at once
  Held,           // held until they arrive
  DroppedOldest,  // held, but the hold-back queue was full: the oldest held packet was dropped
  OutsideWindow,  // stamped further ahead than any honest sender can be: dropped
};
// False when a packet was dropped.
inline bool Kept(Arrival a) { return a == Arrival::Delivered || a == Arrival::Held; }

class LinkReceiver {
 public:
  using Deliver = std::function<void(bool reliable, Bytes&& packet)>;
  // The hold-back queue is bounded in count and bytes: held packets are memory a peer makes
  // us keep by stamping them ahead of its reliable traffic.
  static constexpr std::size_t kMaxHeld = 64;
  static constexpr std::size_t kMaxHeldBytes = 256 * 1024;
  // A stamp may run ahead of the reliable packets received by at most this many: an honest
  // sender is never further ahead than its reliable packets in flight.
  static constexpr std::uint64_t kWindow = 1024;

  // A reliable packet arrived (in order): deliver it, then whatever it unblocked.
  void OnReliable(Bytes&& packet, const Deliver& deliver) {
    ++reliableReceived_;
    deliver(true, std::move(packet));
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->needed <= reliableReceived_) {
        Bytes p = std::move(it->packet);
        heldBytes_ -= p.size();
        it = held_.erase(it);
        deliver(false, std::move(p));
      } else {
        ++it;
      }
    }
  }
  // An unreliable packet arrived with its sender's stamp.
  Arrival OnUnreliable(std::uint64_t needed, Bytes&& packet, const Deliver& deliver) {
    if (needed <= reliableReceived_) {
      deliver(false, std::move(packet));
      return Arrival::Delivered;
    }
    if (needed - reliableReceived_ > kWindow || packet.size() > kMaxHeldBytes) {
      return Arrival::OutsideWindow;
    }
    Arrival result = Arrival::Held;
    while (!held_.empty() && (held_.size() >= kMaxHeld || heldBytes_ + packet.size() > kMaxHeldBytes)) {
      heldBytes_ -= held_.front().packet.size();
      held_.pop_front();
      result = Arrival::DroppedOldest;
    }
    heldBytes_ += packet.size();
    held_.push_back({needed, std::move(packet)});
    return result;
  }
  std::size_t HeldCount() const { return held_.size(); }
  std::size_t HeldBytes() const { return heldBytes_; }
  std::uint64_t ReliableReceived() const { return reliableReceived_; }

 private:
  struct Held {
    std::uint64_t needed;
    Bytes packet;
  };
  std::uint64_t reliableReceived_ = 0;
  std::size_t heldBytes_ = 0;
  std::deque<Held> held_;
};

}  // namespace net::detail
