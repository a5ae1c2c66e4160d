// The real room-server process on 127.0.0.1, reached through the ENet client transport.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include <enet/enet.h>

#include "platform/net/protocol/detail/enet_common.hpp"
#include "platform/net/protocol/enet_transport.hpp"
#include "platform/net/protocol/state_stream.hpp"
#include "server_process.hpp"
#include "test_client.hpp"

namespace net {
namespace {

using test::ServerProcess;
using test::TestClient;

class RoomServerTest : public ::testing::Test {
 protected:
  explicit RoomServerTest(std::vector<std::string> args = {}) : server_(std::move(args)) {}
  void SetUp() override { ASSERT_TRUE(server_.Running()) << server_.Log(); }

  TestClient& Connect(const std::string& nick, FaultSettings faults = {}) {
    EnetClientSettings settings;
    settings.port = server_.Port();
    settings.faults = faults;
    clients_.push_back(std::make_unique<TestClient>(std::make_unique<EnetClientTransport>(settings)));
    TestClient& c = *clients_.back();
    c.Transport().Connect();
    EXPECT_TRUE(WaitFor([&] { return c.connected || c.disconnected; }));
    EXPECT_TRUE(c.connected) << nick;
    c.Send(Hello{kProtocolVersion, nick, "id-" + nick});
    EXPECT_TRUE(WaitFor([&] { return c.Count<Welcome>() == 1; })) << nick;
    if (c.Count<Welcome>()) c.actor = c.Last<Welcome>().actor;
    c.Clear();
    return c;
  }

  TestClient& Join(const std::string& nick, const std::string& room, RoomOptions options = {},
                   FaultSettings faults = {}) {
    TestClient& c = Connect(nick, faults);
    c.Send(JoinOrCreateRoom{room, options, {}});
    EXPECT_TRUE(WaitFor([&] { return c.Count<RoomJoined>() + c.Count<JoinRefused>() > 0; }));
    return c;
  }

