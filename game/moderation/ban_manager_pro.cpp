/*
 * Drives the staff panel's account requests and mirrors their results on screen. A button handler
 * checks its preconditions and starts a coroutine, which shows the loading indicator, sends the
 * request, waits for the reply and then updates the texts and buttons. A successful search fills
 * CurrentUser, and the ban, unban and status actions work on that account, so they do nothing
 * useful before a search. Search, Ban and UnBan exclude one another through isRequesting. Replies
 * are recognised by marker words, and a reply without the expected one goes to the log and the
 * panel's log line.
 */
#include "game/moderation/ban_manager_pro.hpp"

#include <algorithm>
#include <cctype>

#include "game/accounts/data_base.hpp"
#include "game/moderation/moderation_texts.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/accounts/account_settings.hpp"
#include "platform/framework/accounts/account_utils.hpp"

void qv_BanManagerPro::Awake() {
  DataBase = framework::AccountServiceSettings::Find(GetEngine());
  // Nothing has been looked up yet, so the ban, unban and status controls start hidden until a
  // search succeeds.
  for (std::size_t i = 0; i < BanUI.size(); ++i) ShowBanUI(i, false);
  ShowStatusButtons(false);
  if (LoadingUI) LoadingUI->SetActive(false);
  RegisterInvokable("Search", [this] { Search(); });
  RegisterInvokable("Ban", [this] { Ban(); });
  RegisterInvokable("UnBan", [this] { UnBan(); });
  // The number is captured by value, so each handler keeps its own: "ChangeStatus2" calls
  // ChangeStatus(2).
  for (int s = 0; s < 3; ++s) RegisterInvokable("ChangeStatus" + std::to_string(s), [this, s] { ChangeStatus(s); });
  RegisterInvokable("LoadFirstLevel", [this] { GetEngine().Scenes().LoadScene(0); });
}

// Read afresh for each request instead of being stored, so a request uses the session as it is at
// that moment. Without a session the credentials are empty.
AccountCredentials qv_BanManagerPro::StaffCredentials() {
  if (qv_DataBase* session = qv_DataBase::Instance(GetEngine())) return session->Credentials();
  return {};
}

void qv_BanManagerPro::SetLog(const std::string& text) {
  if (LogText) LogText->text = text;
}

void qv_BanManagerPro::SetText(engine::Weak<ui::Text>& text, const std::string& value) {
  if (text) text->text = value;
}

void qv_BanManagerPro::ShowBanUI(std::size_t index, bool shown) {
  if (index < BanUI.size() && BanUI[index]) BanUI[index]->SetActive(shown);
}

void qv_BanManagerPro::ShowStatusButtons(bool shown) {
  for (auto& b : StatusButtons)
    if (b) b->GetObject().SetActive(shown);
}

// Pass the account's present status as except to keep its own button disabled: (true, 1) enables
// buttons 0 and 2 and disables 1. With -1 no index is excepted, and with interactable false every
// button is disabled.
void qv_BanManagerPro::EnableStatusButtons(bool interactable, int except) {
  for (std::size_t i = 0; i < StatusButtons.size(); ++i)
    if (StatusButtons[i]) StatusButtons[i]->interactable = interactable && static_cast<int>(i) != except;
}

void qv_BanManagerPro::Busy(bool busy) {
  if (LoadingUI) LoadingUI->SetActive(busy);
}

void qv_BanManagerPro::ShowUserInfo(const LoginUserInfo& info) {
  SetText(UserNameText, core::Format(qv_ModerationTexts::NamePattern, info.NickName));
  SetText(KillsText, core::Format(qv_ModerationTexts::KillsPattern, info.Kills));
  SetText(DeathsText, core::Format(qv_ModerationTexts::DeathsPattern, info.Deaths));
  SetText(ScoreText, core::Format(qv_ModerationTexts::ScorePattern, info.Score));
  SetText(IPText, core::Format(qv_ModerationTexts::IPPattern, info.IP));
  SetText(StatusText, core::Format(qv_ModerationTexts::StatusPattern, StatusName(info.UserStatus)));
  SetText(PlayTimeText, core::Format(qv_ModerationTexts::PlayTimePattern, framework::TimeFormat(info.PlayTime)));
}

