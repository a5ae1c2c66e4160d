// The real room-server process on 127.0.0.1, reached through the ENet client transport.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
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
  explicit RoomServerTest(std::vector<std::string> args = {}, std::vector<std::string> launcher = {})
      : server_(std::move(args), std::move(launcher)) {}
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

  static std::int32_t ViewOf(const TestClient& c) { return c.actor * kViewIdsPerActor + 1; }

  // `count` members of `room`, each with a view of its own that every member has seen.
  std::vector<TestClient*> JoinWithViews(int count, const std::string& room) {
    std::vector<TestClient*> members;
    for (int i = 0; i < count; ++i) {
      std::string nick = std::to_string(i);
      members.push_back(&Join(nick.insert(0, 1, 'M'), room));
    }
    for (TestClient* m : members) {
      m->Send(Instantiate{ViewInfo{ViewOf(*m), m->actor, "Player", {}, core::math::Identity(), {}}});
    }
    EXPECT_TRUE(WaitFor([&] { return members[0]->Count<ViewCreated>() == static_cast<std::size_t>(count); }));
    return members;
  }

  // Each sender's "Tick" calls reached `m` numbered 1, 2, 3, ... with none missing between.
  static void ExpectTicksInOrder(const TestClient& m) {
    std::map<std::int32_t, int> last;
    for (const auto& call : m.All<CallRelay>()) {
      ASSERT_EQ(call.args[0].GetOr<std::int32_t>(0), last[call.sender] + 1);
      last[call.sender] = call.args[0].GetOr<std::int32_t>(0);
    }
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

class SendIntervalTest : public RoomServerTest {
 protected:
  SendIntervalTest() : RoomServerTest({"--send-interval", "40"}) {}
};

// Calls that reach the server within one send interval reach a member together; a call after a
// quiet spell is not held for the next one.
TEST_F(SendIntervalTest, OutputWithinAnIntervalSharesDatagrams) {
  TestClient& a = Join("A", "Arena");
  TestClient& b = Join("B", "Arena");
  std::int32_t view = a.actor * kViewIdsPerActor + 1;
  a.Send(Instantiate{ViewInfo{view, a.actor, "Player", {}, core::math::Identity(), {}}});
  ASSERT_TRUE(WaitFor([&] { return b.Count<ViewCreated>() == 1; }));
  auto call = [&](int i) {
    a.Send(RemoteCall{view, "Tick", CallTarget::Others, 0, {core::Value(std::int32_t{i})}});
    a.Poll();  // each call leaves in a datagram of its own
  };
  WaitFor([] { return false; }, 0.1);
  std::uint64_t before = b.Transport().Stats().datagramsReceived;
  constexpr int kBurst = 30;
  auto began = std::chrono::steady_clock::now();
  for (int i = 1; i <= kBurst; ++i) {
    call(i);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // One send per 40 ms interval the burst lasted (on a loaded machine it may take longer than
  // 15 ms), plus the first and a few of ENet's own.
  auto lasted = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  auto allowed = static_cast<std::uint64_t>(lasted / 0.040) + 6;
  ASSERT_TRUE(WaitFor([&] { return b.Count<CallRelay>() == kBurst; }));
  std::uint64_t burst = b.Transport().Stats().datagramsReceived - before;
  EXPECT_LE(burst, allowed) << kBurst << " calls in " << lasted * 1000 << " ms took " << burst << " datagrams";

  constexpr int kSpaced = 4;
  for (int i = kBurst + 1; i <= kBurst + kSpaced; ++i) {
    call(i);
    ASSERT_TRUE(WaitFor([&] { return b.Count<CallRelay>() == static_cast<std::size_t>(i); }));
    WaitFor([] { return false; }, 0.1);
  }
  for (std::size_t i = 0; i < b.All<CallRelay>().size(); ++i) {
    EXPECT_EQ(b.All<CallRelay>()[i].args[0].GetOr<std::int32_t>(0), static_cast<std::int32_t>(i + 1));
  }
}

// What the server reads in one go from several clients it acknowledges in the datagrams that
// carry its output, not first with a datagram of acknowledgements to each of them.
TEST_F(SendIntervalTest, AcknowledgementsOfWhatArrivesTogetherLeaveWithTheOutput) {
  constexpr int kMembers = 8;
  constexpr int kCalls = 3;
  std::vector<TestClient*> members = JoinWithViews(kMembers, "Arena");
  ASSERT_FALSE(HasFailure());
  WaitFor([] { return false; }, 0.2);
  std::vector<std::uint64_t> before;
  for (TestClient* m : members) {
    m->Poll();
    before.push_back(m->Transport().Stats().datagramsReceived);
  }
  // Stopped, so that the server finds every call waiting when it goes on.
  server_.Pause();
  for (int i = 1; i <= kCalls; ++i) {
    for (TestClient* m : members) {
      m->Send(RemoteCall{ViewOf(*m), "Tick", CallTarget::Others, 0, {core::Value(std::int32_t{i})}});
      m->Poll();  // each call leaves in a datagram of its own
    }
  }
  WaitFor([] { return false; }, 0.06);
  server_.Resume();
  // Datagrams each member had received when the first relay reached it.
  std::vector<std::uint64_t> untilRelays(kMembers, 0);
  ASSERT_TRUE(WaitFor([&] {
    bool all = true;
    for (int i = 0; i < kMembers; ++i) {
      if (untilRelays[i] == 0 && members[i]->Count<CallRelay>() > 0) {
        untilRelays[i] = members[i]->Transport().Stats().datagramsReceived - before[i];
      }
      all = all && untilRelays[i] > 0;
    }
    return all;
  }));
  // ENet still acknowledges the last caller of each read at once, and a loaded machine may
  // split the reading into several reads; acknowledging before the output, all eight do.
  auto acknowledgedFirst = std::count_if(untilRelays.begin(), untilRelays.end(), [](std::uint64_t n) { return n > 1; });
  EXPECT_LE(acknowledgedFirst, kMembers / 2) << "members that got a datagram before the relays";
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
      detail::ForEachMessage(std::span<const std::uint8_t>(event.packet->data, event.packet->dataLength),
                             [&](std::span<const std::uint8_t> bytes) {
                               DecodeResult r = Decode(bytes);
                               if (r.message && (std::holds_alternative<Welcome>(*r.message) ||
                                                 std::holds_alternative<RoomJoined>(*r.message))) {
                                 ++joined;
                               }
                             });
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

// ---- attacks: each one is held while the other clients are still served ----

// Raw ENet connections from a chosen loopback address (127.0.0.x), for attacks the client
// transport would never make. With `halfOpen`, whatever the server sends is swallowed, so
// handshakes are never completed.
class RawHost {
 public:
  RawHost(const char* ip, std::size_t peers, bool halfOpen = false) {
    EXPECT_TRUE(detail::EnsureEnet());
    ENetAddress local{};
    enet_address_set_host_ip(&local, ip);
    local.port = 0;
    host_ = enet_host_create(&local, peers, 2, 0, 0);
    EXPECT_NE(host_, nullptr) << "cannot bind " << ip;
    if (host_ && halfOpen) host_->intercept = [](ENetHost*, ENetEvent*) { return 1; };
  }
  ~RawHost() {
    if (host_) enet_host_destroy(host_);
  }
  ENetPeer* Connect(std::uint16_t port) {
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = port;
    ENetPeer* peer = enet_host_connect(host_, &address, 2, 0);
    if (peer) peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(++made_));
    return peer;
  }
  // Services the host once; counts connections and refusals by cause.
  void Service() {
    ENetEvent event;
    while (host_ && enet_host_service(host_, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        ++connected;
      } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        ++disconnects[static_cast<DisconnectCause>(event.data)];
      } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        detail::ForEachMessage(std::span<const std::uint8_t>(event.packet->data, event.packet->dataLength),
                               [&](std::span<const std::uint8_t> bytes) {
                                 DecodeResult r = Decode(bytes);
                                 if (r.message) received.push_back(std::move(*r.message));
                               });
        enet_packet_destroy(event.packet);
      }
    }
  }
  static void SendRaw(ENetPeer* peer, std::uint8_t channel, const Bytes& bytes, bool reliable) {
    enet_peer_send(peer, channel,
                   enet_packet_create(bytes.data(), bytes.size(),
                                      reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED));
  }
  static void Send(ENetPeer* peer, const Message& m) { SendRaw(peer, 0, Encode(m), true); }
  int connected = 0;
  std::map<DisconnectCause, int> disconnects;
  std::vector<Message> received;

 private:
  ENetHost* host_ = nullptr;
  int made_ = 0;
};

