/*
 * Runs one client connection over ENet, driven by the caller: events and timeouts are handled
 * inside Poll, apart from the blocking goodbye in Disconnect. Send counts or stamps a packet and
 * passes it to ENet, by way of a FaultLine when faults are set. Service collects ENet events, and
 * Receive puts incoming packets through the LinkReceiver and splits bundles. The results wait in
 * `pending` until Poll hands them over. Send has no effect before the Connected state is reached.
 */
#include "platform/net/protocol/enet_transport.hpp"

#include <enet/enet.h>

#include <algorithm>
#include <deque>
#include <random>

#include "platform/net/protocol/detail/enet_common.hpp"
#include "platform/net/protocol/detail/link_order.hpp"

namespace net {

namespace {
// Delays and drops packets above ENet according to FaultSettings; keeps reliable order.
class FaultLine {
 public:
  struct Item {
    double due;
    std::uint64_t order;
    Channel channel;
    Bytes data;
  };

  explicit FaultLine(const FaultSettings& f, std::uint64_t seedOffset)
      : faults_(f), rng_(f.seed + seedOffset) {}

  bool Active() const {
    return faults_.latencySeconds > 0 || faults_.jitterSeconds > 0 || faults_.loss > 0 ||
           faults_.reorder > 0;
  }

  // False when the packet was lost.
  bool Push(double now, Channel channel, Bytes data) {
    double delay = faults_.latencySeconds;
    if (faults_.jitterSeconds > 0) delay += Uniform() * faults_.jitterSeconds;
    if (channel == Channel::Unreliable) {
      if (faults_.loss > 0 && Uniform() < faults_.loss) return false;
      if (faults_.reorder > 0 && Uniform() < faults_.reorder) {
        // With latency 0.1 and jitter 0.02, a normal packet waits 0.10 to 0.12 s and a picked one
        // 0.27 to 0.29 s, so packets sent up to 0.15 s after it can pass it.
        delay += faults_.latencySeconds + faults_.jitterSeconds + 0.05;
      }
    }
    Item item{now + delay, order_++, channel, std::move(data)};
    if (channel == Channel::Reliable) {
      // A reliable packet may not come out before the one pushed ahead of it: if that one is due
      // at 1.30 and this one drew 1.12, it is moved to 1.30 and `order` keeps them in sequence.
      item.due = std::max(item.due, lastReliableDue_);
      lastReliableDue_ = item.due;
    }
    auto at = std::upper_bound(items_.begin(), items_.end(), item, [](const Item& a, const Item& b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    items_.insert(at, std::move(item));
    return true;
  }

  template <typename F>
  void PopDue(double now, F&& f) {
    while (!items_.empty() && items_.front().due <= now) {
      Item item = std::move(items_.front());
      items_.pop_front();
      f(item.channel, std::move(item.data));
    }
  }
  bool Empty() const { return items_.empty(); }

 private:
  double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }

  FaultSettings faults_;
  std::mt19937_64 rng_;
  std::deque<Item> items_;
  std::uint64_t order_ = 0;
  double lastReliableDue_ = 0.0;
};
}  // namespace

struct EnetClientTransport::Impl {
  // Declared before the fault lines because the constructor builds them from settings.faults, and
  // members are initialised in declaration order.
  EnetClientSettings settings;
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  TransportState state = TransportState::Disconnected;
  double connectStarted = 0.0;
  TransportStats stats;
  detail::LinkSender sender;
  detail::LinkReceiver receiver;
  FaultLine outgoing;
  FaultLine incoming;
  std::vector<TransportEvent> pending;

  explicit Impl(EnetClientSettings s)
      : settings(std::move(s)), outgoing(settings.faults, 0), incoming(settings.faults, 1) {}

  ~Impl() {
    // Close still needs the host to say goodbye, so the host is destroyed after it.
    Close(false);
    if (host) enet_host_destroy(host);
  }

  // Gives up the connection without telling the server and queues the Disconnected event, so a
  // failed Connect is reported by the next Poll. Also works before a peer exists.
  void Fail(DisconnectCause cause) {
    if (peer) enet_peer_reset(peer);
    peer = nullptr;
    state = TransportState::Disconnected;
    pending.push_back({TransportEvent::Type::Disconnected, Channel::Reliable, cause, {}});
  }

