// The sign-in scene with its ban enforcement and support panel, and the administration scene,
// on top of the account screens' fixture (real service on loopback, real SQLite file).
#pragma once

#include "game/moderation/ban_manager_pro.hpp"
#include "game/moderation/ban_system.hpp"
#include "game/moderation/user_support.hpp"
#include "tests/accounts/accounts_fixture.hpp"

namespace moderation_test {

class ModerationTest : public accounts_test::AccountsTest {
 protected:
  ModerationTest();

  // (Re)loads the sign-in scene with the moderation document and runs its first frame.
  void LoadSignIn();
  // Runs until the ban list has been fetched (or has failed).
  bool RunUntilBanListChecked() { return RunUntil([this] { return ban_ && ban_->ListChecked(); }); }
  // Signs in through the screen and waits until the screen is idle again.
  void SignIn(const std::string& login, const std::string& password);
  // Loads "AdminPanel" and finds its controller.
  void OpenAdminPanel();
  // An account registered from another address than the client's, so that a ban of it is a
  // ban by name only for this client.
  void CreateRemoteAccount(const std::string& login, const std::string& nick, const std::string& password);
  // Bans through the service as the administrator "boss" (created on first use).
  void BanAtService(const std::string& login, const std::string& reason);
  account_test::Reply PostAsBoss(const std::string& script, const account_test::Fields& fields);
  std::string Log(const ui::Text* text) const { return text ? text->text : std::string(); }

  // Weak: a scene load (for instance by the session's periodic ban check) ends them.
  engine::Weak<qv_BanSystem> ban_;
  engine::Weak<qv_UserSupport> support_;
  engine::Weak<qv_BanManagerPro> panel_;
  bool bossMade_ = false;
};

}  // namespace moderation_test
