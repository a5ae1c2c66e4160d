/*
 * Supplies the parts of the multiplayer fixture that need no template: an avatar that logs the
 * state and calls it receives, a callback sink that turns client events into text lines, a bare
 * protocol client and a backend that runs the room server as a child process. Tests compare the
 * logged lines whole, so changing their wording here breaks expectations there. The server backend
 * starts the child in its constructor, reads the port from the child's output and gives that port
 * to ordinary and raw clients alike. StartWait sets the deadline that TimeLeft checks, so it has
 * to run first.
 */
#include "multiplayer_fixture.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/core/format.hpp"
#include "platform/net/protocol/enet_transport.hpp"

namespace nettest {

namespace {
// Joins the keys with commas and no spaces, in the table's iteration order, so Kills and Team give
// "Kills,Team". Values are left out.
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
    // A missing argument is logged as -1 and a missing sender as actor 0, so a malformed call
    // still leaves a line.
    const int arg = args.empty() ? -1 : args[0].GetOr<std::int32_t>(-1);
    events.push_back(core::Format("call Mark {0} from {1}", arg, info.sender ? info.sender->ActorNumber() : 0));
  });
}

// One method serves both directions, so the reads must follow the order of the writes: counter
// first, then position.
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

// The connected flag is set here and not cleared by later events. Packets that do not decode are
// dropped, so only complete messages reach Last.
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
// A steady clock keeps the deadlines unaffected when the system time is adjusted.
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Reads the "listening on host:port" line the server prints once bound; 0 on failure.
std::uint16_t ReadBoundPort(int fd) {
  std::string line;
  const double deadline = WallSeconds() + 10.0;
  while (WallSeconds() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Waits at most 100 ms at a time, so the ten-second deadline is still checked while the child
    // is silent.
    if (::poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    // End of file also lands here, so a child that exits early fails at once instead of using up
    // the deadline.
    if (::read(fd, &c, 1) != 1) return 0;
    if (c == '\n') {
      const auto colon = line.rfind(':');
      if (line.rfind("listening on ", 0) == 0 && colon != std::string::npos)
        return static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
      line.clear();
    } else {
      line += c;
    }
  }
  return 0;
}
}  // namespace

ServerBackend::ServerBackend() {
  // Port 0: the server binds a free port and prints it, so parallel tests never collide.
  int out[2];
  // On failure pid_ stays -1 and port_ stays 0, so Running() is false and SetUp reports it.
  if (::pipe(out) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(FIELDOPS_ROOM_SERVER, FIELDOPS_ROOM_SERVER, "--bind", "127.0.0.1", "--port", "0",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  if (pid_ > 0) port_ = ReadBoundPort(out[0]);
  ::close(out[0]);
}

ServerBackend::~ServerBackend() { StopServer(); }

void ServerBackend::StopServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Blocks until the child has exited, which also reaps it. Resetting pid_ makes a second call do
  // nothing, as when a test stops the server and the destructor follows.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void ServerBackend::Connect(net::NetworkClient& client) { client.ConnectToServer("127.0.0.1", port_); }

std::unique_ptr<net::ClientTransport> ServerBackend::RawTransport() {
  net::EnetClientSettings settings;
  settings.port = port_;
  return std::make_unique<net::EnetClientTransport>(settings);
}

// The server is another process and needs real time; frames run back to back would give it little.
void ServerBackend::AfterFrames() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

void ServerBackend::StartWait() { deadline_ = WallSeconds() + 15.0; }

bool ServerBackend::TimeLeft() const { return WallSeconds() < deadline_; }
#endif

}  // namespace nettest
