#include "multiplayer_fixture.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/core/format.hpp"
#include "platform/net/protocol/enet_transport.hpp"

namespace nettest {

namespace {
std::string Keys(const core::Properties& p) {
  std::string out;
  for (const auto& [key, value] : p) out += (out.empty() ? "" : ",") + key;
  return out;
}
}  // namespace

// ---- Avatar ----

void Avatar::Awake() {
  net::NetworkView* view = View();
  if (!view) return;
  view->RegisterRpc("Mark", [this](const core::ValueList& args, const net::MessageInfo& info) {
    const int arg = args.empty() ? -1 : args[0].GetOr<std::int32_t>(-1);
    events.push_back(core::Format("call Mark {0} from {1}", arg, info.sender ? info.sender->ActorNumber() : 0));
  });
}

void Avatar::OnSerializeView(net::StateStream& stream, const net::MessageInfo&) {
  if (stream.IsWriting()) {
    stream.SendNext(counter);
    stream.SendNext(position);
    return;
  }
  counter = stream.ReceiveNext<std::int32_t>(-1);
  position = stream.ReceiveNext<core::Vector3>(core::Vector3{0.0f});
  statesRead.push_back(counter);
  events.push_back(core::Format("state {0}", counter));
}

// ---- Recorder ----

bool Recorder::Has(const std::string& line) const { return Count(line) > 0; }

int Recorder::Count(const std::string& line) const {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

void Recorder::OnDisconnected(net::DisconnectCause cause) {
  lines.push_back(core::Format("disconnected {0}", net::DisconnectCauseName(cause)));
}

void Recorder::OnJoinRoomFailed(net::JoinRefusal cause, const std::string&) {
  lines.push_back(core::Format("join failed {0}", net::JoinRefusalName(cause)));
}

void Recorder::OnPlayerEnteredRoom(net::Player& p) {
  lines.push_back(core::Format("entered {0}", p.NickName()));
}

void Recorder::OnPlayerLeftRoom(net::Player& p) {
  lines.push_back(core::Format("left {0}", p.NickName()));
}

void Recorder::OnMasterClientSwitched(net::Player& p) {
  lines.push_back(core::Format("master {0}", p.NickName()));
}

void Recorder::OnPlayerPropertiesChanged(net::Player& p, const core::Properties& changed) {
  playerChanges.push_back(changed);
  lines.push_back(core::Format("player props {0} {1}", p.NickName(), Keys(changed)));
}

void Recorder::OnRoomPropertiesChanged(const core::Properties& changed) {
  roomChanges.push_back(changed);
  lines.push_back(core::Format("room props {0}", Keys(changed)));
}

void Recorder::OnFriendListUpdate(const std::vector<net::FriendRecord>& f) {
  friends = f;
  lines.push_back("friends");
}

void Recorder::OnRoomListUpdate(const std::vector<net::RoomInfo>& r) {
  rooms = r;
  lines.push_back("rooms");
}

// ---- RawClient ----

RawClient::RawClient(std::unique_ptr<net::ClientTransport> transport)
    : transport_(std::move(transport)) {
  transport_->Connect();
}

void RawClient::Poll() {
  std::vector<net::TransportEvent> events;
  transport_->Poll(events);
  for (net::TransportEvent& e : events) {
    if (e.type == net::TransportEvent::Type::Connected) {
      connected_ = true;
      continue;
    }
    if (e.type != net::TransportEvent::Type::Message) continue;
    net::DecodeResult decoded = net::Decode(e.packet);
    if (decoded.message) received_.push_back(std::move(*decoded.message));
  }
}

// ---- ServerBackend ----

#ifdef FIELDOPS_ROOM_SERVER
namespace {
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A free UDP port on 127.0.0.1 (the kernel picks it; the server binds it right after).
std::uint16_t FreeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}
}  // namespace

ServerBackend::ServerBackend() {
  port_ = FreeUdpPort();
  const std::string portText = std::to_string(port_);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execl(FIELDOPS_ROOM_SERVER, FIELDOPS_ROOM_SERVER, "--bind", "127.0.0.1", "--port",
            portText.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Give the server a moment to bind before the first connection attempt; the client retries
  // within its own connect timeout anyway.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

ServerBackend::~ServerBackend() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

void ServerBackend::Connect(net::NetworkClient& client) { client.ConnectToServer("127.0.0.1", port_); }

std::unique_ptr<net::ClientTransport> ServerBackend::RawTransport() {
  net::EnetClientSettings settings;
  settings.port = port_;
  return std::make_unique<net::EnetClientTransport>(settings);
}

void ServerBackend::AfterFrames() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

void ServerBackend::StartWait() { deadline_ = WallSeconds() + 15.0; }

bool ServerBackend::TimeLeft() const { return WallSeconds() < deadline_; }
#endif

}  // namespace nettest
