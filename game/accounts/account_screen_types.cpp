/*
 * Ties the names used in scene files to C++ members, so a screen's labels, colours and panels can
 * be set from a document. Each Register call names one component type, and the chained calls add
 * its fields. The quoted names are the file side of that tie: renaming a member leaves scene files
 * alone, while changing a quoted name does not.
 */
#include "game/accounts/account_screen_types.hpp"

#include "game/accounts/friend_info.hpp"
#include "game/accounts/ranking_pro.hpp"
#include "game/accounts/statistics.hpp"

void RegisterAccountScreenTypes(content::ComponentRegistry& registry) {
  registry.Register<RankingRow>("RankingRow")
      .Field("AdminColor", &RankingRow::AdminColor)
      .Field("ModColor", &RankingRow::ModColor)
      .Field("RankText", &RankingRow::RankText)
      .Field("PlayerNameText", &RankingRow::PlayerNameText)
      .Field("ScoreText", &RankingRow::ScoreText)
      .Field("KillsText", &RankingRow::KillsText)
      .Field("DeathsText", &RankingRow::DeathsText);

  // EnsureAccountScreenTypes looks up this name to tell whether the whole group is registered, so
  // the two strings must stay equal. The row prefab is given as a template name, not as a plain
  // field.
  registry.Register<qv_RankingPro>("qv_RankingPro")
      .Field("Top", &qv_RankingPro::Top)
      .TemplateName("RankingUIPrefab", &qv_RankingPro::RankingUIPrefab)
      .Field("RankingPanel", &qv_RankingPro::RankingPanel);

  registry.Register<qv_DataBaseStatictics>("qv_DataBaseStatictics")
      .Field("PlayersCountText", &qv_DataBaseStatictics::PlayersCountText)
      .Field("BanPlayersCountText", &qv_DataBaseStatictics::BanPlayersCountText)
      .Field("LastPlayersCountText", &qv_DataBaseStatictics::LastPlayersCountText)
      .Field("GamePlayTimeText", &qv_DataBaseStatictics::GamePlayTimeText);

  registry.Register<qv_FriendInfo>("qv_FriendInfo")
      .Field("NameText", &qv_FriendInfo::NameText)
      .Field("StatusText", &qv_FriendInfo::StatusText)
      .Field("StatusImage", &qv_FriendInfo::StatusImage)
      .Field("JoinButton", &qv_FriendInfo::JoinButton)
      .Field("OnlineColor", &qv_FriendInfo::OnlineColor)
      .Field("OffLineColor", &qv_FriendInfo::OffLineColor)
      .Field("OffLineText", &qv_FriendInfo::OffLineText)
      .Field("OnlineText", &qv_FriendInfo::OnlineText)
      .Field("RemoveButton", &qv_FriendInfo::RemoveButton);

  // The entry prefab is again bound by template name.
  registry.Register<FriendListScreen>("FriendListScreen")
      .TemplateName("FriendEntryPrefab", &FriendListScreen::FriendEntryPrefab)
      .Field("ListPanel", &FriendListScreen::ListPanel)
      .Field("Friends", &FriendListScreen::Friends);
}
