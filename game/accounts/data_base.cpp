/*
 * Holds the signed-in player's record and passes its changes to the account service. OnLogin has
 * to come first: it fills LocalUser and sets the flags that CanSave tests before a save. Each save
 * then runs as a task that sends one request, waits for the reply and looks for a marker word in
 * it. Coins and play time change locally only once that marker has arrived, and FireUpdateData
 * then tells the listeners. The ban questions share AskIfBanned, and OnLogin can put one of them
 * on a repeating timer. The event and the current session are kept per engine in SessionContext.
 */
#include "game/accounts/data_base.hpp"

#include <cmath>

#include "game/accounts/account_texts.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/accounts/account_utils.hpp"
#include "platform/framework/core/game_settings.hpp"

namespace {
// Kept with the engine and not in the component, so listeners can subscribe before a session
// exists and stay subscribed after one is destroyed.
struct SessionContext {
  core::Event<const LoginUserInfo&> onUpdateData;
  engine::Weak<qv_DataBase> instance;
};
}  // namespace

core::Event<const LoginUserInfo&>& qv_DataBase::OnUpdateData(engine::Engine& engine) {
  return engine.Context<SessionContext>().onUpdateData;
}

qv_DataBase* qv_DataBase::Instance(engine::Engine& engine) {
  auto& context = engine.Context<SessionContext>();
  // Covers calls made before Awake has stored the session. The search can come back empty, so
  // callers have to test the result for null.
  if (!context.instance) context.instance = engine.FindObjectOfType<qv_DataBase>();
  return context.instance.Get();
}

void qv_DataBase::Awake() {
  GetEngine().DontDestroyOnLoad(GetObject());
  Data = framework::AccountServiceSettings::Find(GetEngine());
  auto& context = GetEngine().Context<SessionContext>();
  // The first session stays the stored one; a second one waking up later does not replace it.
  if (!context.instance) context.instance = this;
  // InvokeRepeating and CancelInvoke find the check by this string, so all three places must use
  // the same spelling.
  RegisterInvokable("BanComprobation", [this] { BanComprobation(); });
}

void qv_DataBase::OnDestroy() {
  auto& context = GetEngine().Context<SessionContext>();
  // The comparison keeps a second session from clearing the entry of the first when it is
  // destroyed.
  if (context.instance.Get() == this) context.instance = {};
}

AccountCredentials qv_DataBase::Credentials() const {
  return AccountCredentials{LocalUser ? LocalUser->LoginName : std::string(), cacheAccessToken_};
}

// Does not set the access token; the sign-in screen calls SetCacheAccessToken right afterwards,
// and Credentials needs both.
void qv_DataBase::OnLogin(const LoginUserInfo& info) {
  LocalUser = info;
  isLogged_ = true;
  isGuest_ = false;
  if (Data && Data->BanComprobationInMid) {
    // The period is also the first delay: with CheckBanEach at 60 the first check comes 60 seconds
    // after sign-in, not at once.
    const float period = static_cast<float>(Data->CheckBanEach);
    InvokeRepeating("BanComprobation", period, period);
  }
  if (!info.IsStaff()) return;
  auto& settings = framework::GameSettings::Of(GetEngine());
  // A name already listed ends the method, so signing in again adds no second staff entry.
  for (const auto& member : settings.Staff)
    if (member.Name == info.NickName) return;
  const bool admin = info.UserStatus == LoginUserInfo::Status::Admin;
  settings.Staff.push_back(framework::StaffMember{
      info.NickName, admin ? "Admin" : "Moderator",
      admin ? core::Color(1.0f, 0.0f, 0.0f, 1.0f) : core::Color(0.0f, 0.0f, 1.0f, 1.0f)});
  // Points at the entry just added: with two members before, the size is now 3 and the index 2.
  settings.CurrentStaffIndex = static_cast<int>(settings.Staff.size()) - 1;
}