class AttackServerTest : public RoomServerTest {
 protected:
  explicit AttackServerTest(std::vector<std::string> args = {}) : RoomServerTest(std::move(args)) {}
  // Polls the clients and the raw hosts until `done` or the timeout.
  bool WaitWith(const std::vector<RawHost*>& hosts, const std::function<bool()>& done, double seconds = 15.0) {
    return WaitFor([&] {
      for (RawHost* h : hosts) h->Service();
      return done();
    }, seconds);
  }
  // Two members of a room who can still talk: a call from one reaches the other.
  void ExpectServed(TestClient& a, TestClient& b, const std::string& method) {
    std::size_t before = b.Count<CallRelay>();
    a.Send(RemoteCall{a.actor * kViewIdsPerActor + 1, method, CallTarget::Others, 0, {}});
    ASSERT_TRUE(WaitFor([&] { return b.Count<CallRelay>() > before; })) << server_.Log();
    EXPECT_EQ(b.Last<CallRelay>().method, method);
  }
  // A and B in room `room`, A with view A*1000+1.
  std::pair<TestClient*, TestClient*> Pair(const std::string& room) {
    TestClient& a = Join("A-" + room, room);
    TestClient& b = Join("B-" + room, room);
    std::int32_t view = a.actor * kViewIdsPerActor + 1;
    a.Send(Instantiate{ViewInfo{view, a.actor, "Player", {}, core::math::Identity(), {}}});
    EXPECT_TRUE(WaitFor([&] { return b.Count<ViewCreated>() == 1; }));
    return {&a, &b};
  }
};

