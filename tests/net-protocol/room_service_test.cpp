// Room service semantics, in-process over the loopback network.
#include <gtest/gtest.h>

#include <functional>

#include "platform/net/protocol/loopback.hpp"
#include "platform/net/protocol/state_stream.hpp"
#include "test_client.hpp"

namespace net {
namespace {

using test::TestClient;

// Runs the service and its clients in one process over a simulated clock, so nothing waits in real
// time. A test sends messages, calls Settle() to let them travel, and then looks at what each
// TestClient has recorded. Connect() takes a client through the greeting, and Join() builds on it
// to put the client in a room.
class RoomServiceTest : public ::testing::Test {
 protected:
  // The settings reach the network before a client exists; ViewLimitTest uses this to lower the
  // view limits.
  explicit RoomServiceTest(LoopbackSettings settings = {}) : network_(settings) {}

  // A connected, welcomed client.
  TestClient& Connect(const std::string& nick, const std::string& userId = "") {
    clients_.push_back(std::make_unique<TestClient>(network_.CreateClient()));
    TestClient& c = *clients_.back();
    // The order matters: the transport has to be up before Hello is sent, and the actor number
    // comes from the Welcome that answers it.
    c.Transport().Connect();
    Settle();
    EXPECT_TRUE(c.connected);
    c.Send(Hello{kProtocolVersion, nick, userId});
    Settle();
    c.actor = c.Last<Welcome>().actor;
    // Drops the greeting from the record so that tests count only what comes later. The actor must
    // have been read by then.
    c.Clear();
    return c;
  }

  // Lets every queued packet arrive (advancing the clock past any latency).
  void Settle(int rounds = 4) {
    // Four rounds move the clock by 2 seconds. The poll after the loop picks up what the last
    // advance delivered. Since time really passes for the service, each call also counts towards
    // its timeouts.
    for (int i = 0; i < rounds; ++i) {
      for (auto& c : clients_) c->Poll();
      network_.AdvanceTime(0.5);
    }
    for (auto& c : clients_) c->Poll();
  }

  // The first caller creates the room and later ones enter it, so the options matter only for the
  // first. Later checks rely on the user id "id-" plus the nick name and on the Team property
  // "None".
  TestClient& Join(const std::string& nick, const std::string& room, RoomOptions options = {}) {
    TestClient& c = Connect(nick, "id-" + nick);
    c.Send(JoinOrCreateRoom{room, options, {{"Team", core::Value("None")}}});
    Settle();
    EXPECT_EQ(c.Count<RoomJoined>(), 1u) << nick;
    return c;
  }

  std::size_t Refusals(const TestClient& c, RefusalCause cause) {
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& r : c.All<RequestRefused>()) n += r.cause == cause;
    return n;
  }

