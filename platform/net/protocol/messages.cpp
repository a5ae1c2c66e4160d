/*
 * Turns each message into one packet and back, with a single Serialize() per struct serving both
 * directions, so the order of calls in it is the wire format. Encode() writes the kind byte and
 * then lets the message write its body; Decode() reads that byte, finds the variant alternative
 * with the same kKind, runs its Serialize() and requires that no bytes remain. Serialize() returns
 * nothing: failures gather in the Stream, and both sides must look at Ok() afterwards. The
 * remaining functions sort kinds by direction and channel, name enum values, and merge property
 * changes into a table.
 */
#include "platform/net/protocol/messages.hpp"

#include <type_traits>

namespace net {

namespace {
// A rotation from the wire must be usable: finite and roughly unit length.
void CheckRotation(Stream& s, const core::Quaternion& q) {
  // Values being written are not tested, and after a failed read q may not hold what the sender
  // meant, so there is nothing to judge.
  if (!s.IsReading() || !s.Ok()) return;
  float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // n is the squared length, so lengths from about 0.949 to 1.049 pass. The range test is negated
  // on purpose: comparisons with NaN are false, so a NaN component fails here too, which n <= 0.9f
  // || n >= 1.1f would let through. An all-zero rotation gives n = 0 and fails.
  if (!(n > 0.9f && n < 1.1f)) s.Fail("rotation not normalised");
}
void CheckFinite(Stream& s, const core::Vector3& v) {
  if (s.IsReading() && s.Ok() && !core::math::IsFinite(v)) s.Fail("position not finite");
}
}  // namespace

void PlayerInfo::Serialize(Stream& s) {
  s.VarI32(actor);
  s.Text(nickName);
  s.Text(userId);
  s.Properties(properties);
}

// Also the body of Instantiate, ViewCreated and each view in RoomJoined, so a change here alters
// all three. Whether the id suits the owner depends on the sender, which is not known at this
// level.
void ViewInfo::Serialize(Stream& s) {
  s.VarI32(viewId);
  s.VarI32(owner);
  s.Text(prefab, Limits::kMaxName);
  s.Vec3(position);
  CheckFinite(s, position);
  s.Quat(rotation);
  CheckRotation(s, rotation);
  s.ValueList(data);
}

void RoomOptions::Serialize(Stream& s) {
  s.VarI32(maxPlayers);
  s.Text(password, Limits::kMaxName);
  s.Properties(properties);
  s.TextList(lobbyKeys, Limits::kMaxPropertyCount, Limits::kMaxName);
  // Zero is valid and means the server's limit, so only values below it are refused.
  if (s.IsReading() && s.Ok() && maxPlayers < 0) s.Fail("negative player limit");
}

void LobbyRoom::Serialize(Stream& s) {
  s.Text(name, Limits::kMaxName);
  s.VarI32(players);
  s.VarI32(maxPlayers);
  s.Bool(hasPassword);
  s.Properties(properties);
}

void FriendInfo::Serialize(Stream& s) {
  s.Text(query);
  s.Bool(online);
  s.Bool(inRoom);
  s.Text(roomName, Limits::kMaxName);
}

void Hello::Serialize(Stream& s) {
  s.VarU32(protocolVersion);
  s.Text(nickName);
  s.Text(userId);
}

void Welcome::Serialize(Stream& s) {
  s.VarU32(protocolVersion);
  s.VarI32(actor);
}

void Ping::Serialize(Stream& s) { s.F64(clientTime); }

void Pong::Serialize(Stream& s) {
  s.F64(clientTime);
  s.F64(serverTime);
}

void Disconnect::Serialize(Stream& s) {
  s.Enum(cause, kLastDisconnectCause);
  s.Text(detail);
}

// The body is empty, so the packet is the kind byte alone; Decode() treats even one further byte
// as malformed.
void LobbyListRequest::Serialize(Stream&) {}

void LobbyList::Serialize(Stream& s) { s.Array(rooms, Limits::kMaxRooms); }

void FriendsRequest::Serialize(Stream& s) {
  s.TextList(users, Limits::kMaxFriends, Limits::kMaxText);
}

void FriendsReply::Serialize(Stream& s) { s.Array(friends, Limits::kMaxFriends); }

// The options are written inline, with no marker around them: name, the four option fields, then
// the player's table. The player limit check in RoomOptions therefore applies here as well.
void CreateRoom::Serialize(Stream& s) {
  s.Text(name, Limits::kMaxName);
  options.Serialize(s);
  s.Properties(playerProperties);
}

void JoinRoom::Serialize(Stream& s) {
  s.Text(name, Limits::kMaxName);
  s.Text(password, Limits::kMaxName);
  s.Properties(playerProperties);
}

// Same layout as CreateRoom; only the kind byte tells the two apart. The password travels inside
// the options instead of in a field of its own as in JoinRoom.
void JoinOrCreateRoom::Serialize(Stream& s) {
  s.Text(name, Limits::kMaxName);
  options.Serialize(s);
  s.Properties(playerProperties);
}

void JoinRefused::Serialize(Stream& s) {
  s.Text(name, Limits::kMaxName);
  s.Enum(cause, kLastJoinRefusal);
  // The bound given to Enum() is an upper one, while JoinRefusal starts at 1, so a zero from the
  // wire has to be caught separately.
  if (s.IsReading() && s.Ok() && static_cast<int>(cause) == 0) s.Fail("no refusal cause");
}

// Each list has its own cap; the size of the whole snapshot is limited separately, by
// kMaxMessageBytes in Decode().
void RoomJoined::Serialize(Stream& s) {
  s.Text(name, Limits::kMaxName);
  s.Bool(created);
  s.VarI32(localActor);
  s.VarI32(masterActor);
  s.VarI32(maxPlayers);
  s.Bool(hasPassword);
  s.Properties(roomProperties);
  s.TextList(lobbyKeys, Limits::kMaxPropertyCount, Limits::kMaxName);
  s.Array(players, Limits::kMaxPlayers);
  s.Array(views, Limits::kMaxViews);
}

void LeaveRoom::Serialize(Stream&) {}

void RoomLeft::Serialize(Stream& s) { s.Text(name, Limits::kMaxName); }

void PlayerEntered::Serialize(Stream& s) { player.Serialize(s); }

void PlayerLeft::Serialize(Stream& s) { s.VarI32(actor); }

void MasterSwitched::Serialize(Stream& s) { s.VarI32(masterActor); }

void SetProperties::Serialize(Stream& s) {
  s.VarI32(actor);
  s.Properties(changed);
}

void PropertiesChanged::Serialize(Stream& s) {
  s.VarI32(actor);
  s.VarI32(writer);
  s.Properties(changed);
}

void Instantiate::Serialize(Stream& s) { view.Serialize(s); }

void ViewCreated::Serialize(Stream& s) {
  s.VarI32(creator);
  view.Serialize(s);
}

void DestroyView::Serialize(Stream& s) { s.VarI32(viewId); }

void ViewDestroyed::Serialize(Stream& s) { s.VarI32(viewId); }

void RemoteCall::Serialize(Stream& s) {
  s.VarI32(viewId);
  s.Text(method, Limits::kMaxName);
  s.Enum(target, kLastCallTarget);
  // targetActor is on the wire only for CallTarget::Player, so both directions must decide alike
  // from the target just handled. When reading, Ok() comes first because a target from a failed
  // read must not decide whether another field follows.
  if (s.IsWriting() ? target == CallTarget::Player : (s.Ok() && target == CallTarget::Player)) {
    s.VarI32(targetActor);
  } else if (s.IsReading()) {
    // Gives the absent field a fixed value: a call to All with targetActor 7 is sent without the 7
    // and arrives with 0.
    targetActor = 0;
  }
  s.ValueList(args);
}

void CallRelay::Serialize(Stream& s) {
  s.VarI32(sender);
  s.VarI32(viewId);
  s.Text(method, Limits::kMaxName);
  s.ValueList(args);
}

void StateUpdate::Serialize(Stream& s) {
  s.VarI32(viewId);
  s.VarU32(sequence);
  s.Blob(data, Limits::kMaxBytes);
}

void StateRelay::Serialize(Stream& s) {
  s.VarI32(sender);
  s.VarI32(viewId);
  s.VarU32(sequence);
  s.Blob(data, Limits::kMaxBytes);
}

void RequestRefused::Serialize(Stream& s) {
  s.Enum(request, kLastMessageKind);
  s.Enum(cause, kLastRefusalCause);
  s.VarI32(viewId);
}

// A new kind needs a case here for more than logging: IsServerMessage() takes the absence of a
// name to mean that the kind does not exist.
const char* MessageKindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::Hello: return "Hello";
    case MessageKind::Welcome: return "Welcome";
    case MessageKind::Ping: return "Ping";
    case MessageKind::Pong: return "Pong";
    case MessageKind::Disconnect: return "Disconnect";
    case MessageKind::LobbyListRequest: return "LobbyListRequest";
    case MessageKind::LobbyList: return "LobbyList";
    case MessageKind::FriendsRequest: return "FriendsRequest";
    case MessageKind::FriendsReply: return "FriendsReply";
    case MessageKind::CreateRoom: return "CreateRoom";
    case MessageKind::JoinRoom: return "JoinRoom";
    case MessageKind::JoinOrCreateRoom: return "JoinOrCreateRoom";
    case MessageKind::JoinRefused: return "JoinRefused";
    case MessageKind::RoomJoined: return "RoomJoined";
    case MessageKind::LeaveRoom: return "LeaveRoom";
    case MessageKind::RoomLeft: return "RoomLeft";
    case MessageKind::PlayerEntered: return "PlayerEntered";
    case MessageKind::PlayerLeft: return "PlayerLeft";
    case MessageKind::MasterSwitched: return "MasterSwitched";
    case MessageKind::SetProperties: return "SetProperties";
    case MessageKind::PropertiesChanged: return "PropertiesChanged";
    case MessageKind::Instantiate: return "Instantiate";
    case MessageKind::ViewCreated: return "ViewCreated";
    case MessageKind::DestroyView: return "DestroyView";
    case MessageKind::ViewDestroyed: return "ViewDestroyed";
    case MessageKind::RemoteCall: return "RemoteCall";
    case MessageKind::CallRelay: return "CallRelay";
    case MessageKind::StateUpdate: return "StateUpdate";
    case MessageKind::StateRelay: return "StateRelay";
    case MessageKind::RequestRefused: return "RequestRefused";
  }
  // Reached for numbers between the groups, such as 15, since a raw byte from a packet can be cast
  // to MessageKind.
  return "Unknown";
}

