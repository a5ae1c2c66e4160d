// The real room-server process on 127.0.0.1, reached through the ENet client transport.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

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

}  // namespace
}  // namespace net
