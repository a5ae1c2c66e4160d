// The administration ban panel against the real service: search, ban with a reason, unban and
// status changes by staff; every refusal shown word for word; the panel refused to a normal
// user; the service stopped.
#include <gtest/gtest.h>

#include "game/moderation/moderation_texts.hpp"
#include "moderation_fixture.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"

namespace moderation_test {
namespace {

// Every test follows the same path: prepare accounts at the service, sign in on the first scene,
// open the panel, then drive panel_ and compare its texts and buttons with the service. Two index
// schemes run through the checks. BanUI entries 0 and 1 are shown while the found account can be
// banned, and entry 2 once it is banned. StatusButtons use the status number itself: 0 normal
// user, 1 administrator, 2 moderator.
class BanPanelTest : public ModerationTest {
 protected:
  // Signs the staff member in on the sign-in screen, then opens the panel.
  void OpenAs(const std::string& login, const std::string& password) {
    // A failed ASSERT ends only the helper it stands in, so the log-in state is asserted again
    // here before the scene changes.
    SignIn(login, password);
    ASSERT_TRUE(Session()->isLogged());
    OpenAdminPanel();
  }
  // Returns once the request has ended, whatever its outcome: found, refused or failed. Callers
  // must check the result themselves.
  void SearchFor(const std::string& name) {
    panel_->SearchInput->SetText(name);
    panel_->Search();
    ASSERT_TRUE(RunUntil([&] { return !panel_->isRequesting; }));
  }
  bool Shown(std::size_t banUi) { return panel_->BanUI[banUi]->ActiveSelf(); }
  // Visibility and interactability are separate: the button of the account's current status stays
  // visible but cannot be pressed, while a banned account has its buttons hidden.
  bool ButtonShown(int status) { return panel_->StatusButtons[status]->GetObject().ActiveSelf(); }
  bool ButtonOn(int status) { return panel_->StatusButtons[status]->interactable; }
  std::string LogLine() { return panel_->LogText->text; }
  std::string StatusLine() { return panel_->StatusText->text; }
  // Asks the service directly, so a ban is proved to be stored and not merely displayed. With no
  // bans the body is "empty".
  std::string BanListAtService() {
    return service_.Post("qv_BanList", {{"typ", "0"}}).body;
  }
  // Waits for the task that a button started (the panel's flags do not cover status changes).
  void Settle() { RunFor(0.02f); ASSERT_TRUE(RunUntil([&] { return !panel_->LoadingUI->ActiveSelf(); })); }
};

TEST_F(BanPanelTest, StartsEmpty) {
  CreateStaff("admin1", "adminpass1", "admin");
  OpenAs("admin1", "adminpass1");
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(Shown(i)) << i;
  for (int s = 0; s < 3; ++s) EXPECT_FALSE(ButtonShown(s)) << s;
  EXPECT_FALSE(panel_->LoadingUI->ActiveSelf());
  // Nothing found yet.
  panel_->Ban();
  EXPECT_EQ(LogLine(), qv_ModerationTexts::NoUserToBan);
  // Both calls give the same message, so the line is cleared in between; otherwise the second
  // check would pass on the text left by Ban.
  panel_->LogText->text.clear();
  panel_->UnBan();
  EXPECT_EQ(LogLine(), qv_ModerationTexts::NoUserToBan);
  const int searches = Requests("qv_RequestUser");
  const int bans = Requests("qv_Ban");
  panel_->ChangeStatus(2);
  panel_->SearchInput->SetText("");
  panel_->Search();  // empty input
  // Gives a request started by mistake time to go out; comparing the counts at once could miss it.
  RunFor(0.2f);
  EXPECT_EQ(Requests("qv_RequestUser"), searches);
  EXPECT_EQ(Requests("qv_Ban"), bans);
}

TEST_F(BanPanelTest, SearchShowsTheRecord) {
  CreateStaff("admin1", "adminpass1", "admin");
  CreateRemoteAccount("victim", "Victim", "password1");
  // Typ 1 stores the match figures and typ 3 below the play time. Both are posted with the
  // account's own credentials and a hash signed over its login name.
  auto save = service_.Post("qv_DataBase",
                            {{"kills", "12"}, {"deaths", "3"}, {"score", "450"}, {"name", "victim"}, {"typ", "1"},
                             {"hash", service_.Sign("victim")}},
                            account_test::Credentials{"victim", "password1"});
  ASSERT_EQ(save.body, "success");
  auto time = service_.Post("qv_DataBase",
                            {{"playTime", "3725"}, {"name", "victim"}, {"typ", "3"}, {"hash", service_.Sign("victim")}},
                            account_test::Credentials{"victim", "password1"});
  ASSERT_EQ(time.body, "successpt");
  OpenAs("admin1", "adminpass1");
  SearchFor("victim");
  EXPECT_EQ(LogLine(), qv_ModerationTexts::InformationObtained);
  ASSERT_TRUE(panel_->CurrentUser.has_value());
  EXPECT_EQ(panel_->CurrentUser->LoginName, "victim");
  // The search goes by login name, but the panel shows the nickname; they differ in case here, so
  // mixing them up fails the test.
  EXPECT_EQ(panel_->UserNameText->text, "<b>Name:</b> Victim");
  EXPECT_EQ(panel_->KillsText->text, "<b>Kills:</b> 12");
  EXPECT_EQ(panel_->DeathsText->text, "<b>Deaths:</b> 3");
  EXPECT_EQ(panel_->ScoreText->text, "<b>Score:</b> 450");
  // This is the address CreateRemoteAccount registered from, not the one the panel's own requests
  // use.
  EXPECT_EQ(panel_->IPText->text, "<b>IP:</b> 127.0.0.2");
  EXPECT_EQ(StatusLine(), "<b>Status:</b> NormalUser");
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds; the remaining seconds are dropped.
  EXPECT_EQ(panel_->PlayTimeText->text, "<b>Play Time:</b> 01h:02m");
  EXPECT_TRUE(Shown(0));
  EXPECT_TRUE(Shown(1));
  EXPECT_FALSE(Shown(2));
  // Indexed by status: the account already is a normal user, so button 0 is off.
  const bool on[] = {false, true, true};
  for (int s = 0; s < 3; ++s) {
    EXPECT_TRUE(ButtonShown(s)) << s;
    EXPECT_EQ(ButtonOn(s), on[s]) << s;
  }
  EXPECT_FALSE(panel_->LoadingUI->ActiveSelf());
}

TEST_F(BanPanelTest, SearchOfStaffMarksTheirStatusButton) {
  CreateStaff("admin1", "adminpass1", "admin");
  CreateStaff("mod1", "modpass1", "moderator");
  OpenAs("admin1", "adminpass1");
  struct Case {
    const char* login;
    const char* status;
    int current;
  };
  // Both searches run in one panel, so the second must also undo the first: after the
  // administrator only button 1 is off, after the moderator button 1 is on again and button 2 off.
  for (const Case& c : {Case{"admin1", "<b>Status:</b> Admin", 1}, Case{"mod1", "<b>Status:</b> Moderator", 2}}) {
    SCOPED_TRACE(c.login);
    SearchFor(c.login);
    EXPECT_EQ(StatusLine(), c.status);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(ButtonOn(s), s != c.current) << s;
  }
}

TEST_F(BanPanelTest, SearchRefusalsAreShownVerbatim) {
  CreateStaff("admin1", "adminpass1", "admin");
  CreateAccount("normal", "Normal", "password1");
  struct Case {
    const char* signInAs;
    const char* password;
    const char* search;
    const char* shown;
  };
  const Case cases[] = {
      {"admin1", "adminpass1", "nobody", "User not found"},
      // A normal user is refused: the search carries the signed-in user's credentials.
      {"normal", "password1", "admin1", "Refused: staff credentials are required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signInAs);
    // The previous case ended in the panel scene, so the sign-in scene and its references are
    // needed afresh before another user can sign in.
    LoadSignIn();
    OpenAs(c.signInAs, c.password);
    SearchFor(c.search);
    EXPECT_EQ(LogLine(), c.shown);
    EXPECT_FALSE(panel_->CurrentUser.has_value());
    EXPECT_FALSE(Shown(0));
    EXPECT_FALSE(ButtonShown(0));
    // The log is kept across both cases, but their messages differ, so the second cannot pass on
    // the first one's entry.
    EXPECT_TRUE(engine_->Log().Contains(core::LogLevel::Log, c.shown));
  }
}

TEST_F(BanPanelTest, WithoutASignedInStaffMemberEverythingIsRefused) {
  CreateAccount("victim", "Victim", "password1");
  OpenAdminPanel();  // nobody signed in
  SearchFor("victim");
  // The panel opens and sends the search even so; the refusal comes from the service and differs
  // from the one a signed-in normal user gets.
  EXPECT_EQ(LogLine(), "Refused: wrong login name or password");
  EXPECT_FALSE(panel_->CurrentUser.has_value());
}

TEST_F(BanPanelTest, BanAndUnban) {
  CreateStaff("admin1", "adminpass1", "admin");
  CreateRemoteAccount("victim", "Victim", "password1");
  OpenAs("admin1", "adminpass1");
  SearchFor("victim");

  // No reason: nothing is sent.
  const int bans = Requests("qv_Ban");
  panel_->Ban();
  EXPECT_EQ(LogLine(), qv_ModerationTexts::NeedReason);
  EXPECT_TRUE(engine_->Log().Contains(core::LogLevel::Log, qv_ModerationTexts::NeedReasonLog));
  RunFor(0.1f);
  EXPECT_EQ(Requests("qv_Ban"), bans);

  panel_->ReasonText->SetText("speed hack");
  panel_->Ban();
  panel_->Ban();  // while the first runs: ignored
  EXPECT_TRUE(panel_->LoadingUI->ActiveSelf());
  ASSERT_TRUE(RunUntil([&] { return !panel_->isRequesting; }));
  // Leaves room for a second request to surface after the first has ended, so that the count below
  // proves the extra press was dropped.
  RunFor(0.1f);
  EXPECT_EQ(Requests("qv_Ban"), bans + 1);
  EXPECT_EQ(LogLine(), qv_ModerationTexts::UserBanned);
  // The panel updates its own record after a successful ban; no new search has run yet.
  EXPECT_EQ(StatusLine(), "<b>Status:</b> Banned");
  EXPECT_FALSE(Shown(0));
  EXPECT_FALSE(Shown(1));
  EXPECT_TRUE(Shown(2));
  EXPECT_NE(BanListAtService().find("victim|speed hack||Admin"), std::string::npos);

  // A new search shows the banned account: unban only, no status buttons.
  SearchFor("victim");
  EXPECT_EQ(StatusLine(), "<b>Status:</b> Banned");
  EXPECT_FALSE(Shown(0));
  EXPECT_FALSE(Shown(1));
  EXPECT_TRUE(Shown(2));
  for (int s = 0; s < 3; ++s) EXPECT_FALSE(ButtonShown(s)) << s;

  panel_->UnBan();
  ASSERT_TRUE(RunUntil([&] { return !panel_->isRequesting; }));
  EXPECT_EQ(LogLine(), qv_ModerationTexts::UserUnbanned);
  EXPECT_EQ(StatusLine(), qv_ModerationTexts::StatusNormalUser);
  EXPECT_TRUE(Shown(0));
  EXPECT_TRUE(Shown(1));
  EXPECT_FALSE(Shown(2));
  // Unbanning returns the account to status 0, so the buttons come back with only the first one
  // off.
  for (int s = 0; s < 3; ++s) EXPECT_EQ(ButtonOn(s), s != 0) << s;
  EXPECT_EQ(BanListAtService(), "empty");
  // Field 7 of the service's record is the status: "0" here, "2" for a moderator in the status
  // test.
  EXPECT_EQ(ServiceRecord("victim", "password1").at(7), "0");
}

TEST_F(BanPanelTest, ModeratorCannotBanAnAdministrator) {
  CreateStaff("admin1", "adminpass1", "admin");
  CreateStaff("mod1", "modpass1", "moderator");
  OpenAs("mod1", "modpass1");
  SearchFor("admin1");
  panel_->ReasonText->SetText("coup");
  panel_->Ban();
  ASSERT_TRUE(RunUntil([&] { return !panel_->isRequesting; }));
  EXPECT_EQ(LogLine(), "Refused: only an administrator may do that");
  // A refused ban must leave the display as the search set it, with the ban controls still
  // offered.
  EXPECT_EQ(StatusLine(), "<b>Status:</b> Admin");
  EXPECT_TRUE(Shown(0));
  EXPECT_FALSE(Shown(2));
  EXPECT_EQ(BanListAtService(), "empty");
}

TEST_F(BanPanelTest, StatusChanges) {
  CreateStaff("admin1", "adminpass1", "admin");
  CreateStaff("mod1", "modpass1", "moderator");
  CreateRemoteAccount("victim", "Victim", "password1");
  OpenAs("admin1", "adminpass1");
  SearchFor("victim");
  panel_->StatusButtons[2]->Click();  // bound to ChangeStatus(2) in the scene
  // Checked before any frame runs: the click itself has to switch the buttons off, which keeps a
  // second change from starting meanwhile.
  for (int s = 0; s < 3; ++s) EXPECT_FALSE(ButtonOn(s)) << s;  // while it runs
  Settle();
  EXPECT_EQ(StatusLine(), "<b>Status:</b> Moderator");
  for (int s = 0; s < 3; ++s) EXPECT_EQ(ButtonOn(s), s != 2) << s;
  EXPECT_EQ(ServiceRecord("victim", "password1").at(7), "2");

  // A moderator may not grant the Admin status: logged, shown, buttons left off.
  LoadSignIn();
  OpenAs("mod1", "modpass1");
  SearchFor("victim");
  panel_->ChangeStatus(1);
  Settle();
  EXPECT_EQ(LogLine(), "Refused: only an administrator may do that");
  EXPECT_TRUE(engine_->Log().Contains(
      core::LogLevel::Log, core::Format(qv_ModerationTexts::CantUpdateStatus, "victim",
                                        "Refused: only an administrator may do that")));
  EXPECT_EQ(StatusLine(), "<b>Status:</b> Moderator");
  // After a successful change all buttons but the new status come back on; after a refusal none
  // do.
  for (int s = 0; s < 3; ++s) EXPECT_FALSE(ButtonOn(s)) << s;
  EXPECT_EQ(ServiceRecord("victim", "password1").at(7), "2");
}

TEST_F(BanPanelTest, ServiceStoppedIsLoggedAndThePanelStaysUsable) {
  CreateStaff("admin1", "adminpass1", "admin");
  CreateRemoteAccount("victim", "Victim", "password1");
  OpenAs("admin1", "adminpass1");
  SearchFor("victim");
  ASSERT_TRUE(panel_->CurrentUser.has_value());
  // Stopped only after a successful search, because banning, unbanning and status changes need a
  // current user.
  service_.Stop();
  const std::size_t errors = engine_->Log().Count(core::LogLevel::Error);
  // A marker text: if any failed action wrote to the message line, the check at the end would see
  // it replaced.
  panel_->LogText->text = "before";

  SearchFor("victim");
  // Each of the four actions must add exactly one error, hence the totals from errors + 1 to
  // errors + 4.
  EXPECT_EQ(engine_->Log().Count(core::LogLevel::Error), errors + 1);
  EXPECT_FALSE(panel_->LoadingUI->ActiveSelf());

  // Without a reason Ban would stop before sending, and no error would be logged. That it gets
  // this far also shows the failed search kept the earlier user.
  panel_->ReasonText->SetText("speed hack");
  panel_->Ban();
  ASSERT_TRUE(RunUntil([&] { return !panel_->isRequesting; }));
  EXPECT_EQ(engine_->Log().Count(core::LogLevel::Error), errors + 2);
  panel_->UnBan();
  ASSERT_TRUE(RunUntil([&] { return !panel_->isRequesting; }));
  EXPECT_EQ(engine_->Log().Count(core::LogLevel::Error), errors + 3);
  panel_->ChangeStatus(2);
  Settle();
  EXPECT_EQ(engine_->Log().Count(core::LogLevel::Error), errors + 4);
  for (int s = 0; s < 3; ++s) EXPECT_FALSE(ButtonOn(s)) << s;
  // Only logged: the message line and the record stay as they were.
  EXPECT_EQ(LogLine(), "before");
  EXPECT_EQ(StatusLine(), "<b>Status:</b> NormalUser");
  EXPECT_FALSE(panel_->LoadingUI->ActiveSelf());
}

}  // namespace
}  // namespace moderation_test
