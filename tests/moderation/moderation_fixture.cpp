/*
 * Puts a test into the sign-in or the administration scene and prepares accounts and bans at the
 * service. The constructor registers both scenes and loads the first. Both loaders look their
 * objects up again, because the weak references end with the scene they came from. Bans made as
 * preparation go straight to the service, past the panel.
 */
#include "moderation_fixture.hpp"

#include "game/moderation/moderation_screens.hpp"
#include "platform/engine/engine.hpp"

namespace moderation_test {

ModerationTest::ModerationTest() {
  // EXPECT, since gtest's fatal assertions cannot be used in a constructor.
  EXPECT_TRUE(RegisterSignInScene(*engine_, "Login", 0));
  EXPECT_TRUE(RegisterAdminPanelScene(*engine_, kAdminPanelScene, 2));
  LoadSignIn();
}

void ModerationTest::LoadSignIn() {
  engine_->Scenes().LoadScene("Login");
  screen_ = FindLoginScreen(*engine_);
  ASSERT_TRUE(screen_.Complete());
  ban_ = engine_->FindObjectOfType<qv_BanSystem>(true);
  support_ = engine_->FindObjectOfType<qv_UserSupport>(true);
  ASSERT_TRUE(ban_);
  ASSERT_TRUE(support_);
  engine_->RunFrame(0.02f);
}

void ModerationTest::SignIn(const std::string& login, const std::string& password) {
  ASSERT_TRUE(RunUntilBanListChecked());
  SignInThroughScreen(login, password);
  // Also ends when the sign-in is refused, so callers must check the outcome.
  ASSERT_TRUE(RunUntil([this] { return screen_.login->isLogin || !screen_.login->isRequesting; }));
  ASSERT_TRUE(RunUntilIdle());
}

void ModerationTest::OpenAdminPanel() {
  engine_->Scenes().LoadScene(kAdminPanelScene);
  RunFor(0.05f);
  panel_ = engine_->FindObjectOfType<qv_BanManagerPro>(true);
  ASSERT_TRUE(panel_);
}

void ModerationTest::CreateRemoteAccount(const std::string& login, const std::string& nick,
                                         const std::string& password) {
  service_.UseSourceAddress("127.0.0.2");
  CreateAccount(login, nick, password);
  // Only the registration above may come from the other address.
  service_.UseSourceAddress("");
}

account_test::Reply ModerationTest::PostAsBoss(const std::string& script, const account_test::Fields& fields) {
  // A second call must not register the same login again; the flag lasts for one test, as the
  // fixture does.
  if (!bossMade_) {
    CreateStaff("boss", "bosspass1", "admin");
    bossMade_ = true;
  }
  return service_.Post(script, fields, account_test::Credentials{"boss", "bosspass1"});
}

void ModerationTest::BanAtService(const std::string& login, const std::string& reason) {
  auto reply = PostAsBoss("qv_Ban", {{"name", login},
                                      {"reason", reason},
                                      {"myIP", ""},
                                      {"mBy", "Admin"},
                                      {"type", "1"},
                                      {"hash", service_.Sign(login)}});
  ASSERT_EQ(reply.body, "success") << login;
}

}  // namespace moderation_test