class AddressLimitTest : public AttackServerTest {
 protected:
  AddressLimitTest()
      : AttackServerTest({"--max-peers", "40", "--max-peers-per-address", "4",
                          "--max-handshakes-per-address", "20"}) {}
};

// Half-open handshakes and completed connections from one address each stay within their
// limit, the extra connections hear why, and clients from elsewhere still get in and play.
TEST_F(AddressLimitTest, OneAddressCannotTakeTheSlots) {
  RawHost halfOpen("127.0.0.2", 300, true);
  for (int i = 0; i < 300; ++i) ASSERT_NE(halfOpen.Connect(server_.Port()), nullptr);
  RawHost crowd("127.0.0.3", 24);
  for (int i = 0; i < 24; ++i) ASSERT_NE(crowd.Connect(server_.Port()), nullptr);
  // Long enough for the half-open ones to be resent and for every refusal to be answered.
  ASSERT_TRUE(WaitWith({&halfOpen, &crowd}, [&] {
    return crowd.disconnects[DisconnectCause::AddressLimit] == 20;
  }, 20.0)) << crowd.connected << " connected, "
            << crowd.disconnects[DisconnectCause::AddressLimit] << " refused\n" << server_.Log();
  EXPECT_EQ(crowd.connected, 24);  // every one came up, and 20 were then refused with a cause
  // The half-open ones are let go after a second; until then they hold only their share.
  ASSERT_TRUE(WaitWith({&halfOpen, &crowd}, [&] {
    return server_.Log().find("cancelled a half-open connection from 127.0.0.2") != std::string::npos;
  })) << server_.Log();
  auto [a, b] = Pair("Arena");
  ASSERT_EQ(b->Count<RoomJoined>(), 1u);
  ExpectServed(*a, *b, "StillServed");
  EXPECT_NE(server_.Log().find("refused connection from 127.0.0.3: AddressLimit"), std::string::npos);
}

class FullServerTest : public AttackServerTest {
 protected:
  FullServerTest() : AttackServerTest({"--max-peers", "8", "--max-peers-per-address", "100",
                                        "--max-handshakes-per-address", "100"}) {}
};