  // Declared before the clients so that it is destroyed after them.
  LoopbackNetwork network_;
  // Held by pointer because tests keep references from Connect() and Join() while more clients are
  // added; growing the vector moves the pointers, not the clients.
  std::vector<std::unique_ptr<TestClient>> clients_;
};

TEST_F(RoomServiceTest, HelloAssignsDistinctActorsAndWrongVersionIsRefused) {
  TestClient& a = Connect("A");
  TestClient& b = Connect("B");
  EXPECT_GE(a.actor, 1);
  EXPECT_NE(a.actor, b.actor);

  // Connected by hand, since Connect() sends the right version and reads the Welcome that must not
  // come here.
  clients_.push_back(std::make_unique<TestClient>(network_.CreateClient()));
  TestClient& old = *clients_.back();
  old.Transport().Connect();
  Settle();
  old.Send(Hello{kProtocolVersion + 1, "Old", ""});
  Settle();
  EXPECT_EQ(old.Count<Welcome>(), 0u);
  // The refusal is visible twice: as a message, and as the cause with which the transport closes.
  ASSERT_EQ(old.Count<Disconnect>(), 1u);
  EXPECT_EQ(old.Last<Disconnect>().cause, DisconnectCause::ProtocolMismatch);
  EXPECT_TRUE(old.disconnected);
  EXPECT_EQ(old.disconnectCause, DisconnectCause::ProtocolMismatch);
}

TEST_F(RoomServiceTest, RequestsBeforeHelloAreRefused) {
  clients_.push_back(std::make_unique<TestClient>(network_.CreateClient()));
  TestClient& c = *clients_.back();
  c.Transport().Connect();
  Settle();
  // Each kind of request has its own refusal: a join is answered with JoinRefused, a property
  // write with RequestRefused. The room count shows that the join created nothing.
  c.Send(JoinOrCreateRoom{"R", {}, {}});
  c.Send(SetProperties{kRoomActor, {{"x", core::Value(std::int32_t{1})}}});
  Settle();
  ASSERT_EQ(c.Count<JoinRefused>(), 1u);
  EXPECT_EQ(c.Last<JoinRefused>().cause, JoinRefusal::NotConnected);
  EXPECT_EQ(Refusals(c, RefusalCause::InvalidRequest), 1u);
  EXPECT_EQ(network_.Service().RoomCount(), 0u);
}

TEST_F(RoomServiceTest, JoinSnapshotListsPlayersInJoinOrderWithPropertiesAndViews) {
  RoomOptions options;
  options.maxPlayers = 4;
  options.properties = {{"RoomFrienlyFire", core::Value(false)}, {"GameMode", core::Value("TDM")}};
  TestClient& a = Join("A", "Room 1", options);
  RoomJoined aj = a.Last<RoomJoined>();
  EXPECT_TRUE(aj.created);
  EXPECT_EQ(aj.masterActor, a.actor);
  EXPECT_EQ(aj.maxPlayers, 4);
  EXPECT_EQ(aj.roomProperties, options.properties);

  // A player's view ids start at its actor number times kViewIdsPerActor, plus at least 1. An id
  // outside the owner's range would be refused and the snapshot would hold no view.
  ViewInfo view{a.actor * kViewIdsPerActor + 1, a.actor, "Player", {1, 2, 3},
                core::math::Identity(), {core::Value(std::int32_t{5})}};
  a.Send(Instantiate{view});
  Settle();
  // B and C pass default options, yet the limit of 4 set by A stays, as the log line checked at
  // the end shows.
  TestClient& b = Join("B", "Room 1");
  TestClient& c = Join("C", "Room 1");
  // C enters last, so its snapshot has to contain the earlier players, C itself and the view
  // created before it came.
  RoomJoined cj = c.Last<RoomJoined>();
  EXPECT_FALSE(cj.created);
  EXPECT_EQ(cj.localActor, c.actor);
  EXPECT_EQ(cj.masterActor, a.actor);
  ASSERT_EQ(cj.players.size(), 3u);
  EXPECT_EQ(cj.players[0].actor, a.actor);
  EXPECT_EQ(cj.players[1].actor, b.actor);
  EXPECT_EQ(cj.players[2].actor, c.actor);
  EXPECT_EQ(cj.players[1].nickName, "B");
  EXPECT_EQ(cj.players[1].userId, "id-B");
  EXPECT_EQ(cj.players[1].properties.at("Team"), core::Value("None"));
  ASSERT_EQ(cj.views.size(), 1u);
  EXPECT_EQ(cj.views[0], view);

  // The others heard of each entry, in order.
  auto entered = a.All<PlayerEntered>();
  ASSERT_EQ(entered.size(), 2u);
  EXPECT_EQ(entered[0].player.actor, b.actor);
  EXPECT_EQ(entered[1].player.actor, c.actor);
  // B hears of C alone: not of itself, and not of A, who was there first and came in the snapshot.
  EXPECT_EQ(b.Count<PlayerEntered>(), 1u);
  EXPECT_TRUE(network_.ServiceLog().ContainsFragment("(B) joined room 'Room 1' (2/4)"));
}

// The request is a Message so that a row can hold a JoinRoom, a CreateRoom or a JoinOrCreateRoom.
struct JoinCase {
  const char* what;
  Message request;
  JoinRefusal cause;
};

TEST_F(RoomServiceTest, JoinRefusalsCarryTheirCause) {
  // Two places, taken by Owner and Second, leave the room both full and locked for the rows below.
  RoomOptions locked;
  locked.maxPlayers = 2;
  locked.password = "pw";
  Join("Owner", "Locked", locked);
  TestClient& second = Connect("Second");
  second.Send(JoinRoom{"Locked", "pw", {}});
  Settle();
  ASSERT_EQ(second.Count<RoomJoined>(), 1u);

  // Because the room is full and locked at once, the rows also fix the order of the checks: a
  // wrong password is reported as such although there is no place left, and only the right one
  // leads to Full.
  const std::vector<JoinCase> cases = {
      {"full", JoinRoom{"Locked", "pw", {}}, JoinRefusal::Full},
      {"wrong password", JoinRoom{"Locked", "nope", {}}, JoinRefusal::WrongPassword},
      {"no password", JoinOrCreateRoom{"Locked", {}, {}}, JoinRefusal::WrongPassword},
      {"not found", JoinRoom{"Missing", "", {}}, JoinRefusal::NotFound},
      {"exists", CreateRoom{"Locked", {}, {}}, JoinRefusal::Exists},
      {"empty name", CreateRoom{"", {}, {}}, JoinRefusal::InvalidName},
  };
  for (const auto& c : cases) {
    // A new client for each row, so that exactly one refusal can be expected of it.
    TestClient& client = Connect(c.what);
    client.Send(c.request);
    Settle();
    ASSERT_EQ(client.Count<JoinRefused>(), 1u) << c.what;
    EXPECT_EQ(client.Last<JoinRefused>().cause, c.cause) << c.what;
    EXPECT_EQ(client.Count<RoomJoined>(), 0u) << c.what;
  }
  // Being in a room is checked before the request is looked at further: "Other" does not exist,
  // which would otherwise give NotFound for the first and success for the second.
  second.Send(JoinRoom{"Other", "", {}});
  second.Send(CreateRoom{"Other", {}, {}});
  Settle();
  auto refused = second.All<JoinRefused>();
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].cause, JoinRefusal::AlreadyInRoom);
  EXPECT_EQ(refused[1].cause, JoinRefusal::AlreadyInRoom);
  // Six rows plus the two requests from Second make 8.
  EXPECT_EQ(network_.Service().Stats().refusals, cases.size() + 2);
  EXPECT_TRUE(network_.ServiceLog().ContainsFragment("refused join of room 'Locked'"));
}

