// The loopback network's delivery model: frame-boundary delivery, the explicit clock,
// deterministic faults, and the ordering rule between the two channels.
#include <gtest/gtest.h>

#include "platform/net/protocol/detail/link_order.hpp"
#include "platform/net/protocol/loopback.hpp"
#include "platform/net/protocol/state_stream.hpp"
#include "test_client.hpp"

namespace net {
namespace {

using test::TestClient;

struct Pair {
  explicit Pair(LoopbackSettings settings) : network(settings) {
    a = std::make_unique<TestClient>(network.CreateClient());
    b = std::make_unique<TestClient>(network.CreateClient());
    // Run polls both clients, so both must exist before this loop starts. Client `a` goes through
    // every step first and therefore creates room "R", which `b` then joins.
    for (TestClient* c : {a.get(), b.get()}) {
      c->Transport().Connect();
      // Twenty frames are a third of a second, enough for a round trip at the 0.1 s each way used
      // below. The steps depend on it: Last<Welcome> needs the reply to have arrived.
      Run(20);
      c->Send(Hello{kProtocolVersion, "x", ""});
      Run(20);
      c->actor = c->Last<Welcome>().actor;
      c->Send(JoinOrCreateRoom{"R", {}, {}});
      Run(20);
    }
    // Each actor has its own block of view ids; actor 1 gets kViewIdsPerActor + 1. The view
    // belongs to `a`, which sends the calls and states in the tests.
    view = a->actor * kViewIdsPerActor + 1;
    a->Send(Instantiate{ViewInfo{view, a->actor, "P", {}, core::math::Identity(), {}}});
    Run(20);
    // Drops the set-up traffic so that the tests count only what they cause themselves.
    a->Clear();
    b->Clear();
  }
  // `frames` frames of 1/60 s: advance the clock, then each client polls at frame begin.
  void Run(int frames) {
    for (int i = 0; i < frames; ++i) {
      network.AdvanceTime(1.0 / 60.0);
      a->Poll();
      b->Poll();
    }
  }
  // Declared before the clients so that it is destroyed after them: a transport that goes away
  // still reports its leaving to the service.
  LoopbackNetwork network;
  std::unique_ptr<TestClient> a, b;
  std::int32_t view = 0;
};

TEST(Loopback, WithoutLatencyAMessageArrivesAtTheNextPoll) {
  Pair p(LoopbackSettings{});
  p.a->Send(RemoteCall{p.view, "Now", CallTarget::Others, 0, {}});
  EXPECT_EQ(p.b->Count<CallRelay>(), 0u);  // nothing moves between polls
  // Only the receiver polls, so the call passes through the service without the sender taking
  // another turn.
  p.b->Poll();
  EXPECT_EQ(p.b->Count<CallRelay>(), 1u);
}

TEST(Loopback, LatencyFollowsTheExplicitClock) {
  LoopbackSettings settings;
  settings.faults.latencySeconds = 0.1;  // each way
  Pair p(settings);
  p.a->Send(RemoteCall{p.view, "Later", CallTarget::Others, 0, {}});
  // The call crosses two legs, sender to service and service to receiver, so it is due after 0.2
  // s. At 0.19 it must still be under way.
  p.network.AdvanceTime(0.19);
  p.b->Poll();
  EXPECT_EQ(p.b->Count<CallRelay>(), 0u);
  // Brings the total to 0.201, just past the due time, so the result does not hang on float
  // equality.
  p.network.AdvanceTime(0.011);
  p.b->Poll();
  EXPECT_EQ(p.b->Count<CallRelay>(), 1u);
}

// Calls and state updates interleaved; records what B sees.
std::vector<std::string> Exchange(std::uint64_t seed, double loss, double reorder) {
  LoopbackSettings settings;
  settings.faults = {0.02, 0.05, loss, reorder, seed};
  Pair p(settings);
  // Call and state carry the same number and the call is sent first, which lets the ordering test
  // compare them directly.
  for (int i = 1; i <= 100; ++i) {
    p.a->Send(RemoteCall{p.view, "C", CallTarget::Others, 0, {core::Value(std::int32_t{i})}});
    Bytes data;
    EncodeStateValues({core::Value(std::int32_t{i})}, data);
    p.a->Send(StateUpdate{p.view, static_cast<std::uint32_t>(i), data});
    p.Run(1);
  }
  // Two more seconds let delayed packets arrive before the record is read.
  p.Run(120);
  std::vector<std::string> seen;
  for (const auto& m : p.b->received) {
    if (auto* c = std::get_if<CallRelay>(&m)) {
      // Builds entries such as "C17" for call 17 and, below, "S17" for state 17.
      seen.push_back(std::to_string(*c->args[0].TryGet<std::int32_t>()).insert(0, 1, 'C'));
    } else if (auto* s = std::get_if<StateRelay>(&m)) {
      seen.push_back(std::to_string(s->sequence).insert(0, 1, 'S'));
    }
  }
  return seen;
}

TEST(Loopback, FaultsAreDeterministicForASeed) {
  auto first = Exchange(42, 0.3, 0.3);
  EXPECT_EQ(first, Exchange(42, 0.3, 0.3));
  // Without this check, faults that ignored the seed would pass the equality above.
  EXPECT_NE(first, Exchange(43, 0.3, 0.3));
}

TEST(Loopback, ReliableOrderHoldsAndStatesNeverOvertakeEarlierCalls) {
  auto seen = Exchange(9, 0.25, 0.4);
  int lastCall = 0;
  int states = 0;
  for (const auto& s : seen) {
    int n = std::stoi(s.substr(1));
    if (s[0] == 'C') {
      // Exactly one more than the last call, so a gap, a repeat or a swap in the reliable channel
      // fails at once.
      EXPECT_EQ(n, lastCall + 1);
      lastCall = n;
    } else {
      ++states;
      // State n was sent after call n, so it may arrive later than that but not sooner. Seeing
      // state 5 while the last call is 4 would break the rule.
      EXPECT_LE(n, lastCall) << "state " << n << " before its call";
    }
  }
  EXPECT_EQ(lastCall, 100);
  // A loose lower bound, so the test does not pass just because no states came through at all.
  EXPECT_GT(states, 10);
  EXPECT_LT(states, 100);  // loss applies to the unreliable channel only
}

TEST(Loopback, DisconnectReachesTheServiceAndFreesTheSeat) {
  Pair p(LoopbackSettings{});
  EXPECT_EQ(p.network.Service().PeerCount(), 2u);
  p.a->Transport().Disconnect();
  p.Run(2);
  EXPECT_TRUE(p.a->disconnected);
  EXPECT_EQ(p.a->disconnectCause, DisconnectCause::ClientRequest);
  EXPECT_EQ(p.network.Service().PeerCount(), 1u);
  EXPECT_EQ(p.b->Last<PlayerLeft>().actor, p.a->actor);
  // Sending after the close is ignored, not crashed on.
  p.a->Send(LeaveRoom{});
  p.Run(2);
  // A late LeaveRoom that reached the service would have counted as a refusal, so zero shows that
  // it was dropped on the client's side.
  EXPECT_EQ(p.network.Service().Stats().refusals, 0u);
}

TEST(Loopback, ATransportCanReconnectAfterDisconnecting) {
  Pair p(LoopbackSettings{});
  std::int32_t first = p.a->actor;
  p.a->Transport().Disconnect();
  p.Run(2);
  // Cleared by hand so that the assertion after Connect proves a new connection and does not read
  // the old flag.
  p.a->connected = false;
  p.a->Clear();
  p.a->Transport().Connect();
  p.Run(2);
  ASSERT_TRUE(p.a->connected);
  EXPECT_EQ(p.a->Transport().State(), TransportState::Connected);
  p.a->Send(Hello{kProtocolVersion, "again", ""});
  p.Run(2);
  ASSERT_EQ(p.a->Count<Welcome>(), 1u);
  EXPECT_NE(p.a->Last<Welcome>().actor, first);  // a new connection is a new actor
  EXPECT_EQ(p.network.Service().PeerCount(), 2u);
}

TEST(Loopback, DestroyingATransportCountsAsLeaving) {
  Pair p(LoopbackSettings{});
  // From here on Pair::Run must not be called, because it polls through this now empty pointer.
  // That is why only `b` polls below.
  p.a.reset();
  p.b->Poll();
  EXPECT_EQ(p.network.Service().PeerCount(), 1u);
  EXPECT_EQ(p.b->Count<PlayerLeft>(), 1u);
}

// The hold-back queue: what an unreliable packet stamped ahead of reliable traffic may make
// the receiver keep.
TEST(LinkOrder, HoldBackQueueIsBoundedInCountBytesAndWindow) {
  using detail::Arrival;
  using detail::LinkReceiver;
  struct Case {
    const char* what;
    // How many reliable packets must have arrived before the unreliable one may be delivered; a
    // stamp of 3 waits for three.
    std::uint64_t stamp;
    std::size_t bytes;
    int packets;
    Arrival last;          // what became of the last one
    std::size_t held;      // held afterwards
  };
  // The byte case expects the whole number of 60000-byte packets that fit the limit, hence the
  // integer division. A stamp exactly at kWindow is still held and one beyond it is refused, as is
  // a single packet larger than the entire queue.
  const std::vector<Case> cases = {
      {"due at once", 0, 100, 10, Arrival::Delivered, 0},
      {"a few ahead", 3, 100, 10, Arrival::Held, 10},
      {"more than the count", 3, 100, 100, Arrival::DroppedOldest, LinkReceiver::kMaxHeld},
      {"more than the bytes", 3, 60000, 10, Arrival::DroppedOldest, LinkReceiver::kMaxHeldBytes / 60000},
      {"at the window's edge", LinkReceiver::kWindow, 100, 1, Arrival::Held, 1},
      {"past the window", LinkReceiver::kWindow + 1, 100, 1, Arrival::OutsideWindow, 0},
      {"far in the future", 1ull << 50, 100, 1, Arrival::OutsideWindow, 0},
      {"larger than the queue", 3, LinkReceiver::kMaxHeldBytes + 1, 1, Arrival::OutsideWindow, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LinkReceiver receiver;
    int delivered = 0;
    auto deliver = [&](bool, Bytes&&) { ++delivered; };
    Arrival last = Arrival::Delivered;
    // Only the last outcome is kept: once the queue is full, a new packet pushes out the oldest
    // and is itself accepted.
    for (int i = 0; i < c.packets; ++i) last = receiver.OnUnreliable(c.stamp, Bytes(c.bytes, 1), deliver);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(receiver.HeldCount(), c.held);
    EXPECT_LE(receiver.HeldBytes(), LinkReceiver::kMaxHeldBytes);
    // The reliable packets they wait for release every one still held, in order of arrival.
    int before = delivered;
    // Capped at the window, as the case with a stamp of 1 << 50 would otherwise never finish.
    for (std::uint64_t r = 0; r < std::min<std::uint64_t>(c.stamp, LinkReceiver::kWindow); ++r) {
      receiver.OnReliable(Bytes{0}, deliver);
    }
    // The counter includes the reliable packets themselves, so they are subtracted. For "a few
    // ahead" 13 deliveries less 3 reliable ones leave the 10 that were held.
    EXPECT_EQ(delivered - before - static_cast<int>(std::min<std::uint64_t>(c.stamp, LinkReceiver::kWindow)),
              static_cast<int>(c.held));
    EXPECT_EQ(receiver.HeldBytes(), 0u);
  }
}

}  // namespace
}  // namespace net
