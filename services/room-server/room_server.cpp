#include "services/room-server/room_server.hpp"

#include <enet/enet.h>
#include <enet/time.h>
#include <linux/sock_diag.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <vector>

#include "platform/core/format.hpp"
#include "platform/net/protocol/detail/enet_common.hpp"
#include "platform/net/protocol/detail/link_order.hpp"
#include "services/room-server/ack_deferral.hpp"
#include "services/room-server/reorder_gate.hpp"

namespace roomserver {

namespace {
// Reliable packets handed to ENet for one peer and not yet acknowledged. ENet walks its whole
// outgoing list on every send, so a list that grows without bound costs more each pass until
// the server does nothing else; we keep ENet's share small and queue the rest ourselves.
constexpr std::size_t kEnetWindowPackets = 64;
constexpr std::size_t kEnetWindowBytes = 64 * 1024;
// Messages for one peer travel bundled up to this size: one datagram at ENet's default MTU, so
// a bundle is never fragmented.
constexpr std::size_t kMaxBundleBytes = 1200;
// Newest state relays waiting for a backlogged peer (one per view), at most this many bytes.
constexpr std::size_t kMaxWaitingStateBytes = 64 * 1024;
// A handshake an honest client completes within a round trip; one still open after this long
// is a half-open connection holding a slot, and is cancelled.
constexpr double kHalfOpenSeconds = 1.0;
// A pass that starts this long after the previous one means the process was stopped (or
// starved); for a while after that, round-trip samples are distrusted (see RecoverFromPause).
constexpr double kPauseSeconds = 0.25;
constexpr double kPauseRecoverySeconds = 3.0;
// Longest a pass goes on reading before it sends what it has. While more than a few
// megabytes wait in the socket (the server cannot keep up) it doubles with every pass, up to
// the most, and it halves again once the socket is nearly empty: a server that falls behind
// sends less often, in bigger datagrams, so it gets fewer acknowledgements back, until its
// input fits what it can read. (The kernel counts about a kilobyte per small datagram.)
constexpr double kMinReadBudgetSeconds = 0.01;
constexpr double kMaxReadBudgetSeconds = 0.08;
constexpr std::size_t kBehindBytes = 4 * 1024 * 1024;
// While behind, ENet may hold at most this many reliable commands of one peer beyond one
// that is missing (see StripCommandsAheadOfAGap).
constexpr enet_uint16 kReorderAhead = 32;
// Past this many refusals of one kind only every 100th is logged.
constexpr std::uint64_t kLoggedRefusals = 20;

// Counts what ENet holds for a link; shared with ENet through the packets' userData, so it
// outlives the link until ENet has let go of every packet.
struct InFlight {
  std::size_t packets = 0;
  std::size_t bytes = 0;
  bool orphaned = false;  // the link is gone; the last packet freed deletes this
};

void OnPacketFreed(ENetPacket* packet) {
  auto* inFlight = static_cast<InFlight*>(packet->userData);
  if (!inFlight) return;
  --inFlight->packets;
  inFlight->bytes -= packet->dataLength;
  if (inFlight->orphaned && inFlight->packets == 0) delete inFlight;
}

struct PeerLink {
  ENetPeer* peer = nullptr;
  enet_uint32 address = 0;
  net::detail::LinkSender sender;
  net::detail::LinkReceiver receiver;
  bool closing = false;  // the service closed it; ignore what still arrives
  bool listed = false;   // in the list of links with something to send
  bool slow = false;     // its backlog overflowed; it is being dropped
  InFlight* inFlight = new InFlight;
  // Reliable messages produced and not yet handed to ENet, bundled as they come: each chunk
  // becomes one ENet packet.
  struct Chunk {
    net::Bytes bundle;
    std::size_t messages = 0;
    std::size_t messageBytes = 0;
    std::size_t firstAt = 0;  // where the first message's bytes start (a lone one goes unbundled)
  };
  std::deque<Chunk> reliable;
  std::size_t reliableBytes = 0;  // message bytes in `reliable`
  struct State {
    std::int32_t view;
    net::Bytes packet;
  };
  std::vector<State> states;  // newest relay per view, waiting for `reliable` to drain
  std::size_t stateBytes = 0;
  // ENet's round-trip estimate before any pause, refreshed while all is well.
  enet_uint32 usualRoundTrip = 0;
  enet_uint32 usualVariance = 0;
};

// Each ENet peer carries our id for it in its user data.
net::PeerId PeerIdOf(const ENetPeer* peer) {
  return static_cast<net::PeerId>(reinterpret_cast<std::uintptr_t>(peer->data));
}

bool InHandshake(const ENetPeer& peer) {
  // CONNECTION_SUCCEEDED is done already: it waits for its connect event.
  return peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
         peer.state == ENET_PEER_STATE_CONNECTION_PENDING;
}

bool ShouldLog(std::uint64_t count) { return count <= kLoggedRefusals || count % 100 == 0; }

// Sets a socket buffer and returns the size the kernel granted. Linux caps the request at
// net.core.[rw]mem_max and reports twice what it keeps (the rest is its bookkeeping), so the
// grant is the reported value halved; the privileged option is tried when the plain one is
// capped.
std::size_t SetSocketBuffer(int fd, int option, int forceOption, std::size_t wanted) {
  int value = static_cast<int>(std::min<std::size_t>(wanted, 1u << 30));
  auto granted = [&] {
    int reported = 0;
    socklen_t length = sizeof reported;
    getsockopt(fd, SOL_SOCKET, option, &reported, &length);
    return static_cast<std::size_t>(std::max(reported, 0)) / 2;
  };
  setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
  if (granted() < wanted) setsockopt(fd, SOL_SOCKET, forceOption, &value, sizeof value);
  return granted();
}
}  // namespace

struct RoomServer::Impl : net::PacketSink {
  ServerSettings settings;
  core::Log& log;
  net::RoomService service;
  ENetHost* host = nullptr;
  std::unique_ptr<AckDeferral> acks;  // what ENet acknowledges while reading leaves with output
  std::uint16_t boundPort = 0;
  std::unordered_map<net::PeerId, PeerLink> links;
  std::unordered_map<enet_uint32, std::size_t> linksPerAddress;
  std::vector<net::PeerId> pending;  // links with something to send
  std::vector<net::PeerId> slow;     // links to drop once the current pass is done with them
  net::PeerId nextPeer = 1;
  double lastTick = 0.0;
  double lastHandshakeScan = 0.0;
  double lastPassEnd = 0.0;
  double nextSend = 0.0;
  double recoveringUntil = 0.0;
  bool readingBehind = false;  // the last pass stopped reading with datagrams still waiting
  bool gatingReorder = false;  // behind: reliable commands far ahead of a missing one wait for a resend
  std::size_t behindBytes = kBehindBytes;  // unread input past which the server is behind
  double readBudget = kMinReadBudgetSeconds;
  struct Handshake {
    enet_uint32 connectId;
    double since;
  };
  std::unordered_map<const ENetPeer*, Handshake> handshakes;  // seen in progress by the scan
  ServerStats stats;

