// Shared fixture of the multiplayer suite: several clients, each with its own Engine, talking
// through a backend (the in-process loopback network or the real room server on 127.0.0.1).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.hpp"
#include "platform/net/network_client.hpp"
#include "platform/net/network_view.hpp"
#include "platform/net/protocol/loopback.hpp"
#include "platform/net/protocol/transport.hpp"

namespace nettest {

inline constexpr float kFrame = 1.0f / 60.0f;
inline constexpr const char* kAvatar = "Avatar";

// Test avatar: streams a counter and a position, receives "Mark" calls, and records what it
// read and received in order ("state <n>", "call <name> <arg> from <actor>").
class Avatar : public engine::Component, public net::StreamObserver {
 public:
  int counter = 0;
  core::Vector3 position{0.0f};
  std::vector<std::string> events;
  std::vector<int> statesRead;

  void Awake() override;
  void OnSerializeView(net::StateStream& stream, const net::MessageInfo& info) override;
  net::NetworkView* View() const { return GetComponent<net::NetworkView>(); }
};

// Records every callback as a short line.
class Recorder : public net::NetworkCallbacks {
 public:
  std::vector<std::string> lines;
  std::vector<net::FriendRecord> friends;
  std::vector<net::RoomInfo> rooms;
  std::vector<core::Properties> playerChanges;  // changed tables, in order
  std::vector<core::Properties> roomChanges;
  bool Has(const std::string& line) const;
  int Count(const std::string& line) const;

  void OnConnected() override { lines.push_back("connected"); }
  void OnDisconnected(net::DisconnectCause cause) override;
  void OnJoinedRoom() override { lines.push_back("joined"); }
  void OnCreatedRoom() override { lines.push_back("created"); }
  void OnLeftRoom() override { lines.push_back("left room"); }
  void OnJoinRoomFailed(net::JoinRefusal cause, const std::string& message) override;
  void OnPlayerEnteredRoom(net::Player& p) override;
  void OnPlayerLeftRoom(net::Player& p) override;
  void OnMasterClientSwitched(net::Player& p) override;
  void OnPlayerPropertiesChanged(net::Player& p, const core::Properties& changed) override;
  void OnRoomPropertiesChanged(const core::Properties& changed) override;
  void OnFriendListUpdate(const std::vector<net::FriendRecord>& f) override;
  void OnRoomListUpdate(const std::vector<net::RoomInfo>& r) override;
};

struct Peer {
  std::unique_ptr<engine::Engine> engine;
  net::NetworkClient* client = nullptr;
  Recorder recorder;
};

// A protocol-level client without the client API, to send what a well-behaved client never
// would (a state update for someone else's view).
class RawClient {
 public:
  explicit RawClient(std::unique_ptr<net::ClientTransport> transport);
  void Send(const net::Message& message) { transport_->Send(message); }
  // Polls and keeps every decoded message.
  void Poll();
  template <typename M>
  const M* Last() const {
    for (auto it = received_.rbegin(); it != received_.rend(); ++it)
      if (const M* m = std::get_if<M>(&*it)) return m;
    return nullptr;
  }
  bool Connected() const { return connected_; }

 private:
  std::unique_ptr<net::ClientTransport> transport_;
  std::vector<net::Message> received_;
  bool connected_ = false;
};

// Backends. Each offers the same operations; the loopback one is deterministic.
class LoopbackBackend {
 public:
  static constexpr bool kDeterministic = true;
  static const char* Name() { return "Loopback"; }
  void Connect(net::NetworkClient& client) { client.ConnectLoopback(network_); }
  std::unique_ptr<net::ClientTransport> RawTransport() { return network_.CreateClient(); }
  void BeforeFrame(float dt) { network_.AdvanceTime(dt); }
  void AfterFrames() {}
  // Frames a wait may take before it gives up.
  int MaxFrames() const { return 120; }
  bool TimeLeft() const { return true; }
  void StartWait() {}
  void StopServer() { network_.Service().Shutdown(); }
  net::LoopbackNetwork& Network() { return network_; }

 private:
  net::LoopbackNetwork network_;
};

#ifdef FIELDOPS_ROOM_SERVER
class ServerBackend {
 public:
  static constexpr bool kDeterministic = false;
  static const char* Name() { return "RoomServer"; }
  ServerBackend();
  ~ServerBackend();
  void Connect(net::NetworkClient& client);
  std::unique_ptr<net::ClientTransport> RawTransport();
  void BeforeFrame(float) {}
  void AfterFrames();  // a short sleep, so the server and the sockets get their turn
  int MaxFrames() const { return 1 << 30; }
  bool TimeLeft() const;
  void StartWait();
  // SIGTERM: the server says goodbye to every client and exits.
  void StopServer();
  bool Running() const { return pid_ > 0 && port_ != 0; }