void qv_DataBase::RecordTime() {
  StartPlayTime = static_cast<float>(GetEngine().Clock().Time());
  GetEngine().Log().Info(std::string(qv_AccountTexts::StartTrackPlayTime) + core::Format("{0}", StartPlayTime));
}

void qv_DataBase::StopAndSaveTime() {
  // Zero is the initial value and means RecordTime has not run, so there is nothing to measure.
  if (!LocalUser || isGuest_ || !(StartPlayTime > 0.0f)) return;
  // Whole seconds, rounded down: a start at 12.5 and a stop at 75.25 give 62.75, saved as 62.
  const double elapsed = GetEngine().Clock().Time() - static_cast<double>(StartPlayTime);
  StartTask(SavePlayTime(static_cast<std::int32_t>(std::floor(elapsed))));
}

engine::Task qv_DataBase::SavePlayTime(std::int32_t seconds) {
  if (!Data) co_return;
  auto request = SendAccountRequest(GetEngine(), *Data, account_requests::PlayTimeSave(seconds, Credentials(), Data->SecretKey()));
  http::Response reply = co_await request.Completion();
  auto& log = GetEngine().Log();
  if (FullTestFailed(reply)) {
    log.Error(reply.error);
    co_return;
  }
  const std::string text = reply.Text();
  log.Info(text);
  // LocalUser is tested again because the record may have been cleared while the task waited.
  if (!HasMarker(text, "successpt") || !LocalUser) co_return;
  LocalUser->PlayTime += seconds;
  log.Info(core::Format(qv_AccountTexts::SaveTime, seconds, framework::TimeFormat(LocalUser->PlayTime)));
  FireUpdateData();
}

void qv_DataBase::SaveData() {
  if (!CanSave()) return;
  StartTask(SaveProgress());
}

void qv_DataBase::SaveData(std::int32_t score, std::int32_t kills, std::int32_t deaths) {
  if (!CanSave()) return;
  // The record takes the new figures before the service answers, unlike coins, so they stay in
  // LocalUser even if this request fails.
  LocalUser->SetNewData(score, kills, deaths);
  StartTask(SaveProgress());
}

engine::Task qv_DataBase::SaveProgress() {
  // One save at a time; what was added meanwhile goes out with the next one.
  if (isSavingData || !Data) co_return;
  // Both outcomes of the reply must reach the reset at the end; a return in between would block
  // later saves.
  isSavingData = true;
  auto request = SendAccountRequest(GetEngine(), *Data, account_requests::ProgressSave(*LocalUser, Credentials(), Data->SecretKey()));
  http::Response reply = co_await request.Completion();
  auto& log = GetEngine().Log();
  if (FullTestFailed(reply)) {
    log.Error(reply.error);
  } else {
    const std::string text = reply.Text();
    if (HasMarker(text, "success")) {
      log.Info(qv_AccountTexts::UserDataSaved);
      FireUpdateData();
    } else {
      log.Info(text);
    }
  }
  isSavingData = false;
}

void qv_DataBase::SaveNewCoins(std::int32_t newCoins) {
  if (!CanSave() || newCoins < 1) return;
  // The service receives the new balance, not the difference: 100 coins plus 50 sends 150.
  StartTask(SaveCoins(static_cast<std::int32_t>(static_cast<std::int64_t>(LocalUser->Coins) + newCoins)));
}

// True means the request was started, not that the service has confirmed it; the balance changes
// later, in SaveCoins.
bool qv_DataBase::SubtractCoins(std::int32_t coins) {
  if (!CanSave()) return false;
  // Spending everything is allowed: 100 minus 100 leaves 0 and passes, while 100 minus 101 is
  // refused.
  const std::int64_t remainder = static_cast<std::int64_t>(LocalUser->Coins) - coins;
  if (remainder < 0) {
    GetEngine().Log().Warning(qv_AccountTexts::WalletNegative);
    return false;
  }
  StartTask(SaveCoins(static_cast<std::int32_t>(remainder)));
  return true;
}

