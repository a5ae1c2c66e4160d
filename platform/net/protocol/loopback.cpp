/*
 * Joins clients and a RoomService in one process through queues and a clock that the caller
 * advances. A client's Send goes through Enqueue, which applies the faults and sets a due time;
 * Pump hands due items to the service through DeliverUp. The service answers through
 * LoopbackCore's Send and Close, which queue items the other way until that client's Poll collects
 * them with DeliverDown. All links share one clock, one order counter and one random generator, so
 * the faults drawn depend on the sequence of calls. Clients refer to the network and must be
 * destroyed before it.
 */
#include "platform/net/protocol/loopback.hpp"

#include <algorithm>
#include <random>
#include <unordered_map>

#include "platform/net/protocol/detail/link_order.hpp"

namespace net {

namespace {
// Connects and closes travel in the same queues as packets, so they take the same latency and
// cannot pass reliable packets sent before them.
enum class Control : std::uint8_t { Packet, Connect, Close };

struct Queued {
  double due = 0.0;
  std::uint64_t order = 0;  // global send order; ties on `due` keep it
  Control control = Control::Packet;
  Channel channel = Channel::Reliable;
  std::uint64_t stamp = 0;  // ordering stamp of unreliable packets
  DisconnectCause cause = DisconnectCause::None;
  Bytes packet;
};

bool Earlier(const Queued& a, const Queued& b) {
  return a.due != b.due ? a.due < b.due : a.order < b.order;
}

struct Direction {
  std::vector<Queued> queue;  // kept sorted by (due, order)
  detail::LinkSender sender;
  detail::LinkReceiver receiver;
  double lastReliableDue = 0.0;
};

// Owned by LoopbackCore while the client keeps a plain pointer. Pump frees a link only with
// `clientGone` set, and the client drops its pointer in the same call that sets it, so the pointer
// does not outlive the link.
struct Link {
  PeerId peer = 0;
  TransportState state = TransportState::Disconnected;
  bool clientGone = false;      // the client closed or its transport was destroyed
  bool serverClosed = false;    // the service closed the peer
  bool serverKnows = false;     // the service saw the connect
  Direction up;                 // client -> server
  Direction down;               // server -> client
  std::vector<TransportEvent> events;  // ready for the client's next Poll
  TransportStats stats;
};
}  // namespace

struct LoopbackCore : PacketSink {
  LoopbackSettings settings;
  core::Log log;
  RoomService service;
  std::mt19937_64 rng;
  double now = 0.0;
  std::uint64_t nextOrder = 1;
  PeerId nextPeer = 1;
  std::unordered_map<PeerId, std::unique_ptr<Link>> links;
  bool pumping = false;
  double lastServiceTime = 0.0;

  explicit LoopbackCore(LoopbackSettings s)
      : settings(s), service(*this, log, s.limits), rng(s.faults.seed) {}