// A new client kind must be listed here. If it only gets a name, it falls to the default and
// IsServerMessage() then reports it as a server kind.
bool IsClientMessage(MessageKind kind) {
  switch (kind) {
    case MessageKind::Hello:
    case MessageKind::Ping:
    case MessageKind::Disconnect:
    case MessageKind::LobbyListRequest:
    case MessageKind::FriendsRequest:
    case MessageKind::CreateRoom:
    case MessageKind::JoinRoom:
    case MessageKind::JoinOrCreateRoom:
    case MessageKind::LeaveRoom:
    case MessageKind::SetProperties:
    case MessageKind::Instantiate:
    case MessageKind::DestroyView:
    case MessageKind::RemoteCall:
    case MessageKind::StateUpdate:
      return true;
    default:
      return false;
  }
}

bool IsServerMessage(MessageKind kind) {
  // Disconnect goes both ways and is also in the client list, so it must be answered before the
  // next test rules it out.
  if (kind == MessageKind::Disconnect) return true;
  if (IsClientMessage(kind)) return false;
  // What is left is either a server kind or no kind at all. RoomJoined (24) has a name and gives
  // true; 15 yields "Unknown" and gives false. The string_view makes this a comparison of text,
  // not of pointers.
  return std::string_view(MessageKindName(kind)) != "Unknown";
}