// A burst of clients at a full server: each one beyond the limit is told the server is full
// (none is left to time out), and the ones inside play on.
TEST_F(FullServerTest, EveryRefusedClientHearsServerFull) {
  auto [a, b] = Pair("Arena");
  RawHost burst("127.0.0.4", 100);
  for (int i = 0; i < 100; ++i) ASSERT_NE(burst.Connect(server_.Port()), nullptr);
  ASSERT_TRUE(WaitWith({&burst}, [&] {
    return burst.disconnects[DisconnectCause::ServerFull] == 94;
  }, 20.0)) << burst.disconnects[DisconnectCause::ServerFull] << " told full\n" << server_.Log();
  EXPECT_EQ(burst.connected, 100);
  ExpectServed(*a, *b, "StillServed");
}

class RoomLimitTest : public AttackServerTest {
 protected:
  RoomLimitTest()
      : AttackServerTest({"--max-views-per-player", "8", "--max-views-per-room", "12",
                          "--max-room-property-bytes", "4096"}) {}
  std::size_t Refused(const TestClient& c, RefusalCause cause) {
    std::size_t n = 0;
    for (const auto& r : c.All<RequestRefused>()) n += r.cause == cause;
    return n;
  }
};

// Views and properties beyond the room's limits are refused as they are made, so a late
// joiner always gets a snapshot it can read; a joiner that would not fit is refused with a
// cause and nobody in the room sees it enter.
TEST_F(RoomLimitTest, RoomStaysJoinableAndJoinsFailOnBothSides) {
  auto [a, b] = Pair("Arena");
  struct Flood {
    const char* what;
    TestClient* by;
    int views;      // views to create (after the one A has)
    int accepted;   // of them
  };
  const std::vector<Flood> floods = {
      {"one player's views", a, 20, 7},   // 8 per player, A has one already
      {"the room's views", b, 20, 4},     // 12 per room
  };
  for (const auto& f : floods) {
    SCOPED_TRACE(f.what);
    std::size_t before = Refused(*f.by, RefusalCause::LimitReached);
    std::size_t created = a->Count<ViewCreated>();
    for (int i = 0; i < f.views; ++i) {
      std::int32_t id = f.by->actor * kViewIdsPerActor + 100 + i;
      f.by->Send(Instantiate{ViewInfo{id, f.by->actor, "Crate", {}, core::math::Identity(), {}}});
    }
    ASSERT_TRUE(WaitFor([&] {
      return Refused(*f.by, RefusalCause::LimitReached) == before + static_cast<std::size_t>(f.views - f.accepted);
    })) << server_.Log();
    ASSERT_TRUE(WaitFor([&] { return a->Count<ViewCreated>() == created + static_cast<std::size_t>(f.accepted); }));
  }
  // 80 KB of room properties in five writes: only what fits the 4 KB budget is taken.
  for (int i = 0; i < 5; ++i) {
    a->Send(SetProperties{kRoomActor, {{"Blob" + std::to_string(i), core::Value(std::string(16000, 'x'))}}});
  }
  a->Send(SetProperties{kRoomActor, {{"Mode", core::Value("TDM")}}});
  ASSERT_TRUE(WaitFor([&] { return a->Count<PropertiesChanged>() == 1; }));
  EXPECT_EQ(Refused(*a, RefusalCause::LimitReached), 13u + 5u);

  TestClient& late = Join("Late", "Arena");
  ASSERT_EQ(late.Count<RoomJoined>(), 1u) << server_.Log();
  const RoomJoined& snapshot = late.Last<RoomJoined>();
  EXPECT_EQ(snapshot.views.size(), 12u);
  EXPECT_EQ(snapshot.roomProperties.size(), 1u);
  ASSERT_TRUE(WaitFor([&] { return a->Count<PlayerEntered>() == 2; }));

  // A joiner whose own properties would take the room over its budget: refused, unseen.
  TestClient& heavy = Connect("Heavy");
  heavy.Send(JoinRoom{"Arena", "", {{"Bio", core::Value(std::string(5000, 'y'))}}});
  ASSERT_TRUE(WaitFor([&] { return heavy.Count<JoinRefused>() == 1; }));
  EXPECT_EQ(heavy.Last<JoinRefused>().cause, JoinRefusal::TooLarge);
  // A room created with tables over the budget is never made: its name stays free.
  RoomOptions huge;
  huge.properties = {{"Rules", core::Value(std::string(5000, 'r'))}};
  heavy.Send(CreateRoom{"Huge", huge, {}});
  heavy.Send(JoinRoom{"Huge", "", {}});
  ASSERT_TRUE(WaitFor([&] { return heavy.Count<JoinRefused>() == 3; }));
  EXPECT_EQ(heavy.All<JoinRefused>()[1].cause, JoinRefusal::TooLarge);
  EXPECT_EQ(heavy.All<JoinRefused>()[2].cause, JoinRefusal::NotFound);
  ExpectServed(*a, *b, "AfterHeavy");
  EXPECT_EQ(a->Count<PlayerEntered>(), 2u);
  EXPECT_EQ(late.Count<PlayerEntered>(), 0u);
}

