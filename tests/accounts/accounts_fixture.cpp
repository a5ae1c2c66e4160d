/*
 * Runs an engine with the sign-in scene against an account service process and gives tests the
 * means to drive the screen and check the result at the service. The constructor starts the
 * service and then the engine; StartEngine can be called again to replace the engine while the
 * service and the preferences folder stay. The engine advances only while frames run, so a test
 * acts on the screen and then calls RunUntil or RunFor. Accounts are created and read back
 * directly at the service, without the engine.
 */
#include "accounts_fixture.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/framework/core/game_settings.hpp"

namespace accounts_test {

AccountsTest::AccountsTest() {
  // The service has to be up before StartEngine, which builds PhpHostPath from its port.
  service_.Start({"--initial-coins", "100"});
  StartEngine();
}

// Destroys the engine while screen_, service_ and dir_ still exist; by member order alone, screen_
// would go first.
AccountsTest::~AccountsTest() { engine_.reset(); }

void AccountsTest::TearDown() {
  if (engine_) {
    EXPECT_FALSE(engine_->Log().ContainsFragment("binding \"")) << "a click binding did not resolve";
  }
}

void AccountsTest::StartEngine() {
  // Ends the old engine before the new one is built, so two engines never hold the same
  // preferences folder at once.
  engine_.reset();
  engine::EngineConfig config;
  config.preferencesFolder = dir_.Path();
  config.echoLog = std::getenv("ACCOUNTS_TEST_ECHO") != nullptr;
  engine_ = std::make_unique<engine::Engine>(config);
  framework::AccountServiceSettings settings;
  settings.PhpHostPath = "http://127.0.0.1:" + std::to_string(service_.port()) + "/";
  settings.SetSecretKey(account_test::ServiceProcess::kSecret);
  settings.RequiredEmailVerification = false;
  settings.RequestTimeout = 10.0f;
  settings.OnLoginLoadLevel = "MainMenu";
  framework::AccountServiceSettings::Set(*engine_, std::move(settings));
  // Must equal the --initial-coins value given to the service in the constructor.
  framework::GameSettings::Of(*engine_).InitialCoins = 100;
  ASSERT_TRUE(RegisterLoginScene(*engine_, "Login", 0));
  engine_->Scenes().Register("MainMenu", 1, [](engine::Engine& e) { e.CreateObject("Menu"); });
  engine_->Scenes().LoadScene("Login");
  screen_ = FindLoginScreen(*engine_);
  ASSERT_TRUE(screen_.Complete());
  engine_->RunFrame(0.02f);  // the screen's first frame
}

framework::AccountServiceSettings& AccountsTest::Settings() {
  return *framework::AccountServiceSettings::Find(*engine_);
}

bool AccountsTest::RunUntil(const std::function<bool()>& done, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    // The limit is wall time, while each frame advances the engine by 0.02 s. The predicate is
    // tested first, so one that already holds runs no frame.
    if (std::chrono::steady_clock::now() > deadline) return false;
    engine_->RunFrame(0.02f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void AccountsTest::RunFor(float seconds) {
  // Adding 0.5 rounds to the nearest frame: 0.1 s gives 5 frames, and anything below 0.01 s gives
  // none.
  const int frames = static_cast<int>(seconds / 0.02f + 0.5f);
  for (int i = 0; i < frames; ++i) {
    engine_->RunFrame(0.02f);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void AccountsTest::CreateAccount(const std::string& login, const std::string& nick, const std::string& password,
                                 const std::string& email) {
  auto reply = service_.Post("qv_Register", {{"name", login},
                                             {"nick", nick},
                                             {"password", password},
                                             {"email", email},
                                             {"multiemail", "0"},
                                             {"emailVerification", "1"},
                                             {"uIP", ""},
                                             {"hash", service_.Sign(login + password)}});
  ASSERT_EQ(reply.body, "success") << login;
}

void AccountsTest::CreateStaff(const std::string& login, const std::string& password, const std::string& role) {
  std::string output;
  // Works on the running service's database, with the cheapest hashing settings used here to keep
  // tests quick.
  int code = service_.RunOnce({"--database", service_.database(), "--allow-weak-hash-for-tests", "--hash-passes",
                               "1", "--hash-memory-kib", "64", "create-admin", "--login", login, "--role", role},
                              password + "\n", &output);
  ASSERT_EQ(code, 0) << output;
}

std::vector<std::string> AccountsTest::ServiceRecord(const std::string& login, const std::string& password) {
  // The reply is not checked, so a refused sign-in comes back as the pieces of its refusal.
  auto reply = service_.Post("qv_Login", {{"name", login}, {"password", password}});
  return account_test::Split(reply.body, '|');
}

int AccountsTest::Requests(const std::string& script) const {
  const std::string log = service_.Stdout();
  int count = 0;
  // The spaces on both sides keep a script from being counted inside a longer name.
  for (std::size_t at = log.find(" " + script + " "); at != std::string::npos; at = log.find(" " + script + " ", at + 1))
    ++count;
  return count;
}

void AccountsTest::SignInThroughScreen(const std::string& login, const std::string& password, bool remember) {
  if (!PanelShown(LoginPanel::SignIn)) {
    screen_.login->ChangePanel(static_cast<int>(LoginPanel::SignIn));
    RunFor(0.05f);
  }
  Type(screen_.signIn->UserInput, login);
  Type(screen_.signIn->PasswordInput, password);
  screen_.signIn->RememberToggle->SetIsOn(remember);
  // Returns right after the click; callers wait for the outcome themselves, for instance with
  // RunUntilIdle.
  screen_.signInButton->Click();
}

bool AccountsTest::PanelShown(LoginPanel panel) {
  engine::SceneObject* o = LoginPanelObject(screen_, panel);
  // The panel counts as shown only if it is active and every other panel is inactive.
  if (!o || !o->ActiveSelf()) return false;
  for (auto& p : screen_.login->Panels)
    if (p.Get() != o && p->ActiveSelf()) return false;
  return true;
}

}  // namespace accounts_test