TEST_F(RoomServiceTest, MasterPassesToLongestPresentAndLeaversViewsAreDestroyed) {
  // The order of these calls is what the test is about, since the master role passes on by time of
  // entry.
  TestClient& a = Join("A", "R");
  TestClient& b = Join("B", "R");
  TestClient& c = Join("C", "R");
  // A may create the room-owned "Bot" because it is the master; its own "Player" needs an id from
  // its own range.
  a.Send(Instantiate{ViewInfo{a.actor * kViewIdsPerActor + 1, a.actor, "Player", {}, core::math::Identity(), {}}});
  a.Send(Instantiate{ViewInfo{5, kRoomActor, "Bot", {}, core::math::Identity(), {}}});
  Settle();
  ASSERT_EQ(c.Count<ViewCreated>(), 2u);
  // The checks below index the received messages from 0, so earlier ones must be gone.
  b.Clear();
  c.Clear();

  a.Send(LeaveRoom{});
  Settle();
  EXPECT_EQ(a.Count<RoomLeft>(), 1u);
  // Exactly three messages also shows that "Bot" stays: a ViewDestroyed for it would make four.
  for (TestClient* other : {&b, &c}) {
    // Views first, then the player, then the new master.
    ASSERT_EQ(other->received.size(), 3u);
    auto* destroyed = std::get_if<ViewDestroyed>(&other->received[0]);
    ASSERT_NE(destroyed, nullptr);
    EXPECT_EQ(destroyed->viewId, a.actor * kViewIdsPerActor + 1);
    EXPECT_EQ(std::get<PlayerLeft>(other->received[1]).actor, a.actor);
    EXPECT_EQ(std::get<MasterSwitched>(other->received[2]).masterActor, b.actor);
  }
  // The room-owned view stays and the new master controls it.
  b.Send(DestroyView{5});
  Settle();
  // C is told only if the request from B was accepted, which takes the master role for a view that
  // no player owns.
  EXPECT_EQ(c.Last<ViewDestroyed>().viewId, 5);

  // A late joiner sees the new master.
  TestClient& d = Join("D", "R");
  EXPECT_EQ(d.Last<RoomJoined>().masterActor, b.actor);
  // Both views are gone by now, one with its owner and one by request, and the snapshot must not
  // bring them back.
  EXPECT_TRUE(d.Last<RoomJoined>().views.empty());
}