class MemoryLimitTest : public AttackServerTest {
 protected:
  MemoryLimitTest() : AttackServerTest({"--max-client-memory", "65536", "--max-malformed", "3"}) {}
};

// Messages whose values would cost many times their bytes are refused as they are decoded,
// and what a client may store is bounded by its budget: the server's memory stays flat.
TEST_F(MemoryLimitTest, ValueListsCannotAmplifyMemory) {
  auto [a, b] = Pair("Arena");
  std::size_t baseline = server_.ResidentBytes();
  ASSERT_GT(baseline, 0u);

  struct Attack {
    const char* what;
    core::Value value;
    bool malformed;  // refused by the decode budget (else by the client's memory budget)
  };
  const std::vector<Attack> attacks = {
      {"empty strings", core::Value(std::vector<std::string>(4000, std::string())), true},
      {"small ints", core::Value(std::vector<std::int32_t>(4000, 1)), false},
  };
  for (const auto& attack : attacks) {
    SCOPED_TRACE(attack.what);
    TestClient& m = Join(std::string("M-") + attack.what, "Arena");
    ASSERT_EQ(m.Count<RoomJoined>(), 1u);
    // 14 values of ~4 KB each: one message just under the packet limit, 200 times.
    core::ValueList data(14, attack.value);
    for (int i = 0; i < 200; ++i) {
      std::int32_t id = m.actor * kViewIdsPerActor + 1 + i % 900;
      m.Send(Instantiate{ViewInfo{id, m.actor, "Crate", {}, core::math::Identity(), data}});
      if (i % 20 == 0) WaitFor([] { return false; }, 0.01);
    }
    if (attack.malformed) {
      ASSERT_TRUE(WaitFor([&] { return m.disconnected; })) << server_.Log();
      EXPECT_EQ(m.disconnectCause, DisconnectCause::Malformed);
    } else {
      ASSERT_TRUE(WaitFor([&] { return m.Count<RequestRefused>() == 200; })) << server_.Log();
      EXPECT_EQ(m.Last<RequestRefused>().cause, RefusalCause::LimitReached);
      EXPECT_EQ(m.Count<ViewCreated>(), 0u);
    }
    ExpectServed(*a, *b, std::string("After ") + attack.what);
  }
  EXPECT_NE(server_.Log().find("decoded size over budget"), std::string::npos);
  EXPECT_NE(server_.Log().find("client memory over 65536 bytes"), std::string::npos);
  // Nothing of the attacks is kept (before, each such message held about 1 MB).
  EXPECT_LT(server_.ResidentBytes(), baseline + 16u * 1024 * 1024);
}