const char* DisconnectCauseName(DisconnectCause cause) {
  switch (cause) {
    case DisconnectCause::None: return "None";
    case DisconnectCause::ClientRequest: return "ClientRequest";
    case DisconnectCause::ServerShutdown: return "ServerShutdown";
    case DisconnectCause::Timeout: return "Timeout";
    case DisconnectCause::IdleTimeout: return "IdleTimeout";
    case DisconnectCause::ProtocolMismatch: return "ProtocolMismatch";
    case DisconnectCause::Malformed: return "Malformed";
    case DisconnectCause::ServerFull: return "ServerFull";
    case DisconnectCause::ConnectFailed: return "ConnectFailed";
    case DisconnectCause::Kicked: return "Kicked";
    case DisconnectCause::AddressLimit: return "AddressLimit";
    case DisconnectCause::TooSlow: return "TooSlow";
  }
  return "Unknown";
}

const char* JoinRefusalName(JoinRefusal refusal) {
  switch (refusal) {
    case JoinRefusal::Full: return "Full";
    case JoinRefusal::WrongPassword: return "WrongPassword";
    case JoinRefusal::NotFound: return "NotFound";
    case JoinRefusal::Exists: return "Exists";
    case JoinRefusal::AlreadyInRoom: return "AlreadyInRoom";
    case JoinRefusal::TooManyRooms: return "TooManyRooms";
    case JoinRefusal::InvalidName: return "InvalidName";
    case JoinRefusal::NotConnected: return "NotConnected";
    case JoinRefusal::TooLarge: return "TooLarge";
  }
  return "Unknown";
}

