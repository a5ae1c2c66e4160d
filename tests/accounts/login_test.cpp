// The sign-in screen against the real service: sign-in, refusals, registration and its checks,
// reset and change of passwords, one request at a time, "remember me", a stopped service and
// HTTPS certificate checks.
#include <chrono>
#include <filesystem>
#include <thread>

#include "accounts_fixture.hpp"
#include "game/accounts/account_texts.hpp"
#include "platform/framework/core/game_settings.hpp"

namespace accounts_test {
namespace {

using T = qv_AccountTexts;

// The address arrives some frames after the screen opens, so the test runs frames until CurrentIp
// holds a value and only then reads it.
TEST_F(AccountsTest, ScreenStartsOnTheSignInPanelAndLearnsTheAddress) {
  EXPECT_TRUE(RunUntil([this] { return screen_.login->CurrentIp().has_value(); }));
  EXPECT_EQ(*screen_.login->CurrentIp(), "127.0.0.1");
  EXPECT_TRUE(PanelShown(LoginPanel::SignIn));
  EXPECT_FALSE(screen_.loading->ActiveSelf());
  EXPECT_FALSE(screen_.adminButton->ActiveSelf());
  EXPECT_FALSE(screen_.guestButton->interactable);  // only the ban list check frees it
  ASSERT_NE(Session(), nullptr);
  EXPECT_FALSE(Session()->isLogged());
}

// Follows one sign-in through its stages: request running, record handed over, welcome panel a
// second later, then the move to the next scene with the same session.
TEST_F(AccountsTest, SignInSucceedsAndHandsTheRecordToTheSession) {
  CreateAccount("player1", "Shooter", "secret1");
  // The address must be known before signing in, because the IP expected in the user record below
  // is the one the screen fetched, not one from the service's record.
  RunUntil([this] { return screen_.login->CurrentIp().has_value(); });
  SignInThroughScreen("player1", "secret1");
  // The busy flag and the loading sign are read while the request is still running; both are read
  // again after the welcome panel appears, when they must be off.
  EXPECT_TRUE(screen_.login->isRequesting);
  EXPECT_TRUE(screen_.loading->ActiveSelf());
  ASSERT_TRUE(RunUntil([this] { return Status() == T::SignInSuccess; }));
  // The pointer is kept so that the check after the scene change can prove it is the same session
  // object, not a new one filled with equal data.
  qv_DataBase* session = Session();
  ASSERT_TRUE(session && session->LocalUser);
  EXPECT_TRUE(session->isLogged());
  // The session holds the password as its access token, so a password change has to replace it
  // too; PasswordChange checks that.
  EXPECT_EQ(session->CacheAccessToken(), "secret1");
  EXPECT_EQ(session->LocalUser->NickName, "Shooter");
  EXPECT_EQ(session->LocalUser->Coins, 100);
  EXPECT_EQ(session->LocalUser->IP, "127.0.0.1");
  EXPECT_EQ(session->LocalUser->SavedIP, "127.0.0.1");
  EXPECT_GT(session->LocalUser->ID, 0);
  EXPECT_EQ(screen_.signIn->CoinsText->text, "100");
  EXPECT_EQ(screen_.signIn->PlayTimeText->text, "00h:00m");
  // The welcome panel follows one second later.
  EXPECT_FALSE(PanelShown(LoginPanel::SignedIn));
  // The extra 0.1 seconds carry the run past the one second delay, so the panel check does not sit
  // right on its edge.
  RunFor(1.1f);
  EXPECT_TRUE(PanelShown(LoginPanel::SignedIn));
  EXPECT_EQ(screen_.login->LoginSuccessText->text, "Welcome <b>Shooter</b>");
  EXPECT_FALSE(screen_.adminButton->ActiveSelf());
  EXPECT_FALSE(screen_.login->isRequesting);
  EXPECT_FALSE(screen_.loading->ActiveSelf());
  // The session survives the next scene.
  screen_.continueButton->Click();
  // The button does not switch scenes at once, so the test runs frames until the new scene is
  // active before it looks at the session again.
  ASSERT_TRUE(RunUntil([this] { return engine_->Scenes().ActiveScene().name == "MainMenu"; }));
  ASSERT_EQ(Session(), session);
  EXPECT_EQ(session->LocalUser->LoginName, "player1");
}

// Runs four refusals one after the other on the same screen, so each case also proves that the one
// before left it able to take another attempt.
TEST_F(AccountsTest, SignInRefusalsShowTheirMessages) {
  CreateAccount("player1", "Shooter", "secret1");
  struct Case {
    const char* login;
    const char* password;
    std::string status;
  };
  // The first row's text is what ErrorMessage gives for the service's reply "1". The two rows with
  // an empty input expect the screen's own texts instead.
  const Case cases[] = {
      {"nobody", "secret1", "User with this name not exist"},
      {"player1", "wrong-password", "Password is incorrect!"},
      {"", "secret1", T::UserNameEmpty},
      {"player1", "", T::PasswordEmptySignIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login + std::string("/") + c.password);
    SignInThroughScreen(c.login, c.password);
    // Waiting for idle rather than for a certain status lets a wrong message show up as a plain
    // mismatch instead of a timeout.
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Status(), c.status);
    EXPECT_FALSE(screen_.loading->ActiveSelf());
    EXPECT_FALSE(Session()->isLogged());
  }
  // The message for an empty name must reach the engine's log at Log level as well as the status
  // text.
  EXPECT_TRUE(engine_->Log().Contains(core::LogLevel::Log, T::UserNameEmpty));
}

// Signs the same moderator in twice without restarting the engine, since a second sign-in is what
// could add a second entry to the staff list.
TEST_F(AccountsTest, StaffSignInShowsTheAdministrationButtonAndRegistersOnce) {
  CreateStaff("warden", "wardenpw", "moderator");
  for (int i = 0; i < 2; ++i) {
    SignInThroughScreen("warden", "wardenpw");
    ASSERT_TRUE(RunUntil([this] { return Status() == T::SignInSuccess; }));
    RunFor(1.1f);
  }
  EXPECT_TRUE(screen_.adminButton->ActiveSelf());
  auto& settings = framework::GameSettings::Of(*engine_);
  // Entries are counted by name instead of comparing the size of the list, so other staff in the
  // settings do not disturb the result.
  int entries = 0;
  for (const auto& m : settings.Staff) {
    if (m.Name != "warden") continue;
    ++entries;
    EXPECT_EQ(m.Role, "Moderator");
    EXPECT_EQ(m.RoleColor, core::Color(0.0f, 0.0f, 1.0f, 1.0f));
  }
  EXPECT_EQ(entries, 1);
  // The index is signed, and a negative one would turn into a huge number in the cast below, so
  // the test stops here if no staff member is current.
  ASSERT_GE(settings.CurrentStaffIndex, 0);
  EXPECT_EQ(settings.Staff[static_cast<std::size_t>(settings.CurrentStaffIndex)].Name, "warden");
}

// Tries a second sign-in, a registration and a key request right after the first sign-in was
// started. The proof is in the service's request counts, not in what the screen shows.
TEST_F(AccountsTest, OneRequestAtATime) {
  CreateAccount("player1", "Shooter", "secret1");
  SignInThroughScreen("player1", "secret1");
  screen_.signInButton->Click();
  screen_.login->SinUp("other", "Other", "secret1", "");
  screen_.login->RequestNewPassword("player1", "a@b.cd");
  ASSERT_TRUE(RunUntil([this] { return Status() == T::SignInSuccess; }));
  // Gives a request that slipped through time to reach the service before the counts are read.
  RunFor(1.1f);
  EXPECT_EQ(Requests("qv_Login"), 1);
  EXPECT_EQ(Requests("qv_Register"), 1);  // the one CreateAccount made
  EXPECT_EQ(Requests("qv_ResetPassword"), 0);
}

TEST_F(AccountsTest, RegistrationThroughTheScreen) {
  RunUntil([this] { return screen_.login->CurrentIp().has_value(); });
  screen_.toRegisterButton->Click();
  RunFor(0.05f);
  // The same form object is used for both registrations in this test, and the second one relies on
  // the text typed for the first.
  auto& form = *screen_.signUp;
  Type(form.UserInput, "newbie");
  Type(form.NickInput, "Rookie");
  Type(form.PasswordInput, "secret1");
  Type(form.RePasswordInput, "secret1");
  screen_.registerButton->Click();
  screen_.registerButton->Click();  // a second press while the first runs sends nothing
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(Status(), T::RegisterSuccess);
  RunFor(0.1f);
  EXPECT_TRUE(PanelShown(LoginPanel::Registered));
  EXPECT_EQ(Requests("qv_Register"), 1);
  // Asks the service directly, past the screen, so the check covers what was stored. The twelve
  // fields are those ParseSignInRecord reads: 0 is "success", 2 the nickname, 10 the coins.
  auto record = ServiceRecord("newbie", "secret1");
  ASSERT_EQ(record.size(), 12u);
  EXPECT_EQ(record[2], "Rookie");
  EXPECT_EQ(record[10], "100");  // the game settings' initial coins
  // The same name again is refused by the service.
  screen_.login->ChangePanel(static_cast<int>(LoginPanel::Register));
  RunFor(0.05f);
  // Nothing is typed again: the inputs still hold "newbie" and the rest, so this press sends the
  // same registration a second time.
  screen_.registerButton->Click();
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(Status(), "User with this name already exist");
}

// Calls Check directly with one set of inputs per row; an empty result means the form may be sent.
// The count at the end proves that the service received no registration.
TEST_F(AccountsTest, RegistrationChecksRunBeforeAnythingIsSent) {
  Settings().RequiredEmailVerification = true;
  // A single known word replaces the configured filters, so the result does not depend on the list
  // in the settings file.
  Settings().UserNameFilters = {"badword"};
  auto& form = *screen_.signUp;
  struct Case {
    const char* user;
    const char* nick;
    const char* email;
    const char* pass;
    const char* repass;
    std::string message;
  };
  // Rows with several faults fix the order of the checks. All inputs empty reports the login name;
  // an empty e-mail is reported before the short password "p"; and "ab" with "four" reports the
  // password, not the short name. "MyBADWORDname" shows that a filter word matches inside a
  // nickname and in either case.
  const Case cases[] = {
      {"", "n", "a@b.cd", "p", "p", T::LoginNameEmpty},
      {"abc", "", "a@b.cd", "p", "p", T::NickNameEmpty},
      {"abc", "nick", "a@b.cd", "", "p", T::PasswordEmpty},
      {"abc", "nick", "a@b.cd", "p", "", T::RePasswordEmpty},
      {"", "", "", "", "", T::LoginNameEmpty},
      {"abc", "nick", "", "p", "p", T::EmailEmpty},
      {"abc", "nick", "not-an-address", "p", "p", T::EmailFormat},
      {"abc", "nick", "a@b", "p", "p", T::EmailFormat},
      {"ab", "nick", "a@b.cd", "four", "four", "your password must be at least <b>5</b> characters"},
      {"abc", "nick", "a@b.cd", "secret1", "secret2", T::PasswordsDiffer},
      {"ab", "nick", "a@b.cd", "secret1", "secret1", T::LoginNameShort},
      {"ab-c", "nick", "a@b.cd", "secret1", "secret1", T::LoginNameCharacters},
      {"abc", "ni.ck", "a@b.cd", "secret1", "secret1", T::NickNameCharacters},
      {"abc", "MyBADWORDname", "a@b.cd", "secret1", "secret1", T::NickNameFiltered},
      {"abc", "abc", "a@b.cd", "secret1", "secret1", T::NickSameAsLogin},
      {"abc", "nick", "first.last+x@mail.example.org", "secret1", "secret1", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(form.Check(c.user, c.nick, c.email, c.pass, c.repass), c.message) << c.user << " " << c.nick;
  }
  Settings().RequiredEmailVerification = false;
  // The same empty e-mail that was refused above passes once verification is off.
  EXPECT_EQ(form.Check("abc", "nick", "", "secret1", "secret1"), "");
  // The login name input keeps letters, digits and spaces only.
  screen_.login->ChangePanel(static_cast<int>(LoginPanel::Register));
  RunFor(0.05f);
  // Check refuses "ab-c", but typing cannot produce it: the input drops "-" and "!" as they come,
  // which leaves "abc".
  Type(form.UserInput, "ab-c!");
  RunFor(0.05f);
  EXPECT_EQ(form.UserInput->Text(), "abc");
  EXPECT_EQ(Requests("qv_Register"), 0);
}

// Signs in twice with the same password, before and after opening the mailed link, so the
// activation is the one thing that changes the outcome.
TEST_F(AccountsTest, RegistrationWithMailVerificationNeedsActivation) {
  Settings().RequiredEmailVerification = true;
  screen_.login->SinUp("mailer", "Mailer", "secret1", "mailer@example.org");
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_EQ(Status(), T::RegisterSuccess);
  SignInThroughScreen("mailer", "secret1");
  ASSERT_TRUE(RunUntilIdle());
  // This is the text ErrorMessage gives for the service's reply "7"; the same refusal also
  // switches the screen to the activation panel.
  EXPECT_EQ(Status(), "Your account is not active yet, verify your email to active.");
  RunFor(0.1f);
  EXPECT_TRUE(PanelShown(LoginPanel::Activate));
  auto mails = service_.Mails();
  // Exactly one mail is required, so that the first one is surely the activation mail of this
  // account.
  ASSERT_EQ(mails.size(), 1u);
  // Opening the mailed path with a plain GET is what activates the account; the screen takes no
  // part in it.
  auto page = service_.Get(account_test::FindActivationPath(mails[0]));
  ASSERT_EQ(page.status, 200);
  SignInThroughScreen("mailer", "secret1");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(Status(), T::SignInSuccess);
}

// Walks through both steps of a reset, with the refusals of each step tried before the attempt
// that succeeds.
TEST_F(AccountsTest, PasswordResetWithTheMailedKey) {
  CreateAccount("forgetful", "Forgetful", "oldpass1", "forgetful@example.org");
  screen_.toResetButton->Click();
  RunFor(0.05f);
  EXPECT_TRUE(PanelShown(LoginPanel::ResetRequest));
  auto& form = *screen_.reset;
  // Step 1 checks: the e-mail first, then the name.
  form.UserInput->SetText("");
  form.EmailInput->SetText("");
  screen_.requestKeyButton->Click();
  // The status is read straight after the click with no frames run, so this check has to answer
  // inside the click itself.
  EXPECT_EQ(Status(), T::ResetEmailEmpty);
  form.EmailInput->SetText("forgetful@example.org");
  screen_.requestKeyButton->Click();
  EXPECT_EQ(Status(), T::ResetUserEmpty);
  // A wrong pairing is refused by the service.
  form.UserInput->SetText("forgetful");
  form.EmailInput->SetText("other@example.org");
  screen_.requestKeyButton->Click();
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(Status(), "User or email is not found, or they are not of the same account.");
  // Two key requests: only the newest key works.
  form.EmailInput->SetText("forgetful@example.org");
  // A key request that succeeds moves the screen on to the key panel, so each pass first returns
  // to the request panel.
  for (int i = 0; i < 2; ++i) {
    screen_.login->ChangePanel(static_cast<int>(LoginPanel::ResetRequest));
    RunFor(0.05f);
    screen_.requestKeyButton->Click();
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Status(), T::ResetMailSent);
  }
  RunFor(0.1f);
  EXPECT_TRUE(PanelShown(LoginPanel::ResetKey));
  auto mails = service_.Mails();
  // Two mails, one for each pass of the loop, also show that the refused pairing above sent none.
  ASSERT_EQ(mails.size(), 2u);
  const std::string firstKey = account_test::FindResetKey(mails[0]);
  const std::string newestKey = account_test::FindResetKey(mails[1]);
  // If both mails held the same key, the refusal of the first one below would prove nothing.
  ASSERT_NE(firstKey, newestKey);
  // Step 2 checks, then the service's word on the key.
  form.NewPasswordInput->SetText("newpass1");
  form.RePasswordInput->SetText("newpass1");
  form.KeyInput->SetText("");
  screen_.resetButton->Click();
  EXPECT_EQ(Status(), T::KeyEmpty);
  form.KeyInput->SetText(newestKey);
  form.RePasswordInput->SetText("newpass2");
  screen_.resetButton->Click();
  EXPECT_EQ(Status(), T::NewPasswordsDiffer);
  form.RePasswordInput->SetText("newpass1");
  // The first key was valid until the second request replaced it, so this refusal can come from
  // the service alone.
  form.KeyInput->SetText(firstKey);
  screen_.resetButton->Click();
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(Status(), "Refused: the reset key is wrong, used or out of date");
  // The refusal leaves the two password inputs as they were, so changing the key is enough for the
  // next try.
  form.KeyInput->SetText(newestKey);
  screen_.resetButton->Click();
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(Status(), T::ResetDone);
  RunFor(0.1f);
  EXPECT_TRUE(PanelShown(LoginPanel::SignIn));
  // A direct sign-in with the new password proves that the service stored it, beyond the screen
  // reporting success.
  EXPECT_EQ(ServiceRecord("forgetful", "newpass1")[0], "success");
  // Without a name from step 1 the form goes back to it.
  screen_.login->ChangePanel(static_cast<int>(LoginPanel::ResetKey));
  RunFor(0.05f);
  // The name entered in step 1 is kept in this field and not read from the input again. With it
  // empty, the button leads back to the request panel.
  form.user.clear();
  screen_.resetButton->Click();
  EXPECT_EQ(Status(), T::LoggedOut);
  RunFor(0.1f);
  EXPECT_TRUE(PanelShown(LoginPanel::ResetRequest));
}

TEST_F(AccountsTest, PasswordChange) {
  CreateAccount("player1", "Shooter", "secret1");
  // No one has signed in yet, so the call is refused at once; the status is read without running a
  // frame.
  screen_.login->ChangePassword("secret1", "secret2");
  EXPECT_EQ(Status(), T::ChangeNeedsLogin);
  SignInThroughScreen("player1", "secret1");
  ASSERT_TRUE(RunUntil([this] { return Status() == T::SignInSuccess; }));
  RunFor(1.1f);
  screen_.changeOpenButton->Click();
  RunFor(0.1f);
  EXPECT_TRUE(PanelShown(LoginPanel::ChangePassword));
  auto& form = *screen_.change;
  struct Case {
    const char* current;
    const char* pass;
    const char* repass;
    std::string status;
  };
  // Each row breaks one rule and leaves the others satisfied as far as it can. The last row
  // repeats the current password as the new one, which is refused even though both new inputs
  // agree.
  const Case checks[] = {
      {"", "a", "a", T::PasswordEmpty},
      {"secret1", "", "a", T::NewPasswordEmpty},
      {"secret1", "a", "", T::ConfirmPasswordEmpty},
      {"secret1", "secret2", "secret3", T::NewPasswordsDiffer},
      {"secret1", "secret1", "secret1", T::NewPasswordSame},
  };
  for (const Case& c : checks) {
    form.PasswordInput->SetText(c.current);
    form.NewPasswordInput->SetText(c.pass);
    form.RePasswordInput->SetText(c.repass);
    screen_.changeConfirmButton->Click();
    EXPECT_EQ(Status(), c.status);
  }
  EXPECT_EQ(Requests("qv_ChangePassword"), 0);
  // The screen cannot tell that the current password is wrong, so this attempt passes its checks
  // and the service refuses it.
  form.PasswordInput->SetText("not-it");
  form.NewPasswordInput->SetText("secret2");
  form.RePasswordInput->SetText("secret2");
  screen_.changeConfirmButton->Click();
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(Status(), "Password is incorrect!");
  // Only the current password is corrected; the new one is still in both inputs from the refused
  // attempt.
  form.PasswordInput->SetText("secret1");
  screen_.changeConfirmButton->Click();
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(Status(), T::ChangeDone);
  EXPECT_EQ(Session()->CacheAccessToken(), "secret2");
  RunFor(0.1f);
  EXPECT_TRUE(PanelShown(LoginPanel::SignedIn));
  // Later requests carry the new password in their credentials.
  Session()->SaveData(10, 1, 0);
  // The save runs in the background, and the record may be read back only after isSavingData has
  // dropped.
  ASSERT_TRUE(RunUntil([this] { return !Session()->isSavingData; }));
  EXPECT_TRUE(engine_->Log().Contains(core::LogLevel::Log, T::UserDataSaved));
  // Index 3 holds the kills, and the save above added one kill to an account that had none.
  // Reading with "secret2" shows again that the new password counts.
  EXPECT_EQ(ServiceRecord("player1", "secret2")[3], "1");
}

TEST_F(AccountsTest, RememberMeSurvivesAnEngineRestart) {
  CreateAccount("player1", "Shooter", "secret1");
  SignInThroughScreen("player1", "secret1", true);
  ASSERT_TRUE(RunUntil([this] { return Status() == T::SignInSuccess; }));
  // Starting the engine again builds a new screen, so what it shows must come from stored
  // preferences and not from the old objects.
  StartEngine();
  EXPECT_EQ(screen_.signIn->UserInput->Text(), "player1");
  EXPECT_TRUE(screen_.signIn->RememberToggle->IsOn());
  // The name and the toggle come back, but the password must be typed again.
  EXPECT_EQ(screen_.signIn->PasswordInput->Text(), "");
  // Turned off, the name is forgotten at the next sign-in.
  SignInThroughScreen("player1", "secret1", false);
  ASSERT_TRUE(RunUntil([this] { return Status() == T::SignInSuccess; }));
  StartEngine();
  EXPECT_EQ(screen_.signIn->UserInput->Text(), "");
  EXPECT_FALSE(screen_.signIn->RememberToggle->IsOn());
}

TEST_F(AccountsTest, StoppedServiceIsShownAndTheScreenRecovers) {
  CreateAccount("player1", "Shooter", "secret1");
  // The port is kept before the stop so that the service can return on it; the screen's settings
  // still point to that address.
  const int port = service_.port();
  service_.Stop();
  SignInThroughScreen("player1", "secret1");
  ASSERT_TRUE(RunUntilIdle());
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix
  // and leaves the rest of the message open.
  EXPECT_EQ(Status().rfind("Error: ", 0), 0u) << Status();
  EXPECT_TRUE(engine_->Log().ContainsFragment("Couldn't connect to server"));
  EXPECT_FALSE(screen_.loading->ActiveSelf());
  service_.Start({"--port", std::to_string(port)});
  // The account made before the stop must still exist in the restarted service, or this sign-in
  // would be refused.
  SignInThroughScreen("player1", "secret1");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(Status(), T::SignInSuccess);
}

TEST_F(AccountsTest, GuestPlaySendsNothing) {
  // The button is freed by hand here because it starts locked until the ban list check has run,
  // which is not the subject of this test.
  screen_.guestButton->interactable = true;
  screen_.guestButton->Click();
  ASSERT_TRUE(RunUntil([this] { return engine_->Scenes().ActiveScene().name == "MainMenu"; }));
  ASSERT_NE(Session(), nullptr);
  EXPECT_TRUE(Session()->isGuest());
  Session()->SaveData(10, 2, 1);
  Session()->SaveNewCoins(5);
  // A guest cannot spend coins: the call returns false, while the two saves before it simply have
  // no effect on the service.
  EXPECT_FALSE(Session()->SubtractCoins(1));
  // Leaves time for a request sent by mistake to arrive before the count is read.
  RunFor(0.2f);
  EXPECT_EQ(Requests("qv_DataBase"), 0);
}

// Follows the timing: about one second after the success the fade begins, and it lasts half a
// second. At 1.1 seconds the screen is leaving but "Login" is still active; at 1.7 seconds
// "MainMenu" has taken over.
TEST_F(AccountsTest, SignInLoadsTheNextSceneWhenSetTo) {
  CreateAccount("player1", "Shooter", "secret1");
  Settings().AutomaticallyLoadScene = true;
  SignInThroughScreen("player1", "secret1");
  ASSERT_TRUE(RunUntil([this] { return Status() == T::SignInSuccess; }));
  RunFor(1.1f);
  EXPECT_TRUE(screen_.login->IsLeaving());
  EXPECT_EQ(engine_->Scenes().ActiveScene().name, "Login");  // fading: half a second
  RunFor(0.6f);
  EXPECT_EQ(engine_->Scenes().ActiveScene().name, "MainMenu");
}

// Runs its own HTTPS service and a bare engine without the sign-in screen, and makes the same
// request twice. The certificate setting is the one thing changed between them.
TEST(AccountsHttps, CertificatesAreCheckedUnlessTrusted) {
  account_test::ServiceProcess service;
  const std::string cert = (service.dir() / "cert.pem").string(), key = (service.dir() / "key.pem").string();
  account_test::WriteSelfSignedCertificate(cert, key);
  // The certificate and key files have to exist before the service starts, since it is given their
  // paths on the command line.
  service.Start({"--tls-cert", cert, "--tls-key", key});
  test_support::TempDir dir("accounts-tls");
  engine::EngineConfig config;
  config.preferencesFolder = dir.Path();
  engine::Engine engine(config);
  framework::AccountServiceSettings settings;
  settings.PhpHostPath = "https://localhost:" + std::to_string(service.port()) + "/";
  auto& s = framework::AccountServiceSettings::Set(engine, settings);
  // Captures by reference, so a change to the settings between two calls is seen by the next
  // request.
  auto fetch = [&] {
    auto request = SendAccountRequest(engine, s, account_requests::PublicAddress());
    auto completion = request.Completion();
    // Waits at most 5000 times 2 milliseconds, about ten seconds, without running engine frames;
    // the request must complete by itself.
    for (int i = 0; i < 5000 && !completion.IsDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return completion.Get();
  };
  // The certificate is self-signed and no file names it yet, so the request must fail as a network
  // error before any reply is read.
  auto refused = fetch();
  EXPECT_TRUE(refused.isNetworkError);
  EXPECT_NE(refused.error.find("certificate"), std::string::npos) << refused.error;
  // Naming the service's own certificate makes it acceptable; checking stays switched on.
  s.CertificateFile = cert;
  auto trusted = fetch();
  EXPECT_FALSE(trusted.Failed()) << trusted.error;
  EXPECT_EQ(trusted.Text(), "127.0.0.1");
}

}  // namespace
}  // namespace accounts_test