// Unreliable packets stamped ahead of reliable traffic that never comes: the hold-back queue
// keeps a bounded number of them; far-future stamps are malformed and get the peer dropped.
TEST_F(AttackServerTest, HeldBackPacketsAreBounded) {
  auto [a, b] = Pair("Arena");
  std::size_t baseline = server_.ResidentBytes();
  RawHost attackers("127.0.0.5", 4);
  std::vector<ENetPeer*> peers;
  for (int i = 0; i < 4; ++i) peers.push_back(attackers.Connect(server_.Port()));
  ASSERT_TRUE(WaitWith({&attackers}, [&] { return attackers.connected == 4; }));
  for (ENetPeer* p : peers) RawHost::Send(p, Hello{kProtocolVersion, "Hold", ""});
  ASSERT_TRUE(WaitWith({&attackers}, [&] { return attackers.received.size() == 4; }));

  Bytes body(60000, 0x2E);  // kind 46 (StateUpdate) and junk: never decoded while held
  auto stamped = [&](std::uint64_t stamp, const Bytes& packet) {
    Stream s = Stream::Writer();
    s.VarU64(stamp);
    Bytes out = s.TakeBuffer();
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
  };
  // Two peers stay inside the ordering window, 256 packets of 60 KB each; the other two stamp
  // far in the future; one also sends packets larger than any message.
  for (int round = 0; round < 256; ++round) {
    RawHost::SendRaw(peers[0], 1, stamped(2 + round % 500, body), false);
    RawHost::SendRaw(peers[1], 1, stamped(900, body), false);
    if (round < 8) {
      RawHost::SendRaw(peers[2], 1, stamped(1ull << 40, body), false);
      RawHost::SendRaw(peers[3], 1, stamped(2, Bytes(1 << 20, 0x2E)), false);
    }
    if (round % 16 == 0) WaitWith({&attackers}, [] { return false; }, 0.02);
  }
  ASSERT_TRUE(WaitWith({&attackers}, [&] { return attackers.disconnects[DisconnectCause::Malformed] == 1; }))
      << server_.Log();
  ExpectServed(*a, *b, "StillServed");
  EXPECT_NE(server_.Log().find("state stamped outside the ordering window"), std::string::npos);
  // Before, every one of them was kept: about 30 MB for the in-window ones alone.
  EXPECT_LT(server_.ResidentBytes(), baseline + 8u * 1024 * 1024);
}

class BacklogServerTest : public AttackServerTest {
 protected:
  BacklogServerTest() : AttackServerTest({"--max-backlog", "262144"}) {}
};

// A member who stops reading while the room keeps calling: its reliable backlog is bounded
// and it is dropped with a cause, while a member who reads gets every call in order.
TEST_F(BacklogServerTest, AReaderThatStopsIsDroppedWithACause) {
  auto [a, b] = Pair("Arena");
  TestClient& stalled = Join("Stalled", "Arena");
  ASSERT_EQ(stalled.Count<RoomJoined>(), 1u);
  ASSERT_TRUE(WaitFor([&] { return a->Count<PlayerEntered>() == 2; }));
  std::size_t baseline = server_.ResidentBytes();
  // `stalled` is not polled from here on: WaitFor polls all clients, so it is taken out.
  auto stalledOwner = std::move(clients_.back());
  clients_.pop_back();

  constexpr int kCalls = 6000;
  const std::string pad(900, 'p');
  std::int32_t view = a->actor * kViewIdsPerActor + 1;
  for (int i = 1; i <= kCalls; ++i) {
    a->Send(RemoteCall{view, "Step", CallTarget::Others, 0, {core::Value(std::int32_t{i}), core::Value(pad)}});
    if (i % 50 == 0) WaitFor([] { return false; }, 0.002);
  }
  ASSERT_TRUE(WaitFor([&] { return b->Count<CallRelay>() == kCalls; }, 60.0)) << b->Count<CallRelay>();
  int expected = 1;
  for (const auto& call : b->All<CallRelay>()) {
    ASSERT_EQ(call.args[0].GetOr<std::int32_t>(0), expected++) << "lost or out of order";
  }
  ASSERT_TRUE(WaitFor([&] { return a->Count<PlayerLeft>() == 1; }, 30.0)) << server_.Log();
  EXPECT_NE(server_.Log().find("TooSlow"), std::string::npos) << server_.Log();
  // The stalled client reads again: it hears why it was dropped.
  clients_.push_back(std::move(stalledOwner));
  ASSERT_TRUE(WaitFor([&] { return stalled.disconnected; }, 30.0));
  EXPECT_EQ(stalled.disconnectCause, DisconnectCause::TooSlow);
  // Before, the whole 5.5 MB stayed queued for the stalled member.
  EXPECT_LT(server_.ResidentBytes(), baseline + 3u * 1024 * 1024);
}