void qv_BanManagerPro::Search() {
  // An empty name or a running request is ignored silently; only missing settings are reported,
  // because SearchTask dereferences DataBase without checking it.
  if (!SearchInput || SearchInput->Text().empty() || isRequesting) return;
  if (!DataBase) {
    GetEngine().Log().Error(qv_ModerationTexts::SettingsMissing);
    return;
  }
  StartTask(SearchTask(SearchInput->Text()));
}

// The name is taken by value because a coroutine keeps its parameters in its own frame, whereas a
// reference could dangle once Search has returned.
engine::Task qv_BanManagerPro::SearchTask(std::string name) {
  auto& log = GetEngine().Log();
  isRequesting = true;
  Busy(true);
  auto request = SendAccountRequest(GetEngine(), *DataBase, account_requests::UserSearch(name, StaffCredentials()));
  http::Response reply = co_await request.Completion();
  if (FullTestFailed(reply)) {
    log.Error(reply.error);
  } else {
    const std::string text = reply.Text();
    const auto fields = SplitFields(text, '|');
    std::optional<LoginUserInfo> user;
    // Only the first field is tested for the marker, so a later field, such as a nickname
    // containing "success", cannot turn a refusal into a record.
    if (HasMarker(fields.front(), "success")) user = ParseUserRecord(text, log);
    if (!user) {
      // A refusal, "User not found", or a record too short to read.
      log.Info(text);
      // CurrentUser is not touched on this path, so an earlier search result stays the selected
      // account.
      SetLog(text);
    } else {
      // Must come before the move below, which leaves the strings in user unspecified.
      ShowUserInfo(*user);
      CurrentUser = std::move(user);
      SetLog(qv_ModerationTexts::InformationObtained);
      for (std::size_t i = 0; i < BanUI.size(); ++i) ShowBanUI(i, true);
      if (CurrentUser->UserStatus == LoginUserInfo::Status::Banned) {
        // The loop above has shown every BanUI entry, so each branch only hides what does not fit.
        // A banned account keeps entry 2 and gets no status buttons.
        ShowBanUI(0, false);
        ShowBanUI(1, false);
        ShowStatusButtons(false);
      } else {
        ShowBanUI(2, false);
        ShowStatusButtons(true);
        // The status value doubles as a button index: for a Moderator (2), buttons 0 and 1 can be
        // clicked and 2 cannot.
        EnableStatusButtons(true, static_cast<int>(CurrentUser->UserStatus));
      }
    }
  }
  // Reached after a failure, a refusal and a success alike, so the panel accepts the next request
  // in each case.
  isRequesting = false;
  Busy(false);
}

void qv_BanManagerPro::Ban() {
  if (!CurrentUser) {
    SetLog(qv_ModerationTexts::NoUserToBan);
    return;
  }
  // A missing reason field counts as an empty reason and is refused the same way. The busy check
  // comes after these messages, so they appear even while a request is running.
  const std::string reason = ReasonText ? ReasonText->Text() : std::string();
  if (reason.empty()) {
    GetEngine().Log().Info(qv_ModerationTexts::NeedReasonLog);
    SetLog(qv_ModerationTexts::NeedReason);
    return;
  }
  if (isRequesting || !DataBase) return;
  StartTask(BanTask(reason));
}

engine::Task qv_BanManagerPro::BanTask(std::string reason) {
  auto& log = GetEngine().Log();
  Busy(true);
  isRequesting = true;
  const LoginUserInfo user = *CurrentUser;
  auto request = SendAccountRequest(
      GetEngine(), *DataBase,
      account_requests::BanUser(user.LoginName, reason, user.IP, StaffCredentials(), DataBase->SecretKey()));
  http::Response reply = co_await request.Completion();
  if (FullTestFailed(reply)) {
    log.Error(reply.error);
  } else {
    const std::string text = reply.Text();
    if (HasMarker(text, "success")) {
      SetText(StatusText, core::Format(qv_ModerationTexts::StatusPattern, "Banned"));
      SetLog(qv_ModerationTexts::UserBanned);
      // Swaps the two ban entries for the unban entry, the same split that a search makes for a
      // banned account.
      ShowBanUI(0, false);
      ShowBanUI(1, false);
      ShowBanUI(2, true);
    } else {
      log.Info(text);
      SetLog(text);
    }
  }
  isRequesting = false;
  Busy(false);
}