  Impl(ServerSettings s, core::Log& l) : settings(std::move(s)), log(l), service(*this, l, settings.limits) {}

  ~Impl() {
    if (host) enet_host_destroy(host);  // frees every packet still in ENet
    for (auto& [id, link] : links) delete link.inFlight;
  }

  // ---- output: produced during a pass, handed to ENet at its end ----

  void MarkPending(net::PeerId id, PeerLink& link) {
    if (link.listed) return;
    link.listed = true;
    pending.push_back(id);
  }

  void Send(net::PeerId id, net::Channel channel, std::span<const std::uint8_t> packet) override {
    auto it = links.find(id);
    if (it == links.end() || it->second.closing) return;
    PeerLink& link = it->second;
    if (channel == net::Channel::Unreliable) return SendState(id, 0, packet);
    if (link.slow) return;
    std::size_t bundled = net::detail::BundledSize(packet.size());
    if (link.reliable.empty() || link.reliable.back().bundle.size() + bundled > kMaxBundleBytes) {
      PeerLink::Chunk& chunk = link.reliable.emplace_back();
      chunk.bundle.reserve(std::max<std::size_t>(256, 1 + bundled));
    }
    PeerLink::Chunk& chunk = link.reliable.back();
    net::detail::AppendToBundle(chunk.bundle, packet);
    if (chunk.messages++ == 0) chunk.firstAt = chunk.bundle.size() - packet.size();
    chunk.messageBytes += packet.size();
    link.reliableBytes += packet.size();
    MarkPending(id, link);
    if (link.reliableBytes > settings.maxBacklogBytes) {
      // Dropped after the pass: the service may be in the middle of a broadcast.
      link.slow = true;
      slow.push_back(id);
    }
  }