  void Connect() {
    if (state != TransportState::Disconnected) return;
    if (!detail::EnsureEnet()) return Fail(DisconnectCause::ConnectFailed);
    if (!host) host = enet_host_create(nullptr, 1, detail::kEnetChannelCount, 0, 0);
    if (!host) return Fail(DisconnectCause::ConnectFailed);
    ENetAddress address{};
    if (enet_address_set_host(&address, settings.host.c_str()) != 0) {
      return Fail(DisconnectCause::ConnectFailed);
    }
    address.port = settings.port;
    // Ordering counts belong to one connection. With the old ones kept, the first stamps would
    // claim reliable packets that this connection never carried.
    receiver = detail::LinkReceiver();
    sender = detail::LinkSender();
    peer = enet_host_connect(host, &address, detail::kEnetChannelCount, 0);
    if (!peer) return Fail(DisconnectCause::ConnectFailed);
    auto timeoutMs = static_cast<enet_uint32>(settings.peerTimeoutSeconds * 1000.0);
    // With minimum and maximum equal, ENet drops the peer once a reliable packet has gone
    // unacknowledged this long: 10.0 s becomes 10000 ms.
    enet_peer_timeout(peer, 0, timeoutMs, timeoutMs);
    state = TransportState::Connecting;
    connectStarted = detail::SteadySeconds();
  }

  void SendNow(Channel channel, const Bytes& data) {
    // Checked again here because a packet from the fault line may come due after the connection
    // has ended.
    if (!peer || state != TransportState::Connected) return;
    detail::SendOnLink(peer, channel, data);
  }

  void Send(Channel channel, std::span<const std::uint8_t> data) {
    if (state != TransportState::Connected || data.empty()) return;
    ++stats.packetsSent;
    stats.bytesSent += data.size();
    Bytes wire;
    if (channel == Channel::Reliable) {
      ++stats.reliableSent;
      // Counted before the fault line can delay it, so stamps follow the order of Send calls:
      // after two reliable packets the next unreliable one carries 2.
      sender.OnReliableSent();
      wire.assign(data.begin(), data.end());
    } else {
      wire = detail::PrefixStamp(sender.Stamp(), data);
    }
    if (outgoing.Active()) {
      if (!outgoing.Push(detail::SteadySeconds(), channel, std::move(wire))) ++stats.unreliableDropped;
      return;
    }
    SendNow(channel, wire);
  }

  void Receive(Channel channel, Bytes&& data) {
    auto push = [&](bool reliable, Bytes&& packet) {
      ++stats.packetsReceived;
      stats.bytesReceived += packet.size();
      if (reliable) ++stats.reliableReceived;
      pending.push_back({TransportEvent::Type::Message,
                         reliable ? Channel::Reliable : Channel::Unreliable, DisconnectCause::None,
                         std::move(packet)});
    };
    // LinkReceiver has already counted a bundle as one packet when this runs; here a bundle of
    // three messages becomes three events and adds three to packetsReceived.
    auto deliver = [&](bool reliable, Bytes&& packet) {
      if (!reliable || !detail::IsBundle(packet)) return push(reliable, std::move(packet));
      bool whole = detail::ForEachMessage(packet, [&](std::span<const std::uint8_t> message) {
        push(true, Bytes(message.begin(), message.end()));
      });
      if (!whole) ++stats.malformedReceived;
    };
    if (channel == Channel::Reliable) return receiver.OnReliable(std::move(data), deliver);
    auto split = detail::SplitStamp(data);
    if (!split) {
      ++stats.unreliableDropped;
      return;
    }
    // Copied because the receiver may hold the packet after `data` is gone.
    Bytes body(split->packet.begin(), split->packet.end());
    if (!detail::Kept(receiver.OnUnreliable(split->stamp, std::move(body), deliver))) ++stats.unreliableDropped;
  }