 private:
  int pid_ = -1;
  std::uint16_t port_ = 0;
  double deadline_ = 0.0;
};
#endif

template <typename Backend>
class Multiplayer : public ::testing::Test {
 protected:
  Backend backend;
  std::vector<std::unique_ptr<Peer>> peers;
  std::vector<RawClient*> raws;

  void SetUp() override {
    if constexpr (requires { backend.Running(); }) {
      ASSERT_TRUE(backend.Running()) << "the room server did not start";
    }
  }

  // A connected client with the avatar template.
  Peer& AddPeer(const std::string& nick, const std::string& userId = {});
  void Frame();
  // Runs frames until the condition holds (bounded: frames on the loopback, wall time on the
  // server). True when it held.
  bool WaitUntil(const std::function<bool()>& condition);
  // Runs frames for a while so that anything in flight arrives (used before checking that
  // something did NOT happen).
  void Settle();
  // a creates `room`, then each of the others joins it.
  void JoinAll(const std::string& room, const std::vector<Peer*>& members,
               const net::RoomOptions& options = {});
  Avatar* FindAvatar(Peer& peer, int viewId);
};

template <typename Backend>
Peer& Multiplayer<Backend>::AddPeer(const std::string& nick, const std::string& userId) {
  auto peer = std::make_unique<Peer>();
  engine::EngineConfig config;
  // Never written by these tests; unique anyway so parallel runs cannot share a file.
  config.preferencesFolder =
      ::testing::TempDir() + "/net-" + std::to_string(::getpid()) + "-" + nick;
  peer->engine = std::make_unique<engine::Engine>(config);
  engine::SceneObject& avatar = peer->engine->Templates().Create(kAvatar);
  avatar.AddComponent<net::NetworkView>();
  avatar.AddComponent<Avatar>();
  peer->client = &net::NetworkClient::Of(*peer->engine);
  peer->client->SetNickName(nick);
  peer->client->SetUserId(userId.empty() ? nick : userId);
  peer->client->AddCallbackTarget(&peer->recorder);
  backend.Connect(*peer->client);
  Peer& ref = *peer;
  peers.push_back(std::move(peer));
  EXPECT_TRUE(WaitUntil([&ref] { return ref.client->IsConnected(); })) << nick << " connects";
  return ref;
}

template <typename Backend>
void Multiplayer<Backend>::Frame() {
  backend.BeforeFrame(kFrame);
  for (auto& peer : peers) peer->engine->RunFrame(kFrame);
  for (RawClient* raw : raws) raw->Poll();
  backend.AfterFrames();
}

template <typename Backend>
bool Multiplayer<Backend>::WaitUntil(const std::function<bool()>& condition) {
  backend.StartWait();
  for (int i = 0; i < backend.MaxFrames() && backend.TimeLeft(); ++i) {
    if (condition()) return true;
    Frame();
  }
  return condition();
}

template <typename Backend>
void Multiplayer<Backend>::Settle() {
  const int frames = Backend::kDeterministic ? 10 : 40;
  for (int i = 0; i < frames; ++i) Frame();
}

template <typename Backend>
void Multiplayer<Backend>::JoinAll(const std::string& room, const std::vector<Peer*>& members,
                                   const net::RoomOptions& options) {
  ASSERT_FALSE(members.empty());
  ASSERT_TRUE(members[0]->client->CreateRoom(room, options));
  ASSERT_TRUE(WaitUntil([&] { return members[0]->client->InRoom(); }));
  for (std::size_t i = 1; i < members.size(); ++i) {
    ASSERT_TRUE(members[i]->client->JoinRoom(room, options.password));
    ASSERT_TRUE(WaitUntil([&] { return members[i]->client->InRoom(); }));
  }
  // Everyone sees everyone.
  ASSERT_TRUE(WaitUntil([&] {
    for (Peer* p : members)
      if (p->client->PlayerCount() != static_cast<int>(members.size())) return false;
    return true;
  }));
}

template <typename Backend>
Avatar* Multiplayer<Backend>::FindAvatar(Peer& peer, int viewId) {
  net::NetworkView* view = peer.client->GetView(viewId);
  return view ? view->GetComponent<Avatar>() : nullptr;
}

}  // namespace nettest