TEST_F(RoomServiceTest, EmptyRoomIsRemovedAndDisconnectCountsAsLeave) {
  TestClient& a = Join("A", "R");
  TestClient& b = Join("B", "R");
  // Closes the connection without a LeaveRoom first; B must get the same messages as if A had left
  // properly.
  a.Transport().Disconnect();
  Settle();
  EXPECT_EQ(b.Last<PlayerLeft>().actor, a.actor);
  EXPECT_EQ(b.Last<MasterSwitched>().masterActor, b.actor);
  EXPECT_EQ(network_.Service().RoomCount(), 1u);
  b.Send(LeaveRoom{});
  // The room goes with its last player, after having outlived the departure of A.
  Settle();
  EXPECT_EQ(network_.Service().RoomCount(), 0u);
  EXPECT_TRUE(network_.ServiceLog().ContainsFragment("room 'R' removed"));
}

TEST_F(RoomServiceTest, PropertyWritesReachEveryoneIncludingTheWriter) {
  TestClient& a = Join("A", "R");
  TestClient& b = Join("B", "R");
  // A player may write the properties of another. The empty Team value asks for that key to be
  // removed, and the relayed change still lists it, hence the size of 2 below.
  b.Send(SetProperties{a.actor, {{"Kills", core::Value(std::int32_t{1})}, {"Team", core::Value()}}});
  a.Send(SetProperties{kRoomActor, {{"Team1Score", core::Value(std::int32_t{10})}}});
  Settle();
  for (TestClient* c : {&a, &b}) {
    auto changes = c->All<PropertiesChanged>();
    // Both clients see the two writes in the order they were sent, the writer included, so
    // everyone ends with the same state.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].actor, a.actor);
    EXPECT_EQ(changes[0].writer, b.actor);
    EXPECT_EQ(changes[0].changed.size(), 2u);
    EXPECT_EQ(changes[1].actor, kRoomActor);
    EXPECT_EQ(changes[1].writer, a.actor);
  }
  // The server applied them: a late joiner sees the result (the removed key is gone).
  TestClient& c = Join("C", "R");
  RoomJoined snap = c.Last<RoomJoined>();
  EXPECT_EQ(snap.roomProperties.at("Team1Score"), core::Value(std::int32_t{10}));
  // Compares the whole set: Team, which Join() had set to "None", must be absent and not just
  // empty.
  EXPECT_EQ(snap.players[0].properties,
            (core::Properties{{"Kills", core::Value(std::int32_t{1})}}));

  c.Send(SetProperties{999, {{"x", core::Value(true)}}});
  Settle();
  EXPECT_EQ(Refusals(c, RefusalCause::UnknownPlayer), 1u);
}

