// The sign-in screen and the session facing a misbehaving server: every bad reply ends in a
// clear status text or log line, the screen becomes usable again and nothing is saved.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "game/accounts/account_texts.hpp"
#include "game/accounts/data_base.hpp"
#include "game/accounts/login_screen.hpp"
#include "platform/engine/engine.hpp"
#include "tests/http/script_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Points the account settings at a scripted HTTP server, so a test picks the server's behaviour by
// choosing a path with Aim. One engine and one screen serve the whole test.
class BadRepliesTest : public ::testing::Test {
 protected:
  BadRepliesTest() {
    engine::EngineConfig config;
    config.preferencesFolder = dir_.Path();
    engine_ = std::make_unique<engine::Engine>(config);
    framework::AccountServiceSettings settings;
    settings.SetSecretKey("k");
    // Keeps the cases that end in a timeout short, far below the 20 seconds RunUntil allows.
    settings.RequestTimeout = 0.5f;
    // Set returns a reference to the engine's own settings. Keeping its address lets Aim redirect
    // later requests without building a new engine or screen.
    settings_ = &framework::AccountServiceSettings::Set(*engine_, settings);
    // Aim ends the address in "?script=", so a script name appended to it lands in the query and
    // the scripted path stays the same for every script.
    Aim("/ok");
    EXPECT_TRUE(LoadLoginScreen(*engine_));
    screen_ = FindLoginScreen(*engine_);
    EXPECT_TRUE(screen_.Complete());
    engine_->RunFrame(0.02f);
  }
  // Every script of the service answers with the reply scripted at this path.
  void Aim(const std::string& path) { settings_->PhpHostPath = server_.Url(path) + "?script="; }
  bool RunUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      engine_->RunFrame(0.02f);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  test_support::TempDir dir_{"accounts-bad"};
  http_test::ScriptServer server_;
  std::unique_ptr<engine::Engine> engine_;
  framework::AccountServiceSettings* settings_ = nullptr;
  LoginScreen screen_;
};

TEST_F(BadRepliesTest, SignInShowsAClearStatusForEveryBadReply) {
  struct Case {
    const char* path;
    std::string status;  // the start of the status line
  };
  // Transfer failures show as "Error: ", a body that arrives but cannot be read as an account
  // gives UnreadableSignIn, and the pages of "/busy" and "/missing" are interpreted as service
  // replies. The size limit of 262144 bytes is 256 KiB.
  const Case cases[] = {
      {"/truncated", "Error: Transferred a partial file"},
      {"/huge-declared", "Error: Reply too large (more than 262144 bytes)"},
      {"/huge-chunked", "Error: Reply too large (more than 262144 bytes)"},
      {"/slow", "Error: Timeout was reached"},
      {"/silent", "Error: Timeout was reached"},
      {"/close", "Error: Server returned nothing"},
      {"/garbage", "Error: Unsupported protocol"},
      {"/length-too-short", qv_AccountTexts::UnreadableSignIn},  // "success" and nothing else
      {"/non-utf8", qv_AccountTexts::UnreadableSignIn},
      {"/busy", "Refused: busy, try again"},  // an HTTP error page is read as the reply here
      {"/missing", "Unknown error: Not found"},
  };
  // All cases share one screen, so each pass also shows that the failure before it left the screen
  // usable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Aim(c.path);
    screen_.signIn->UserInput->SetText("player1");
    screen_.signIn->PasswordInput->SetText("secret1");
    screen_.signInButton->Click();
    // The click must raise the flag at once. Otherwise the wait below would end immediately and
    // the checks would read the status of the previous case.
    ASSERT_TRUE(screen_.login->isRequesting);
    ASSERT_TRUE(RunUntil([this] { return !screen_.login->isRequesting; }));
    // rfind with position 0 can match only at the start, so this is a prefix test and further
    // detail may follow.
    EXPECT_EQ(screen_.status->text.rfind(c.status, 0), 0u) << screen_.status->text;
    EXPECT_FALSE(screen_.loading->ActiveSelf());
    EXPECT_FALSE(qv_DataBase::Instance(*engine_)->isLogged());
  }
}

TEST_F(BadRepliesTest, RegistrationCountsHttpErrorsAsTransportFailures) {
  Aim("/busy");
  screen_.login->SinUp("player1", "Nick", "secret1", "");
  ASSERT_TRUE(RunUntil([this] { return !screen_.login->isRequesting; }));
  // The same "/busy" reply gives "Refused: busy, try again" at sign-in, where the page body is
  // read; registration reports the HTTP status line instead.
  EXPECT_EQ(screen_.status->text, "Error:HTTP/1.1 503 Service Unavailable");
  EXPECT_TRUE(engine_->Log().Contains(core::LogLevel::Error, "Error:HTTP/1.1 503 Service Unavailable"));
}

TEST_F(BadRepliesTest, SessionSavesIgnoreBadReplies) {
  qv_DataBase* session = qv_DataBase::Instance(*engine_);
  LoginUserInfo user;
  user.LoginName = "player1";
  user.Coins = 50;
  user.ID = 3;
  // Signs the session in with a hand-made user, so no server reply is needed before the saves.
  session->OnLogin(user);
  for (const char* path : {"/truncated", "/non-utf8", "/busy", "/huge-chunked"}) {
    SCOPED_TRACE(path);
    Aim(path);
    // Cleared in each pass, so the CoinsSaved check sees only the messages of the current path.
    engine_->Log().Clear();
    session->SaveData(10, 1, 0);
    session->SubtractCoins(20);
    // Waiting for the transfer count to reach zero covers both calls above; the two frames after
    // it leave room for results handled a little later.
    ASSERT_TRUE(RunUntil([&] { return http::Client::Of(*engine_).ActiveTransfers() == 0; }));
    engine_->RunFrames(2, 0.02f);
    EXPECT_FALSE(session->isSavingData);
    // Coins change only on a good reply: one accepted subtraction would leave 50 - 20 = 30.
    EXPECT_EQ(session->LocalUser->Coins, 50);
    EXPECT_FALSE(engine_->Log().Contains(core::LogLevel::Log, qv_AccountTexts::CoinsSaved));
  }
  // The amounts stay in the local totals for the next save.
  EXPECT_EQ(session->LocalUser->Kills, 4);
  // Four paths with SaveData(10, 1, 0) each add up to 4 x 10 = 40 points and 4 x 1 = 4 kills,
  // although every save failed.
  EXPECT_EQ(session->LocalUser->Score, 40);
}

}  // namespace
