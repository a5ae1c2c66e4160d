/*
 * Keeps one entry object on screen for each friend the room service reports. RequestFriends merges
 * the session's friend names into Friends and sends the question; the answer comes back through
 * OnFriendListUpdate, which needs the callback registration made in OnEnable. There the existing
 * entries refresh or destroy themselves first, and friends without an entry then get a new one. An
 * entry's remove button goes back through RemoveFriend, so the names and the entries change
 * together.
 */
#include "game/accounts/friend_info.hpp"

#include <algorithm>

#include "game/accounts/account_screen_texts.hpp"
#include "game/accounts/data_base.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/net/network_client.hpp"

void qv_FriendInfo::Awake() {
  RegisterInvokable("JoinRoom", [this] { JoinRoom(); });
  RegisterInvokable("Remove", [this] { Remove(); });
  if (JoinButton)
    if (auto* button = JoinButton->GetComponent<ui::Button>()) button->onClick.AddListener([this] { JoinRoom(); });
  if (RemoveButton) RemoveButton->onClick.AddListener([this] { Remove(); });
}

// A copy starts out pointing at the template's widgets. A reference left out here would make the
// entry write to the template instead of its own parts, so new widget fields must be added.
void qv_FriendInfo::OnCloned(const engine::CloneMap& map) {
  NameText = map.Remap(NameText.Get());
  StatusText = map.Remap(StatusText.Get());
  StatusImage = map.Remap(StatusImage.Get());
  JoinButton = map.Remap(JoinButton.Get());
  RemoveButton = map.Remap(RemoveButton.Get());
}

void qv_FriendInfo::GetInfo(const net::FriendRecord& info) {
  // Fixes which friend the entry stands for; later refreshes match on this UserId and change only
  // what is shown.
  cacheInfo = info;
  Show(info);
}

void qv_FriendInfo::RefreshInfo(const std::vector<net::FriendRecord>& infos) {
  if (auto found = FindMe(infos)) Show(*found);
}

void qv_FriendInfo::Show(const net::FriendRecord& info) {
  if (NameText) NameText->text = info.UserId;
  UpdateStatusUI(info.IsOnline);
  if (StatusImage) StatusImage->color = info.IsOnline ? OnlineColor : OffLineColor;
  if (JoinButton) JoinButton->SetActive(info.IsInRoom);
  roomName = info.Room;
}

void qv_FriendInfo::UpdateStatusUI(bool online) {
  if (StatusText) StatusText->text = core::Format(qv_AccountScreenTexts::StatusPattern, online ? OnlineText : OffLineText);
}

std::optional<net::FriendRecord> qv_FriendInfo::FindMe(const std::vector<net::FriendRecord>& infos) {
  if (cacheInfo) {
    for (const net::FriendRecord& info : infos)
      if (info.UserId == cacheInfo->UserId) return info;
  }
  // An entry that was never given a record through GetInfo ends here as well.
  GetEngine().Destroy(GetObject());
  return std::nullopt;
}

void qv_FriendInfo::JoinRoom() {
  // Reachable by name even while the button is hidden, so the room may be empty. The name is the
  // one from the last refresh.
  if (roomName.empty()) {
    GetEngine().Log().Info(qv_AccountScreenTexts::RoomGone);
    return;
  }
  net::NetworkClient::Of(GetEngine()).JoinRoom(roomName);
}

void qv_FriendInfo::Remove() {
  auto* screen = GetEngine().FindObjectOfType<FriendListScreen>();
  // The shown text is the UserId set by Show, which is what Friends and the cached records are
  // compared with.
  if (screen && NameText) screen->RemoveFriend(NameText->text);
}

void FriendListScreen::Awake() { RegisterInvokable("RequestFriends", [this] { RequestFriends(); }); }

void FriendListScreen::OnEnable() {
  net::NetworkClient::Of(GetEngine()).AddCallbackTarget(this);
  registered_ = true;
}

void FriendListScreen::OnDisable() {
  if (!registered_) return;
  if (auto* client = GetEngine().GetSystem<net::NetworkClient>()) client->RemoveCallbackTarget(this);
  registered_ = false;
}

void FriendListScreen::Start() { RequestFriends(); }

void FriendListScreen::RequestFriends() {
  if (qv_DataBase* session = qv_DataBase::Instance(GetEngine()); session && session->LocalUser) {
    // Names are added, not replaced, and blanks and repeats are skipped: with A present, the list
    // A, blank, B leaves A, B.
    for (const std::string& name : session->LocalUser->FriendList)
      if (!name.empty() && std::find(Friends.begin(), Friends.end(), name) == Friends.end()) Friends.push_back(name);
  }
  auto& client = net::NetworkClient::Of(GetEngine());
  if (Friends.empty() || !client.IsConnected()) return;
  client.FindFriends(Friends);
}

void FriendListScreen::RemoveFriend(const std::string& name) {
  std::erase(Friends, name);
  for (auto& entry : entries_) {
    if (entry && entry->cacheInfo && entry->cacheInfo->UserId == name) GetEngine().Destroy(entry->GetObject());
  }
  // A destroyed object can still be reachable for a while, so the marks are tested besides the
  // empty reference.
  std::erase_if(entries_, [&](const engine::Weak<qv_FriendInfo>& e) {
    return !e || e->IsMarkedForDestroy() || e->GetObject().IsMarkedForDestroy();
  });
}

void FriendListScreen::OnFriendListUpdate(const std::vector<net::FriendRecord>& friends) {
  // Must come before the refresh loop below, which uses each entry without testing it.
  std::erase_if(entries_, [](const engine::Weak<qv_FriendInfo>& e) { return !e; });
  // Fresh records for the entries there are; a friend no longer asked about removes its entry.
  std::vector<net::FriendRecord> wanted;
  // An answer may arrive after a friend was removed; filtering by the current names keeps that
  // entry from coming back.
  for (const net::FriendRecord& f : friends)
    if (std::find(Friends.begin(), Friends.end(), f.UserId) != Friends.end()) wanted.push_back(f);
  for (auto& entry : entries_) entry->RefreshInfo(wanted);
  engine::Engine& e = GetEngine();
  const engine::SceneObject* prefab = e.Templates().Find(FriendEntryPrefab);
  for (const net::FriendRecord& f : wanted) {
    // Entries that destroyed themselves in the refresh are still in the list and must not count as
    // shown. Entries added in this loop do count, so a repeated record creates no second one.
    const bool shown = std::any_of(entries_.begin(), entries_.end(), [&](const engine::Weak<qv_FriendInfo>& x) {
      return x && !x->GetObject().IsMarkedForDestroy() && x->cacheInfo && x->cacheInfo->UserId == f.UserId;
    });
    if (shown) continue;
    if (!prefab) {
      e.Log().Error(core::Format(qv_AccountScreenTexts::TemplateMissing, FriendEntryPrefab));
      // Without the template no other entry could be created either. Existing entries have already
      // been refreshed.
      return;
    }
    engine::SceneObject& o = e.Instantiate(*prefab, ListPanel.Get(), false);
    if (auto* entry = o.GetComponentInChildren<qv_FriendInfo>(true)) {
      // The record has to be set before the next pass, because the check above compares its
      // UserId.
      entry->GetInfo(f);
      entries_.push_back(entry);
    }
  }
}

std::vector<qv_FriendInfo*> FriendListScreen::Entries() const {
  std::vector<qv_FriendInfo*> out;
  for (const auto& entry : entries_)
    if (entry && !entry->GetObject().IsMarkedForDestroy()) out.push_back(entry.Get());
  return out;
}
