// Client behaviour that needs exact time: send rate, latency, round-trip time, loss, and
// readers meeting unexpected stream data. Loopback only, where time is driven by the test.
#include <gtest/gtest.h>

#include <algorithm>

#include "multiplayer_fixture.hpp"
#include "platform/net/smoothing.hpp"

namespace nettest {
namespace {

using core::Value;
using core::Vector3;

// Adds two helpers to the loopback fixture: one builds a two-player room with one shared avatar,
// the other moves simulated time forward by whole frames. Tests set network faults first, then
// connect peers, then step frames and compare what each side recorded. Since time passes only when
// a test steps it, counts and delays can be checked against narrow bounds.
class LoopbackClient : public Multiplayer<LoopbackBackend> {
 protected:
  // Ann owns an avatar that Bob sees.
  struct Pair {
    Peer* a;
    Peer* b;
    Avatar* mine;
    // Null when the copy never appeared, so tests check it with ASSERT_NE before use.
    Avatar* copy;
  };
  // Both peers are in the room before the avatar is created. The wait uses EXPECT because ASSERT
  // cannot return from a function with a result; a timeout is therefore recorded here, and the
  // caller has to stop the test.
  Pair MakePair(const std::string& room) {
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    JoinAll(room, {&a, &b});
    Avatar* mine = a.client->Instantiate(kAvatar, {}, core::math::Identity())->GetComponent<Avatar>();
    const int id = mine->View()->ViewID();
    EXPECT_TRUE(WaitUntil([&] { return FindAvatar(b, id) != nullptr; }));
    return {&a, &b, mine, FindAvatar(b, id)};
  }
  void RunSeconds(float seconds) {
    // Adding 0.5 rounds to the nearest frame. At 60 frames per second, 3 seconds gives 180; plain
    // truncation could turn a quotient of 179.99 into 179 and drop a frame.
    const int frames = static_cast<int>(seconds / kFrame + 0.5f);
    for (int i = 0; i < frames; ++i) Frame();
  }
};

TEST_F(LoopbackClient, StateStreamFollowsTheSendRate) {
  Pair p = MakePair("Rate");
  ASSERT_NE(p.copy, nullptr);
  EXPECT_EQ(p.a->client->SendRate(), 20);
  // Expected counts are rate times 3 seconds, so 20 per second gives 60. A rate of 60 matches the
  // frame rate and gives one update per frame.
  struct Case {
    int rate;
    std::size_t expected;  // updates read in 3 s at 60 frames per second
  };
  for (const Case& c : {Case{20, 60}, Case{10, 30}, Case{60, 180}}) {
    p.a->client->SetSendRate(c.rate);
    // Half a second at the new rate lets updates sent at the old one drain before the count is
    // cleared. The tolerance of 1 below covers where the window falls between two sends.
    RunSeconds(0.5f);
    p.copy->statesRead.clear();
    RunSeconds(3.0f);
    EXPECT_NEAR(static_cast<double>(p.copy->statesRead.size()), static_cast<double>(c.expected), 1.0)
        << "rate " << c.rate;
  }
}

TEST_F(LoopbackClient, RoundTripTimeAndTimestampsFollowTheLatency) {
  net::FaultSettings faults;
  faults.latencySeconds = 0.05;
  // Set before the pair connects, so joining and instantiation are delayed too. The latency
  // applies to each leg, so a round trip takes 2 x 0.05 = 0.1 s, or 100 ms as GetPing reports it.
  backend.Network().SetFaults(faults);
  Pair p = MakePair("Latency");
  ASSERT_NE(p.copy, nullptr);
  RunSeconds(2.5f);  // a few pings
  EXPECT_NEAR(p.b->client->RoundTripTime(), 0.1f, 0.02f);
  EXPECT_NEAR(p.b->client->GetPing(), 100, 20);
  EXPECT_NEAR(p.b->client->ServerTime(), backend.Network().Now(), 0.02);

  // A negative start value marks "not yet called", which is what the wait below tests for.
  double stamped = -1.0;
  p.copy->View()->RegisterRpc("Stamp", [&](const core::ValueList&, const net::MessageInfo& info) {
    stamped = info.timestamp;
  });
  const double sentAt = backend.Network().Now();
  p.mine->View()->RPC("Stamp", net::RpcTarget::Others);
  ASSERT_TRUE(WaitUntil([&] { return stamped >= 0.0; }));
  EXPECT_GT(backend.Network().Now() - sentAt, 0.09);  // it really took two legs
  EXPECT_NEAR(stamped, sentAt + 0.05, 0.02);  // when the service relayed it
}

TEST_F(LoopbackClient, LostStateUpdatesDoNotStopTheStreamOrCalls) {
  net::FaultSettings faults;
  faults.loss = 0.3;
  faults.reorder = 0.2;
  faults.jitterSeconds = 0.03;
  // A fixed seed keeps the loss pattern the same from run to run, so the bounds on the number of
  // updates read do not flicker.
  faults.seed = 7;
  backend.Network().SetFaults(faults);
  Pair p = MakePair("Lossy");
  ASSERT_NE(p.copy, nullptr);
  // 180 frames at the default 20 updates per second make about 60 sends, and a loss of 0.3 leaves
  // roughly 42. Calls go out on frames 30, 60, 90, 120, 150 and 180, hence the 6 expected at the
  // end.
  for (int frame = 1; frame <= 180; ++frame) {
    p.mine->counter = frame;
    if (frame % 30 == 0) p.mine->View()->RPC("Mark", net::RpcTarget::Others, {Value(frame)});
    Frame();
  }
  // The counter stays at 180 while updates keep being sent, so losing the one from the last frame
  // does not keep the final value from Bob.
  RunSeconds(0.5f);
  const auto& read = p.copy->statesRead;
  ASSERT_GT(read.size(), 20u);
  EXPECT_LT(read.size(), 60u);  // some were lost
  EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));  // stale ones never applied
  EXPECT_EQ(read.back(), 180);
  const auto calls = std::count_if(p.copy->events.begin(), p.copy->events.end(),
                                   [](const std::string& e) { return e.rfind("call", 0) == 0; });
  EXPECT_EQ(calls, 6);  // the reliable channel loses nothing
}

