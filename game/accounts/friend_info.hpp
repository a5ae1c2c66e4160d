// Friend entries of the lobby's friend list: qv_FriendInfo shows one friend (name, online mark,
// a join button while the friend is in a room); FriendListScreen keeps the names, asks the
// room service about them and creates, refreshes and removes the entries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/engine/scene_object.hpp"
#include "platform/net/callbacks.hpp"
#include "platform/net/types.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/selectable.hpp"

class qv_FriendInfo : public engine::Component {
 public:
  engine::Weak<ui::Text> NameText;
  engine::Weak<ui::Text> StatusText;  // may be absent
  engine::Weak<ui::Image> StatusImage;
  engine::Weak<engine::SceneObject> JoinButton;
  core::Color OnlineColor{0.0f, 0.9f, 0.0f, 0.9f};
  core::Color OffLineColor{0.9f, 0.0f, 0.0f, 0.9f};
  std::string roomName;
  std::optional<net::FriendRecord> cacheInfo;
  std::string OffLineText = "OFFLINE";
  std::string OnlineText = "ONLINE";
  // The entry's remove button (entries are copies of one template, so their buttons are wired
  // here rather than by object path).
  engine::Weak<ui::Button> RemoveButton;

  void Awake() override;
  void OnCloned(const engine::CloneMap& map) override;
  void GetInfo(const net::FriendRecord& info);
  void RefreshInfo(const std::vector<net::FriendRecord>& infos);
  void UpdateStatusUI(bool online);
  // The record of this entry's friend; none (and the entry destroyed) when it is missing.
  std::optional<net::FriendRecord> FindMe(const std::vector<net::FriendRecord>& infos);
  void JoinRoom();
  void Remove();

 private:
  void Show(const net::FriendRecord& info);
};

// The friend list: one entry per friend name, filled from the room service's friend records.
class FriendListScreen : public engine::Component, public net::NetworkCallbacks {
 public:
  std::string FriendEntryPrefab;  // object template carrying a qv_FriendInfo
  engine::Weak<engine::Transform> ListPanel;
  std::vector<std::string> Friends;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;

  // Takes the signed-in user's friend names (when there is a session) and asks about them.
  void RequestFriends();
  void RemoveFriend(const std::string& name);
  void OnFriendListUpdate(const std::vector<net::FriendRecord>& friends) override;
  std::vector<qv_FriendInfo*> Entries() const;

 private:
  std::vector<engine::Weak<qv_FriendInfo>> entries_;
  bool registered_ = false;
};