  double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); }

  // Queues an item on one direction, applying the faults. Returns false when it was lost.
  bool Enqueue(Direction& dir, Queued item) {
    const FaultSettings& f = settings.faults;
    item.order = nextOrder++;
    double delay = f.latencySeconds;
    if (f.jitterSeconds > 0) delay += Uniform() * f.jitterSeconds;
    bool unreliable = item.control == Control::Packet && item.channel == Channel::Unreliable;
    if (unreliable) {
      if (f.loss > 0 && Uniform() < f.loss) return false;
      if (f.reorder > 0 && Uniform() < f.reorder) {
        delay += f.latencySeconds + f.jitterSeconds + 0.05;
      }
      item.stamp = dir.sender.Stamp();
    }
    item.due = now + delay;
    if (!unreliable) {
      // Reliable traffic and control items never overtake each other.
      item.due = std::max(item.due, dir.lastReliableDue);
      dir.lastReliableDue = item.due;
      // Control items are left out because the receiver counts packets only. If the Connect
      // counted, the first stamp would be 1 with no packet to match it, and that unreliable packet
      // would be held.
      if (item.control == Control::Packet) dir.sender.OnReliableSent();
    }
    auto at = std::upper_bound(dir.queue.begin(), dir.queue.end(), item, Earlier);
    dir.queue.insert(at, std::move(item));
    return true;
  }

  // PacketSink: the service's output.
  void Send(PeerId peer, Channel channel, std::span<const std::uint8_t> packet) override {
    auto it = links.find(peer);
    if (it == links.end() || it->second->serverClosed || it->second->clientGone) return;
    Queued q;
    q.channel = channel;
    q.packet.assign(packet.begin(), packet.end());
    Enqueue(it->second->down, std::move(q));
  }

  void Close(PeerId peer, DisconnectCause cause) override {
    auto it = links.find(peer);
    if (it == links.end() || it->second->serverClosed) return;
    // Takes effect for the service at once: its later sends and the client's later packets are
    // ignored. The client finds out when the queued Close arrives.
    it->second->serverClosed = true;
    Queued q;
    q.control = Control::Close;
    q.cause = cause;
    Enqueue(it->second->down, std::move(q));
  }

  void Pump() {
    // A nested pass could free a link that the outer one is still working on.
    if (pumping) return;
    pumping = true;
    // Everything due goes to the service in global send order across clients.
    for (;;) {
      Link* best = nullptr;
      for (auto& [id, link] : links) {
        auto& q = link->up.queue;
        if (q.empty() || q.front().due > now) continue;
        // Each queue is sorted, so comparing the fronts finds the earliest item, and the map's
        // iteration order does not matter.
        if (!best || Earlier(q.front(), best->up.queue.front())) best = link.get();
      }
      if (!best) break;
      Queued item = std::move(best->up.queue.front());
      best->up.queue.erase(best->up.queue.begin());
      // The service acts at the packet's arrival time, so its answers get the latency on top
      // of that rather than of the (later) moment someone polled.
      double pollTime = now;
      // With latency 0.1, an item due at 0.30 but polled at 1.00 gets its answer due at 0.40,
      // ready for the same Poll, rather than at 1.10. The max keeps the service's time from going
      // backwards between items.
      now = std::max(item.due, lastServiceTime);
      lastServiceTime = now;
      DeliverUp(*best, std::move(item));
      now = pollTime;
    }
    service.Tick(now);
    // Links that both sides have finished with can go.
    for (auto it = links.begin(); it != links.end();) {
      Link& l = *it->second;
      // An unhandled item going up keeps the link, so the service still hears of a client's close
      // before the link is freed.
      bool done = l.clientGone && l.up.queue.empty() && (!l.serverKnows || l.serverClosed);
      it = done ? links.erase(it) : std::next(it);
    }
    pumping = false;
  }

  void DeliverUp(Link& link, Queued&& item) {
    PeerId peer = link.peer;
    switch (item.control) {
      case Control::Connect: {
        link.serverKnows = true;
        service.OnConnect(peer, now);
        // The service may have closed the peer inside OnConnect; the client then gets the Close
        // without a Connected event.
        if (!link.serverClosed) {
          Queued q;
          q.control = Control::Connect;
          Enqueue(link.down, std::move(q));
        }
        return;
      }
      case Control::Close:
        if (link.serverKnows && !link.serverClosed) {
          // Set before the call, so anything the service sends to this peer from OnDisconnect is
          // dropped. A peer that the service closed itself gets no OnDisconnect.
          link.serverClosed = true;
          service.OnDisconnect(peer, item.cause);
        }
        return;
      case Control::Packet: break;
    }
    // An unreliable packet that drew a long delay can arrive after a Close that was sent later.
    if (link.serverClosed || !link.serverKnows) return;
    auto deliver = [&](bool, Bytes&& packet) {
      // One reliable packet can release several held ones, and the service may close the peer
      // while handling an earlier one.
      if (!link.serverClosed) service.OnPacket(peer, item.channel, packet, now);
    };
    if (item.channel == Channel::Reliable) {
      link.up.receiver.OnReliable(std::move(item.packet), deliver);
    } else {
      detail::Arrival arrival = link.up.receiver.OnUnreliable(item.stamp, std::move(item.packet), deliver);
      if (!detail::Kept(arrival)) ++link.stats.unreliableDropped;
      // With 3 reliable packets received, stamp 1027 can still be held and stamp 1028 is outside
      // the window of 1024.
      if (arrival == detail::Arrival::OutsideWindow) {
        service.ReportMalformed(peer, "state stamped outside the ordering window");
      }
    }
  }

  // Moves the link's due server->client items into its event list.
  void DeliverDown(Link& link) {
    auto& q = link.down.queue;
    while (!q.empty() && q.front().due <= now) {
      Queued item = std::move(q.front());
      q.erase(q.begin());
      if (link.clientGone) continue;
      switch (item.control) {
        case Control::Connect:
          if (link.state == TransportState::Connecting) {
            link.state = TransportState::Connected;
            link.events.push_back({TransportEvent::Type::Connected, Channel::Reliable,
                                   DisconnectCause::None, {}});
          }
          continue;
        case Control::Close:
          link.state = TransportState::Disconnected;
          // Poll sees this after collecting the events and lets go of the link; anything still
          // queued for the client is discarded.
          link.clientGone = true;
          link.events.push_back(
              {TransportEvent::Type::Disconnected, Channel::Reliable, item.cause, {}});
          q.clear();
          return;
        case Control::Packet: break;
      }
      auto deliver = [&](bool reliable, Bytes&& packet) {
        ++link.stats.packetsReceived;
        link.stats.bytesReceived += packet.size();
        if (reliable) ++link.stats.reliableReceived;
        link.events.push_back({TransportEvent::Type::Message,
                               reliable ? Channel::Reliable : Channel::Unreliable,
                               DisconnectCause::None, std::move(packet)});
      };
      if (item.channel == Channel::Reliable) {
        link.down.receiver.OnReliable(std::move(item.packet), deliver);
      } else if (!detail::Kept(link.down.receiver.OnUnreliable(item.stamp, std::move(item.packet), deliver))) {
        ++link.stats.unreliableDropped;
      }
    }
  }
};