TEST_F(RoomServiceTest, CallsReachTheirTargetsWithTheSenderStamped) {
  TestClient& a = Join("A", "R");
  TestClient& b = Join("B", "R");
  TestClient& c = Join("C", "R");
  std::int32_t view = a.actor * kViewIdsPerActor + 1;
  a.Send(Instantiate{ViewInfo{view, a.actor, "Player", {}, core::math::Identity(), {}}});
  Settle();
  // Removes the joins and the ViewCreated from the record, leaving only calls to look at.
  for (auto* x : {&a, &b, &c}) x->Clear();

  b.Send(RemoteCall{view, "ToAll", CallTarget::All, 0, {core::Value(std::int32_t{1})}});
  b.Send(RemoteCall{view, "ToOthers", CallTarget::Others, 0, {}});
  b.Send(RemoteCall{view, "ToC", CallTarget::Player, c.actor, {}});
  b.Send(RemoteCall{view, "ToSelf", CallTarget::Player, b.actor, {}});
  Settle();
  // Lists the method names in order of arrival, so the comparisons below check order as well as
  // targets.
  auto methods = [](const TestClient& x) {
    std::vector<std::string> out;
    for (const auto& r : x.All<CallRelay>()) out.push_back(r.method);
    return out;
  };
  // B gets its own call through All and when it names itself, but not through Others; "ToC"
  // reaches nobody but C.
  EXPECT_EQ(methods(a), (std::vector<std::string>{"ToAll", "ToOthers"}));
  EXPECT_EQ(methods(b), (std::vector<std::string>{"ToAll", "ToSelf"}));
  EXPECT_EQ(methods(c), (std::vector<std::string>{"ToAll", "ToOthers", "ToC"}));
  for (auto* x : {&a, &b, &c}) {
    for (const auto& r : x->All<CallRelay>()) EXPECT_EQ(r.sender, b.actor);
  }
  EXPECT_EQ(a.Last<CallRelay>().args.size(), 0u);
  EXPECT_EQ(b.All<CallRelay>()[0].args, (core::ValueList{core::Value(std::int32_t{1})}));

  // The first call has a real view but no such player, the second a real target but no such view,
  // so each refusal has a single reason.
  b.Send(RemoteCall{view, "Nobody", CallTarget::Player, 12345, {}});
  b.Send(RemoteCall{view + 1, "NoView", CallTarget::All, 0, {}});
  Settle();
  EXPECT_EQ(Refusals(b, RefusalCause::UnknownPlayer), 1u);
  EXPECT_EQ(Refusals(b, RefusalCause::UnknownView), 1u);
}

TEST_F(RoomServiceTest, OnlyTheOwnerMayStreamOrDestroyAView) {
  TestClient& a = Join("A", "R");
  TestClient& b = Join("B", "R");
  std::int32_t view = a.actor * kViewIdsPerActor + 1;
  a.Send(Instantiate{ViewInfo{view, a.actor, "Player", {}, core::math::Identity(), {}}});
  Settle();

  // B owns nothing here. This update, the DestroyView and the Instantiate in the name of A give
  // the three NotOwner refusals; the room-owned "Bot" gives NotMaster.
  b.Send(StateUpdate{view, 1, Bytes{0x01}});
  b.Send(DestroyView{view});
  // Creating in someone else's range, or a room view while not master, is refused too.
  b.Send(Instantiate{ViewInfo{view + 1, a.actor, "Player", {}, core::math::Identity(), {}}});
  b.Send(Instantiate{ViewInfo{7, kRoomActor, "Bot", {}, core::math::Identity(), {}}});
  // Here the owner is right but the id is not: the first lies in the range of A, the second is the
  // bare start of B's own range, where ids begin at + 1. Both count as ViewIdInvalid.
  b.Send(Instantiate{ViewInfo{a.actor * kViewIdsPerActor + 2, b.actor, "Player", {}, core::math::Identity(), {}}});
  b.Send(Instantiate{ViewInfo{b.actor * kViewIdsPerActor, b.actor, "Player", {}, core::math::Identity(), {}}});
  Settle();
  EXPECT_EQ(Refusals(b, RefusalCause::NotOwner), 3u);
  EXPECT_EQ(Refusals(b, RefusalCause::NotMaster), 1u);
  EXPECT_EQ(Refusals(b, RefusalCause::ViewIdInvalid), 2u);
  EXPECT_EQ(a.Count<StateRelay>(), 0u);
  EXPECT_EQ(a.Count<ViewDestroyed>(), 0u);
  // Three NotOwner and one NotMaster make 4; an invalid id is not counted as a question of
  // authority.
  EXPECT_EQ(network_.Service().Stats().authorityRefusals, 4u);
  EXPECT_TRUE(network_.ServiceLog().ContainsFragment("refused StateUpdate from actor"));

  // Uses the same sequence number that B tried. It is relayed, so the refused update did not use
  // it up.
  a.Send(StateUpdate{view, 1, Bytes{0x02}});
  Settle();
  ASSERT_EQ(b.Count<StateRelay>(), 1u);
  EXPECT_EQ(b.Last<StateRelay>().sender, a.actor);
  EXPECT_EQ(b.Last<StateRelay>().data, Bytes{0x02});
  EXPECT_EQ(a.Count<StateRelay>(), 0u);  // not echoed to the owner
}