const char* RefusalCauseName(RefusalCause cause) {
  switch (cause) {
    case RefusalCause::NotInRoom: return "NotInRoom";
    case RefusalCause::NotOwner: return "NotOwner";
    case RefusalCause::UnknownView: return "UnknownView";
    case RefusalCause::ViewIdInvalid: return "ViewIdInvalid";
    case RefusalCause::UnknownPlayer: return "UnknownPlayer";
    case RefusalCause::NotMaster: return "NotMaster";
    case RefusalCause::InvalidRequest: return "InvalidRequest";
    case RefusalCause::LimitReached: return "LimitReached";
  }
  return "Unknown";
}

MessageKind KindOf(const Message& message) {
  return std::visit([](const auto& m) { return std::decay_t<decltype(m)>::kKind; }, message);
}

// Reliable is the fallback, so a new kind is delivered reliably unless it is added to this test.
Channel ChannelOf(MessageKind kind) {
  return kind == MessageKind::StateUpdate || kind == MessageKind::StateRelay
             ? Channel::Unreliable
             : Channel::Reliable;
}

// Keys missing from `changed` stay as they are: {a:1, b:2} with {a:Null, c:3} becomes {b:2, c:3}.
// The two arguments must be different objects, because erasing from the table being iterated would
// invalidate the loop.
void ApplyPropertyChanges(core::Properties& table, const core::Properties& changed) {
  for (const auto& [key, value] : changed) {
    // Removing a key the table does not have does nothing, so the same change set can be applied
    // twice with the same result.
    if (value.IsNull()) table.erase(key);
    else table.insert_or_assign(key, value);
  }
}

Bytes Encode(const Message& message) {
  Stream s = Stream::Writer();
  std::uint8_t kind = static_cast<std::uint8_t>(KindOf(message));
  s.U8(kind);
  // Serialize() is shared with reading, so it takes a mutable reference; work on a copy.
  Message copy = message;
  std::visit([&](auto& m) { m.Serialize(s); }, copy);
  // A partly written buffer is dropped. Empty is unambiguous as a failure, since a real packet
  // holds at least its kind byte.
  if (!s.Ok()) return {};
  return s.TakeBuffer();
}

namespace {
// Walks the variant's alternatives at compile time, so a type added to Message is decodable
// without a table to update. The result says only whether the kind is known; a known kind with a
// bad body also returns true, and the caller learns of that from s.Ok().
template <std::size_t I = 0>
bool DecodeKind(std::uint8_t kind, Stream& s, std::optional<Message>& out) {
  if constexpr (I < std::variant_size_v<Message>) {
    using M = std::variant_alternative_t<I, Message>;
    if (static_cast<std::uint8_t>(M::kKind) == kind) {
      M m;
      m.Serialize(s);
      // Must come before the Ok() test below, so that leftover bytes count as a failure and `out`
      // stays empty.
      s.ExpectEnd();
      if (s.Ok()) out.emplace(std::move(m));
      return true;
    }
    return DecodeKind<I + 1>(kind, s, out);
  } else {
    return false;
  }
}
}  // namespace

// Either `message` is set and `error` is empty, or the reverse. Size checks come first, so an
// oversized packet is refused before any of it is parsed.
DecodeResult Decode(std::span<const std::uint8_t> packet, std::size_t maxDecodedBytes) {
  DecodeResult result;
  if (packet.empty()) {
    result.error = "empty packet";
    return result;
  }
  if (packet.size() > Limits::kMaxMessageBytes) {
    result.error = "packet too large";
    return result;
  }
  // The budget covers decoded values, not packet bytes: ClientDecodeBudget() grants a 100-byte
  // packet 8 * 100 + 32768 = 33568 bytes.
  Stream s = Stream::Reader(packet, maxDecodedBytes);
  std::uint8_t kind = 0;
  s.U8(kind);
  if (!DecodeKind(kind, s, result.message)) {
    result.error = "unknown message kind";
    return result;
  }
  if (!s.Ok()) {
    result.error = std::string(MessageKindName(static_cast<MessageKind>(kind))) + ": " + s.Error();
  }
  // Set for a malformed body as well, once the kind is known; the earlier returns leave it at 0.
  result.decodedBytes = s.DecodedBytes();
  return result;
}

}  // namespace net
