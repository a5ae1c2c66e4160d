// The messages between a game client and the room service, and their framing.
//
// Framing: one message per packet: [MessageKind as one byte][body by Serialize()]. A packet
// with an unknown kind, a failed read, or bytes left after the body is malformed: it is
// dropped and counted, never acted on. Over real sockets the server may bundle several
// reliable messages for one client into one packet (version 3; see detail/enet_common.hpp);
// the client transport takes them apart before anything above it sees them.
//
// Session: the client's first message must be Hello. The server answers Welcome (the client's
// actor number, assigned per connection, unique for the server's lifetime and kept in every
// room it joins) or, on a protocol version mismatch, Disconnect{ProtocolMismatch} and closes.
// Anything but Hello before Welcome is refused.
//
// Direction is part of each kind: C->S kinds are only accepted from clients, S->C kinds only
// from the server. Everything the server relays is re-issued as an S->C message whose sender
// field the SERVER fills from the connection; no C->S message has a sender field, so a client
// cannot speak for another.
//
// Channels (see transport.hpp): StateUpdate / StateRelay travel on the unreliable channel;
// every other kind on the reliable ordered channel.
//
// Ordering contract (calls interleaved with the state stream of a view):
//   every link (client->server, server->client) keeps the rule that an unreliable message is
//   never delivered before a reliable message sent before it on that link (the transport
//   stamps each unreliable packet with the count of reliable packets sent so far and the
//   receiver holds it until that many have arrived). The server processes each client's
//   messages in that order and relays in processing order, so a receiver sees a view's calls
//   and state updates in the order the owner produced them. Unreliable messages may be lost;
//   each StateUpdate carries the owner's per-view `sequence`, and a receiver drops an update
//   whose sequence is not newer than the last one it applied for that view (the server does
//   the same on relay).
//
// Views: view ids are chosen by the creating client as actor * kViewIdsPerActor + n with
// n in 1..kViewIdsPerActor-1, so every client agrees without a round trip. Room-owned views
// (owner 0, e.g. bots) use ids 1..kViewIdsPerActor-1 and may only be created by the master;
// they are controlled by whoever is master and survive the master leaving. A player's own
// views are destroyed on every client when the player leaves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/value.hpp"
#include "platform/net/protocol/codec.hpp"