// A member who pauses for a while (inside its backlog budget) gets every call in order when it
// reads again, and of the state stream only what is still news: older updates of a view that
// waited behind the calls were replaced by newer ones, the newest among them.
TEST_F(AttackServerTest, ABackloggedReaderGetsEveryCallAndTheNewestStates) {
  auto [a, b] = Pair("Arena");
  auto paused = std::move(clients_.back());  // b
  clients_.pop_back();
  constexpr int kCalls = 1500;
  const std::string pad(400, 'p');
  std::int32_t view = a->actor * kViewIdsPerActor + 1;
  for (int i = 1; i <= kCalls; ++i) {
    a->Send(RemoteCall{view, "Step", CallTarget::Others, 0, {core::Value(std::int32_t{i}), core::Value(pad)}});
    Bytes data;
    EncodeStateValues({core::Value(std::int32_t{i})}, data);
    a->Send(StateUpdate{view, static_cast<std::uint32_t>(i), data});
    if (i % 50 == 0) WaitFor([] { return false; }, 0.002);
  }
  WaitFor([] { return false; }, 0.5);
  clients_.push_back(std::move(paused));
  ASSERT_TRUE(WaitFor([&] { return b->Count<CallRelay>() == kCalls; }, 30.0)) << b->Count<CallRelay>();
  ASSERT_TRUE(WaitFor([&] {
    auto states = b->All<StateRelay>();
    return !states.empty() && states.back().sequence == kCalls;
  })) << "the newest state never came";
  int lastCall = 0;
  int states = 0;
  for (const auto& m : b->received) {
    if (auto* call = std::get_if<CallRelay>(&m)) {
      ASSERT_EQ(call->args[0].GetOr<std::int32_t>(0), lastCall + 1);
      ++lastCall;
    } else if (auto* s = std::get_if<StateRelay>(&m)) {
      ++states;
      EXPECT_LE(static_cast<int>(s->sequence), lastCall) << "state overtook its call";
    }
  }
  EXPECT_LT(states, kCalls / 2) << "stale states were queued instead of replaced";
  EXPECT_FALSE(b->disconnected);
}

// A 2 s stop of the server process (a paused machine): afterwards every call sent meanwhile
// reaches every member in order, and newcomers get in.
TEST_F(AttackServerTest, AStoppedServerRecovers) {
  std::vector<TestClient*> members = JoinWithViews(4, "Arena");
  ASSERT_FALSE(HasFailure());
  constexpr int kCalls = 400;
  auto send = [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      for (TestClient* m : members) {
        m->Send(RemoteCall{ViewOf(*m), "Tick", CallTarget::Others, 0, {core::Value(std::int32_t{i})}});
      }
      WaitFor([] { return false; }, 0.005);
    }
  };
  send(1, 100);
  server_.Pause();
  send(101, 300);  // about a second of calls into a stopped server
  WaitFor([] { return false; }, 1.0);
  server_.Resume();
  send(301, kCalls);
  ASSERT_TRUE(WaitFor([&] {
    for (TestClient* m : members) {
      if (m->Count<CallRelay>() != 3u * kCalls) return false;
    }
    return true;
  }, 60.0)) << server_.Log();
  for (TestClient* m : members) {
    ExpectTicksInOrder(*m);
    EXPECT_FALSE(m->disconnected);
  }
  TestClient& newcomer = Join("New", "Arena");
  EXPECT_EQ(newcomer.Count<RoomJoined>(), 1u);
}

class OverflowingServerTest : public RoomServerTest {
 protected:
  OverflowingServerTest() : RoomServerTest({"--receive-buffer", "131072"}) {}
};