  void Service() {
    if (!host) return;
    double now = detail::SteadySeconds();
    outgoing.PopDue(now, [&](Channel c, Bytes&& d) { SendNow(c, d); });
    ENetEvent event;
    while (host && enet_host_service(host, &event, 0) > 0) {
      switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
          state = TransportState::Connected;
          pending.push_back({TransportEvent::Type::Connected, Channel::Reliable, DisconnectCause::None, {}});
          break;
        case ENET_EVENT_TYPE_RECEIVE: {
          Bytes data(event.packet->data, event.packet->data + event.packet->dataLength);
          Channel channel = event.channelID == detail::kEnetReliableChannel ? Channel::Reliable
                                                                            : Channel::Unreliable;
          enet_packet_destroy(event.packet);
          // Checked only after the ENet packet has been copied and destroyed, so that an ignored
          // packet is freed as well.
          if (state != TransportState::Connected) break;
          if (incoming.Active()) {
            if (!incoming.Push(now, channel, std::move(data))) ++stats.unreliableDropped;
          } else {
            Receive(channel, std::move(data));
          }
          break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
          bool wasConnecting = state == TransportState::Connecting;
          auto cause = static_cast<DisconnectCause>(event.data);
          // The server's cause travels in event.data. ENet gives 0 for a timeout, and a number
          // past the last known cause has no meaning here, so both fall back to a cause chosen by
          // whether the handshake had finished.
          if (event.data == 0 || event.data > static_cast<enet_uint32>(kLastDisconnectCause)) {
            cause = wasConnecting ? DisconnectCause::ConnectFailed : DisconnectCause::Timeout;
          }
          peer = nullptr;
          if (state != TransportState::Disconnected) {
            // Deliver what the server sent before closing, then the close.
            incoming.PopDue(1e300, [&](Channel c, Bytes&& d) { Receive(c, std::move(d)); });
            state = TransportState::Disconnected;
            pending.push_back({TransportEvent::Type::Disconnected, Channel::Reliable, cause, {}});
          }
          break;
        }
        case ENET_EVENT_TYPE_NONE: break;
      }
    }
    incoming.PopDue(now, [&](Channel c, Bytes&& d) { Receive(c, std::move(d)); });
    // Tested after the events, so a connection accepted in this same pass is kept even when the
    // limit has gone by.
    if (state == TransportState::Connecting &&
        now - connectStarted > settings.connectTimeoutSeconds) {
      Fail(DisconnectCause::ConnectFailed);
    }
    if (peer) stats.roundTripSeconds = peer->roundTripTime / 1000.0;
    if (host) {
      // Flushed before the counters are read, so they include what this pass sent. ENet keeps
      // running totals, hence assignment rather than addition.
      enet_host_flush(host);
      stats.datagramBytesSent = host->totalSentData;
      stats.datagramsSent = host->totalSentPackets;
      stats.datagramsReceived = host->totalReceivedPackets;
    }
  }

  // Says goodbye: flushes what is queued, then waits briefly for the server's acknowledgement.
  void Close(bool report) {
    if (!peer) return;
    if (state == TransportState::Connected) {
      // SendNow needs the peer and the Connected state, so delayed packets go out first; 1e300 is
      // later than any due time. ENet then sends its own queue before the disconnect.
      outgoing.PopDue(1e300, [&](Channel c, Bytes&& d) { SendNow(c, d); });
      enet_peer_disconnect_later(peer, static_cast<enet_uint32>(DisconnectCause::ClientRequest));
      double until = detail::SteadySeconds() + 0.5;
      ENetEvent event;
      bool done = false;
      while (!done && detail::SteadySeconds() < until) {
        // Blocks the caller in steps of 10 ms, for about half a second at most. Packets that
        // arrive meanwhile are freed unread.
        int r = enet_host_service(host, &event, 10);
        if (r < 0) break;
        if (r == 0) continue;
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) done = true;
      }
      if (!done) enet_peer_reset(peer);
    } else {
      enet_peer_reset(peer);
    }
    peer = nullptr;
    bool was = state != TransportState::Disconnected;
    state = TransportState::Disconnected;
    if (report && was) {
      pending.push_back(
          {TransportEvent::Type::Disconnected, Channel::Reliable, DisconnectCause::ClientRequest, {}});
    }
  }
};

EnetClientTransport::EnetClientTransport(EnetClientSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

EnetClientTransport::~EnetClientTransport() = default;

void EnetClientTransport::Connect() { impl_->Connect(); }

void EnetClientTransport::Send(Channel channel, std::span<const std::uint8_t> packet) {
  impl_->Send(channel, packet);
}

// Appends to `out` without clearing it and returns only the number added.
std::size_t EnetClientTransport::Poll(std::vector<TransportEvent>& out) {
  impl_->Service();
  std::size_t n = impl_->pending.size();
  for (auto& e : impl_->pending) out.push_back(std::move(e));
  impl_->pending.clear();
  return n;
}

void EnetClientTransport::Disconnect() { impl_->Close(true); }
TransportState EnetClientTransport::State() const { return impl_->state; }
TransportStats EnetClientTransport::Stats() const { return impl_->stats; }
// Delayed packets in the fault lines and the connect timeout do not make the socket readable, so a
// waiting program also has to call Poll at intervals.
int EnetClientTransport::WaitHandle() const {
  return impl_->host ? static_cast<int>(impl_->host->socket) : -1;
}

}  // namespace net