void qv_DataBase::SavenAllCoins(std::int32_t Coins) {
  if (!CanSave()) return;
  StartTask(SaveCoins(Coins));
}

// Reads LocalUser without a test when building the request, so callers must have passed CanSave.
engine::Task qv_DataBase::SaveCoins(std::int32_t balance) {
  if (!Data) co_return;
  auto request = SendAccountRequest(GetEngine(), *Data,
                                    account_requests::CoinsSave(balance, LocalUser->ID, Credentials(), Data->SecretKey()));
  http::Response reply = co_await request.Completion();
  auto& log = GetEngine().Log();
  if (FullTestFailed(reply)) {
    log.Error(reply.error);
    co_return;
  }
  const std::string text = reply.Text();
  if (HasMarker(text, "save") && LocalUser) {
    LocalUser->Coins = balance;
    log.Info(qv_AccountTexts::CoinsSaved);
    FireUpdateData();
  } else {
    log.Info(text);
  }
}

void qv_DataBase::FireUpdateData() {
  auto& event = OnUpdateData(GetEngine());
  if (LocalUser && event.SubscriberCount() > 0) event.Raise(*LocalUser);
}

std::string qv_DataBase::GetUserToken() const {
  return framework::Md5Hex(framework::AsciiOrQuestionMarks(Data ? Data->SecretKey() : std::string()));
}

void qv_DataBase::BanComprobation() {
  // The timer can fire while the component is disabled; no request is started then.
  if (IsActiveAndEnabled()) StartTask(CheckBan());
}

engine::Task qv_DataBase::CheckBan() {
  if (!Data || !LocalUser) return engine::Task();
  return AskIfBanned(account_requests::BanListCheck(LocalUser->LoginName), qv_AccountTexts::YoureBanned);
}

// Both ban questions end alike: a transport failure stops the periodic check, a "yes" sends the
// player back to the first scene.
engine::Task qv_DataBase::AskIfBanned(AccountRequest question, std::string bannedText) {
  // Data is used untested because CheckBan and QueryBan have both checked it. The parameters are
  // values, as they must outlast the wait for the reply.
  auto request = SendAccountRequest(GetEngine(), *Data, question);
  http::Response reply = co_await request.Completion();
  if (FullTestFailed(reply)) {
    GetEngine().Log().Error(reply.error);
    // One failed request ends the periodic check until the next OnLogin; a failure of the single
    // query from GetUserInfo ends it too.
    CancelInvoke("BanComprobation");
    co_return;
  }
  if (HasMarker(reply.Text(), "yes")) {
    GetEngine().Log().Info(bannedText);
    GetEngine().Scenes().LoadScene(0);
  }
}

void qv_DataBase::GetUserInfo(const std::string& /*userName*/) {
  if (!LocalUser) return;
  StartTask(QueryBan());
}

engine::Task qv_DataBase::QueryBan() {
  if (!Data || !LocalUser) return engine::Task();
  return AskIfBanned(account_requests::UserBanQuery(LocalUser->LoginName), qv_AccountTexts::YouBanned);
}

void qv_DataBase::BanLocalUser(const std::string& reason) {
  if (!LocalUser) return;
  StartTask(SelfBan(reason));
}

engine::Task qv_DataBase::SelfBan(std::string reason) {
  if (Data && LocalUser) {
    auto request = SendAccountRequest(
        GetEngine(), *Data,
        account_requests::BanUser(LocalUser->LoginName, reason, LocalUser->IP, Credentials(), Data->SecretKey()));
    http::Response reply = co_await request.Completion();
    auto& log = GetEngine().Log();
    if (FullTestFailed(reply)) {
      log.Error(reply.error);
    } else if (HasMarker(reply.Text(), "success")) {
      log.Info(qv_AccountTexts::Banned);
      FireUpdateData();
    } else {
      log.Info(reply.Text());
    }
  }
  // Outside the branches on purpose of flow: the first scene loads whether the service confirmed
  // the ban, refused it or could not be reached.
  GetEngine().Scenes().LoadScene(0);
}
