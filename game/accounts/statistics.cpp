/*
 * Asks the account service once for its totals and writes them into four optional texts. Start
 * launches StatisticsTask, which waits for the reply and splits it on '|'; missing settings, a
 * failed request or a reply without the marker ends the task with the texts untouched.
 */
#include "game/accounts/statistics.hpp"

#include "game/accounts/protocol.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/accounts/account_settings.hpp"
#include "platform/framework/accounts/account_utils.hpp"

void qv_DataBaseStatictics::Start() { StartTask(StatisticsTask()); }

engine::Task qv_DataBaseStatictics::StatisticsTask() {
  auto* settings = framework::AccountServiceSettings::Find(GetEngine());
  if (!settings) co_return;
  auto request = SendAccountRequest(GetEngine(), *settings, account_requests::Statistics());
  http::Response reply = co_await request.Completion();
  auto& log = GetEngine().Log();
  if (FullTestFailed(reply)) {
    log.Error(reply.error);
    co_return;
  }
  const std::string text = reply.Text();
  const auto fields = SplitFields(text, '|');
  if (!HasMarker(fields.front(), "info")) {
    log.Warning(text);
    co_return;
  }
  // A short record leaves the texts as they were.
  if (fields.size() < 5) co_return;
  // Field 0 is the marker, so "info|120|8|3|5400" shows 120, 8 and 3, and the play time formatted
  // from 5400.
  if (PlayersCountText) PlayersCountText->text = std::string(fields[1]);
  if (LastPlayersCountText) LastPlayersCountText->text = std::string(fields[2]);
  if (BanPlayersCountText) BanPlayersCountText->text = std::string(fields[3]);
  if (GamePlayTimeText) GamePlayTimeText->text = framework::TimeFormat(framework::LenientInt(fields[4], log));
}