TEST_F(RoomServiceTest, StaleStateUpdatesAreDropped) {
  TestClient& a = Join("A", "R");
  TestClient& b = Join("B", "R");
  std::int32_t view = a.actor * kViewIdsPerActor + 1;
  a.Send(Instantiate{ViewInfo{view, a.actor, "Player", {}, core::math::Identity(), {}}});
  Settle();
  // The newest number so far decides: 1 and 3 pass, 2 is older, the second 3 is a duplicate, and 4
  // passes. Two are dropped without an answer to the sender being expected.
  for (std::uint32_t seq : {1u, 3u, 2u, 3u, 4u}) a.Send(StateUpdate{view, seq, Bytes{}});
  Settle();
  std::vector<std::uint32_t> got;
  for (const auto& s : b.All<StateRelay>()) got.push_back(s.sequence);
  EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 3, 4}));
  EXPECT_EQ(network_.Service().Stats().staleStates, 2u);
}

TEST_F(RoomServiceTest, FriendLookupAndLobbyList) {
  RoomOptions options;
  options.maxPlayers = 8;
  options.password = "pw";
  options.properties = {{"GameMode", core::Value("TDM")}, {"RoomPassworld", core::Value("pw")}};
  // "Missing" names no property of the room and "RoomPassworld" is a property that is not listed,
  // so the lobby entry must come down to GameMode alone.
  options.lobbyKeys = {"GameMode", "Missing"};
  Join("A", "Room 3", options);
  TestClient& idle = Connect("Idle", "idle-user");
  TestClient& asker = Connect("Asker");
  // One name for each outcome: a user id in a room, a user id outside one, a nick name and an
  // unknown name. The reply keeps this order and echoes the name that was asked for.
  asker.Send(FriendsRequest{{"id-A", "idle-user", "Idle", "ghost"}});
  asker.Send(LobbyListRequest{});
  Settle();
  auto friends = asker.Last<FriendsReply>().friends;
  ASSERT_EQ(friends.size(), 4u);
  EXPECT_EQ(friends[0], (FriendInfo{"id-A", true, true, "Room 3"}));
  EXPECT_EQ(friends[1], (FriendInfo{"idle-user", true, false, ""}));
  EXPECT_EQ(friends[2], (FriendInfo{"Idle", true, false, ""}));  // by nick name
  EXPECT_EQ(friends[3], (FriendInfo{"ghost", false, false, ""}));

  auto rooms = asker.Last<LobbyList>().rooms;
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms[0].name, "Room 3");
  EXPECT_EQ(rooms[0].players, 1);
  EXPECT_EQ(rooms[0].maxPlayers, 8);
  EXPECT_TRUE(rooms[0].hasPassword);
  // Only the lobby keys that exist travel; the password property does not.
  EXPECT_EQ(rooms[0].properties, (core::Properties{{"GameMode", core::Value("TDM")}}));
  (void)idle;
}

TEST_F(RoomServiceTest, GarbageSenderIsDroppedWhileOthersPlayOn) {
  TestClient& a = Join("A", "R");
  TestClient& b = Join("B", "R");
  std::int32_t view = a.actor * kViewIdsPerActor + 1;
  a.Send(Instantiate{ViewInfo{view, a.actor, "Player", {}, core::math::Identity(), {}}});
  Settle();
  // Ten packets are sent before the service gets time to act, twice as many as it takes to close
  // the connection, so the count of 5 below shows that it stopped reading at the close.
  for (int i = 0; i < 10; ++i) b.SendRaw(Channel::Reliable, Bytes{0xEE, 0x01, 0x02});
  Settle();
  EXPECT_TRUE(b.disconnected);
  EXPECT_EQ(b.disconnectCause, DisconnectCause::Malformed);
  EXPECT_EQ(network_.Service().Stats().malformed, 5u);  // the rest arrived after the close
  // Being dropped counts as leaving the room, so the others are told in the usual way.
  EXPECT_EQ(a.Last<PlayerLeft>().actor, b.actor);

  // Joining and calling afterwards shows that the room still works for newcomers and old players
  // alike.
  TestClient& c = Join("C", "R");
  a.Send(RemoteCall{view, "StillHere", CallTarget::Others, 0, {}});
  Settle();
  EXPECT_EQ(c.Last<CallRelay>().method, "StillHere");
}

