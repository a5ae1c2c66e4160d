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

class LinkReceiver {
 public:
  using Deliver = std::function<void(bool reliable, Bytes&& packet)>;
  static constexpr std::size_t kMaxHeld = 256;

  // A reliable packet arrived (in order): deliver it, then whatever it unblocked.
  void OnReliable(Bytes&& packet, const Deliver& deliver) {
    ++reliableReceived_;
    deliver(true, std::move(packet));
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->needed <= reliableReceived_) {
        Bytes p = std::move(it->packet);
        it = held_.erase(it);
        deliver(false, std::move(p));
      } else {
        ++it;
      }
    }
  }
  // An unreliable packet arrived with its sender's stamp. Returns false when it was dropped
  // because too many are held already.
  bool OnUnreliable(std::uint64_t needed, Bytes&& packet, const Deliver& deliver) {
    if (needed <= reliableReceived_) {
      deliver(false, std::move(packet));
      return true;
    }
    bool dropped = false;
    if (held_.size() >= kMaxHeld) {
      held_.pop_front();
      dropped = true;
    }
    held_.push_back({needed, std::move(packet)});
    return !dropped;
  }
  std::size_t HeldCount() const { return held_.size(); }
  std::uint64_t ReliableReceived() const { return reliableReceived_; }

 private:
  struct Held {
    std::uint64_t needed;
    Bytes packet;
  };
  std::uint64_t reliableReceived_ = 0;
  std::deque<Held> held_;
};

}  // namespace net::detail