// The same scenario under the same faults yields exactly the same deliveries.
struct LossyScenario : Multiplayer<LoopbackBackend> {
  // Needed only to make the class concrete: the scenario is created directly and Run is called on
  // it, without the test runner.
  void TestBody() override {}
  std::vector<std::string> Run() {
    net::FaultSettings faults;
    faults.loss = 0.2;
    faults.jitterSeconds = 0.04;
    faults.latencySeconds = 0.02;
    faults.reorder = 0.1;
    faults.seed = 42;
    backend.Network().SetFaults(faults);
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    JoinAll("Replay", {&a, &b});
    Avatar* mine = a.client->Instantiate(kAvatar, {}, core::math::Identity())->GetComponent<Avatar>();
    const int id = mine->View()->ViewID();
    for (int frame = 1; frame <= 120; ++frame) {
      mine->counter = frame;
      if (frame % 7 == 0) mine->View()->RPC("Mark", net::RpcTarget::All, {Value(frame)});
      Frame();
    }
    Settle();
    Avatar* copy = FindAvatar(b, id);
    // The placeholder has one entry, so a run without a copy fails the size check instead of two
    // empty results comparing equal.
    return copy ? copy->events : std::vector<std::string>{"no copy"};
  }
};

TEST_F(LoopbackClient, RunsAreRepeatable) {
  // Each run builds its own fixture, so network, peers and seeded fault sequence start afresh and
  // nothing carries over from the first run to the second.
  const std::vector<std::string> first = LossyScenario().Run();
  EXPECT_GT(first.size(), 20u);
  EXPECT_EQ(LossyScenario().Run(), first);
}

// An owner that writes less than the reader expects (another version of the game).
class ShortWriter : public engine::Component, public net::StreamObserver {
 public:
  // The starting values differ from the fallbacks passed to ReceiveNext, so finding -5 and 2.5
  // later proves that the reader really ran.
  int read = 0;
  float speed = -1.0f;
  void OnSerializeView(net::StateStream& stream, const net::MessageInfo&) override {
    if (stream.IsWriting()) {
      stream.SendNext(Value("not a number"));
      return;
    }
    // The only value sent is text, so this read meets the wrong type and yields -5. The next finds
    // nothing left and yields 2.5.
    read = stream.ReceiveNext<std::int32_t>(-5);
    speed = stream.ReceiveNext<float>(2.5f);
  }
};

