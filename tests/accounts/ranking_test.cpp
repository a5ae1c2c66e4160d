// The ranking and statistics screen against the real account service: rows in the service's
// order with staff marked, one request per refresh, the "no accounts" reply, the figures of the
// statistics record, and the service stopped.
#include <gtest/gtest.h>

#include "accounts_fixture.hpp"
#include "game/accounts/account_screen_texts.hpp"
#include "game/accounts/account_screens.hpp"
#include "game/accounts/ranking_pro.hpp"
#include "game/accounts/statistics.hpp"
#include "tests/http/script_server.hpp"

namespace accounts_test {
namespace {

// Accounts and progress are written straight to the service first, and OpenRanking comes after
// them, because loading the scene already sends the first ranking request. Anything saved later
// shows only after another Refresh.
class RankingTest : public AccountsTest {
 protected:
  // Posts a typ 1 save without going through a game session. The name and the signed hash are both
  // the login name, not the display name. A failed ASSERT leaves only this helper, so the calling
  // test still runs on.
  void SaveProgress(const std::string& login, const std::string& password, int kills, int deaths, int score) {
    auto reply = service_.Post("qv_DataBase",
                               {{"kills", std::to_string(kills)},
                                {"deaths", std::to_string(deaths)},
                                {"score", std::to_string(score)},
                                {"name", login},
                                {"typ", "1"},
                                {"hash", service_.Sign(login)}},
                               account_test::Credentials{login, password});
    ASSERT_EQ(reply.body, "success") << login;
  }
  void SavePlayTime(const std::string& login, const std::string& password, int seconds) {
    auto reply = service_.Post("qv_DataBase",
                               {{"playTime", std::to_string(seconds)}, {"name", login}, {"typ", "3"},
                                {"hash", service_.Sign(login)}},
                               account_test::Credentials{login, password});
    // A play time save (typ 3) is confirmed with its own word, unlike the "success" of a progress
    // save.
    ASSERT_EQ(reply.body, "successpt") << login;
  }
  // Loads the ranking scene and runs until its first request has been answered.
  void OpenRanking() {
    ASSERT_TRUE(RegisterAccountScreenScene(*engine_, "Ranking", 2, RankingSceneFile()));
    engine_->Scenes().LoadScene("Ranking");
    ranking_ = engine_->FindObjectOfType<qv_RankingPro>();
    statistics_ = engine_->FindObjectOfType<qv_DataBaseStatictics>();
    ASSERT_NE(ranking_, nullptr);
    ASSERT_NE(statistics_, nullptr);
    ASSERT_TRUE(ranking_->Requesting);  // the first request starts at creation
    // Waits for the ranking alone. The statistics may still be loading when this returns, so a
    // test that reads them needs a wait of its own.
    ASSERT_TRUE(RunUntil([&] { return !ranking_->Requesting; }));
  }
  // Holds copies of the texts, so the values stay usable after a refresh has removed the row
  // objects.
  struct Row {
    std::string rank, name, score, kills, deaths;
    core::Color nameColor;
  };
  // Uses EXPECT and skips a bad entry because ASSERT cannot be used in a function that returns a
  // value. A skipped entry makes the list shorter, which the callers' size checks then catch.
  std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (auto& o : ranking_->currentList) {
      auto* row = o->GetComponent<RankingRow>();
      EXPECT_NE(row, nullptr);
      if (!row) continue;
      // Compares addresses, so the row must hang under this very panel and not merely under one
      // like it.
      EXPECT_EQ(&o->GetTransform().Parent()->GetObject(), &ranking_->RankingPanel->GetObject());
      rows.push_back({row->RankText->text, row->PlayerNameText->text, row->ScoreText->text, row->KillsText->text,
                      row->DeathsText->text, row->PlayerNameText->color});
    }
    return rows;
  }
  std::string StatText(engine::Weak<ui::Text>& t) { return t->text; }

