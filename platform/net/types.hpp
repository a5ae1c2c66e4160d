// Records of the room service as the game sees them: players, rooms, friends, call targets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/value.hpp"
#include "platform/net/protocol/messages.hpp"

namespace net {

class NetworkClient;
class NetworkView;

// One player of the current room. Owned by the client; valid while the player is in the room
// (the player-left callback is the last moment it may be used).
class Player {
 public:
  Player(NetworkClient* client, int actorNumber, std::string nickName, std::string userId,
         bool isLocal)
      : client_(client), actorNumber_(actorNumber), nickName_(std::move(nickName)),
        userId_(std::move(userId)), isLocal_(isLocal) {}

  int ActorNumber() const { return actorNumber_; }
  const std::string& NickName() const { return nickName_; }
  const std::string& UserId() const { return userId_; }
  bool IsLocal() const { return isLocal_; }
  bool IsMasterClient() const;
  const core::Properties& CustomProperties() const { return properties_; }
  // Value under `key`, or null when missing.
  core::Value GetProperty(std::string_view key) const;
  // Sends the keys whose value differs from this client's copy; a null value removes the key.
  // The copy changes at once; every client (this one included) gets the changed-properties
  // callback when the service relays the change. False when not in a room or nothing changed.
  bool SetCustomProperties(const core::Properties& changes);
  std::string ToString() const;

 private:
  friend class NetworkClient;
  NetworkClient* client_;
  int actorNumber_;
  std::string nickName_;
  std::string userId_;
  bool isLocal_;
  core::Properties properties_;
};

// Rooms are created with net::RoomOptions (max players, password, initial properties, lobby
// keys) from the protocol.
// One entry of the lobby's room list: name, players, max players, lobby properties.
using RoomInfo = LobbyRoom;
// Who runs a remote call: All (the sender included), Others, or one Player.
using RpcTarget = CallTarget;

// What the service knows about one friend.
struct FriendRecord {
  std::string UserId;
  bool IsOnline = false;
  bool IsInRoom = false;
  std::string Room;  // empty when not in a room
};

// Handed to remote call receivers and stream readers.
struct MessageInfo {
  Player* sender = nullptr;  // stamped by the service; null when the sender has already left
  int senderActor = 0;
  // Server time the service relayed the message, seconds: estimated on arrival as the server
  // time now minus half this client's round-trip time. The sender's own leg is not included,
  // since relayed messages carry no send time.
  double timestamp = 0.0;
  double arrivalTime = 0.0;    // estimated server time at delivery here, seconds
  float roundTripTime = 0.0f;  // this client's round-trip time, seconds
  NetworkView* view = nullptr;
};

}  // namespace net
