// Callbacks of the room service. Components implement NetworkCallbacks and register with
// NetworkClient::AddCallbackTarget; CallbackHooks offers the same as std::function fields.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/value.hpp"
#include "platform/net/types.hpp"

namespace net {

// Every event has an empty default body, so an implementation overrides only those it needs.
// Players, lists and properties arrive by reference; copy what must be kept after the call. Use
// "override" in implementations: a method with a slightly different signature would otherwise
// compile and never be called.
class NetworkCallbacks {
 public:
  // Virtual, so an implementation can be deleted through a pointer to this interface.
  virtual ~NetworkCallbacks() = default;
  virtual void OnConnected() {}
  virtual void OnDisconnected(DisconnectCause /*cause*/) {}
  virtual void OnJoinedRoom() {}
  virtual void OnCreatedRoom() {}
  virtual void OnLeftRoom() {}
  virtual void OnJoinRoomFailed(JoinRefusal /*cause*/, const std::string& /*message*/) {}
  virtual void OnPlayerEnteredRoom(Player& /*newPlayer*/) {}
  virtual void OnPlayerLeftRoom(Player& /*otherPlayer*/) {}
  virtual void OnMasterClientSwitched(Player& /*newMaster*/) {}
  virtual void OnPlayerPropertiesChanged(Player& /*target*/, const core::Properties& /*changed*/) {}
  virtual void OnRoomPropertiesChanged(const core::Properties& /*changed*/) {}
  virtual void OnFriendListUpdate(const std::vector<FriendRecord>& /*friends*/) {}
  virtual void OnRoomListUpdate(const std::vector<RoomInfo>& /*rooms*/) {}
};

// Callbacks as plain functions, for code that does not want a class.
struct CallbackHooks final : NetworkCallbacks {
  // A field left empty means the event is ignored. With only joinedRoom set, OnConnected does
  // nothing and OnJoinedRoom runs the function. Whatever a function captures by reference must
  // live as long as it can be called.
  std::function<void()> connected, joinedRoom, createdRoom, leftRoom;
  std::function<void(DisconnectCause)> disconnected;
  std::function<void(JoinRefusal, const std::string&)> joinRoomFailed;
  // These three share one type, so the compiler will not notice if they are mixed up: the player
  // has entered, has left, or has become master.
  std::function<void(Player&)> playerEntered, playerLeft, masterSwitched;
  std::function<void(Player&, const core::Properties&)> playerPropertiesChanged;
  std::function<void(const core::Properties&)> roomPropertiesChanged;
  std::function<void(const std::vector<FriendRecord>&)> friendListUpdate;
  std::function<void(const std::vector<RoomInfo>&)> roomListUpdate;

  // Each override tests its field first, because calling an empty std::function throws. The field
  // is read at each event, so a function set or cleared later counts from the next event on.
  void OnConnected() override { if (connected) connected(); }
  void OnDisconnected(DisconnectCause c) override { if (disconnected) disconnected(c); }
  void OnJoinedRoom() override { if (joinedRoom) joinedRoom(); }
  void OnCreatedRoom() override { if (createdRoom) createdRoom(); }
  void OnLeftRoom() override { if (leftRoom) leftRoom(); }
  void OnJoinRoomFailed(JoinRefusal c, const std::string& m) override {
    if (joinRoomFailed) joinRoomFailed(c, m);
  }
  // The player is passed on as a non-const reference, so the function works on the caller's
  // object, not a copy.
  void OnPlayerEnteredRoom(Player& p) override { if (playerEntered) playerEntered(p); }
  void OnPlayerLeftRoom(Player& p) override { if (playerLeft) playerLeft(p); }
  void OnMasterClientSwitched(Player& p) override { if (masterSwitched) masterSwitched(p); }
  void OnPlayerPropertiesChanged(Player& p, const core::Properties& c) override {
    if (playerPropertiesChanged) playerPropertiesChanged(p, c);
  }
  void OnRoomPropertiesChanged(const core::Properties& c) override {
    if (roomPropertiesChanged) roomPropertiesChanged(c);
  }
  void OnFriendListUpdate(const std::vector<FriendRecord>& f) override {
    if (friendListUpdate) friendListUpdate(f);
  }
  void OnRoomListUpdate(const std::vector<RoomInfo>& r) override {
    if (roomListUpdate) roomListUpdate(r);
  }
};

}  // namespace net