  // Both pointers stay null until OpenRanking has run; they point at components owned by the
  // scene.
  qv_RankingPro* ranking_ = nullptr;
  qv_DataBaseStatictics* statistics_ = nullptr;
};

// Carl is created before Mona but scores 100 against her 200, so rows listed in order of creation
// would fail here.
TEST_F(RankingTest, RowsFollowTheServiceOrderAndMarkStaff) {
  CreateAccount("alice", "Alice", "password1");
  CreateStaff("carl", "password3", "admin");
  CreateStaff("mona", "password4", "moderator");
  CreateAccount("norm", "Norm", "password5");
  SaveProgress("alice", "password1", 30, 3, 300);
  SaveProgress("mona", "password4", 20, 2, 200);
  SaveProgress("carl", "password3", 10, 1, 100);
  SaveProgress("norm", "password5", 5, 9, 50);
  OpenRanking();

  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  // Any row would do, as it is read only for its staff colours. The size check above makes index 0
  // valid.
  const RankingRow* row = ranking_->currentList[0]->GetComponent<RankingRow>();
  struct Expect {
    const char *rank, *name, *score, *kills, *deaths;
    core::Color color;
  };
  // Alice is an ordinary account, so her colour serves as the plain one. Her own colour check
  // therefore compares a value with itself, and it is Norm's row that tests the plain colour.
  const core::Color plain = rows[0].nameColor;
  const Expect expected[] = {{"1", "Alice", "300", "30", "3", plain},
                             {"2", "mona [Moderator]", "200", "20", "2", row->ModColor},
                             {"3", "carl [Admin]", "100", "10", "1", row->AdminColor},
                             {"4", "Norm", "50", "5", "9", plain}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].rank, expected[i].rank);
    EXPECT_EQ(rows[i].name, expected[i].name);
    EXPECT_EQ(rows[i].score, expected[i].score);
    EXPECT_EQ(rows[i].kills, expected[i].kills);
    EXPECT_EQ(rows[i].deaths, expected[i].deaths);
    EXPECT_EQ(rows[i].nameColor, expected[i].color);
  }
  // Without these two checks the colour comparisons above could pass with staff and players all
  // drawn alike.
  EXPECT_NE(row->ModColor, row->AdminColor);
  EXPECT_NE(plain, row->AdminColor);
}

TEST_F(RankingTest, RefreshReplacesTheRowsAndSendsOneRequestAtATime) {
  CreateAccount("alice", "Alice", "password1");
  OpenRanking();
  ASSERT_EQ(ranking_->currentList.size(), 1u);
  EXPECT_EQ(Requests("qv_Ranking"), 1);

  CreateAccount("bob", "Bob", "password2");
  // Ten points put Bob ahead of Alice, who has no saved progress, although she registered first.
  SaveProgress("bob", "password2", 1, 0, 10);
  ranking_->Refresh();
  EXPECT_TRUE(ranking_->currentList.empty());  // emptied at once
  ranking_->Refresh();                          // still requesting: ignored
  ASSERT_TRUE(RunUntil([&] { return !ranking_->Requesting; }));
  // Gives a second request, had one been queued by the ignored call, time to reach the service
  // before the count is read.
  RunFor(0.1f);
  // One request from opening the screen and one from the first Refresh; the second Refresh adds
  // none.
  EXPECT_EQ(Requests("qv_Ranking"), 2);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Bob");
  EXPECT_EQ(rows[1].name, "Alice");
  // The replaced rows are gone from the scene.
  RunFor(0.05f);
  // Alice's old row left behind would make this 3.
  EXPECT_EQ(ranking_->RankingPanel->ChildCount(), 2u);
}

TEST_F(RankingTest, NoAccountsBuildsNoRowsAndSaysSo) {
  OpenRanking();
  EXPECT_TRUE(ranking_->currentList.empty());
  EXPECT_TRUE(engine_->Log().Contains(core::LogLevel::Log, qv_AccountScreenTexts::NoUsersYet));
}

// "009" means no accounts only when it is the whole answer: a row may hold those digits too.
TEST_F(RankingTest, RowsHoldingTheNoAccountsDigitsAreShown) {
  // The display name and the score 1009 both contain the digits, so a search for "009" anywhere in
  // the reply would wrongly take this for an empty ranking.
  CreateAccount("agent009", "Agent 009", "password1");
  SaveProgress("agent009", "password1", 9, 1, 1009);
  OpenRanking();
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Agent 009");
  EXPECT_EQ(rows[0].score, "1009");
  EXPECT_FALSE(engine_->Log().Contains(core::LogLevel::Log, qv_AccountScreenTexts::NoUsersYet));
}

