#include "services/room-server/room_server.hpp"

#include <enet/enet.h>

#include <algorithm>
#include <unordered_map>

#include "platform/core/format.hpp"
#include "platform/net/protocol/detail/enet_common.hpp"
#include "platform/net/protocol/detail/link_order.hpp"

namespace roomserver {

namespace {
struct PeerLink {
  ENetPeer* peer = nullptr;
  net::detail::LinkSender sender;
  net::detail::LinkReceiver receiver;
  bool closing = false;  // the service closed it; ignore what still arrives
};

// Each ENet peer carries our id for it in its user data.
net::PeerId PeerIdOf(const ENetPeer* peer) {
  return static_cast<net::PeerId>(reinterpret_cast<std::uintptr_t>(peer->data));
}
}  // namespace

struct RoomServer::Impl : net::PacketSink {
  ServerSettings settings;
  core::Log& log;
  net::RoomService service;
  ENetHost* host = nullptr;
  std::uint16_t boundPort = 0;
  std::unordered_map<net::PeerId, PeerLink> links;
  net::PeerId nextPeer = 1;
  double lastTick = 0.0;

  Impl(ServerSettings s, core::Log& l) : settings(std::move(s)), log(l), service(*this, l, settings.limits) {}

  ~Impl() {
    if (host) enet_host_destroy(host);
  }

  void Send(net::PeerId id, net::Channel channel, std::span<const std::uint8_t> packet) override {
    auto it = links.find(id);
    if (it == links.end() || it->second.closing) return;
    PeerLink& link = it->second;
    if (channel == net::Channel::Reliable) {
      link.sender.OnReliableSent();
      net::detail::SendOnLink(link.peer, channel, packet);
    } else {
      net::detail::SendOnLink(link.peer, channel,
                              net::detail::PrefixStamp(link.sender.Stamp(), packet));
    }
  }

  void Close(net::PeerId id, net::DisconnectCause cause) override {
    auto it = links.find(id);
    if (it == links.end() || it->second.closing) return;
    it->second.closing = true;
    // Queued packets (the Disconnect message among them) go out first.
    enet_peer_disconnect_later(it->second.peer, static_cast<enet_uint32>(cause));
  }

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
    // A few slots beyond the limit so that extra clients hear "server full" instead of silence.
    // ENet's peer ids are 12 bits.
    std::size_t slots = std::min<std::size_t>(settings.limits.maxPeers + 16, ENET_PROTOCOL_MAXIMUM_PEER_ID);
    host = enet_host_create(&address, slots, net::detail::kEnetChannelCount, 0, 0);
    if (!host) {
      log.Error(core::Format("cannot bind {0}:{1}", settings.bind, settings.port));
      return false;
    }
    ENetAddress bound{};
    enet_socket_get_address(host->socket, &bound);
    boundPort = bound.port;
    return true;
  }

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
      link.receiver.OnUnreliable(split->stamp, net::Bytes(split->packet.begin(), split->packet.end()),
                                 deliver);
    } else {
      service.ReportMalformed(id, "unknown channel");
    }
  }

  void Handle(ENetEvent& event) {
    double now = net::detail::SteadySeconds();
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        net::PeerId id = nextPeer++;
        event.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
        auto ms = static_cast<enet_uint32>(settings.peerTimeoutSeconds * 1000.0);
        enet_peer_timeout(event.peer, 0, ms, ms);
        links[id].peer = event.peer;
        service.OnConnect(id, now);
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        auto id = PeerIdOf(event.peer);
        auto it = links.find(id);
        if (it != links.end() && !it->second.closing) {
          OnReceive(id, it->second, event.channelID,
                    std::span<const std::uint8_t>(event.packet->data, event.packet->dataLength), now);
        }
        enet_packet_destroy(event.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT: {
        auto id = PeerIdOf(event.peer);
        auto it = links.find(id);
        if (it != links.end()) {
          bool closing = it->second.closing;
          links.erase(it);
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

  // One round: wait for traffic, handle every event ENet has queued, then send.
  void Step(std::uint32_t timeoutMs) {
    ENetEvent event;
    int r = enet_host_service(host, &event, timeoutMs);
    while (r > 0) {
      Handle(event);
      r = enet_host_check_events(host, &event);
    }
    double now = net::detail::SteadySeconds();
    if (now - lastTick >= 0.1) {
      lastTick = now;
      service.Tick(now);
    }
    enet_host_flush(host);
  }

  void Shutdown() {
    if (!host) return;
    service.Shutdown();
    enet_host_flush(host);
    // Give the goodbyes a moment to be acknowledged.
    double until = net::detail::SteadySeconds() + 1.0;
    ENetEvent event;
    while (!links.empty() && net::detail::SteadySeconds() < until) {
      int r = enet_host_service(host, &event, 10);
      if (r <= 0) continue;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        links.erase(PeerIdOf(event.peer));
      }
    }
    // Clients that did not answer in time still get the disconnect command with its cause,
    // so they learn of the shutdown at once instead of by timing out.
    for (auto& [id, link] : links) {
      enet_peer_disconnect_now(link.peer, static_cast<enet_uint32>(net::DisconnectCause::ServerShutdown));
    }
    links.clear();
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

void RoomServer::Run(const std::atomic<bool>& stop) {
  while (!stop.load()) impl_->Step(5);
  Shutdown();
}

}  // namespace roomserver
