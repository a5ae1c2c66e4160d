// The account session against the real service: progress, coins and play time saves, the
// one-save-at-a-time rule, the data-update event, a stopped service and the periodic ban check.
#include "accounts_fixture.hpp"
#include "game/accounts/account_texts.hpp"

namespace accounts_test {
namespace {

using T = qv_AccountTexts;

class SessionTest : public AccountsTest {
 protected:
  // Every test begins signed in through the real login screen with a fresh account. The
  // subscription comes last, so updateCount_ starts at zero and leaves out any event raised while
  // signing in.
  void SetUp() override {
    CreateAccount("player1", "Shooter", "secret1");
    SignInThroughScreen("player1", "secret1");
    ASSERT_TRUE(RunUntil([this] { return Status() == T::SignInSuccess; }));
    session_ = Session();
    ASSERT_TRUE(session_ && session_->isLogged());
    updates_ = qv_DataBase::OnUpdateData(*engine_).Subscribe([this](const LoginUserInfo& u) {
      ++updateCount_;
      lastUpdate_ = u;
    });
  }
  // Transfers end on the network thread; their tasks resume in a later frame.
  bool SavesDone() {
    // Two conditions make a save finished: no transfer is active, and isSavingData is clear after
    // the extra frames. False means either the wait ran out or the flag stayed set.
    bool done = RunUntil([this] { return http::Client::Of(*engine_).ActiveTransfers() == 0; });
    engine_->RunFrames(2, 0.02f);
    return done && !session_->isSavingData;
  }
  // Fetches the record from the service on each call, so it shows what was really stored, whatever
  // LocalUser holds. The tests read 3 for kills, 4 for deaths, 5 for score, 6 for play time and 10
  // for coins.
  std::string Field(std::size_t index) { return ServiceRecord("player1", "secret1").at(index); }