namespace net {

inline constexpr std::uint32_t kProtocolVersion = 3;
inline constexpr std::int32_t kViewIdsPerActor = 1000;
// Actor number meaning "the room" (room properties, room-owned views).
inline constexpr std::int32_t kRoomActor = 0;

enum class MessageKind : std::uint8_t {
  // session
  Hello = 1,         // C->S
  Welcome = 2,       // S->C
  Ping = 3,          // C->S
  Pong = 4,          // S->C
  Disconnect = 5,    // both: the sender is closing, with a cause
  // lobby
  LobbyListRequest = 10,  // C->S
  LobbyList = 11,         // S->C
  FriendsRequest = 12,    // C->S
  FriendsReply = 13,      // S->C
  // rooms
  CreateRoom = 20,        // C->S
  JoinRoom = 21,          // C->S
  JoinOrCreateRoom = 22,  // C->S
  JoinRefused = 23,       // S->C, answer to the three above
  RoomJoined = 24,        // S->C, answer to the three above: full snapshot of the room
  LeaveRoom = 25,         // C->S
  RoomLeft = 26,          // S->C, answer to LeaveRoom
  PlayerEntered = 27,     // S->C, to the others already in the room
  PlayerLeft = 28,        // S->C
  MasterSwitched = 29,    // S->C
  // properties
  SetProperties = 30,      // C->S
  PropertiesChanged = 31,  // S->C, to everyone in the room including the writer
  // views
  Instantiate = 40,     // C->S
  ViewCreated = 41,     // S->C, to everyone in the room including the creator
  DestroyView = 42,     // C->S
  ViewDestroyed = 43,   // S->C, to everyone in the room including the destroyer
  RemoteCall = 44,      // C->S
  CallRelay = 45,       // S->C
  StateUpdate = 46,     // C->S, unreliable
  StateRelay = 47,      // S->C, unreliable
  // errors
  RequestRefused = 50,  // S->C: a C->S request (other than a join) was not carried out
};
inline constexpr MessageKind kLastMessageKind = MessageKind::RequestRefused;

const char* MessageKindName(MessageKind kind);
// True for the kinds a client may send; false for server kinds and unknown values.
bool IsClientMessage(MessageKind kind);
bool IsServerMessage(MessageKind kind);

enum class DisconnectCause : std::uint8_t {
  None = 0,
  ClientRequest = 1,     // the client closed
  ServerShutdown = 2,
  Timeout = 3,           // no traffic from the peer for too long (dead peer)
  IdleTimeout = 4,       // connected but never said Hello / nothing for too long
  ProtocolMismatch = 5,
  Malformed = 6,         // repeated malformed messages
  ServerFull = 7,        // max peers reached
  ConnectFailed = 8,     // client side: could not reach the server
  Kicked = 9,
  AddressLimit = 10,     // too many connections (or connection attempts) from one address
  TooSlow = 11,          // the client did not take its traffic fast enough; its backlog overflowed
};
inline constexpr DisconnectCause kLastDisconnectCause = DisconnectCause::TooSlow;
const char* DisconnectCauseName(DisconnectCause cause);

enum class JoinRefusal : std::uint8_t {
  Full = 1,
  WrongPassword = 2,
  NotFound = 3,
  Exists = 4,          // CreateRoom with a name in use
  AlreadyInRoom = 5,   // leave first
  TooManyRooms = 6,    // server room limit reached
  InvalidName = 7,     // empty room name
  NotConnected = 8,    // no Hello yet
  TooLarge = 9,        // the room's snapshot with this joiner would not fit one message, or the
                       // joiner's properties are over the room's byte or memory budget
};
inline constexpr JoinRefusal kLastJoinRefusal = JoinRefusal::TooLarge;
const char* JoinRefusalName(JoinRefusal refusal);

enum class RefusalCause : std::uint8_t {
  NotInRoom = 1,
  NotOwner = 2,        // state update or destroy of another owner's view
  UnknownView = 3,
  ViewIdInvalid = 4,   // view id outside the sender's range or already in use
  UnknownPlayer = 5,   // property write or one-player call to an actor not in the room
  NotMaster = 6,       // room-owned view created by a non-master
  InvalidRequest = 7,  // e.g. a message out of session order
  LimitReached = 8,    // over a per-player or per-room limit: views, property bytes, memory,
                       // or the room's snapshot would no longer fit one message
};
inline constexpr RefusalCause kLastRefusalCause = RefusalCause::LimitReached;
const char* RefusalCauseName(RefusalCause cause);

enum class CallTarget : std::uint8_t {
  All = 0,     // everyone in the room, the sender included (the sender gets it via the server)
  Others = 1,  // everyone but the sender
  Player = 2,  // one actor (may be the sender itself)
};
inline constexpr CallTarget kLastCallTarget = CallTarget::Player;

// ---- records used inside messages ----

struct PlayerInfo {
  std::int32_t actor = 0;
  std::string nickName;
  std::string userId;
  core::Properties properties;
  void Serialize(Stream& s);
  bool operator==(const PlayerInfo&) const = default;
};

struct ViewInfo {
  std::int32_t viewId = 0;
  std::int32_t owner = 0;  // kRoomActor for room-owned views
  std::string prefab;      // template name the clients instantiate
  core::Vector3 position{0.0f};
  core::Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
  core::ValueList data;  // instantiation data
  void Serialize(Stream& s);
  bool operator==(const ViewInfo&) const = default;
};

struct RoomOptions {
  std::int32_t maxPlayers = 0;  // 0: the server's limit
  std::string password;         // empty: open room
  core::Properties properties;  // initial room properties
  std::vector<std::string> lobbyKeys;  // room property keys shown in the lobby list
  void Serialize(Stream& s);
  bool operator==(const RoomOptions&) const = default;
};

struct LobbyRoom {
  std::string name;
  std::int32_t players = 0;
  std::int32_t maxPlayers = 0;
  bool hasPassword = false;
  core::Properties properties;  // only the room's lobby keys
  void Serialize(Stream& s);
  bool operator==(const LobbyRoom&) const = default;
};

struct FriendInfo {
  std::string query;  // the user id (or nick name) asked for, as sent
  bool online = false;
  bool inRoom = false;
  std::string roomName;
  void Serialize(Stream& s);
  bool operator==(const FriendInfo&) const = default;
};

// ---- messages ----
// Every struct has `static constexpr MessageKind kKind` and Serialize(Stream&).

struct Hello {  // C->S, first message
  static constexpr MessageKind kKind = MessageKind::Hello;
  std::uint32_t protocolVersion = kProtocolVersion;  // always the first field, in every version
  std::string nickName;
  std::string userId;
  void Serialize(Stream& s);
  bool operator==(const Hello&) const = default;
};

struct Welcome {  // S->C
  static constexpr MessageKind kKind = MessageKind::Welcome;
  std::uint32_t protocolVersion = kProtocolVersion;
  std::int32_t actor = 0;  // this connection's actor number (>= 1)
  void Serialize(Stream& s);
  bool operator==(const Welcome&) const = default;
};

struct Ping {  // C->S; the server echoes `clientTime` in Pong for the round-trip time
  static constexpr MessageKind kKind = MessageKind::Ping;
  double clientTime = 0.0;
  void Serialize(Stream& s);
  bool operator==(const Ping&) const = default;
};

struct Pong {  // S->C
  static constexpr MessageKind kKind = MessageKind::Pong;
  double clientTime = 0.0;
  double serverTime = 0.0;
  void Serialize(Stream& s);
  bool operator==(const Pong&) const = default;
};

struct Disconnect {  // both directions; the sender closes right after
  static constexpr MessageKind kKind = MessageKind::Disconnect;
  DisconnectCause cause = DisconnectCause::None;
  std::string detail;
  void Serialize(Stream& s);
  bool operator==(const Disconnect&) const = default;
};

struct LobbyListRequest {  // C->S; allowed in or out of a room
  static constexpr MessageKind kKind = MessageKind::LobbyListRequest;
  void Serialize(Stream& s);
  bool operator==(const LobbyListRequest&) const = default;
};

struct LobbyList {  // S->C, rooms in creation order
  static constexpr MessageKind kKind = MessageKind::LobbyList;
  std::vector<LobbyRoom> rooms;
  void Serialize(Stream& s);
  bool operator==(const LobbyList&) const = default;
};

struct FriendsRequest {  // C->S
  static constexpr MessageKind kKind = MessageKind::FriendsRequest;
  // Each entry matches a connected client by user id, or by nick name when no user id matches.
  std::vector<std::string> users;
  void Serialize(Stream& s);
  bool operator==(const FriendsRequest&) const = default;
};

struct FriendsReply {  // S->C, one entry per requested user, in request order
  static constexpr MessageKind kKind = MessageKind::FriendsReply;
  std::vector<FriendInfo> friends;
  void Serialize(Stream& s);
  bool operator==(const FriendsReply&) const = default;
};

struct CreateRoom {  // C->S; refused with Exists when the name is taken
  static constexpr MessageKind kKind = MessageKind::CreateRoom;
  std::string name;
  RoomOptions options;
  core::Properties playerProperties;  // the joining player's initial table
  void Serialize(Stream& s);
  bool operator==(const CreateRoom&) const = default;
};

struct JoinRoom {  // C->S; refused with NotFound / Full / WrongPassword
  static constexpr MessageKind kKind = MessageKind::JoinRoom;
  std::string name;
  std::string password;
  core::Properties playerProperties;
  void Serialize(Stream& s);
  bool operator==(const JoinRoom&) const = default;
};

struct JoinOrCreateRoom {  // C->S; creates with `options` when missing, else joins
  static constexpr MessageKind kKind = MessageKind::JoinOrCreateRoom;
  std::string name;
  RoomOptions options;  // options.password is also the password tried on join
  core::Properties playerProperties;
  void Serialize(Stream& s);
  bool operator==(const JoinOrCreateRoom&) const = default;
};

struct JoinRefused {  // S->C
  static constexpr MessageKind kKind = MessageKind::JoinRefused;
  std::string name;
  JoinRefusal cause = JoinRefusal::NotFound;
  void Serialize(Stream& s);
  bool operator==(const JoinRefused&) const = default;
};

struct RoomJoined {  // S->C: everything a (late) joiner needs
  static constexpr MessageKind kKind = MessageKind::RoomJoined;
  std::string name;
  bool created = false;  // this join created the room
  std::int32_t localActor = 0;
  std::int32_t masterActor = 0;
  std::int32_t maxPlayers = 0;
  bool hasPassword = false;
  core::Properties roomProperties;
  std::vector<std::string> lobbyKeys;
  std::vector<PlayerInfo> players;  // join order, the joiner last
  std::vector<ViewInfo> views;      // creation order
  void Serialize(Stream& s);
  bool operator==(const RoomJoined&) const = default;
};

struct LeaveRoom {  // C->S
  static constexpr MessageKind kKind = MessageKind::LeaveRoom;
  void Serialize(Stream& s);
  bool operator==(const LeaveRoom&) const = default;
};

struct RoomLeft {  // S->C; the room is gone for this client (its views were destroyed for others)
  static constexpr MessageKind kKind = MessageKind::RoomLeft;
  std::string name;
  void Serialize(Stream& s);
  bool operator==(const RoomLeft&) const = default;
};

struct PlayerEntered {  // S->C, to everyone already in the room
  static constexpr MessageKind kKind = MessageKind::PlayerEntered;
  PlayerInfo player;
  void Serialize(Stream& s);
  bool operator==(const PlayerEntered&) const = default;
};

// S->C, to everyone remaining. Sent AFTER the ViewDestroyed of the leaver's views and BEFORE a
// MasterSwitched caused by the leave.
struct PlayerLeft {
  static constexpr MessageKind kKind = MessageKind::PlayerLeft;
  std::int32_t actor = 0;
  void Serialize(Stream& s);
  bool operator==(const PlayerLeft&) const = default;
};

struct MasterSwitched {  // S->C: the master left; the longest-present player takes over
  static constexpr MessageKind kKind = MessageKind::MasterSwitched;
  std::int32_t masterActor = 0;
  void Serialize(Stream& s);
  bool operator==(const MasterSwitched&) const = default;
};

// C->S: write the changed keys of one table. `actor` is kRoomActor for the room table, else a
// player in the same room (any player may write any player's table). A Null value removes
// the key.
struct SetProperties {
  static constexpr MessageKind kKind = MessageKind::SetProperties;
  std::int32_t actor = kRoomActor;
  core::Properties changed;
  void Serialize(Stream& s);
  bool operator==(const SetProperties&) const = default;
};

// S->C, to everyone in the room INCLUDING the writer, after the server applied the change.
// Clients update their copy from this message (not from their own write).
struct PropertiesChanged {
  static constexpr MessageKind kKind = MessageKind::PropertiesChanged;
  std::int32_t actor = kRoomActor;  // whose table
  std::int32_t writer = 0;          // stamped by the server
  core::Properties changed;
  void Serialize(Stream& s);
  bool operator==(const PropertiesChanged&) const = default;
};

// C->S. view.owner must be the sender's actor, or kRoomActor (master only); the id must lie in
// that owner's range and be unused in the room.
struct Instantiate {
  static constexpr MessageKind kKind = MessageKind::Instantiate;
  ViewInfo view;
  void Serialize(Stream& s);
  bool operator==(const Instantiate&) const = default;
};

struct ViewCreated {  // S->C, to everyone in the room including the creator
  static constexpr MessageKind kKind = MessageKind::ViewCreated;
  std::int32_t creator = 0;  // stamped by the server
  ViewInfo view;
  void Serialize(Stream& s);
  bool operator==(const ViewCreated&) const = default;
};

struct DestroyView {  // C->S: owner only (master for room-owned views)
  static constexpr MessageKind kKind = MessageKind::DestroyView;
  std::int32_t viewId = 0;
  void Serialize(Stream& s);
  bool operator==(const DestroyView&) const = default;
};

struct ViewDestroyed {  // S->C, to everyone in the room including the destroyer
  static constexpr MessageKind kKind = MessageKind::ViewDestroyed;
  std::int32_t viewId = 0;
  void Serialize(Stream& s);
  bool operator==(const ViewDestroyed&) const = default;
};

// C->S: a call by name on a view of the sender's room. Any player may call on any view.
struct RemoteCall {
  static constexpr MessageKind kKind = MessageKind::RemoteCall;
  std::int32_t viewId = 0;
  std::string method;
  CallTarget target = CallTarget::All;
  std::int32_t targetActor = 0;  // only for CallTarget::Player
  core::ValueList args;
  void Serialize(Stream& s);
  bool operator==(const RemoteCall&) const = default;
};

struct CallRelay {  // S->C
  static constexpr MessageKind kKind = MessageKind::CallRelay;
  std::int32_t sender = 0;  // stamped by the server from the connection
  std::int32_t viewId = 0;
  std::string method;
  core::ValueList args;
  void Serialize(Stream& s);
  bool operator==(const CallRelay&) const = default;
};

// C->S, unreliable: one state-stream update of a view the sender controls. `data` is the
// encoding of state_stream.hpp; the server relays it without decoding it.
struct StateUpdate {
  static constexpr MessageKind kKind = MessageKind::StateUpdate;
  std::int32_t viewId = 0;
  std::uint32_t sequence = 0;  // per view, +1 per update, starting at 1
  Bytes data;
  void Serialize(Stream& s);
  bool operator==(const StateUpdate&) const = default;
};

struct StateRelay {  // S->C, unreliable, to everyone in the room but the sender
  static constexpr MessageKind kKind = MessageKind::StateRelay;
  std::int32_t sender = 0;  // stamped by the server
  std::int32_t viewId = 0;
  std::uint32_t sequence = 0;
  Bytes data;
  void Serialize(Stream& s);
  bool operator==(const StateRelay&) const = default;
};

// S->C: a request was refused (also logged and counted on the server). Refused state updates
// are only answered for the first few per client, so a misbehaving stream cannot turn into a
// stream of reliable replies.
struct RequestRefused {
  static constexpr MessageKind kKind = MessageKind::RequestRefused;
  MessageKind request = MessageKind::Hello;
  RefusalCause cause = RefusalCause::InvalidRequest;
  std::int32_t viewId = 0;  // the view concerned, when there is one
  void Serialize(Stream& s);
  bool operator==(const RequestRefused&) const = default;
};

using Message =
    std::variant<Hello, Welcome, Ping, Pong, Disconnect, LobbyListRequest, LobbyList,
                 FriendsRequest, FriendsReply, CreateRoom, JoinRoom, JoinOrCreateRoom,
                 JoinRefused, RoomJoined, LeaveRoom, RoomLeft, PlayerEntered, PlayerLeft,
                 MasterSwitched, SetProperties, PropertiesChanged, Instantiate, ViewCreated,
                 DestroyView, ViewDestroyed, RemoteCall, CallRelay, StateUpdate, StateRelay,
                 RequestRefused>;

MessageKind KindOf(const Message& message);

// The channel a kind travels on: unreliable for the state stream, reliable otherwise.
enum class Channel : std::uint8_t { Reliable = 0, Unreliable = 1 };
Channel ChannelOf(MessageKind kind);

// Applies a change set to a property table: a Null value removes its key, any other sets it.
void ApplyPropertyChanges(core::Properties& table, const core::Properties& changed);

// One packet for the message; empty when a field is over its cap (a caller bug, never sent).
Bytes Encode(const Message& message);
template <typename M>
Bytes Encode(const M& message) {
  return Encode(Message(message));
}

struct DecodeResult {
  std::optional<Message> message;  // empty when malformed
  std::string error;               // why, for the log
  std::size_t decodedBytes = 0;    // memory the message's values take (codec's MemoryOf measure)
};
// Never throws; caps every length; rejects unknown kinds and trailing bytes. With a budget,
// a message whose decoded values would take more memory than that is refused too.
DecodeResult Decode(std::span<const std::uint8_t> packet,
                    std::size_t maxDecodedBytes = Stream::kUnlimitedDecode);
// The decode budget the room service grants a client packet: a small multiple of its size, so
// a packet of empty strings or null values cannot cost many times its bytes in memory.
inline constexpr std::size_t kDecodeExpansion = 8;
inline constexpr std::size_t kDecodeSlack = 32 * 1024;
inline std::size_t ClientDecodeBudget(std::size_t packetBytes) {
  return kDecodeExpansion * packetBytes + kDecodeSlack;
}

}  // namespace net