TEST_F(RoomServiceTest, ServerKindsFromAClientAreMalformed) {
  TestClient& a = Join("A", "R");
  // Both are properly encoded, but they are kinds that only the service sends. They count as
  // malformed; two stay below the five that close a connection, so A remains.
  a.Send(CallRelay{999, 1, "Forged", {}});
  a.Send(Welcome{kProtocolVersion, 5});
  Settle();
  EXPECT_EQ(network_.Service().Stats().malformed, 2u);
  EXPECT_FALSE(a.disconnected);
}

TEST_F(RoomServiceTest, SilentPeersAreTimedOut) {
  clients_.push_back(std::make_unique<TestClient>(network_.CreateClient()));
  TestClient& mute = *clients_.back();
  mute.Transport().Connect();
  Settle();
  ASSERT_TRUE(mute.connected);
  // The client has connected but never said Hello, so the shorter wait for a greeting applies. One
  // second beyond the limit avoids depending on the exact boundary.
  network_.AdvanceTime(RoomServiceLimits{}.helloTimeoutSeconds + 1);
  Settle();
  EXPECT_TRUE(mute.disconnected);
  EXPECT_EQ(mute.disconnectCause, DisconnectCause::IdleTimeout);

  TestClient& quiet = Connect("Quiet");
  // After a Hello the idle limit counts instead. Neither client is left afterwards, hence the peer
  // count of 0.
  network_.AdvanceTime(RoomServiceLimits{}.idleTimeoutSeconds + 1);
  Settle();
  EXPECT_TRUE(quiet.disconnected);
  EXPECT_EQ(network_.Service().PeerCount(), 0u);
}

// The running sizes behind the room limits: every change moves them, undoing it brings them
// back exactly (no drift for a hostile client to exploit), and the snapshot bound is never
// below what a joiner is really sent.
TEST_F(RoomServiceTest, SnapshotSizeAndMemoryFollowEveryChange) {
  TestClient& a = Join("A", "R");
  RoomService& service = network_.Service();
  // Measured with A already in the room, so these are the values to which the undo steps must
  // return.
  const std::size_t bytes0 = service.SnapshotBytes("R");
  const std::size_t memory0 = service.RoomMemory("R");
  ASSERT_GT(bytes0, 0u);
  const std::int32_t view = a.actor * kViewIdsPerActor + 1;
  // Set when the last change is applied and used when it is undone; the lambdas capture it by
  // reference so that they see the later value.
  TestClient* guest = nullptr;
  struct Change {
    const char* what;
    std::function<void()> apply;
    std::function<void()> undo;
  };
  // Each change has an exact opposite. The player property is set back to "None" and not removed,
  // because Join() had stored that value and the first measurement includes it.
  const std::vector<Change> changes = {
      {"room property",
       [&] { a.Send(SetProperties{kRoomActor, {{"Map", core::Value(std::string(500, 'm'))}}}); },
       [&] { a.Send(SetProperties{kRoomActor, {{"Map", core::Value()}}}); }},
      {"player property replaced by a longer one",
       [&] { a.Send(SetProperties{a.actor, {{"Team", core::Value(std::string(300, 't'))}}}); },
       [&] { a.Send(SetProperties{a.actor, {{"Team", core::Value("None")}}}); }},
      {"view with data",
       [&] {
         a.Send(Instantiate{ViewInfo{view, a.actor, "Player", {}, core::math::Identity(),
                                     {core::Value(std::vector<std::int32_t>(200, 7))}}});
       },
       [&] { a.Send(DestroyView{view}); }},
      {"room-owned view", [&] { a.Send(Instantiate{ViewInfo{5, kRoomActor, "Bot", {}, core::math::Identity(), {}}}); },
       [&] { a.Send(DestroyView{5}); }},
      {"a player with properties",
       [&] {
         // The guest brings a user id and a property, so both add to the sizes; leaving the room
         // has to take them off again while the connection stays open.
         guest = &Connect("Guest", "guest-id");
         guest->Send(JoinRoom{"R", "", {{"Skin", core::Value(std::string(200, 's'))}}});
       },
       [&] { guest->Send(LeaveRoom{}); }},
  };
  std::size_t bytes = bytes0, memory = memory0;
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    change.apply();
    Settle();
    // Compared with the previous step and not with the start, so a change that adds nothing is
    // caught even after larger ones.
    EXPECT_GT(service.SnapshotBytes("R"), bytes);
    EXPECT_GT(service.RoomMemory("R"), memory);
    bytes = service.SnapshotBytes("R");
    memory = service.RoomMemory("R");
  }
  // Everything applied: a joiner's real snapshot is within the bound plus its own entry.
  TestClient& probe = Connect("Probe", "probe-id");
  probe.Send(JoinRoom{"R", "", {}});
  Settle();
  ASSERT_EQ(probe.Count<RoomJoined>(), 1u);
  // The bound was read before Probe entered, but its snapshot lists Probe too. The allowance for
  // that entry is 15 + 5 + 8 = 28 bytes.
  const std::size_t probeEntry = 3 * 5 + std::string("Probe").size() + std::string("probe-id").size();
  EXPECT_LE(Encode(probe.Last<RoomJoined>()).size(), bytes + probeEntry);
  probe.Send(LeaveRoom{});
  Settle();
  // A visit without further changes must leave no trace in the size.
  EXPECT_EQ(service.SnapshotBytes("R"), bytes);
  // Undone last to first, so each step finds the room as its own change had left it.
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    SCOPED_TRACE(it->what);
    it->undo();
    Settle();
  }
  // Exact equality, because even one byte left over per change would add up over the life of a
  // room.
  EXPECT_EQ(service.SnapshotBytes("R"), bytes0);
  EXPECT_EQ(service.RoomMemory("R"), memory0);
}

