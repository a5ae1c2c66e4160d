/*
 * Fetches the ban list once when the screen starts and matches it against the device's address,
 * then against account names as they are asked about. Start launches ListTask when ban detection
 * is on; ListTask fills BanList and calls CheckBan. Both CheckBan and CheckBanAccount hand a
 * matching index to OnBan, which shows the message. The guest button is enabled here only after an
 * empty list or an address check without a match.
 */
#include "game/moderation/ban_system.hpp"

#include "game/moderation/moderation_texts.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/accounts/account_settings.hpp"

void qv_BanSystem::Start() {
  engine::Engine& e = GetEngine();
  Login = e.FindObjectOfType<qv_LoginPro>(true);
  auto* settings = framework::AccountServiceSettings::Find(e);
  if (settings && settings->DetectBan) {
    if (CheckingBanUI) CheckingBanUI->SetActive(true);
    StartTask(ListTask());
  }
  if (BannedUI) {
    // Drawn above its siblings: the last child is drawn last.
    engine::Transform& t = BannedUI->GetTransform();
    if (engine::Transform* parent = t.Parent()) {
      // Detaching and attaching again under the same parent moves the panel to the end: BannedUI,
      // A, B becomes A, B, BannedUI.
      t.SetParent(nullptr, false);
      t.SetParent(parent, false);
    }
  }
}

engine::Task qv_BanSystem::ListTask() {
  engine::Engine& e = GetEngine();
  co_await engine::WaitForSeconds(1.0f);
  // Looked up again after the pause, so no pointer is carried across the wait.
  auto* settings = framework::AccountServiceSettings::Find(e);
  if (settings) {
    auto request = SendAccountRequest(e, *settings, account_requests::BanList());
    http::Response reply = co_await request.Completion();
    if (NetworkTestFailed(reply)) {
      e.Log().Error(qv_ModerationTexts::ErrorPrefix + reply.error);
    } else {
      const std::string text = reply.Text();
      if (HasMarker(text, "result")) {
        // Entries are appended, and CheckBan reads BanList, so the list has to be filled before
        // that call.
        for (BanUserInfo& entry : ParseBanList(text)) BanList.push_back(std::move(entry));
        CheckBan();
      } else if (HasMarker(text, "empty")) {
        e.Log().Info(qv_ModerationTexts::NoBannedUsers);
        if (Login && Login->GuestButton) Login->GuestButton->interactable = true;
      } else {
        e.Log().Info(text);
      }
    }
  }
  // The game settings are read synchronously before any scene starts, so there is nothing to
  // wait for here.
  if (CheckingBanUI) CheckingBanUI->SetActive(false);
  // Set on each path through the task, including a failed request, so it does not mean that a list
  // arrived.
  listChecked_ = true;
}

void qv_BanSystem::CheckBan() {
  if (!Login) return;
  const auto& address = Login->CurrentIp();
  bool matched = false;
  for (std::size_t i = 0; i < BanList.size(); ++i) {
    // An entry without an address bans by name only; it must not match a device whose
    // address is unknown or empty.
    if (!address || BanList[i].IP.empty() || BanList[i].IP != *address) continue;
    // The loop goes on after a match; with several matching entries the last one's reason stays on
    // screen.
    OnBan(static_cast<int>(i));
    matched = true;
  }
  if (!matched && Login->GuestButton) Login->GuestButton->interactable = true;
}

bool qv_BanSystem::CheckBanAccount(const std::string& username) {
  for (std::size_t i = 0; i < BanList.size(); ++i) {
    // The name must match exactly, including case, and the first match decides. Before the list
    // has arrived there is nothing to match and the answer is false.
    if (BanList[i].User.empty() || BanList[i].User != username) continue;
    GetEngine().Log().Info(qv_ModerationTexts::BanDetected);
    OnBan(static_cast<int>(i));
    return true;
  }
  return false;
}

void qv_BanSystem::OnBan(int id) {
  if (id < 0 || static_cast<std::size_t>(id) >= BanList.size()) return;
  const BanUserInfo& entry = BanList[static_cast<std::size_t>(id)];
  if (BannedText) BannedText->text = core::Format(qv_ModerationTexts::BanMessage, entry.Reason, entry.BannedBy);
  if (BannedUI) BannedUI->SetActive(true);
}
