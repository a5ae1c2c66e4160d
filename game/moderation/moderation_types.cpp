/*
 * Binds three moderation components to the content registry, each under its class name, with
 * public references and tuning values under their member names. The strings are the link to the
 * scene files, so a member renamed in C++ still loads as long as its string here stays the same.
 * Nothing is created here; the function only describes the types.
 */
#include "game/moderation/moderation_types.hpp"

#include "game/moderation/ban_manager_pro.hpp"
#include "game/moderation/ban_system.hpp"
#include "game/moderation/user_support.hpp"

void RegisterModerationTypes(content::ComponentRegistry& registry) {
  registry.Register<qv_BanSystem>("qv_BanSystem")
      .Field("CheckingBanUI", &qv_BanSystem::CheckingBanUI)
      .Field("BannedUI", &qv_BanSystem::BannedUI)
      .Field("BannedText", &qv_BanSystem::BannedText);

  registry.Register<qv_BanManagerPro>("qv_BanManagerPro")
      .Field("SearchInput", &qv_BanManagerPro::SearchInput)
      .Field("ReasonText", &qv_BanManagerPro::ReasonText)
      .Field("UserNameText", &qv_BanManagerPro::UserNameText)
      .Field("KillsText", &qv_BanManagerPro::KillsText)
      .Field("ScoreText", &qv_BanManagerPro::ScoreText)
      .Field("DeathsText", &qv_BanManagerPro::DeathsText)
      .Field("PlayTimeText", &qv_BanManagerPro::PlayTimeText)
      .Field("IPText", &qv_BanManagerPro::IPText)
      .Field("StatusText", &qv_BanManagerPro::StatusText)
      .Field("LogText", &qv_BanManagerPro::LogText)
      .Field("BanUI", &qv_BanManagerPro::BanUI)
      .Field("StatusButtons", &qv_BanManagerPro::StatusButtons)
      .Field("LoadingUI", &qv_BanManagerPro::LoadingUI);

  // The fields listed are the panel's layout values and UI references. LoginPro and DataBase are
  // not among them because Awake looks them up, and sending, PendingReplyID and ShowWindow are
  // state the running panel sets itself.
  registry.Register<qv_UserSupport>("qv_UserSupport")
      .Field("WindowSize", &qv_UserSupport::WindowSize)
      .Field("ShowSpeed", &qv_UserSupport::ShowSpeed)
      .Field("LoginBlock", &qv_UserSupport::LoginBlock)
      .Field("ReplyWindow", &qv_UserSupport::ReplyWindow)
      .Field("TitleInput", &qv_UserSupport::TitleInput)
      .Field("ContentInput", &qv_UserSupport::ContentInput)
      .Field("SummitButton", &qv_UserSupport::SummitButton)
      .Field("CloseButton", &qv_UserSupport::CloseButton)
      .Field("MessageText", &qv_UserSupport::MessageText)
      .Field("ReplyText", &qv_UserSupport::ReplyText)
      .Field("Loading", &qv_UserSupport::Loading)
      .Field("WindowTransform", &qv_UserSupport::WindowTransform);
}