  qv_DataBase* session_ = nullptr;
  core::Subscription updates_;
  int updateCount_ = 0;
  LoginUserInfo lastUpdate_;
};

TEST_F(SessionTest, ProgressSavesTotalsOneAtATime) {
  // The arguments are score, kills and deaths, and they are added to the local totals.
  session_->SaveData(5, 1, 0);
  session_->SaveData(5, 1, 0);  // held: goes with the next save
  EXPECT_TRUE(session_->isSavingData);
  ASSERT_TRUE(SavesDone());
  EXPECT_EQ(Field(3), "1");  // kills
  EXPECT_EQ(Field(5), "5");  // score
  // Both calls count locally, so LocalUser has 2 kills while the service still has the 1 that was
  // sent.
  EXPECT_EQ(session_->LocalUser->Kills, 2);
  EXPECT_EQ(updateCount_, 1);
  EXPECT_EQ(lastUpdate_.Kills, 2);
  // Without arguments nothing is added; the totals held back earlier are sent, which brings the
  // service to 2 kills and a score of 10.
  session_->SaveData();
  ASSERT_TRUE(SavesDone());
  EXPECT_EQ(Field(3), "2");
  EXPECT_EQ(Field(5), "10");
  // The call made during the first save sent no request of its own.
  EXPECT_EQ(Requests("qv_DataBase"), 2);
}

TEST_F(SessionTest, CoinsChangeOnlyOnAConfirmedSave) {
  struct Case {
    std::int32_t spend;
    bool accepted;
    std::int32_t balance;
  };
  // Balance 100 from registration.
  const Case cases[] = {{101, false, 100}, {99, true, 1}, {2, false, 1}, {1, true, 0}};
  // From 100, spending 101 is refused, 99 leaves 1, 2 is refused, and 1 leaves exactly 0, so the
  // whole balance may be spent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spend);
    const std::int32_t before = session_->LocalUser->Coins;
    EXPECT_EQ(session_->SubtractCoins(c.spend), c.accepted);
    EXPECT_EQ(session_->LocalUser->Coins, before);  // changes only when the service confirms
    ASSERT_TRUE(SavesDone());
    EXPECT_EQ(session_->LocalUser->Coins, c.balance);
    EXPECT_EQ(Field(10), std::to_string(c.balance));
  }
  EXPECT_TRUE(engine_->Log().Contains(core::LogLevel::Warning, T::WalletNegative));
  const int before = Requests("qv_DataBase");
  // Adding zero coins is not worth a request, and the count stays as it was.
  session_->SaveNewCoins(0);
  RunFor(0.1f);
  EXPECT_EQ(Requests("qv_DataBase"), before);
  // This call adds to the balance: 0 + 25 = 25.
  session_->SaveNewCoins(25);
  ASSERT_TRUE(SavesDone());
  EXPECT_EQ(session_->LocalUser->Coins, 25);
  // This one sets the balance, so the result is 7 and not 25 + 7 = 32.
  session_->SavenAllCoins(7);
  ASSERT_TRUE(SavesDone());
  EXPECT_EQ(Field(10), "7");
  EXPECT_TRUE(engine_->Log().Contains(core::LogLevel::Log, T::CoinsSaved));
}

TEST_F(SessionTest, PlayTimeIsMeasuredAndAdded) {
  session_->StopAndSaveTime();  // nothing measured yet
  RunFor(0.1f);
  EXPECT_EQ(Requests("qv_DataBase"), 0);
  session_->RecordTime();
  EXPECT_TRUE(engine_->Log().ContainsFragment(T::StartTrackPlayTime));
  RunFor(125.5f);
  session_->StopAndSaveTime();
  ASSERT_TRUE(SavesDone());
  // The 125.5 seconds run above are cut to whole seconds; in the log text, 125 seconds then show
  // as two full minutes.
  EXPECT_EQ(session_->LocalUser->PlayTime, 125);
  EXPECT_EQ(Field(6), "125");
  EXPECT_TRUE(engine_->Log().Contains(core::LogLevel::Log, "Save Time: 125 Total Play Time: 00h:02m"));
  EXPECT_EQ(updateCount_, 1);
}

TEST_F(SessionTest, StoppedServiceSavesNothingAndNothingTwiceLater) {
  // The port is noted before the stop so the service can come back where the game still looks for
  // it.
  const int port = service_.port();
  service_.Stop();
  session_->SaveData(30, 3, 1);
  ASSERT_TRUE(SavesDone());
  EXPECT_FALSE(session_->isSavingData);
  EXPECT_GE(engine_->Log().Count(core::LogLevel::Error), 1u);
  EXPECT_EQ(session_->LocalUser->Kills, 3);  // kept for the next save
  EXPECT_FALSE(session_->SubtractCoins(500));
  // True means only that the balance covers the amount and a save was started, not that the coins
  // were taken.
  EXPECT_TRUE(session_->SubtractCoins(40));
  ASSERT_TRUE(SavesDone());
  EXPECT_EQ(session_->LocalUser->Coins, 100);  // unconfirmed: unchanged
  service_.Start({"--port", std::to_string(port)});
  session_->SaveData(10, 1, 0);
  ASSERT_TRUE(SavesDone());
  // The failed save's 3 kills, 1 death and 30 points go out with the new 1 kill and 10 points: 4,
  // 1 and 40. The failed spend of 40 coins is not repeated, so the balance remains 100.
  EXPECT_EQ(Field(3), "4");
  EXPECT_EQ(Field(4), "1");
  EXPECT_EQ(Field(5), "40");
  EXPECT_EQ(Field(10), "100");
}

TEST_F(SessionTest, RefusedCredentialsChangeNothing) {
  // Only the session's stored password is spoiled. Field signs in with the right one and can still
  // read the record.
  session_->SetCacheAccessToken("not-the-password");
  session_->SaveData(10, 1, 0);
  session_->SavenAllCoins(5);
  ASSERT_TRUE(SavesDone());
  EXPECT_TRUE(engine_->Log().Contains(core::LogLevel::Log, "Refused: wrong login name or password"));
  EXPECT_EQ(Field(3), "0");
  EXPECT_EQ(session_->LocalUser->Coins, 100);
  EXPECT_EQ(updateCount_, 0);
}

TEST_F(SessionTest, BanDuringTheSessionSendsThePlayerBack) {
  // Sign in again with a short period so the check runs within the test.
  Settings().CheckBanEach = 1;
  // The sign-in in SetUp may have scheduled the check with the old period, so it is cancelled
  // before OnLogin schedules it with the new one.
  session_->CancelInvoke("BanComprobation");
  session_->OnLogin(*session_->LocalUser);
  RunFor(1.1f);  // the welcome panel
  screen_.continueButton->Click();
  ASSERT_TRUE(RunUntil([this] { return engine_->Scenes().ActiveScene().name == "MainMenu"; }));
  // Longer than one period, so a check gets its turn while the player is not banned and must leave
  // the scene alone.
  RunFor(1.2f);
  EXPECT_EQ(engine_->Scenes().ActiveScene().name, "MainMenu");
  CreateStaff("boss", "bosspass", "admin");
  auto reply = service_.Post("qv_Ban",
                             {{"name", "player1"}, {"reason", "cheating"}, {"myIP", ""}, {"mBy", "Admin"},
                              {"type", "1"}, {"hash", service_.Sign("player1")}},
                             account_test::Credentials{"boss", "bosspass"});
  ASSERT_EQ(reply.body, "success");
  ASSERT_TRUE(RunUntil([this] { return engine_->Log().Contains(core::LogLevel::Log, T::YoureBanned); }));
  RunFor(0.1f);
  EXPECT_EQ(engine_->Scenes().ActiveScene().name, "Login");
  // The check keeps running after the return to the first scene.
  const int loads = engine_->Scenes().LoadCount();
  RunFor(1.5f);
  // The result is not used, because the check below reports a missing reload.
  RunUntil([&] { return engine_->Scenes().LoadCount() > loads; }, 5.0);
  EXPECT_GT(engine_->Scenes().LoadCount(), loads);
}

TEST_F(SessionTest, StoppedServiceEndsThePeriodicCheck) {
  Settings().CheckBanEach = 1;
  session_->CancelInvoke("BanComprobation");
  session_->OnLogin(*session_->LocalUser);
  // Makes sure the check was scheduled at all, or its absence later would prove nothing.
  EXPECT_TRUE(session_->IsInvoking("BanComprobation"));
  service_.Stop();
  // A check that cannot reach the service has to cancel its own repetition; stopping the service
  // is the only thing the test does to cause it.
  ASSERT_TRUE(RunUntil([this] { return !session_->IsInvoking("BanComprobation"); }, 10.0));
  EXPECT_GE(engine_->Log().Count(core::LogLevel::Error), 1u);
}

}  // namespace
}  // namespace accounts_test