void qv_BanManagerPro::UnBan() {
  if (!CurrentUser) {
    SetLog(qv_ModerationTexts::NoUserToBan);
    return;
  }
  if (isRequesting || !DataBase) return;
  StartTask(UnBanTask());
}

engine::Task qv_BanManagerPro::UnBanTask() {
  auto& log = GetEngine().Log();
  Busy(true);
  isRequesting = true;
  auto request = SendAccountRequest(
      GetEngine(), *DataBase,
      account_requests::UnbanUser(CurrentUser->LoginName, StaffCredentials(), DataBase->SecretKey()));
  http::Response reply = co_await request.Completion();
  if (FullTestFailed(reply)) {
    log.Error(reply.error);
  } else {
    const std::string text = reply.Text();
    if (HasMarker(text, "success")) {
      // This text already includes the "Status:" label, so it is not passed through StatusPattern,
      // which would add a second one.
      SetText(StatusText, qv_ModerationTexts::StatusNormalUser);
      SetLog(qv_ModerationTexts::UserUnbanned);
      ShowBanUI(0, true);
      ShowBanUI(1, true);
      ShowBanUI(2, false);
      // The service gives an unbanned account the normal status back; offer the other ones.
      if (CurrentUser) CurrentUser->UserStatus = LoginUserInfo::Status::NormalUser;
      ShowStatusButtons(true);
      EnableStatusButtons(true, static_cast<int>(LoginUserInfo::Status::NormalUser));
    } else {
      log.Info(text);
      SetLog(text);
    }
  }
  isRequesting = false;
  Busy(false);
}

// The number is cast to a status without a range check, so callers must pass 0 to 2, as the
// handlers registered in Awake do.
void qv_BanManagerPro::ChangeStatus(int newstatus) {
  if (!CurrentUser || !DataBase) return;
  StartTask(StatusTask(newstatus));
}

engine::Task qv_BanManagerPro::StatusTask(int newstatus) {
  auto& log = GetEngine().Log();
  // Disabled for the duration of the request, so that a second status click cannot overlap the
  // first.
  EnableStatusButtons(false, -1);
  Busy(true);
  // Kept for the check after the wait. This task does not set isRequesting, so a search can finish
  // in the meantime and put another account in CurrentUser.
  const std::string name = CurrentUser->LoginName;
  const auto status = static_cast<LoginUserInfo::Status>(newstatus);
  auto request = SendAccountRequest(GetEngine(), *DataBase,
                                    account_requests::ChangeStatus(name, status, StaffCredentials(), DataBase->SecretKey()));
  http::Response reply = co_await request.Completion();
  if (FullTestFailed(reply)) {
    log.Error(reply.error);
  } else {
    const std::string text = reply.Text();
    // The marker for a status change is "update", not the "success" used by the other requests.
    if (HasMarker(text, "update")) {
      EnableStatusButtons(true, newstatus);
      SetText(StatusText, core::Format(qv_ModerationTexts::StatusPattern, StatusName(status)));
      // Records the new status only if the panel still holds the account the request was sent for.
      if (CurrentUser && CurrentUser->LoginName == name) CurrentUser->UserStatus = status;
    } else {
      log.Info(core::Format(qv_ModerationTexts::CantUpdateStatus, name, text));
      SetLog(text);
    }
  }
  Busy(false);
}

void qv_BanManagerPro::LoadLevel(const std::string& l) { GetEngine().Scenes().LoadScene(l); }

// Returns the hex digest in upper case, so compare it only with upper-case digests. The lambda
// takes unsigned char because std::toupper is undefined for negative values.
std::string qv_BanManagerPro::Md5Sum(const std::string& input) const {
  std::string digest = framework::Md5Hex(framework::AsciiOrQuestionMarks(input));
  std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return digest;
}

// Disabling stops the request task; a busy flag left set would refuse every later request.
void qv_BanManagerPro::OnDisable() {
  isRequesting = false;
}