// A receive buffer far too small for what arrives while the server is stopped: the kernel drops
// most of it, the clients resend, and the server, behind with its input, takes calls that arrive
// far ahead of a missing one only when they come again. Every call still reaches every member
// in order and nobody is dropped.
TEST_F(OverflowingServerTest, CallsLostToAFullSocketArriveInOrder) {
  constexpr int kMembers = 8;
  constexpr int kCalls = 300;
  std::vector<TestClient*> members = JoinWithViews(kMembers, "Arena");
  ASSERT_FALSE(HasFailure());
  auto send = [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      for (TestClient* m : members) {
        m->Send(RemoteCall{ViewOf(*m), "Tick", CallTarget::Others, 0, {core::Value(std::int32_t{i})}});
        m->Poll();  // a datagram each
      }
    }
  };
  server_.Pause();
  send(1, 100);
  WaitFor([] { return false; }, 0.3);
  server_.Resume();
  send(101, kCalls);  // while the server works through a full socket
  ASSERT_TRUE(WaitFor([&] {
    return std::all_of(members.begin(), members.end(), [](TestClient* m) {
      return m->Count<CallRelay>() == static_cast<std::size_t>((kMembers - 1) * kCalls);
    });
  }, 60.0)) << server_.Log();
  for (TestClient* m : members) {
    ExpectTicksInOrder(*m);
    EXPECT_FALSE(m->disconnected);
  }
  EXPECT_EQ(server_.Stop(SIGTERM), 0);
  std::string log = server_.Log();
  std::printf("%s\n", log.substr(log.rfind("links:")).c_str());
}

// The kernel caps a socket buffer at net.core.rmem_max unless the process may raise the cap.
std::size_t ReceiveBufferCap() {
  std::ifstream in("/proc/sys/net/core/rmem_max");
  std::size_t cap = 0;
  in >> cap;
  return cap;
}

// The server runs without the privilege to raise the cap (setpriv drops it, also for root) and
// asks for `bytes` of receive buffer.
class ReceiveBufferTest : public RoomServerTest {
 protected:
  explicit ReceiveBufferTest(std::size_t bytes)
      : RoomServerTest({"--receive-buffer", std::to_string(bytes)},
                       {"setpriv", "--inh-caps=-net_admin", "--bounding-set=-net_admin", "--"}) {}
  void ExpectServes() {
    TestClient& a = Join("A", "Buffers");
    TestClient& b = Join("B", "Buffers");
    ASSERT_EQ(a.Count<RoomJoined>() + b.Count<RoomJoined>(), 2u) << server_.Log();
    a.Send(SetProperties{a.actor, {{"Kills", core::Value(std::int32_t{1})}}});
    EXPECT_TRUE(WaitFor([&] { return b.Count<PropertiesChanged>() == 1; })) << server_.Log();
  }
  static constexpr const char* kWarning = "UDP receive buffer: asked for";
};

class CappedReceiveBufferTest : public ReceiveBufferTest {
 protected:
  CappedReceiveBufferTest() : ReceiveBufferTest(Asked()) {}
  static std::size_t Asked() { return std::min<std::size_t>(std::size_t{1} << 30, 2 * ReceiveBufferCap() + (1u << 20)); }
};

class SmallReceiveBufferTest : public ReceiveBufferTest {
 protected:
  SmallReceiveBufferTest() : ReceiveBufferTest(64 * 1024) {}
};

TEST_F(CappedReceiveBufferTest, ASmallerGrantIsLoggedAndTheServerServes) {
  if (ReceiveBufferCap() >= (std::size_t{1} << 29)) GTEST_SKIP() << "net.core.rmem_max is too large to exceed";
  std::string log = server_.Log();
  auto at = log.find(kWarning);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find(std::to_string(Asked()), at), std::string::npos) << log;
  EXPECT_NE(log.find("raise net.core.rmem_max", at), std::string::npos) << log;
  ExpectServes();
}

TEST_F(SmallReceiveBufferTest, AGrantedBufferIsNotWarnedAbout) {
  if (ReceiveBufferCap() < 64 * 1024) GTEST_SKIP() << "net.core.rmem_max is below 64 KiB";
  EXPECT_EQ(server_.Log().find(kWarning), std::string::npos) << server_.Log();
  ExpectServes();
}

}  // namespace
}  // namespace net