struct LoopbackNetwork::Impl : LoopbackCore {
  using LoopbackCore::LoopbackCore;
};

namespace {
// A null `link_` means disconnected; `stats_` then keeps the figures of the last link.
class LoopbackClient final : public ClientTransport {
 public:
  explicit LoopbackClient(LoopbackCore& net) : net_(net) {}
  ~LoopbackClient() override { Close(false); }

  // After a disconnect this makes a new link with a new peer id and fresh counts. With latency 0.1
  // and no jitter, a Connect at 0 reaches the service at 0.1 and the answer is due at 0.2; Send
  // does nothing until a Poll collects it.
  void Connect() override {
    if (link_) return;
    auto link = std::make_unique<Link>();
    link->peer = net_.nextPeer++;
    link->state = TransportState::Connecting;
    link_ = link.get();
    net_.links.emplace(link->peer, std::move(link));
    Queued q;
    q.control = Control::Connect;
    net_.Enqueue(link_->up, std::move(q));
  }

  void Send(Channel channel, std::span<const std::uint8_t> packet) override {
    if (!link_ || link_->state != TransportState::Connected || packet.empty()) return;
    ++link_->stats.packetsSent;
    link_->stats.bytesSent += packet.size();
    if (channel == Channel::Reliable) ++link_->stats.reliableSent;
    Queued q;
    q.channel = channel;
    q.packet.assign(packet.begin(), packet.end());
    if (!net_.Enqueue(link_->up, std::move(q))) ++link_->stats.unreliableDropped;
  }
  using ClientTransport::Send;

  std::size_t Poll(std::vector<TransportEvent>& out) override {
    net_.Pump();
    std::size_t n = 0;
    if (link_) {
      net_.DeliverDown(*link_);
      for (auto& e : link_->events) out.push_back(std::move(e));
      n += link_->events.size();
      link_->events.clear();
      if (link_->clientGone) Forget();
    }
    for (auto& e : local_) out.push_back(std::move(e));
    n += local_.size();
    local_.clear();
    return n;
  }

  void Disconnect() override { Close(true); }

  TransportState State() const override {
    return link_ ? link_->state : TransportState::Disconnected;
  }
  TransportStats Stats() const override { return link_ ? link_->stats : stats_; }

 private:
  // Ends our side of the link; the network frees it once the service has seen the close.
  void Close(bool report) {
    if (!link_) return;
    link_->clientGone = true;
    // Messages on their way to the client are given up, and so are events it has not polled yet.
    link_->down.queue.clear();
    Queued q;
    q.control = Control::Close;
    q.cause = DisconnectCause::ClientRequest;
    // Queued behind the reliable packets already sent, so the service handles those first.
    net_.Enqueue(link_->up, std::move(q));
    if (report) {
      // Kept in the client because the link is forgotten before the next Poll.
      local_.push_back({TransportEvent::Type::Disconnected, Channel::Reliable,
                        DisconnectCause::ClientRequest, {}});
    }
    Forget();
  }
  void Forget() {
    // Copied now, since the network may free the link at its next Pump.
    stats_ = link_->stats;
    link_ = nullptr;
  }

  LoopbackCore& net_;
  Link* link_ = nullptr;
  TransportStats stats_;
  std::vector<TransportEvent> local_;
};
}  // namespace

LoopbackNetwork::LoopbackNetwork(LoopbackSettings settings)
    : impl_(std::make_unique<Impl>(settings)) {}

LoopbackNetwork::~LoopbackNetwork() = default;

std::unique_ptr<ClientTransport> LoopbackNetwork::CreateClient() {
  return std::make_unique<LoopbackClient>(*impl_);
}

double LoopbackNetwork::Now() const { return impl_->now; }
void LoopbackNetwork::AdvanceTime(double seconds) {
  if (seconds > 0) impl_->now += seconds;
}
// Callers cannot set the clock back: at 5.0, SetTime(3.0) leaves it at 5.0. Moving it delivers
// nothing by itself; that waits for Pump or Poll.
void LoopbackNetwork::SetTime(double seconds) { impl_->now = std::max(impl_->now, seconds); }
// Applies to items queued from now on; those in flight keep their due times, and the random
// generator is not seeded again.
void LoopbackNetwork::SetFaults(const FaultSettings& faults) { impl_->settings.faults = faults; }
void LoopbackNetwork::Pump() { impl_->Pump(); }
RoomService& LoopbackNetwork::Service() { return impl_->service; }
core::Log& LoopbackNetwork::ServiceLog() { return impl_->log; }

}  // namespace net