class ViewLimitTest : public RoomServiceTest {
 protected:
  // Settings() is static because it runs before the base class, and so before this object, is
  // constructed.
  ViewLimitTest() : RoomServiceTest(Settings()) {}
  static LoopbackSettings Settings() {
    LoopbackSettings s;
    // The numbers are chosen so that two players could not both be stopped by the same limit: one
    // reaches 2 of its own, while 5 needs room-owned views as well.
    s.limits.maxViewsPerPlayer = 2;
    s.limits.maxViewsPerRoom = 5;
    return s;
  }
};

// Each player has its own share of views; the room's own views (scene objects, bots) only
// the room's; what is freed can be taken again.
TEST_F(ViewLimitTest, PlayersAreLimitedEachAndTheRoomAsAWhole) {
  TestClient& a = Join("A", "R");
  TestClient& b = Join("B", "R");
  // Settles after each request, so requests are decided one at a time in the order written.
  auto make = [&](TestClient& by, std::int32_t owner, std::int32_t id) {
    by.Send(Instantiate{ViewInfo{id, owner, "Crate", {}, core::math::Identity(), {}}});
    Settle();
  };
  // The first two are accepted and the third is refused by the player limit, leaving 2 views in
  // the room.
  for (int i = 1; i <= 3; ++i) make(a, a.actor, a.actor * kViewIdsPerActor + i);
  EXPECT_EQ(Refusals(a, RefusalCause::LimitReached), 1u);
  // Ids 1 to 3 bring the room to 5, although A already has its full share; the fourth is refused
  // by the room limit.
  for (int i = 1; i <= 4; ++i) make(a, kRoomActor, i);  // three more fit the room
  EXPECT_EQ(Refusals(a, RefusalCause::LimitReached), 2u);
  // B owns no view yet, so this refusal can only come from the full room.
  make(b, b.actor, b.actor * kViewIdsPerActor + 1);
  EXPECT_EQ(Refusals(b, RefusalCause::LimitReached), 1u);
  EXPECT_EQ(b.Count<ViewCreated>(), 5u);

  // Frees one place, 5 down to 4, which B then takes. Its refusals stay at 1 and it sees a sixth
  // ViewCreated.
  a.Send(DestroyView{a.actor * kViewIdsPerActor + 1});
  make(b, b.actor, b.actor * kViewIdsPerActor + 1);
  EXPECT_EQ(Refusals(b, RefusalCause::LimitReached), 1u);
  EXPECT_EQ(b.Count<ViewCreated>(), 6u);
}

}  // namespace
}  // namespace net