TEST_F(LoopbackClient, UnexpectedStreamDataReadsAsDefaultsAndIsLogged) {
  Peer& a = AddPeer("Ann");
  Peer& b = AddPeer("Bob");
  // Templates belong to each peer's engine, so both must register the same name for Bob to build
  // his copy.
  for (Peer* p : {&a, &b}) {
    engine::SceneObject& t = p->engine->Templates().Create("Odd");
    t.AddComponent<net::NetworkView>();
    t.AddComponent<ShortWriter>();
  }
  JoinAll("Odd", {&a, &b});
  const int id = a.client->Instantiate("Odd", {}, core::math::Identity())
                     ->GetComponent<net::NetworkView>()->ViewID();
  // The past-the-end message comes from the second read, so once it is logged the type mismatch
  // from the first has been handled as well.
  ASSERT_TRUE(WaitUntil([&] {
    return b.client->GetView(id) && b.engine->Log().ContainsFragment("read past the end");
  }));
  ShortWriter* copy = b.client->GetView(id)->GetComponent<ShortWriter>();
  EXPECT_EQ(copy->read, -5);
  EXPECT_EQ(copy->speed, 2.5f);
  EXPECT_TRUE(b.engine->Log().ContainsFragment("unexpected type text"));
}

TEST_F(LoopbackClient, UnknownTemplateIsLoggedAndItsTrafficIgnored) {
  Peer& a = AddPeer("Ann");
  Peer& b = AddPeer("Bob");
  engine::SceneObject& onlyOnA = a.engine->Templates().Create("OnlyHere");
  onlyOnA.AddComponent<net::NetworkView>();
  onlyOnA.AddComponent<Avatar>();
  JoinAll("Templates", {&a, &b});
  net::NetworkView* view =
      a.client->Instantiate("OnlyHere", {}, core::math::Identity())->GetComponent<net::NetworkView>();
  // Target All includes the caller, so Ann's avatar records the call although Bob has no view to
  // deliver it to.
  view->RPC("Mark", net::RpcTarget::All, {Value(1)});
  RunSeconds(0.5f);
  EXPECT_TRUE(b.engine->Log().ContainsFragment("no object template named 'OnlyHere'"));
  EXPECT_EQ(b.client->GetView(view->ViewID()), nullptr);
  EXPECT_EQ(view->GetObject().GetComponent<Avatar>()->events.size(), 1u);  // Ann's own call ran
  // Nothing to make: Instantiate of an unknown template fails on the caller.
  EXPECT_EQ(a.client->Instantiate("Missing", {}, core::math::Identity()), nullptr);
}

// A remote copy driven by the smoothers through the stream, as the player synchronisation does.
class SmoothedBody : public engine::Component, public net::StreamObserver {
 public:
  net::PositionSmoother position;
  net::RotationSmoother rotation;
  SmoothedBody() {
    net::PositionSmoothingSettings p;
    p.SynchronizeEnabled = true;
    p.InterpolateOption = net::PositionSmoothingSettings::InterpolateOptions::Lerp;
    p.InterpolateLerpSpeed = 10.0f;
    // Must exceed the distance the test moves the body, about 11.2 units from the origin to (10,
    // 0, 5); otherwise the copy could teleport and the easing check would fail.
    p.TeleportIfDistanceGreaterThan = 50.0f;
    position = net::PositionSmoother(p);
    net::RotationSmoothingSettings r;
    r.SynchronizeEnabled = true;
    rotation = net::RotationSmoother(r);
  }
  void Update() override {
    auto* view = GetComponent<net::NetworkView>();
    // The owner's transform is the source of the stream, so only remote copies are moved by the
    // smoothers.
    if (!view || view->IsMine()) return;
    const float dt = GetEngine().Clock().DeltaTime();
    GetTransform().SetLocalPosition(position.UpdatePosition(GetTransform().LocalPosition(), dt));
    GetTransform().SetLocalRotation(rotation.GetRotation(GetTransform().LocalRotation(), dt));
  }
  // Runs for both writing and reading. Values are taken from the stream in the order they were put
  // in, so position must stay ahead of rotation on both sides.
  void OnSerializeView(net::StateStream& stream, const net::MessageInfo& info) override {
    position.SerializeView(GetTransform().LocalPosition(), stream, info);
    rotation.SerializeView(GetTransform().LocalRotation(), stream);
  }
};