  // Polls every client until `done` or a generous timeout (loaded CI machines).
  bool WaitFor(const std::function<bool()>& done, double seconds = 15.0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      for (auto& c : clients_) c->Poll();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  ServerProcess server_;
  std::vector<std::unique_ptr<TestClient>> clients_;
};

TEST_F(RoomServerTest, JoinRelayAndPropertiesOverRealSockets) {
  RoomOptions options;
  options.properties = {{"RoomFrienlyFire", core::Value(true)}};
  TestClient& a = Join("A", "Arena", options);
  TestClient& b = Join("B", "Arena");
  ASSERT_EQ(b.Count<RoomJoined>(), 1u);
  EXPECT_EQ(b.Last<RoomJoined>().players.size(), 2u);
  EXPECT_EQ(b.Last<RoomJoined>().roomProperties, options.properties);
  ASSERT_TRUE(WaitFor([&] { return a.Count<PlayerEntered>() == 1; }));

  std::int32_t view = a.actor * kViewIdsPerActor + 1;
  a.Send(Instantiate{ViewInfo{view, a.actor, "Player", {}, core::math::Identity(), {}}});
  ASSERT_TRUE(WaitFor([&] { return b.Count<ViewCreated>() == 1; }));

  Bytes state;
  ASSERT_TRUE(EncodeStateValues({core::Value(core::Vector3(1, 2, 3)), core::Value(true)}, state));
  a.Send(RemoteCall{view, "FireSync", CallTarget::Others, 0, {core::Value(std::int32_t{3})}});
  a.Send(StateUpdate{view, 1, state});
  a.Send(SetProperties{a.actor, {{"Kills", core::Value(std::int32_t{1})}}});
  ASSERT_TRUE(WaitFor([&] {
    return b.Count<CallRelay>() == 1 && b.Count<StateRelay>() == 1 &&
           b.Count<PropertiesChanged>() == 1 && a.Count<PropertiesChanged>() == 1;
  }));
  EXPECT_EQ(b.Last<CallRelay>().sender, a.actor);
  EXPECT_EQ(b.Last<StateRelay>().data, state);
  EXPECT_EQ(b.Last<PropertiesChanged>().writer, a.actor);

  b.Send(LeaveRoom{});
  ASSERT_TRUE(WaitFor([&] { return a.Count<PlayerLeft>() == 1 && b.Count<RoomLeft>() == 1; }));
  std::string log = server_.Log();
  EXPECT_NE(log.find("(A) joined room 'Arena' (1/32), created"), std::string::npos) << log;
  EXPECT_NE(log.find("(B) left room 'Arena'"), std::string::npos) << log;
}

TEST_F(RoomServerTest, RefusalsAreAnsweredAndLogged) {
  RoomOptions options;
  options.maxPlayers = 1;
  options.password = "pw";
  TestClient& owner = Join("Owner", "Private", options);
  ASSERT_EQ(owner.Count<RoomJoined>(), 1u);
  TestClient& other = Connect("Other");
  other.Send(JoinRoom{"Private", "bad", {}});
  other.Send(JoinRoom{"Private", "pw", {}});
  other.Send(JoinRoom{"Nowhere", "", {}});
  ASSERT_TRUE(WaitFor([&] { return other.Count<JoinRefused>() == 3; }));
  auto refused = other.All<JoinRefused>();
  EXPECT_EQ(refused[0].cause, JoinRefusal::WrongPassword);
  EXPECT_EQ(refused[1].cause, JoinRefusal::Full);
  EXPECT_EQ(refused[2].cause, JoinRefusal::NotFound);

  other.Send(DestroyView{owner.actor * kViewIdsPerActor + 1});
  ASSERT_TRUE(WaitFor([&] { return other.Count<RequestRefused>() == 1; }));
  EXPECT_EQ(other.Last<RequestRefused>().cause, RefusalCause::NotInRoom);
  std::string log = server_.Log();
  EXPECT_NE(log.find("refused join of room 'Private' by actor"), std::string::npos) << log;
  EXPECT_NE(log.find("WrongPassword"), std::string::npos);
}

TEST_F(RoomServerTest, WrongProtocolVersionIsRefusedCleanly) {
  EnetClientSettings settings;
  settings.port = server_.Port();
  clients_.push_back(std::make_unique<TestClient>(std::make_unique<EnetClientTransport>(settings)));
  TestClient& c = *clients_.back();
  c.Transport().Connect();
  ASSERT_TRUE(WaitFor([&] { return c.connected; }));
  c.Send(Hello{kProtocolVersion + 7, "Future", ""});
  ASSERT_TRUE(WaitFor([&] { return c.disconnected; }));
  EXPECT_EQ(c.disconnectCause, DisconnectCause::ProtocolMismatch);
  ASSERT_EQ(c.Count<Disconnect>(), 1u);
  EXPECT_EQ(c.Last<Disconnect>().cause, DisconnectCause::ProtocolMismatch);
}

TEST_F(RoomServerTest, GarbageClientIsDisconnectedWhileOthersPlayOn) {
  TestClient& a = Join("A", "Arena");
  TestClient& b = Join("B", "Arena");
  TestClient& bad = Join("Bad", "Arena");
  std::int32_t view = a.actor * kViewIdsPerActor + 1;
  a.Send(Instantiate{ViewInfo{view, a.actor, "Player", {}, core::math::Identity(), {}}});
  ASSERT_TRUE(WaitFor([&] { return b.Count<ViewCreated>() == 1; }));

  std::mt19937 rng(11);
  for (int i = 0; i < 50; ++i) {
    Bytes junk(1 + rng() % 40);
    for (auto& x : junk) x = static_cast<std::uint8_t>(rng());
    junk[0] = 0xF0;  // never a valid kind, so every packet counts
    bad.SendRaw(i % 2 ? Channel::Unreliable : Channel::Reliable, junk);
  }
  ASSERT_TRUE(WaitFor([&] { return bad.disconnected; }));
  EXPECT_EQ(bad.disconnectCause, DisconnectCause::Malformed);
  ASSERT_TRUE(WaitFor([&] { return a.Count<PlayerLeft>() == 1 && b.Count<PlayerLeft>() == 1; }));

  a.Send(RemoteCall{view, "StillPlaying", CallTarget::Others, 0, {}});
  ASSERT_TRUE(WaitFor([&] { return b.Count<CallRelay>() == 1; }));
  EXPECT_EQ(b.Last<CallRelay>().method, "StillPlaying");
  EXPECT_NE(server_.Log().find("Malformed"), std::string::npos);
}

TEST_F(RoomServerTest, SigtermSaysGoodbyeAndExitsCleanly) {
  TestClient& a = Join("A", "Arena");
  ASSERT_EQ(a.Count<RoomJoined>(), 1u);
  int status = -1;
  std::thread stopper([&] { status = server_.Stop(SIGTERM); });
  bool gone = WaitFor([&] { return a.disconnected; });
  stopper.join();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(gone);
  EXPECT_EQ(a.disconnectCause, DisconnectCause::ServerShutdown);
  EXPECT_NE(server_.Log().find("room server stopped"), std::string::npos) << server_.Log();
}

TEST_F(RoomServerTest, OrderHoldsUnderInjectedLatencyLossAndReordering) {
  FaultSettings faults;
  faults.latencySeconds = 0.01;
  faults.jitterSeconds = 0.02;
  faults.loss = 0.2;
  faults.reorder = 0.2;
  faults.seed = 5;
  TestClient& a = Join("A", "Arena", {}, faults);
  TestClient& b = Join("B", "Arena", {}, faults);
  std::int32_t view = a.actor * kViewIdsPerActor + 1;
  a.Send(Instantiate{ViewInfo{view, a.actor, "Player", {}, core::math::Identity(), {}}});
  ASSERT_TRUE(WaitFor([&] { return b.Count<ViewCreated>() == 1; }));

  // Each state update names the last call sent before it; the receiver must already have it.
  constexpr int kCalls = 200;
  for (int i = 1; i <= kCalls; ++i) {
    a.Send(RemoteCall{view, "Step", CallTarget::Others, 0, {core::Value(std::int32_t{i})}});
    Bytes data;
    EncodeStateValues({core::Value(std::int32_t{i})}, data);
    a.Send(StateUpdate{view, static_cast<std::uint32_t>(i), data});
    if (i % 10 == 0) WaitFor([] { return false; }, 0.005);
  }
  ASSERT_TRUE(WaitFor([&] { return b.Count<CallRelay>() == kCalls; }, 30.0));
  int lastCall = 0;
  int states = 0;
  for (const auto& m : b.received) {
    if (auto* call = std::get_if<CallRelay>(&m)) {
      int n = *call->args[0].TryGet<std::int32_t>();
      EXPECT_EQ(n, lastCall + 1) << "reliable calls out of order or lost";
      lastCall = n;
    } else if (auto* s = std::get_if<StateRelay>(&m)) {
      ++states;
      core::ValueList values;
      ASSERT_TRUE(DecodeStateValues(s->data, values));
      EXPECT_LE(*values[0].TryGet<std::int32_t>(), lastCall) << "state overtook its call";
    }
  }
  EXPECT_EQ(lastCall, kCalls);
  EXPECT_GT(states, 0);
  EXPECT_LT(states, kCalls);  // some were lost on purpose
}

TEST_F(RoomServerTest, ClientCanReconnectAndLeavesNothingBehind) {
  TestClient& a = Join("A", "Arena");
  ASSERT_EQ(a.Count<RoomJoined>(), 1u);
  std::int32_t first = a.actor;
  a.Transport().Disconnect();
  a.Poll();
  EXPECT_TRUE(a.disconnected);
  EXPECT_EQ(a.disconnectCause, DisconnectCause::ClientRequest);
  a.connected = false;
  a.Clear();
  a.Transport().Connect();
  ASSERT_TRUE(WaitFor([&] { return a.connected; }));
  a.Send(Hello{kProtocolVersion, "A", ""});
  a.Send(JoinOrCreateRoom{"Arena", {}, {}});
  ASSERT_TRUE(WaitFor([&] { return a.Count<RoomJoined>() == 1; }));
  EXPECT_NE(a.Last<Welcome>().actor, first);
  // The old seat is gone: the room was removed and created afresh.
  EXPECT_TRUE(a.Last<RoomJoined>().created);
  EXPECT_EQ(a.Last<RoomJoined>().players.size(), 1u);
}

TEST_F(RoomServerTest, SigintAlsoShutsDownCleanly) {
  TestClient& a = Connect("A");
  int status = -1;
  std::thread stopper([&] { status = server_.Stop(SIGINT); });
  bool gone = WaitFor([&] { return a.disconnected; });
  stopper.join();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(gone);
  EXPECT_EQ(a.disconnectCause, DisconnectCause::ServerShutdown);
}

class LimitedServerTest : public RoomServerTest {
 protected:
  LimitedServerTest()
      : RoomServerTest({"--max-peers", "3", "--max-rooms", "1", "--max-players-per-room", "1"}) {}
};

TEST_F(LimitedServerTest, CommandLineLimitsAreEnforced) {
  TestClient& a = Join("A", "X");
  ASSERT_EQ(a.Count<RoomJoined>(), 1u);
  EXPECT_EQ(a.Last<RoomJoined>().maxPlayers, 1);  // the room asked for 0: the server's cap
  TestClient& b = Connect("B");
  b.Send(JoinRoom{"X", "", {}});
  RoomOptions big;
  big.maxPlayers = 16;
  b.Send(CreateRoom{"Y", big, {}});
  ASSERT_TRUE(WaitFor([&] { return b.Count<JoinRefused>() == 2; }));
  EXPECT_EQ(b.All<JoinRefused>()[0].cause, JoinRefusal::Full);
  EXPECT_EQ(b.All<JoinRefused>()[1].cause, JoinRefusal::TooManyRooms);

  Connect("C");
  EnetClientSettings settings;
  settings.port = server_.Port();
  clients_.push_back(std::make_unique<TestClient>(std::make_unique<EnetClientTransport>(settings)));
  TestClient& d = *clients_.back();
  d.Transport().Connect();
  ASSERT_TRUE(WaitFor([&] { return d.disconnected; }));
  EXPECT_EQ(d.disconnectCause, DisconnectCause::ServerFull);
}

class TimeoutServerTest : public RoomServerTest {
 protected:
  TimeoutServerTest() : RoomServerTest({"--peer-timeout", "1", "--idle-timeout", "30"}) {}
};

// A client that vanishes without a goodbye is found dead and its room is told.
TEST_F(TimeoutServerTest, DeadPeerIsDropped) {
  TestClient& watcher = Join("Watcher", "X");
  ASSERT_EQ(watcher.Count<RoomJoined>(), 1u);

  ASSERT_TRUE(detail::EnsureEnet());
  ENetHost* host = enet_host_create(nullptr, 1, 2, 0, 0);
  ASSERT_NE(host, nullptr);
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  address.port = server_.Port();
  ENetPeer* peer = enet_host_connect(host, &address, 2, 0);
  ENetEvent event;
  int joined = 0;
  for (int i = 0; i < 1000 && joined < 2; ++i) {
    if (enet_host_service(host, &event, 10) <= 0) continue;
    if (event.type == ENET_EVENT_TYPE_CONNECT) {
      for (const Message& m : {Message(Hello{kProtocolVersion, "Ghost", ""}),
                               Message(JoinRoom{"X", "", {}})}) {
        Bytes packet = Encode(m);
        enet_peer_send(peer, 0, enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE));
      }
    } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      DecodeResult r = Decode(std::span<const std::uint8_t>(event.packet->data, event.packet->dataLength));
      if (r.message && (std::holds_alternative<Welcome>(*r.message) ||
                        std::holds_alternative<RoomJoined>(*r.message))) {
        ++joined;
      }
      enet_packet_destroy(event.packet);
    }
  }
  ASSERT_EQ(joined, 2);
  ASSERT_TRUE(WaitFor([&] { return watcher.Count<PlayerEntered>() == 1; }));
  // Vanish: drop the connection locally, tell the server nothing.
  enet_peer_reset(peer);
  enet_host_destroy(host);
  ASSERT_TRUE(WaitFor([&] { return watcher.Count<PlayerLeft>() == 1; }, 30.0)) << server_.Log();
  EXPECT_NE(server_.Log().find("(Ghost) disconnected: Timeout"), std::string::npos) << server_.Log();
  EXPECT_FALSE(watcher.disconnected);
}

class IdleServerTest : public RoomServerTest {
 protected:
  IdleServerTest() : RoomServerTest({"--idle-timeout", "1"}) {}
};

TEST_F(IdleServerTest, SilentClientIsDroppedAndItsRoomRemoved) {
  TestClient& quiet = Join("Quiet", "X");
  ASSERT_EQ(quiet.Count<RoomJoined>(), 1u);
  ASSERT_TRUE(WaitFor([&] { return quiet.disconnected; }, 30.0));
  EXPECT_EQ(quiet.disconnectCause, DisconnectCause::IdleTimeout);
  EXPECT_NE(server_.Log().find("room 'X' removed"), std::string::npos);
}

}  // namespace
}  // namespace net
