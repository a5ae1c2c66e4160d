/*
 * Fetches the ranking in a coroutine and turns the reply into cloned row objects under a panel.
 * Awake and Refresh both start RankingTask, which parses the reply and passes the rows to
 * InstanceUI; that removes the old rows and lets each new RankingRow fill its own texts.
 * Requesting is set while a request runs, so Refresh cannot start a second one beside it.
 */
#include "game/accounts/ranking_pro.hpp"

#include "game/accounts/account_screen_texts.hpp"
#include "game/accounts/protocol.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/accounts/account_settings.hpp"

// A cloned row starts with the references of its template. Swapping them through the map makes Set
// write to the row's own texts.
void RankingRow::OnCloned(const engine::CloneMap& map) {
  RankText = map.Remap(RankText.Get());
  PlayerNameText = map.Remap(PlayerNameText.Get());
  ScoreText = map.Remap(ScoreText.Get());
  KillsText = map.Remap(KillsText.Get());
  DeathsText = map.Remap(DeathsText.Get());
}

void RankingRow::Set(const LoginUserInfo& info, int rank) {
  if (RankText) RankText->text = core::Format("{0}", rank);
  if (PlayerNameText) {
    std::string name = info.NickName;
    // Only staff names get a tag and a colour; for everyone else the colour of the template stays.
    if (info.UserStatus == LoginUserInfo::Status::Admin) {
      name += qv_AccountScreenTexts::AdminTag;
      PlayerNameText->color = AdminColor;
    } else if (info.UserStatus == LoginUserInfo::Status::Moderator) {
      name += qv_AccountScreenTexts::ModeratorTag;
      PlayerNameText->color = ModColor;
    }
    PlayerNameText->text = name;
  }
  if (ScoreText) ScoreText->text = core::Format("{0}", info.Score);
  if (KillsText) KillsText->text = core::Format("{0}", info.Kills);
  if (DeathsText) DeathsText->text = core::Format("{0}", info.Deaths);
}

void qv_RankingPro::Awake() {
  LoginDataBase = framework::AccountServiceSettings::Find(GetEngine());
  RegisterInvokable("Refresh", [this] { Refresh(); });
  StartTask(RankingTask());
}

void qv_RankingPro::Refresh() {
  if (Requesting) return;
  Clean();
  StartTask(RankingTask());
}

engine::Task qv_RankingPro::RankingTask() {
  auto& log = GetEngine().Log();
  if (!LoginDataBase) {
    log.Error(qv_AccountScreenTexts::SettingsMissing);
    co_return;
  }
  // Set only after the settings check, so the early return above cannot leave the screen marked as
  // busy.
  Requesting = true;
  auto request = SendAccountRequest(GetEngine(), *LoginDataBase, account_requests::Ranking(Top));
  http::Response reply = co_await request.Completion();
  if (NetworkTestFailed(reply)) {
    log.Error(reply.error);
  } else {
    const std::string text = reply.Text();
    // "009" says that nobody has registered only when no row came: a name or a score may hold
    // those digits as well.
    std::vector<LoginUserInfo> rows = ParseRankingList(text, log);
    if (rows.empty() && HasMarker(text, "009"))
      log.Info(qv_AccountScreenTexts::NoUsersYet);
    else
      InstanceUI(rows);
  }
  Requesting = false;
}

void qv_RankingPro::InstanceUI(const std::vector<LoginUserInfo>& users) {
  Clean();
  engine::Engine& e = GetEngine();
  const engine::SceneObject* prefab = e.Templates().Find(RankingUIPrefab);
  if (!prefab) {
    if (!users.empty()) e.Log().Error(core::Format(qv_AccountScreenTexts::TemplateMissing, RankingUIPrefab));
    return;
  }
  // The rank is the position in the reply, not a value sent by the service, so the order of the
  // list decides it.
  int rank = 1;
  for (const LoginUserInfo& user : users) {
    engine::SceneObject& row = e.Instantiate(*prefab, RankingPanel.Get(), false);
    if (auto* display = row.GetComponentInChildren<RankingRow>(true)) display->Set(user, rank);
    // Kept even when the row has no RankingRow, so that Clean can still destroy it.
    currentList.push_back(&row);
    ++rank;
  }
}

void qv_RankingPro::Clean() {
  // The entries are weak, so a row that was destroyed elsewhere reads as empty and is skipped.
  for (auto& row : currentList)
    if (row) GetEngine().Destroy(*row);
  currentList.clear();
}

// Disabling stops the request task; a busy flag left set would refuse every later request.
void qv_RankingPro::OnDisable() {
  Requesting = false;
}
