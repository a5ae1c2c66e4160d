// The multiplayer suite, written once and run over the loopback network and the real server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "multiplayer_fixture.hpp"
#include "platform/core/format.hpp"
#include "platform/net/protocol/state_stream.hpp"

namespace nettest {
namespace {

using core::Properties;
using core::Value;
using net::RpcTarget;

#ifdef FIELDOPS_ROOM_SERVER
using Backends = ::testing::Types<LoopbackBackend, ServerBackend>;
#else
using Backends = ::testing::Types<LoopbackBackend>;
#endif

// The test framework calls GetName for each backend type, so results read Loopback or RoomServer
// instead of a bare index.
struct BackendNames {
  template <typename T>
  static std::string GetName(int) {
    return T::Name();
  }
};

template <typename B>
using MultiplayerSuite = Multiplayer<B>;
TYPED_TEST_SUITE(MultiplayerSuite, Backends, BackendNames);

// Keeps the order of the list, so comparing the result checks who comes first as well as who is
// present.
std::vector<std::string> Nicks(const std::vector<net::Player*>& players) {
  std::vector<std::string> out;
  for (const net::Player* p : players) out.push_back(p->NickName());
  return out;
}

// Follows one room from creation to a departure and compares what the two clients report at each
// stage.
TYPED_TEST(MultiplayerSuite, JoinAndLeave) {
  Peer& a = this->AddPeer("Ann");
  Peer& b = this->AddPeer("Bob");
  // Set before joining: travels with the join.
  ASSERT_TRUE(b.client->SetLocalPlayerProperties({{"Team", Value("Recon")}}));
  net::RoomOptions options;
  options.maxPlayers = 8;
  options.properties = {{"GameMode", Value("FFA")}, {"RoomFrienlyFire", Value(false)}};
  this->JoinAll("Room 1", {&a, &b}, options);

  // These checks need no wait of their own, because JoinAll returns only after both clients count
  // two players.
  EXPECT_TRUE(a.recorder.Has("created"));
  EXPECT_TRUE(a.recorder.Has("entered Bob"));
  EXPECT_FALSE(b.recorder.Has("created"));
  EXPECT_TRUE(b.recorder.Has("joined"));
  for (Peer* p : {&a, &b}) {
    EXPECT_EQ(p->client->RoomName(), "Room 1");
    EXPECT_EQ(p->client->RoomMaxPlayers(), 8);
    EXPECT_EQ(p->client->RoomGameMode(), "FFA");
    // Ann created the room and Bob joined after her, and both clients must list them in that
    // order, not with the local player first.
    EXPECT_EQ(Nicks(p->client->PlayerList()), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(p->client->MasterClient()->NickName(), "Ann");
  }
  // Both sides agree on actor numbers; each knows which player is itself.
  const int annActor = a.client->LocalPlayer()->ActorNumber();
  const int bobActor = b.client->LocalPlayer()->ActorNumber();
  EXPECT_NE(annActor, bobActor);
  EXPECT_EQ(b.client->GetPlayer(annActor)->NickName(), "Ann");
  EXPECT_FALSE(b.client->GetPlayer(annActor)->IsLocal());
  EXPECT_TRUE(b.client->GetPlayer(bobActor)->IsLocal());
  EXPECT_TRUE(a.client->IsMasterClient());
  EXPECT_FALSE(b.client->IsMasterClient());
  EXPECT_TRUE(b.client->GetPlayer(annActor)->IsMasterClient());
  // Bob set Team before there was a room, so Ann can only have learned it through his join.
  EXPECT_EQ(a.client->GetPlayer(bobActor)->GetProperty("Team"), Value("Recon"));

  ASSERT_TRUE(b.client->LeaveRoom());
  // The two clients advance separately, so the wait covers both: Ann seeing the departure and Bob
  // being out.
  ASSERT_TRUE(this->WaitUntil([&] { return a.recorder.Has("left Bob") && !b.client->InRoom(); }));
  EXPECT_TRUE(b.recorder.Has("left room"));
  // Leaving a room keeps the connection; only the room's state, such as its name and player list,
  // is emptied.
  EXPECT_TRUE(b.client->IsConnected());
  EXPECT_EQ(Nicks(a.client->PlayerList()), (std::vector<std::string>{"Ann"}));
  EXPECT_TRUE(b.client->PlayerList().empty());
  EXPECT_EQ(b.client->RoomName(), "");
}

TYPED_TEST(MultiplayerSuite, JoinOrCreateAndLobbyList) {
  Peer& a = this->AddPeer("Ann");
  Peer& b = this->AddPeer("Bob");
  Peer& c = this->AddPeer("Cid");
  net::RoomOptions options;
  options.maxPlayers = 4;
  options.properties = {{"GameMode", Value("TDM")}, {"RoomPassworld", Value("")}};
  // Only GameMode is offered to the lobby. The other property stays in the room and must be
  // missing from the list Cid receives below.
  options.lobbyKeys = {"GameMode"};
  ASSERT_TRUE(a.client->JoinOrCreateRoom("Arena", options));
  // Waiting here makes the roles certain: the room exists before Bob asks, so his identical
  // request has to join and not create.
  ASSERT_TRUE(this->WaitUntil([&] { return a.client->InRoom(); }));
  ASSERT_TRUE(b.client->JoinOrCreateRoom("Arena", options));
  ASSERT_TRUE(this->WaitUntil([&] { return b.client->InRoom(); }));
  EXPECT_TRUE(a.recorder.Has("created"));
  EXPECT_FALSE(b.recorder.Has("created"));

  // Cid has joined no room, so the list is requested from outside, and the two players it reports
  // are Ann and Bob.
  ASSERT_TRUE(c.client->RequestRoomList());
  ASSERT_TRUE(this->WaitUntil([&] { return c.recorder.Has("rooms"); }));
  // Stops the test on any other size, since the next line indexes the first element.
  ASSERT_EQ(c.client->RoomList().size(), 1u);
  const net::RoomInfo& info = c.client->RoomList()[0];
  EXPECT_EQ(info.name, "Arena");
  EXPECT_EQ(info.players, 2);
  EXPECT_EQ(info.maxPlayers, 4);
  EXPECT_EQ(info.properties, (Properties{{"GameMode", Value("TDM")}}));  // lobby keys only
}

TYPED_TEST(MultiplayerSuite, PropertiesSendOnlyChangedKeysAndNotifyEveryone) {
  Peer& a = this->AddPeer("Ann");
  Peer& b = this->AddPeer("Bob");
  this->JoinAll("Props", {&a, &b});
  // This pointer is Bob's view of Ann. It is used for the whole test, so later reads through it
  // also show that updates change the same player object.
  net::Player* annOnB = b.client->GetPlayer(a.client->LocalPlayer()->ActorNumber());
  ASSERT_NE(annOnB, nullptr);

  ASSERT_TRUE(a.client->SetLocalPlayerProperties({{"Kills", Value(1)}, {"Team", Value("Delta")}}));
  // The writer reads its own write at once.
  EXPECT_EQ(a.client->LocalPlayer()->GetProperty("Kills"), Value(1));
  // Has compares the whole line, so an extra or missing key would let the wait run out. Ann, the
  // writer, is notified as well as Bob.
  ASSERT_TRUE(this->WaitUntil([&] { return b.recorder.Has("player props Ann Kills,Team"); }));
  ASSERT_TRUE(this->WaitUntil([&] { return a.recorder.Has("player props Ann Kills,Team"); }));
  EXPECT_EQ(annOnB->GetProperty("Team"), Value("Delta"));

  // Same Kills, new Score: only Score travels.
  ASSERT_TRUE(a.client->SetLocalPlayerProperties({{"Kills", Value(1)}, {"Score", Value(5)}}));
  ASSERT_TRUE(this->WaitUntil([&] { return b.recorder.Has("player props Ann Score"); }));
  // The recorded table holds the values too, which the text line leaves out.
  EXPECT_EQ(b.recorder.playerChanges.back(), (Properties{{"Score", Value(5)}}));
  // Nothing changed: nothing is sent.
  EXPECT_FALSE(a.client->SetLocalPlayerProperties({{"Score", Value(5)}}));

  // Any player may write another's table (the shooter adds to the victim's deaths).
  ASSERT_TRUE(b.client->SetPlayerProperties(*annOnB, {{"Deaths", Value(2)}, {"Team", Value()}}));
  ASSERT_TRUE(this->WaitUntil([&] { return a.recorder.Has("player props Ann Deaths,Team"); }));
  EXPECT_EQ(a.client->LocalPlayer()->GetProperty("Deaths"), Value(2));
  EXPECT_TRUE(a.client->LocalPlayer()->GetProperty("Team").IsNull());  // removed

  ASSERT_TRUE(a.client->SetRoomProperties({{"Team1Score", Value(3)}, {"Team2Score", Value(0)}}));
  ASSERT_TRUE(this->WaitUntil([&] {
    return b.recorder.Has("room props Team1Score,Team2Score") &&
           a.recorder.Has("room props Team1Score,Team2Score");
  }));
  // The same filtering applies to room tables: Team1Score stays 3 and Team2Score goes from 0 to 1,
  // so only Team2Score is announced.
  ASSERT_TRUE(b.client->SetRoomProperties({{"Team1Score", Value(3)}, {"Team2Score", Value(1)}}));
  ASSERT_TRUE(this->WaitUntil([&] { return a.recorder.Has("room props Team2Score"); }));
  EXPECT_EQ(a.recorder.roomChanges.back(), (Properties{{"Team2Score", Value(1)}}));
  EXPECT_EQ(a.client->GetRoomProperty("Team2Score"), Value(1));
}

TYPED_TEST(MultiplayerSuite, CallsReachTheirTargetsWithTheSender) {
  Peer& a = this->AddPeer("Ann");
  Peer& b = this->AddPeer("Bob");
  Peer& c = this->AddPeer("Cid");
  this->JoinAll("Calls", {&a, &b, &c});
  engine::SceneObject* object = a.client->Instantiate(kAvatar, {1.0f, 2.0f, 3.0f}, core::math::Identity());
  ASSERT_NE(object, nullptr);
  net::NetworkView* view = object->GetComponent<net::NetworkView>();
  const int id = view->ViewID();
  // Both copies must exist before the calls go out: Bob's copy is used to send one, and the waits
  // below dereference them without a null check.
  ASSERT_TRUE(this->WaitUntil([&] { return this->FindAvatar(b, id) && this->FindAvatar(c, id); }));
  const int ann = a.client->LocalPlayer()->ActorNumber();
  const int bob = b.client->LocalPlayer()->ActorNumber();

  // Each call carries its own number, so the logs show where it went: 1 reaches all three, 2
  // reaches Bob and Cid, 3 reaches Bob alone and 4, sent by Bob, reaches Ann alone.
  view->RPC("Mark", RpcTarget::All, {Value(1)});
  view->RPC("Mark", RpcTarget::Others, {Value(2)});
  view->RPC("Mark", *a.client->GetPlayer(bob), {Value(3)});
  // A call from a non-owner to one player, the owner.
  this->FindAvatar(b, id)->View()->RPC("Mark", *b.client->GetPlayer(ann), {Value(4)});
  // The lower limits follow from those targets: two calls for Ann, three for Bob, two for Cid.
  // State lines count towards the size as well, so this wait alone does not prove that every call
  // has arrived.
  ASSERT_TRUE(this->WaitUntil([&] {
    return this->FindAvatar(a, id)->events.size() >= 2 && this->FindAvatar(b, id)->events.size() >= 3 &&
           this->FindAvatar(c, id)->events.size() >= 2;
  }));
  this->Settle();  // and nothing more arrives

  // Keeps only the call lines. Bob and Cid also log state updates from Ann's stream, and how many
  // arrive depends on timing.
  auto calls = [&](Peer& p) {
    std::vector<std::string> out;
    for (const std::string& e : this->FindAvatar(p, id)->events)
      if (e.rfind("call", 0) == 0) out.push_back(e);
    return out;
  };
  const std::string fromAnn = core::Format(" from {0}", ann);
  // The comparison is exact, so a duplicate, a call to the wrong player or a wrong order fails.
  // Call 4 names Bob as the sender although Ann owns the view.
  EXPECT_EQ(calls(a), (std::vector<std::string>{"call Mark 1" + fromAnn,
                                                core::Format("call Mark 4 from {0}", bob)}));
  EXPECT_EQ(calls(b), (std::vector<std::string>{"call Mark 1" + fromAnn, "call Mark 2" + fromAnn,
                                                "call Mark 3" + fromAnn}));
  EXPECT_EQ(calls(c), (std::vector<std::string>{"call Mark 1" + fromAnn, "call Mark 2" + fromAnn}));

  // An unknown method is logged on the receiver, nothing else happens.
  view->RPC("NoSuchMethod", RpcTarget::Others);
  // The check reads the log of Bob's engine, since the name is looked up where the call arrives
  // and not where it is sent.
  ASSERT_TRUE(this->WaitUntil([&] {
    return b.engine->Log().ContainsFragment("RPC method 'NoSuchMethod' not found");
  }));
}

TYPED_TEST(MultiplayerSuite, StreamAndCallsArriveInProductionOrder) {
  Peer& a = this->AddPeer("Ann");
  Peer& b = this->AddPeer("Bob");
  this->JoinAll("Order", {&a, &b});
  engine::SceneObject* object = a.client->Instantiate(kAvatar, {}, core::math::Identity());
  ASSERT_NE(object, nullptr);
  // The owner's avatar is the source of the stream; the copy found on Bob's client below is where
  // the results are read.
  Avatar* mine = object->GetComponent<Avatar>();
  const int id = mine->View()->ViewID();
  EXPECT_TRUE(mine->View()->IsMine());
  ASSERT_TRUE(this->WaitUntil([&] { return this->FindAvatar(b, id) != nullptr; }));
  Avatar* copy = this->FindAvatar(b, id);
  EXPECT_FALSE(copy->View()->IsMine());
  EXPECT_EQ(copy->View()->OwnerActorNr(), a.client->LocalPlayer()->ActorNumber());

  // Each frame the owner bumps its counter; every fifth frame it also calls with that value,
  // before the frame's stream update goes out.
  for (int frame = 1; frame <= 60; ++frame) {
    // Counter and position change together, so the final position can be checked against the last
    // counter value.
    mine->counter = frame;
    mine->position = {static_cast<float>(frame), 0.0f, 0.0f};
    if (frame % 5 == 0) mine->View()->RPC("Mark", RpcTarget::Others, {Value(frame)});
    this->Frame();
  }
  // Frames 5, 10 and so on up to 60 each send one call, so 60 / 5 = 12 are expected.
  ASSERT_TRUE(this->WaitUntil([&] {
    return std::count_if(copy->events.begin(), copy->events.end(),
                         [](const std::string& e) { return e.rfind("call", 0) == 0; }) == 12;
  }));
  // The counter stays at 60 after the loop, so later frames run by the wait can still deliver the
  // final value.
  ASSERT_TRUE(this->WaitUntil([&] { return !copy->statesRead.empty() && copy->statesRead.back() == 60; }));
  // States never go back; a call k comes after the states before k and before state k.
  int lastState = 0;
  // Calls and states share one event log on the copy, so a single pass over it can check their
  // order relative to each other.
  int callsSeen = 0;
  for (const std::string& e : copy->events) {
    int value = 0;
    if (std::sscanf(e.c_str(), "state %d", &value) == 1) {
      // Equal values are accepted, because the same state may be read more than once; only a step
      // back is an error.
      EXPECT_GE(value, lastState) << e;
      lastState = value;
    } else if (std::sscanf(e.c_str(), "call Mark %d", &value) == 1) {
      ++callsSeen;
      // Call 25 may follow state 24 but not state 25, which would mean the stream had overtaken
      // the call made before it in the same frame.
      EXPECT_LT(lastState, value) << "call " << value << " after state " << lastState;
    }
  }
  EXPECT_EQ(callsSeen, 12);
  EXPECT_EQ(lastState, 60);
  EXPECT_EQ(copy->position, (core::Vector3{60.0f, 0.0f, 0.0f}));
}

TYPED_TEST(MultiplayerSuite, MasterPassesToTheLongestPresentPlayer) {
  Peer& a = this->AddPeer("Ann");
  Peer& b = this->AddPeer("Bob");
  Peer& c = this->AddPeer("Cid");
  // JoinAll waits for each member before the next one joins, so the order of presence is fixed as
  // Ann, Bob, Cid.
  this->JoinAll("Master", {&a, &b, &c});
  ASSERT_TRUE(a.client->IsMasterClient());
  ASSERT_TRUE(a.client->LeaveRoom());
  ASSERT_TRUE(this->WaitUntil([&] {
    // Cid is asked too, because each client has to reach the same choice of master, not just the
    // one promoted.
    return b.recorder.Has("master Bob") && c.recorder.Has("master Bob");
  }));
  EXPECT_TRUE(b.client->IsMasterClient());
  EXPECT_FALSE(c.client->IsMasterClient());
  EXPECT_EQ(c.client->MasterClient()->NickName(), "Bob");
  // The leave comes before the switch.
  auto& lines = c.recorder.lines;
  // Compares positions within one log. If "left Ann" were missing, find would return the end and
  // the comparison would fail as well.
  EXPECT_LT(std::find(lines.begin(), lines.end(), "left Ann"),
            std::find(lines.begin(), lines.end(), "master Bob"));
}

TYPED_TEST(MultiplayerSuite, LateJoinerGetsViewsAndProperties) {
  Peer& a = this->AddPeer("Ann");
  // With a single member JoinAll just creates the room and waits until Ann is in it.
  this->JoinAll("Late", {&a});
  ASSERT_TRUE(a.client->SetLocalPlayerProperties({{"Kills", Value(7)}}));
  ASSERT_TRUE(a.client->SetRoomProperties({{"Team1Score", Value(2)}}));
  engine::SceneObject* object =
      a.client->Instantiate(kAvatar, {4.0f, 0.0f, 1.0f}, core::math::Identity(), {Value("blue")});
  ASSERT_NE(object, nullptr);
  const int id = object->GetComponent<net::NetworkView>()->ViewID();
  // Lets everything Ann sent be handled before Bob even connects, so what he sees later comes from
  // his join and not from live updates.
  this->Settle();

  Peer& b = this->AddPeer("Bob");
  ASSERT_TRUE(b.client->JoinRoom("Late"));
  ASSERT_TRUE(this->WaitUntil([&] { return b.client->InRoom(); }));
  // There is no wait after InRoom, so the views must already be there when the client reports that
  // it is in the room. The property checks below rely on the same rule.
  Avatar* copy = this->FindAvatar(b, id);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->View()->OwnerActorNr(), a.client->LocalPlayer()->ActorNumber());
  EXPECT_EQ(copy->View()->InstantiationData(), (core::ValueList{Value("blue")}));
  EXPECT_EQ(copy->GetObject().Name(), "Avatar(Clone)");
  // Bob's copy is compared with the position given to Instantiate, with a tolerance because these
  // are floats.
  EXPECT_TRUE(core::math::Approximately(copy->GetTransform().Position(), {4.0f, 0.0f, 1.0f}));
  EXPECT_EQ(b.client->GetRoomProperty("Team1Score"), Value(2));
  EXPECT_EQ(b.client->GetPlayer(a.client->LocalPlayer()->ActorNumber())->GetProperty("Kills"),
            Value(7));
  // Ann hears of the newcomer on her own connection, possibly some frames after Bob is in.
  EXPECT_TRUE(this->WaitUntil([&] { return a.recorder.Has("entered Bob"); }));
}

TYPED_TEST(MultiplayerSuite, FriendLookup) {
  // The user ids differ from the nicknames here, so a lookup that matched nicknames would not find
  // Ann.
  Peer& a = this->AddPeer("Ann", "ann-id");
  Peer& b = this->AddPeer("Bob", "bob-id");
  this->JoinAll("Room 3", {&a});
  ASSERT_TRUE(b.client->FindFriends({"ann-id", "nobody"}));
  ASSERT_TRUE(this->WaitUntil([&] { return b.recorder.Has("friends"); }));
  const auto& friends = b.client->FriendList();
  // Each requested id gets an entry, in the order of the request. An id nobody uses is reported as
  // offline with an empty room name, not left out.
  ASSERT_EQ(friends.size(), 2u);
  EXPECT_EQ(friends[0].UserId, "ann-id");
  EXPECT_TRUE(friends[0].IsOnline);
  EXPECT_TRUE(friends[0].IsInRoom);
  EXPECT_EQ(friends[0].Room, "Room 3");
  EXPECT_EQ(friends[1].UserId, "nobody");
  EXPECT_FALSE(friends[1].IsOnline);
  EXPECT_FALSE(friends[1].IsInRoom);
  EXPECT_EQ(friends[1].Room, "");
}

TYPED_TEST(MultiplayerSuite, PasswordAndLimitRefusals) {
  Peer& a = this->AddPeer("Ann");
  Peer& b = this->AddPeer("Bob");
  Peer& c = this->AddPeer("Cid");
  net::RoomOptions options;
  // Ann takes one of the two places, which leaves exactly one for the cases below.
  options.maxPlayers = 2;
  options.password = "secret";
  this->JoinAll("Locked", {&a}, options);

  struct Case {
    Peer* who;
    const char* room;
    const char* password;
    const char* outcome;
  };
  // The order of the cases matters. Bob's two refusals take no place, his third attempt fills the
  // room, and only then can Cid, with the right password, be turned away because it is full.
  const Case cases[] = {
      {&b, "Locked", "wrong", "join failed WrongPassword"},
      {&b, "Nowhere", "", "join failed NotFound"},
      {&b, "Locked", "secret", "joined"},
      {&c, "Locked", "secret", "join failed Full"},
  };
  for (const Case& k : cases) {
    // True means only that the request was accepted for sending. The service's answer arrives
    // later as a callback, which is why refused joins also pass this line.
    ASSERT_TRUE(k.who->client->JoinRoom(k.room, k.password));
    // The recorder keeps its whole history, so this works only because no player expects the same
    // outcome twice.
    ASSERT_TRUE(this->WaitUntil([&] { return k.who->recorder.Has(k.outcome); })) << k.outcome;
  }
  EXPECT_FALSE(c.client->InRoom());
  EXPECT_TRUE(this->WaitUntil([&] { return a.client->PlayerCount() == 2; }));
  // Creating a room under a name in use is refused too.
  ASSERT_TRUE(c.client->CreateRoom("Locked"));
  // A refused creation is reported through the same callback as a refused join, so the line starts
  // with "join failed" here too.
  ASSERT_TRUE(this->WaitUntil([&] { return c.recorder.Has("join failed Exists"); }));
}

TYPED_TEST(MultiplayerSuite, ViewsOfALeavingPlayerAreDestroyedEverywhere) {
  Peer& a = this->AddPeer("Ann");
  Peer& b = this->AddPeer("Bob");
  this->JoinAll("Leave", {&a, &b});
  // Only the ids are kept, since the objects themselves are destroyed during the test and must not
  // be touched afterwards.
  const int annView =
      a.client->Instantiate(kAvatar, {}, core::math::Identity())->GetComponent<net::NetworkView>()->ViewID();
  const int bobView =
      b.client->Instantiate(kAvatar, {}, core::math::Identity())->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(this->WaitUntil([&] { return this->FindAvatar(a, bobView) && this->FindAvatar(b, annView); }));
  // Each client holds its own avatar and a copy of the other one, hence two. Templates are not
  // counted.
  EXPECT_EQ(a.engine->FindObjectsOfType<Avatar>().size(), 2u);

  ASSERT_TRUE(b.client->LeaveRoom());
  ASSERT_TRUE(this->WaitUntil([&] { return a.recorder.Has("left Bob") && !b.client->InRoom(); }));
  this->Frame();  // destruction is applied at the end of a frame
  // Only Bob's view goes; Ann's own must survive, which brings her count from two down to one.
  EXPECT_EQ(a.client->GetView(bobView), nullptr);
  EXPECT_NE(a.client->GetView(annView), nullptr);
  EXPECT_EQ(a.engine->FindObjectsOfType<Avatar>().size(), 1u);
  // The leaver drops every view of the room it left.
  EXPECT_TRUE(b.engine->FindObjectsOfType<Avatar>().empty());
}

TYPED_TEST(MultiplayerSuite, OnlyTheOwnerWritesOrDestroysAView) {
  Peer& a = this->AddPeer("Ann");
  Peer& b = this->AddPeer("Bob");
  this->JoinAll("Authority", {&a, &b});
  net::NetworkView* view =
      a.client->Instantiate(kAvatar, {}, core::math::Identity())->GetComponent<net::NetworkView>();
  const int id = view->ViewID();
  ASSERT_TRUE(this->WaitUntil([&] { return this->FindAvatar(b, id) != nullptr; }));

  // The client API refuses to destroy someone else's view.
  EXPECT_FALSE(b.client->Destroy(*this->FindAvatar(b, id)->View()));

  // A client speaking the protocol directly tries to write Ann's stream: the service refuses.
  std::unique_ptr<RawClient> raw = std::make_unique<RawClient>(this->backend.RawTransport());
  // Frame polls just the clients registered here. Without this the raw client would never notice
  // that it is connected, and the next wait would run out.
  this->raws.push_back(raw.get());
  ASSERT_TRUE(this->WaitUntil([&] { return raw->Connected(); }));
  // The raw client has to do the handshake itself: Hello first, then the join, then a wait for
  // RoomJoined before it sends anything about views.
  raw->Send(net::Hello{net::kProtocolVersion, "Mallory", "mallory"});
  raw->Send(net::JoinRoom{"Authority", "", {}});
  ASSERT_TRUE(this->WaitUntil([&] { return raw->Last<net::RoomJoined>() != nullptr; }));
  // The values follow the order Avatar reads them, counter and then position, so if the update did
  // get through, 999 would show up in statesRead.
  core::ValueList forged{Value(999), Value(core::Vector3{9.0f, 9.0f, 9.0f})};
  net::StateUpdate update;
  update.viewId = id;
  // Far above what Ann's stream can have reached in these few frames, so the missing value cannot
  // be put down to an old sequence number.
  update.sequence = 1000000;
  ASSERT_TRUE(net::EncodeStateValues(forged, update.data));
  raw->Send(update);
  raw->Send(net::DestroyView{id});
  // Checks which request was refused, so an answer to some other message does not end the wait
  // early.
  ASSERT_TRUE(this->WaitUntil([&] {
    const auto* refused = raw->Last<net::RequestRefused>();
    return refused && refused->request == net::MessageKind::DestroyView;
  }));
  // The next checks are about something that must not happen, so anything still in flight gets
  // time to arrive first.
  this->Settle();
  Avatar* copy = this->FindAvatar(b, id);
  ASSERT_NE(copy, nullptr);  // still there
  EXPECT_EQ(std::count(copy->statesRead.begin(), copy->statesRead.end(), 999), 0);
  // The list holds plain pointers and does not own them. Clearing it stops Frame from polling the
  // raw client, which itself lives until the test ends.
  this->raws.clear();

  // The owner's own stream still flows.
  view->GetObject().GetComponent<Avatar>()->counter = 5;
  // The value 5 can only come from Ann's own avatar, so seeing it last shows that the refused
  // update did not disturb her stream.
  ASSERT_TRUE(this->WaitUntil([&] { return !copy->statesRead.empty() && copy->statesRead.back() == 5; }));
  // And the owner may destroy it everywhere.
  EXPECT_TRUE(a.client->Destroy(*view));
  ASSERT_TRUE(this->WaitUntil([&] { return b.client->GetView(id) == nullptr; }));
}

TYPED_TEST(MultiplayerSuite, DisconnectEndsTheSession) {
  Peer& a = this->AddPeer("Ann");
  Peer& b = this->AddPeer("Bob");
  this->JoinAll("Bye", {&a, &b});
  // Disconnect takes effect at once on the caller: the checks below run without a frame in
  // between, and both callbacks must already be recorded. Ann learns of it over the network and
  // needs a wait.
  b.client->Disconnect();
  EXPECT_FALSE(b.client->IsConnected());
  EXPECT_FALSE(b.client->InRoom());
  EXPECT_TRUE(b.recorder.Has("disconnected ClientRequest"));
  EXPECT_TRUE(b.recorder.Has("left room"));
  ASSERT_TRUE(this->WaitUntil([&] { return a.recorder.Has("left Bob"); }));
  // Requests while disconnected are refused at once.
  EXPECT_FALSE(b.client->JoinRoom("Bye"));
}

TYPED_TEST(MultiplayerSuite, ServerShutdownDisconnectsWithItsCause) {
  Peer& a = this->AddPeer("Ann");
  this->JoinAll("Closing", {&a});
  // On the real server this returns only after the process has exited, so the client has to get
  // the cause from what was sent before that. The backend's destructor then finds nothing left to
  // stop.
  this->backend.StopServer();
  ASSERT_TRUE(this->WaitUntil([&] { return !a.client->IsConnected(); }));
  EXPECT_TRUE(a.recorder.Has("disconnected ServerShutdown"));
  EXPECT_TRUE(a.recorder.Has("left room"));
  EXPECT_FALSE(a.client->InRoom());
}

// A view placed in the room scene rather than instantiated (for example a manager that
// relays weapon throws): the same id on every client, owned by the room.
TYPED_TEST(MultiplayerSuite, SceneViewsCarryCallsOnEveryClient) {
  // Builds the same object with the same id on whichever client asks, much as loading one scene on
  // each would. The view is added before the avatar, because Avatar::Awake registers its handler
  // on the view and gives up if there is none.
  auto addSceneView = [](Peer& p) {
    engine::SceneObject& manager = p.engine->CreateObject("Manager");
    net::NetworkView& view = manager.AddComponent<net::NetworkView>();
    manager.AddComponent<Avatar>();
    view.SetSceneViewId(7);
    return manager.GetComponent<Avatar>();
  };
  Peer& a = this->AddPeer("Ann");
  Peer& b = this->AddPeer("Bob");
  Peer& c = this->AddPeer("Cid");
  Avatar* onA = addSceneView(a);  // scene loaded before joining
  Avatar* onB = addSceneView(b);
  this->JoinAll("Scene", {&a, &b});
  EXPECT_TRUE(onA->View()->IsMine());  // the master controls room views
  EXPECT_FALSE(onB->View()->IsMine());
  EXPECT_TRUE(onB->View()->IsRoomView());
  // The master announced the view to the service when it created the room.
  onB->View()->RPC("Mark", RpcTarget::All, {Value(1)});
  ASSERT_TRUE(this->WaitUntil([&] { return !onA->events.empty() && !onB->events.empty(); }));
  const int bob = b.client->LocalPlayer()->ActorNumber();
  // Compares the whole event list, so a second delivery would fail, and so would a state line,
  // which Ann should not log for a view she controls.
  EXPECT_EQ(onA->events, (std::vector<std::string>{core::Format("call Mark 1 from {0}", bob)}));

  // A client whose scene loads after it joined binds the view when the scene arrives.
  ASSERT_TRUE(c.client->JoinRoom("Scene"));
  ASSERT_TRUE(this->WaitUntil([&] { return c.client->InRoom(); }));
  Avatar* onC = addSceneView(c);
  // No frame runs between adding the view and this check, so setting the scene id has to bind it
  // to the joined client straight away.
  EXPECT_EQ(c.client->GetView(7), onC->View());
  onA->View()->RPC("Mark", RpcTarget::Others, {Value(2)});
  ASSERT_TRUE(this->WaitUntil([&] { return !onC->events.empty(); }));
  // Looking at the first event also shows that the earlier call with 1, made before Cid joined,
  // was not replayed to her.
  EXPECT_EQ(onC->events.front(), core::Format("call Mark 2 from {0}", a.client->LocalPlayer()->ActorNumber()));

  // Leaving does not destroy a scene's own objects.
  ASSERT_TRUE(b.client->LeaveRoom());
  ASSERT_TRUE(this->WaitUntil([&] { return !b.client->InRoom(); }));
  // Destruction is applied at the end of a frame, so without this one the object could look alive
  // merely because its removal was pending.
  this->Frame();
  EXPECT_NE(b.engine->Find("Manager"), nullptr);
  // The object stays in the scene but its view is detached, so it no longer refers to a client.
  EXPECT_EQ(onB->View()->Client(), nullptr);
}

TYPED_TEST(MultiplayerSuite, DestroyingAnOwnedObjectRemovesItsViewEverywhere) {
  Peer& a = this->AddPeer("Ann");
  Peer& b = this->AddPeer("Bob");
  this->JoinAll("Gone", {&a, &b});
  engine::SceneObject* object = a.client->Instantiate(kAvatar, {}, core::math::Identity());
  // The id is read now, because the object must not be used once the engine has been told to
  // destroy it.
  const int id = object->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(this->WaitUntil([&] { return b.client->GetView(id) != nullptr; }));
  a.engine->Destroy(*object);  // plain engine destruction by the owner
  ASSERT_TRUE(this->WaitUntil([&] { return b.client->GetView(id) == nullptr; }));
  EXPECT_EQ(a.client->GetView(id), nullptr);
  // A copy destroyed on a client that does not own it goes only there.
  engine::SceneObject* other = a.client->Instantiate(kAvatar, {}, core::math::Identity());
  const int id2 = other->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(this->WaitUntil([&] { return b.client->GetView(id2) != nullptr; }));
  // Bob destroys only his local copy. His engine allows it, but it must not be passed on as a
  // removal of Ann's view.
  b.engine->Destroy(b.client->GetView(id2)->GetObject());
  // Gives a wrongly sent removal time to reach Ann: 10 frames on the loopback network, 40 on the
  // server.
  this->Settle();
  EXPECT_NE(a.client->GetView(id2), nullptr);
}

TYPED_TEST(MultiplayerSuite, RoomsAreIsolatedAndARejoinStartsClean) {
  Peer& a = this->AddPeer("Ann");
  Peer& b = this->AddPeer("Bob");
  Peer& c = this->AddPeer("Cid");
  this->JoinAll("North", {&a, &b});
  // JoinAll compares player counts with its own member list, so it would also time out here if
  // players of the other room were counted.
  this->JoinAll("South", {&c});
  ASSERT_TRUE(a.client->SetRoomProperties({{"Team1Score", Value(4)}}));
  const int northView =
      a.client->Instantiate(kAvatar, {}, core::math::Identity())->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(this->WaitUntil([&] { return b.client->GetView(northView) != nullptr; }));
  // Bob having the view does not prove that a stray message to Cid would have arrived, so more
  // frames run before the checks that she got nothing.
  this->Settle();
  EXPECT_EQ(c.client->GetView(northView), nullptr);
  EXPECT_FALSE(c.recorder.Has("room props Team1Score"));
  EXPECT_EQ(c.client->PlayerCount(), 1);

  // Bob moves to the other room: nothing of the first one comes with him.
  ASSERT_TRUE(b.client->LeaveRoom());
  ASSERT_TRUE(this->WaitUntil([&] { return !b.client->InRoom(); }));
  ASSERT_TRUE(b.client->JoinRoom("South"));
  // Waits on both clients, because Cid's player count is updated by her own messages and may lag
  // behind Bob's join.
  ASSERT_TRUE(this->WaitUntil([&] { return b.client->InRoom() && c.client->PlayerCount() == 2; }));
  EXPECT_EQ(b.client->RoomName(), "South");
  EXPECT_EQ(b.client->GetView(northView), nullptr);
  EXPECT_TRUE(b.client->GetRoomProperty("Team1Score").IsNull());
  // Bob connected before Cid but entered this room after her. The order follows entry into the
  // room, and so does the master.
  EXPECT_EQ(Nicks(b.client->PlayerList()), (std::vector<std::string>{"Cid", "Bob"}));
  EXPECT_EQ(b.client->MasterClient()->NickName(), "Cid");
  // Lets pending destruction finish, so that the search below does not find avatars already on
  // their way out.
  this->Frame();
  EXPECT_TRUE(b.engine->FindObjectsOfType<Avatar>().empty());
}

// Uses neither backend and so runs once rather than per type. It builds its own engine and client,
// since AddPeer expects every connection to succeed.
TEST(ServerConnection, NoServerMeansConnectFailed) {
  engine::EngineConfig config;
  config.preferencesFolder = ::testing::TempDir() + "/net-noserver-" + std::to_string(::getpid());
  engine::Engine engine(config);
  net::NetworkClient& client = net::NetworkClient::Of(engine);
  Recorder recorder;
  client.AddCallbackTarget(&recorder);
  // Port 9 (discard) on loopback: nothing answers there.
  ASSERT_TRUE(client.ConnectToServer("127.0.0.1", 9, 0.3));
  // The call above only starts the attempt. Its failure is reported later by a callback, while
  // frames are running.
  EXPECT_TRUE(client.IsConnecting());
  EXPECT_FALSE(client.ConnectToServer("127.0.0.1", 9));  // one connection at a time
  // Limits the wait to 2000 rounds of at least 2 ms each, about four seconds or more, and stops as
  // soon as the failure is recorded.
  for (int i = 0; i < 2000 && !recorder.Has("disconnected ConnectFailed"); ++i) {
    engine.RunFrame(kFrame);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(recorder.Has("disconnected ConnectFailed"));
  EXPECT_FALSE(client.IsConnected());
  EXPECT_FALSE(client.IsConnecting());
  // Has matches whole lines, so the recorded "disconnected ConnectFailed" does not count as
  // "connected".
  EXPECT_FALSE(recorder.Has("connected"));
}

}  // namespace
}  // namespace nettest
