// Sample messages of every kind, shared by the codec tests and the randomised corpus test.
#pragma once

#include "platform/net/protocol/messages.hpp"

namespace net::test {

// Builds one property of each of four kinds (int32, string, bool, float) plus "Gone", which is
// stored with an empty value instead of being left out. A codec therefore has to carry a key whose
// value is empty; the room tests use such a value in SetProperties to remove a key.
inline core::Properties SampleProperties() {
  core::Properties p;
  p["Kills"] = core::Value(std::int32_t{3});
  p["Team"] = core::Value("Delta");
  p["RoomFrienlyFire"] = core::Value(true);
  p["Ratio"] = core::Value(0.25f);
  p["Gone"] = core::Value();
  return p;
}

// One value of every type, with awkward contents where it matters.
inline core::ValueList EveryValueType() {
  // Each awkward entry has a reason. The integer minimums are written as "-max - 1" because the
  // positive literal would not fit the type before the minus is applied. The string passes its
  // length, 13, since a plain literal would end at the embedded zero after 5 characters. -0.0f
  // equals 0.0f under ==, so a lost sign shows only in the bits.
  return {core::Value(),
          core::Value(false),
          core::Value(std::int32_t{-2147483647 - 1}),
          core::Value(-0.0f),
          core::Value(std::string("multi\0byte \xC3\xA9", 13)),
          core::Value(core::Vector2(1.5f, -2.25f)),
          core::Value(core::Vector3(1e30f, -1e-30f, 3.0f)),
          core::Value(core::Quaternion(0.5f, 0.5f, -0.5f, 0.5f)),
          core::Value::FromColor(core::Color(0.0f, 0.9f, 0.0f, 0.9f)),
          core::Value(std::vector<std::int32_t>{0, -1, 2147483647}),
          core::Value(std::vector<float>{1.0f, 2.5f}),
          core::Value(std::vector<std::string>{"", "a", "FireSync"}),
          core::Value(Bytes{0, 255, 7}),
          core::Value(std::int64_t{-9223372036854775807LL - 1}),
          core::Value(3.141592653589793)};
}

// Owner 2 is also the master and the second player in the RoomJoined sample, which keeps that
// message consistent in itself.
inline ViewInfo SampleView() {
  ViewInfo v;
  v.viewId = 2001;
  v.owner = 2;
  v.prefab = "PlayerRecon";
  v.position = {1.0f, 2.0f, -3.5f};
  v.rotation = core::math::Euler(0.0f, 90.0f, 0.0f);
  v.data = {core::Value(std::int32_t{4}), core::Value("Assault")};
  return v;
}

// Actor 7 is the localActor of the RoomJoined sample, so the player list there contains the
// receiver.
inline PlayerInfo SamplePlayer() {
  PlayerInfo p;
  p.actor = 7;
  p.nickName = "Ranger";
  p.userId = "user-7";
  p.properties = SampleProperties();
  return p;
}

// Fields are filled by position in most entries, so reordering the members of a message struct
// changes what these samples mean, silently where neighbouring types match.
inline std::vector<Message> MessageTable() {
  RoomOptions options;
  options.maxPlayers = 16;
  options.password = "secret";
  options.properties = SampleProperties();
  options.lobbyKeys = {"GameMode", "LevelName"};

  LobbyRoom lobbyRoom{"Room 3", 4, 16, true, {{"GameMode", core::Value("TDM")}}};
  RoomJoined joined;
  joined.name = "Room 3";
  joined.created = true;
  joined.localActor = 7;
  joined.masterActor = 2;
  joined.maxPlayers = 16;
  joined.hasPassword = true;
  joined.roomProperties = SampleProperties();
  joined.lobbyKeys = {"GameMode"};
  // A full player is followed by one with an empty user id and no properties, so a reader that
  // miscounts a variable-length part goes wrong within the list.
  joined.players = {SamplePlayer(), PlayerInfo{2, "Alpha", "", {}}};
  joined.views = {SampleView()};

  // The two calls differ in how they are aimed: Player names actor 9 as its target, while All
  // leaves the target at 0 and carries the longest argument list.
  RemoteCall toPlayer{2001, "SyncAIWeapon", CallTarget::Player, 9, {core::Value(std::int32_t{2})}};
  RemoteCall toAll{2001, "FireSync", CallTarget::All, 0, EveryValueType()};

  // Several kinds appear twice, once with contents and once with empty strings, lists or bytes,
  // because a length of zero is an edge case of its own.
  return {
      Hello{kProtocolVersion, "Ranger", "user-7"},
      Hello{99, "", ""},
      Welcome{kProtocolVersion, 7},
      Ping{12.5},
      Pong{12.5, 1000.25},
      Disconnect{DisconnectCause::Malformed, "too many malformed messages"},
      Disconnect{DisconnectCause::TooSlow, "more than 1048576 bytes of reliable traffic waiting"},
      LobbyListRequest{},
      LobbyList{{lobbyRoom, LobbyRoom{"Open", 1, 8, false, {}}}},
      LobbyList{},
      FriendsRequest{{"user-7", "Ranger"}},
      FriendsReply{{FriendInfo{"user-7", true, true, "Room 3"}, FriendInfo{"x", false, false, ""}}},
      CreateRoom{"Room 3", options, SampleProperties()},
      JoinRoom{"Room 3", "secret", SampleProperties()},
      JoinOrCreateRoom{"Room 3", options, {}},
      JoinRefused{"Room 3", JoinRefusal::WrongPassword},
      JoinRefused{"Room 3", JoinRefusal::TooLarge},
      joined,
      LeaveRoom{},
      RoomLeft{"Room 3"},
      PlayerEntered{SamplePlayer()},
      PlayerLeft{7},
      MasterSwitched{2},
      SetProperties{kRoomActor, SampleProperties()},
      SetProperties{7, {{"Score", core::Value(std::int32_t{100})}}},
      PropertiesChanged{7, 2, {{"Score", core::Value(std::int32_t{100})}}},
      Instantiate{SampleView()},
      ViewCreated{2, SampleView()},
      DestroyView{2001},
      ViewDestroyed{2001},
      toPlayer,
      toAll,
      CallRelay{7, 2001, "FireSync", EveryValueType()},
      StateUpdate{2001, 12345, Bytes{1, 2, 3}},
      StateRelay{2, 2001, 1, Bytes{}},
      RequestRefused{MessageKind::StateUpdate, RefusalCause::NotOwner, 2001},
      RequestRefused{MessageKind::Instantiate, RefusalCause::LimitReached, 2002},
  };
}

}  // namespace net::test