  void SendState(net::PeerId id, std::int32_t view, std::span<const std::uint8_t> packet) override {
    auto it = links.find(id);
    if (it == links.end() || it->second.closing || it->second.slow) return;
    PeerLink& link = it->second;
    // Newest per view wins: an older relay of the same view still waiting is worthless.
    if (view != 0) {
      for (auto& s : link.states) {
        if (s.view != view) continue;
        link.stateBytes = link.stateBytes - s.packet.size() + packet.size();
        s.packet.assign(packet.begin(), packet.end());
        ++stats.statesSuperseded;
        return;
      }
    }
    while (!link.states.empty() && link.stateBytes + packet.size() > kMaxWaitingStateBytes) {
      link.stateBytes -= link.states.front().packet.size();
      link.states.erase(link.states.begin());
      ++stats.statesSuperseded;
    }
    link.states.push_back({view, net::Bytes(packet.begin(), packet.end())});
    link.stateBytes += packet.size();
    MarkPending(id, link);
  }

  bool HandReliable(PeerLink& link, std::span<const std::uint8_t> packet) {
    if (!net::detail::SendOnLink(link.peer, net::Channel::Reliable, packet, OnPacketFreed, link.inFlight)) {
      return false;
    }
    ++link.inFlight->packets;
    link.inFlight->bytes += packet.size();
    link.sender.OnReliableSent();
    return true;
  }

  // Hands the link's queued output to ENet: reliable packets while ENet's share is under its
  // window (`all`: regardless, for a goodbye), then the waiting states once the reliable
  // queue is empty. True when everything went.
  bool HandOff(PeerLink& link, bool all) {
    while (!link.reliable.empty()) {
      if (!all && (link.inFlight->packets >= kEnetWindowPackets || link.inFlight->bytes >= kEnetWindowBytes)) {
        return false;
      }
      PeerLink::Chunk& chunk = link.reliable.front();
      std::span<const std::uint8_t> packet = chunk.bundle;
      if (chunk.messages == 1) packet = packet.subspan(chunk.firstAt);
      link.reliableBytes -= chunk.messageBytes;
      HandReliable(link, packet);
      link.reliable.pop_front();
    }
    for (auto& s : link.states) {
      net::detail::SendOnLink(link.peer, net::Channel::Unreliable,
                              net::detail::PrefixStamp(link.sender.Stamp(), s.packet));
    }
    link.states.clear();
    link.stateBytes = 0;
    return true;
  }

  void HandOffPending() {
    std::size_t kept = 0;
    for (net::PeerId id : pending) {
      auto it = links.find(id);
      if (it == links.end()) continue;
      PeerLink& link = it->second;
      if (link.closing || link.slow || HandOff(link, false)) {
        link.listed = false;
      } else {
        pending[kept++] = id;  // still backlogged: again next pass
      }
    }
    pending.resize(kept);
  }

  void DropSlowPeers() {
    while (!slow.empty()) {
      std::vector<net::PeerId> batch;
      batch.swap(slow);
      for (net::PeerId id : batch) {
        auto it = links.find(id);
        if (it == links.end() || it->second.closing) continue;
        ++stats.slowPeersDropped;
        service.DropPeer(id, net::DisconnectCause::TooSlow,
                         core::Format("more than {0} bytes of reliable traffic waiting", settings.maxBacklogBytes));
      }
    }
  }

  void Close(net::PeerId id, net::DisconnectCause cause) override {
    auto it = links.find(id);
    if (it == links.end() || it->second.closing) return;
    PeerLink& link = it->second;
    link.closing = true;
    if (link.slow) {
      // Whatever is queued would never get through: drop it and say why at once.
      link.reliable.clear();
      link.reliableBytes = 0;
      link.states.clear();
      enet_peer_disconnect(link.peer, static_cast<enet_uint32>(cause));
      return;
    }
    // Queued packets (the Disconnect message among them) go out first.
    HandOff(link, true);
    enet_peer_disconnect_later(link.peer, static_cast<enet_uint32>(cause));
  }

  // ---- connections ----