TEST_F(LoopbackClient, SmoothedCopyConvergesOnTheOwner) {
  Peer& a = AddPeer("Ann");
  Peer& b = AddPeer("Bob");
  for (Peer* p : {&a, &b}) {
    engine::SceneObject& t = p->engine->Templates().Create("Body");
    t.AddComponent<net::NetworkView>();
    t.AddComponent<SmoothedBody>();
  }
  JoinAll("Smooth", {&a, &b});
  engine::SceneObject* body = a.client->Instantiate("Body", {}, core::math::Identity());
  const int id = body->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(WaitUntil([&] { return b.client->GetView(id) != nullptr; }));
  const Vector3 target{10.0f, 0.0f, 5.0f};
  const core::Quaternion facing = core::math::Euler(0.0f, 90.0f, 0.0f);
  body->GetTransform().SetLocalPosition(target);
  body->GetTransform().SetLocalRotation(facing);
  engine::Transform& copy = b.client->GetView(id)->GetTransform();
  // Three frames are enough for an update to arrive and movement to start, but too few to close
  // the gap. The two seconds that follow let the copy settle within tolerance.
  Frame();
  Frame();
  Frame();
  EXPECT_GT(core::math::Distance(copy.LocalPosition(), target), 1.0f);  // eases, not jumps
  RunSeconds(2.0f);
  EXPECT_TRUE(core::math::Approximately(copy.LocalPosition(), target, 0.01f));
  EXPECT_TRUE(core::math::Approximately(copy.LocalRotation(), facing, 0.1f));
}

// Records what its view says from its own Awake.
class AwakeProbe : public engine::Component {
 public:
  int viewId = -1;
  bool mine = false;
  int owner = -1;
  // Uses the view without a null check, so the template must have a NetworkView. The -1 defaults
  // would show up in the test if the view were not yet bound.
  void Awake() override {
    auto* view = GetComponent<net::NetworkView>();
    viewId = view->ViewID();
    mine = view->IsMine();
    owner = view->OwnerActorNr();
  }
};

TEST_F(LoopbackClient, ViewIsBoundBeforeTheComponentsAfterItAwake) {
  Peer& a = AddPeer("Ann");
  Peer& b = AddPeer("Bob");
  for (Peer* p : {&a, &b}) {
    engine::SceneObject& t = p->engine->Templates().Create("Probe");
    // The view is added before the probe, as the test covers components that come after it.
    t.AddComponent<net::NetworkView>();
    t.AddComponent<AwakeProbe>();
  }
  JoinAll("Awake", {&a, &b});
  AwakeProbe* mine = a.client->Instantiate("Probe", {}, core::math::Identity())->GetComponent<AwakeProbe>();
  ASSERT_TRUE(WaitUntil([&] { return b.client->GetView(mine->viewId) != nullptr; }));
  AwakeProbe* copy = b.client->GetView(mine->viewId)->GetComponent<AwakeProbe>();
  const int ann = a.client->LocalPlayer()->ActorNumber();
  // The first view an actor creates gets the actor number times the per-actor block size, plus 1.
  // Both sides share this id and the owner; only IsMine differs.
  EXPECT_EQ(mine->viewId, ann * net::kViewIdsPerActor + 1);
  EXPECT_TRUE(mine->mine);
  EXPECT_EQ(mine->owner, ann);
  EXPECT_EQ(copy->viewId, mine->viewId);
  EXPECT_FALSE(copy->mine);
  EXPECT_EQ(copy->owner, ann);
}

TEST_F(LoopbackClient, CallbackTargetsMayLeaveFromInsideACallback) {
  Peer& a = AddPeer("Ann");
  Peer& b = AddPeer("Bob");
  int calls = 0;
  net::CallbackHooks once;
  once.playerEntered = [&](net::Player&) {
    ++calls;
    // Removes the target while its own callback is running, so the client has to cope with its
    // target list changing during dispatch.
    a.client->RemoveCallbackTarget(&once);
  };
  a.client->AddCallbackTarget(&once);
  JoinAll("Hooks", {&a, &b});
  ASSERT_TRUE(b.client->LeaveRoom());
  // Ann must see Bob leave before he rejoins, so that his return counts as a second entry. The
  // recorder then shows 2 entries while the removed hook stays at 1 call.
  ASSERT_TRUE(WaitUntil([&] { return a.recorder.Has("left Bob"); }));
  ASSERT_TRUE(b.client->JoinRoom("Hooks"));
  ASSERT_TRUE(WaitUntil([&] { return a.recorder.Count("entered Bob") == 2; }));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace nettest