// A screen closed while its request runs stops the request; opened again, it asks anew.
TEST_F(RankingTest, AScreenClosedMidRequestAsksAgainWhenReopened) {
  CreateAccount("alice", "Alice", "password1");
  SaveProgress("alice", "password1", 3, 1, 120);
  OpenRanking();
  ranking_->Refresh();
  ASSERT_TRUE(ranking_->Requesting);
  ranking_->SetEnabled(false);
  // One frame passes while the component is disabled, so the stop takes effect before it is
  // enabled again.
  engine_->RunFrame(0.02f);
  ranking_->SetEnabled(true);
  ranking_->Refresh();
  EXPECT_TRUE(ranking_->Requesting) << "the refresh was refused as still busy";
  // If the stopped request had left Requesting set, the Refresh above would have been ignored and
  // nothing would clear the flag, so this wait would run out.
  ASSERT_TRUE(RunUntil([&] { return !ranking_->Requesting; }));
  // A single row also shows that the stopped request did not add its own copy of Alice.
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(RankingTest, StatisticsShowTheServiceFigures) {
  CreateAccount("alice", "Alice", "password1");
  CreateAccount("bob", "Bob", "password2");
  CreateAccount("eve", "Eve", "password3");
  // One day, one hour, one minute and one second in all.
  SavePlayTime("alice", "password1", 24 * 3600);
  SavePlayTime("bob", "password2", 3661);
  ASSERT_EQ(ServiceRecord("alice", "password1").at(0), "success");  // a recent sign-in
  // Eve is banned by an administrator.
  CreateStaff("boss", "password9", "admin");
  // The request carries the administrator's credentials, but the hash signs the name of the
  // account being banned.
  auto ban = service_.Post("qv_Ban",
                           {{"name", "eve"}, {"reason", "cheating"}, {"myIP", ""}, {"mBy", "Admin"}, {"type", "1"},
                            {"hash", service_.Sign("eve")}},
                           account_test::Credentials{"boss", "password9"});
  ASSERT_EQ(ban.body, "success");
  OpenRanking();
  // OpenRanking does not wait for the statistics. The play time text reads "00h:00m" until the
  // figures arrive, so its change marks their arrival.
  ASSERT_TRUE(RunUntil([&] { return StatText(statistics_->GamePlayTimeText) != "00h:00m"; }));
  // Alice, Bob, Eve and boss: banned and staff accounts are counted too.
  EXPECT_EQ(StatText(statistics_->PlayersCountText), "4");
  // Only Alice's record was fetched with a sign-in. Bob's save and the ban request also carried
  // credentials, yet they are not expected in this figure.
  EXPECT_EQ(StatText(statistics_->LastPlayersCountText), "1");
  EXPECT_EQ(StatText(statistics_->BanPlayersCountText), "1");
  // 86400 + 3661 = 90061 seconds, which is 25 hours, 1 minute and 1 second. The day is folded into
  // the hours and the odd second is dropped.
  EXPECT_EQ(StatText(statistics_->GamePlayTimeText), "25h:01m");
  // A banned account is not ranked.
  for (const auto& row : Rows()) EXPECT_NE(row.name, "Eve");
}

TEST_F(RankingTest, ServiceStoppedLogsTheFailureAndKeepsNoRows) {
  CreateAccount("alice", "Alice", "password1");
  OpenRanking();
  // One row must be there first, or the empty list after the failed refresh would prove nothing.
  ASSERT_EQ(ranking_->currentList.size(), 1u);
  service_.Stop();
  // Errors are compared with this starting count, so earlier entries in the log cannot satisfy the
  // check.
  const std::size_t errors = engine_->Log().Count(core::LogLevel::Error);
  ranking_->Refresh();
  // A failed request has to clear Requesting as well, otherwise the screen could never refresh
  // again.
  ASSERT_TRUE(RunUntil([&] { return !ranking_->Requesting; }));
  EXPECT_TRUE(ranking_->currentList.empty());
  EXPECT_GT(engine_->Log().Count(core::LogLevel::Error), errors);
}

TEST_F(RankingTest, StatisticsKeepTheirTextsWhenTheServiceIsDown) {
  service_.Stop();
  // The scene is loaded by hand because this test needs only the statistics component and follows
  // the failures through the log.
  ASSERT_TRUE(RegisterAccountScreenScene(*engine_, "Ranking", 2, RankingSceneFile()));
  engine_->Scenes().LoadScene("Ranking");
  auto* stats = engine_->FindObjectOfType<qv_DataBaseStatictics>();
  ASSERT_NE(stats, nullptr);
  const std::size_t errors = engine_->Log().Count(core::LogLevel::Error);
  // Waits for two new errors, so that one failure alone, such as the ranking's, does not end the
  // wait before the statistics have had their answer.
  ASSERT_TRUE(RunUntil([&] { return engine_->Log().Count(core::LogLevel::Error) >= errors + 2; }));
  EXPECT_EQ(stats->PlayersCountText->text, "0");
  EXPECT_EQ(stats->GamePlayTimeText->text, "00h:00m");
}

// Replies the service never gives: a body without the markers.
TEST_F(RankingTest, RepliesWithoutMarkersChangeNothing) {
  http_test::ScriptServer server;
  // The script name is appended to this setting, so it lands in the query string and the path
  // stays "/ok" whichever script is asked for. It must be set before the scene loads, since
  // loading sends the first request.
  Settings().PhpHostPath = server.Url("/ok") + "?script=";  // every script answers "hello"
  OpenRanking();
  EXPECT_TRUE(ranking_->currentList.empty());
  // The unexpected body is reported as a warning. Waiting for it makes sure a reply was handled
  // before the texts are checked.
  ASSERT_TRUE(RunUntil([&] { return engine_->Log().Contains(core::LogLevel::Warning, "hello"); }));
  EXPECT_EQ(statistics_->PlayersCountText->text, "0");
}

}  // namespace
}  // namespace accounts_test