  bool Start() {
    if (!net::detail::EnsureEnet()) {
      log.Error("cannot initialise ENet");
      return false;
    }
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, settings.bind.c_str()) != 0) {
      log.Error(core::Format("invalid bind address '{0}'", settings.bind));
      return false;
    }
    address.port = settings.port;
    // Slots beyond the limit so that extra clients hear "server full" instead of silence;
    // refused ones are let go within a round trip, so a modest margin serves a burst. ENet
    // walks every slot on every send, so the margin is not made larger. Peer ids are 12 bits.
    std::size_t margin = std::max<std::size_t>(64, settings.limits.maxPeers / 4);
    std::size_t slots = std::min<std::size_t>(settings.limits.maxPeers + margin, ENET_PROTOCOL_MAXIMUM_PEER_ID);
    host = enet_host_create(&address, slots, net::detail::kEnetChannelCount, 0, 0);
    if (!host) {
      log.Error(core::Format("cannot bind {0}:{1}", settings.bind, settings.port));
      return false;
    }
    // ENet itself ignores connection attempts from an address holding this many peers in any
    // state (the client tries again); so one address has at most the handshake share in
    // progress or being refused at a time. See OnConnect and ScanHandshakes.
    host->duplicatePeers = settings.maxPeersPerAddress + settings.maxHandshakesPerAddress;
    // No client message is larger; bigger packets are refused before they are reassembled.
    host->maximumPacketSize = net::Limits::kMaxMessageBytes + 16;
    host->maximumWaitingData = 3 * net::Limits::kMaxMessageBytes;
    stats.receiveBufferGranted =
        SetSocketBuffer(host->socket, SO_RCVBUF, SO_RCVBUFFORCE, settings.receiveBufferBytes);
    if (stats.receiveBufferGranted < settings.receiveBufferBytes) {
      log.Warning(core::Format(
          "UDP receive buffer: asked for {0} bytes, the kernel granted {1}; connection bursts may "
          "be dropped (raise net.core.rmem_max)",
          settings.receiveBufferBytes, stats.receiveBufferGranted));
    }
    std::size_t sendGranted = SetSocketBuffer(host->socket, SO_SNDBUF, SO_SNDBUFFORCE, settings.sendBufferBytes);
    if (sendGranted < settings.sendBufferBytes) {
      log.Warning(core::Format("UDP send buffer: asked for {0} bytes, the kernel granted {1} (raise net.core.wmem_max)",
                               settings.sendBufferBytes, sendGranted));
    }
    behindBytes = std::min(kBehindBytes, stats.receiveBufferGranted / 4);  // a small buffer fills sooner
    acks = std::make_unique<AckDeferral>(host);
    host->intercept = &Impl::Intercept;
    ENetAddress bound{};
    enet_socket_get_address(host->socket, &bound);
    boundPort = bound.port;
    return true;
  }

  // Says no to a new connection with a cause the client reports; the slot is let go as soon as
  // the client acknowledges, or after a short wait if it never does.
  void Refuse(ENetPeer* peer, net::DisconnectCause cause, std::uint64_t& counter) {
    ++counter;
    if (ShouldLog(counter)) {
      char ip[64] = "?";
      enet_address_get_host_ip(&peer->address, ip, sizeof ip);
      log.Warning(core::Format("refused connection from {0}: {1}{2}", ip, net::DisconnectCauseName(cause),
                               counter > kLoggedRefusals ? core::Format(" ({0} so far)", counter) : ""));
    }
    peer->data = nullptr;
    enet_peer_timeout(peer, 0, 2000, 2000);
    enet_peer_disconnect(peer, static_cast<enet_uint32>(cause));
  }

  void OnConnect(ENetPeer* peer, double now) {
    std::size_t fromAddress = 0;
    if (auto it = linksPerAddress.find(peer->address.host); it != linksPerAddress.end()) fromAddress = it->second;
    if (fromAddress >= settings.maxPeersPerAddress) {
      return Refuse(peer, net::DisconnectCause::AddressLimit, stats.addressRefusals);
    }
    if (links.size() >= settings.limits.maxPeers) {
      return Refuse(peer, net::DisconnectCause::ServerFull, stats.fullRefusals);
    }
    net::PeerId id = nextPeer++;
    peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
    auto ms = static_cast<enet_uint32>(settings.peerTimeoutSeconds * 1000.0);
    enet_peer_timeout(peer, 0, ms, ms);
    // ENet's throttle would drop state relays at random once a peer's round trip grows; we
    // bound what a peer is sent ourselves and replace stale states, so it never slows down.
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
    PeerLink& link = links[id];
    link.peer = peer;
    link.address = peer->address.host;
    ++linksPerAddress[link.address];
    service.OnConnect(id, now);
  }

  void ForgetLink(std::unordered_map<net::PeerId, PeerLink>::iterator it) {
    PeerLink& link = it->second;
    if (auto a = linksPerAddress.find(link.address); a != linksPerAddress.end() && --a->second == 0) {
      linksPerAddress.erase(a);
    }
    link.inFlight->orphaned = true;
    if (link.inFlight->packets == 0) delete link.inFlight;
    links.erase(it);
  }

  // Handshakes happen inside ENet before we hear of a peer. Those that stay open (the client
  // never acknowledges) are cancelled, so a flood of half-open connections cannot hold slots.
  void ScanHandshakes(double now) {
    for (ENetPeer* p = host->peers; p < host->peers + host->peerCount; ++p) {
      if (!InHandshake(*p)) {
        handshakes.erase(p);
        continue;
      }
      auto [it, fresh] = handshakes.try_emplace(p, Handshake{p->connectID, now});
      if (!fresh && it->second.connectId != p->connectID) it->second = Handshake{p->connectID, now};
      // While datagrams wait unread, the client's answer may be among them.
      if (now - it->second.since < kHalfOpenSeconds || readingBehind) continue;
      ++stats.handshakesReset;
      if (ShouldLog(stats.handshakesReset)) {
        char ip[64] = "?";
        enet_address_get_host_ip(&p->address, ip, sizeof ip);
        log.Warning(core::Format("cancelled a half-open connection from {0} ({1} so far)", ip,
                                 stats.handshakesReset));
      }
      handshakes.erase(it);
      enet_peer_reset(p);
    }
  }

  // Acknowledgements of what was sent just before the process stopped arrive after it wakes
  // and make ENet believe every round trip takes as long as the stop; with that estimate a
  // lost datagram is resent only seconds later and each peer's reliable channel stalls. So
  // after a stop the estimates are kept at what they were before it.
  void RememberRoundTrips() {
    for (auto& [id, link] : links) {
      link.usualRoundTrip = link.peer->roundTripTime;
      link.usualVariance = link.peer->roundTripTimeVariance;
    }
  }
  void RecoverFromPause() {
    for (auto& [id, link] : links) {
      ENetPeer* p = link.peer;
      if (link.usualRoundTrip == 0 || p->state != ENET_PEER_STATE_CONNECTED) continue;
      p->roundTripTime = std::min(p->roundTripTime, link.usualRoundTrip);
      p->roundTripTimeVariance = std::min(p->roundTripTimeVariance, link.usualVariance);
      p->lastRoundTripTime = std::min(p->lastRoundTripTime, link.usualRoundTrip);
      p->lastRoundTripTimeVariance = std::min(p->lastRoundTripTimeVariance, link.usualVariance);
    }
  }

  // While datagrams wait unread, the acknowledgements ENet waits for may be among them: a
  // resend then is most likely needless, and finding what to resend walks every peer's whole
  // list of packets in flight on every service call. So timeouts wait until the reading is done.
  void HoldResends(double seconds) {
    auto until = static_cast<enet_uint32>(enet_time_get() + seconds * 1000.0);
    for (auto& [id, link] : links) {
      ENetPeer* p = link.peer;
      if (!enet_list_empty(&p->sentReliableCommands) && ENET_TIME_LESS(p->nextTimeout, until)) p->nextTimeout = until;
    }
  }

  // ---- input ----

  // ENet shows each datagram it reads to this hook before handling it; only the service calls
  // of a pass's reading phase are watched.
  static inline thread_local Impl* reading = nullptr;
  static int Intercept(ENetHost* h, ENetEvent*) {
    Impl* self = reading;
    if (!self || self->host != h) return 0;
    self->acks->OnDatagram();
    if (self->gatingReorder) self->stats.reliableRefusedAhead += StripCommandsAheadOfAGap(*h, net::detail::kEnetReliableChannel, kReorderAhead);
    return 0;  // ENet goes on handling it
  }
  struct Reading {
    explicit Reading(Impl& self) : previous(reading) { reading = &self; }
    ~Reading() { End(); }
    void End() {
      if (ended) return;
      ended = true;
      reading->acks->EndOfReading();
      reading = previous;
    }
    Impl* previous;
    bool ended = false;
  };

  void OnReceive(net::PeerId id, PeerLink& link, std::uint8_t channelId,
                 std::span<const std::uint8_t> data, double now) {
    auto deliver = [&](bool reliable, net::Bytes&& packet) {
      if (link.closing) return;
      service.OnPacket(id, reliable ? net::Channel::Reliable : net::Channel::Unreliable, packet, now);
    };
    if (channelId == net::detail::kEnetReliableChannel) {
      link.receiver.OnReliable(net::Bytes(data.begin(), data.end()), deliver);
    } else if (channelId == net::detail::kEnetUnreliableChannel) {
      auto split = net::detail::SplitStamp(data);
      if (!split) return service.ReportMalformed(id, "bad ordering stamp");
      auto arrival = link.receiver.OnUnreliable(
          split->stamp, net::Bytes(split->packet.begin(), split->packet.end()), deliver);
      if (arrival == net::detail::Arrival::DroppedOldest) ++stats.heldDropped;
      if (arrival == net::detail::Arrival::OutsideWindow) {
        ++stats.outsideWindow;
        service.ReportMalformed(id, "state stamped outside the ordering window");
      }
    } else {
      service.ReportMalformed(id, "unknown channel");
    }
  }

  void Handle(ENetEvent& event) {
    double now = net::detail::SteadySeconds();
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: OnConnect(event.peer, now); break;
      case ENET_EVENT_TYPE_RECEIVE: {
        auto it = event.peer->data ? links.find(PeerIdOf(event.peer)) : links.end();
        if (it != links.end() && !it->second.closing) {
          OnReceive(it->first, it->second, event.channelID,
                    std::span<const std::uint8_t>(event.packet->data, event.packet->dataLength), now);
        }
        enet_packet_destroy(event.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT: {
        auto it = event.peer->data ? links.find(PeerIdOf(event.peer)) : links.end();
        if (it != links.end()) {
          bool closing = it->second.closing;
          net::PeerId id = it->first;
          ForgetLink(it);
          if (!closing) {
            auto cause = event.data == static_cast<enet_uint32>(net::DisconnectCause::ClientRequest)
                             ? net::DisconnectCause::ClientRequest
                             : net::DisconnectCause::Timeout;
            service.OnDisconnect(id, cause);
          }
        }
        event.peer->data = nullptr;
        break;
      }
      case ENET_EVENT_TYPE_NONE: break;
    }
  }

  // Memory the kernel holds for the socket's received datagrams (with its own share of each).
  // It gives freed memory back lazily, so this can read high for a while after the queue has
  // drained; a pass then still stops as soon as nothing is left to read.
  std::size_t QueuedInputBytes() const {
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    if (getsockopt(host->socket, SOL_SOCKET, SO_MEMINFO, info, &length) != 0) return 0;
    return info[SK_MEMINFO_RMEM_ALLOC];
  }

  // Waits until the socket is readable or `seconds` have passed.
  void WaitForTraffic(double seconds) {
    pollfd fd{host->socket, POLLIN, 0};
    auto ns = static_cast<long long>(std::max(seconds, 0.0) * 1e9);
    timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    ppoll(&fd, 1, &timeout, nullptr);
  }

  // One pass: wait for traffic (while output waits, no longer than until it is due), handle
  // every event that is ready (what ENet has queued and what more the socket holds), then, if
  // the send interval has passed, hand the waiting output to ENet and send it at once, so that
  // the messages for one peer share datagrams.
  void Step(std::uint32_t timeoutMs) {
    ++stats.passes;
    double start = net::detail::SteadySeconds();
    double wait = timeoutMs / 1000.0;
    if (!pending.empty() || acks->Holding()) wait = std::min(wait, nextSend - start);
    WaitForTraffic(wait);
    ENetEvent event;
    Reading readPhase(*this);
    int r = enet_host_service(host, &event, 0);

    // Each service call reads up to 256 datagrams. Reading goes on while datagrams wait, for up
    // to a time budget: what a client is sent meanwhile shares its datagrams, so a server that
    // fell behind (a burst, or the process was stopped) sends less per message until it has
    // caught up, and acknowledges, answers and admits newcomers sooner.
    std::size_t queued = QueuedInputBytes();
    if (queued > behindBytes) readBudget = std::min(readBudget * 2.0, kMaxReadBudgetSeconds);
    if (queued < behindBytes / 4) readBudget = std::max(readBudget / 2.0, kMinReadBudgetSeconds);
    gatingReorder = queued > behindBytes;
    if (gatingReorder) HoldResends(readBudget + 0.05);
    double readUntil = net::detail::SteadySeconds() + readBudget;
    readingBehind = false;
    while (r > 0) {
      Handle(event);
      r = enet_host_check_events(host, &event);
      if (r != 0) continue;
      if (net::detail::SteadySeconds() < readUntil) {
        r = enet_host_service(host, &event, 0);
      } else {
        readingBehind = true;
      }
    }
    readPhase.End();
    DropSlowPeers();
    double now = net::detail::SteadySeconds();
    if (now - lastTick >= 0.1) {
      lastTick = now;
      service.Tick(now);
      if (now >= recoveringUntil) RememberRoundTrips();
    }
    if (now < recoveringUntil) RecoverFromPause();
    if (now - lastHandshakeScan >= 0.1) {
      lastHandshakeScan = now;
      ScanHandshakes(now);
    }
    DropSlowPeers();
    if (now >= nextSend) {
      ++stats.sends;
      nextSend = now + settings.sendIntervalSeconds;
      acks->Release();
      HandOffPending();
      enet_host_flush(host);
    }
    // ENet's counters are 32 bits; they are moved into ours every pass.
    stats.datagramsIn += host->totalReceivedPackets;
    stats.datagramsOut += host->totalSentPackets;
    stats.acksDeferred = acks->Deferred();
    host->totalReceivedPackets = host->totalSentPackets = 0;
    // A stop shows as a gap between passes, or as a pass far longer than its wait.
    double end = net::detail::SteadySeconds();
    double gap = std::max(lastPassEnd > 0.0 ? start - lastPassEnd : 0.0, end - start - std::max(wait, 0.0));
    if (gap > kPauseSeconds) {
      log.Warning(core::Format("no service for {0} ms (process stopped or starved); recovering",
                               static_cast<int>(gap * 1000.0)));
      recoveringUntil = end + kPauseRecoverySeconds;
    }
    lastPassEnd = end;
  }

  void Shutdown() {
    if (!host) return;
    service.Shutdown();
    acks->Release();
    HandOffPending();
    enet_host_flush(host);
    // Give the goodbyes a moment to be acknowledged.
    double until = net::detail::SteadySeconds() + 1.0;
    ENetEvent event;
    while (!links.empty() && net::detail::SteadySeconds() < until) {
      int r = enet_host_service(host, &event, 10);
      if (r <= 0) continue;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer->data) {
        if (auto it = links.find(PeerIdOf(event.peer)); it != links.end()) ForgetLink(it);
        event.peer->data = nullptr;
      }
    }
    // Clients that did not answer in time still get the disconnect command with its cause,
    // so they learn of the shutdown at once instead of by timing out.
    while (!links.empty()) {
      auto it = links.begin();
      enet_peer_disconnect_now(it->second.peer, static_cast<enet_uint32>(net::DisconnectCause::ServerShutdown));
      ForgetLink(it);
    }
    enet_host_flush(host);
  }
};

RoomServer::RoomServer(ServerSettings settings, core::Log& log)
    : impl_(std::make_unique<Impl>(std::move(settings), log)) {}
RoomServer::~RoomServer() = default;
bool RoomServer::Start() { return impl_->Start(); }
std::uint16_t RoomServer::BoundPort() const { return impl_->boundPort; }
void RoomServer::Step(std::uint32_t timeoutMs) { impl_->Step(timeoutMs); }
void RoomServer::Shutdown() { impl_->Shutdown(); }
const net::RoomService& RoomServer::Service() const { return impl_->service; }
const ServerStats& RoomServer::Stats() const { return impl_->stats; }

void RoomServer::Run(const std::atomic<bool>& stop) {
  while (!stop.load()) impl_->Step(5);
  Shutdown();
}

}  // namespace roomserver
