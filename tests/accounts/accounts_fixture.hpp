// An Engine with the sign-in scene, talking to the real account service on loopback (SQLite file
// in a private folder). Frames run with a little wall time between them until the awaited
// outcome shows.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "game/accounts/data_base.hpp"
#include "game/accounts/login_screen.hpp"
#include "platform/engine/engine.hpp"
#include "tests/account-service/service_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace accounts_test {

class AccountsTest : public ::testing::Test {
 protected:
  AccountsTest();
  ~AccountsTest() override;
  // Every click binding of the screen resolved.
  void TearDown() override;

  // A fresh Engine (same preferences folder), with the scenes "Login" (0) and "MainMenu" (1)
  // registered and "Login" loaded.
  void StartEngine();
  framework::AccountServiceSettings& Settings();

  // Runs frames until the predicate holds (false after the time limit).
  bool RunUntil(const std::function<bool()>& done, double seconds = 20.0);
  // Runs frames worth `seconds` of engine time (and lets the network breathe between them).
  void RunFor(float seconds);
  // Waits until the screen is idle again after a request.
  bool RunUntilIdle() { return RunUntil([this] { return !screen_.login->isRequesting; }); }

  // An active account made directly at the service.
  void CreateAccount(const std::string& login, const std::string& nick, const std::string& password,
                     const std::string& email = "none");
  // Makes an administrator or moderator with the service's operator command.
  void CreateStaff(const std::string& login, const std::string& password, const std::string& role);
  // The account's totals as the service keeps them (through a direct sign-in).
  std::vector<std::string> ServiceRecord(const std::string& login, const std::string& password);
  // Requests of a script in the service's access log.
  int Requests(const std::string& script) const;

  void Type(engine::Weak<ui::InputField> input, const std::string& text) { input->SetText(text); }
  void SignInThroughScreen(const std::string& login, const std::string& password, bool remember = false);
  bool PanelShown(LoginPanel panel);
  std::string Status() const { return screen_.status->text; }
  qv_DataBase* Session() { return qv_DataBase::Instance(*engine_); }

  test_support::TempDir dir_{"accounts-test"};
  account_test::ServiceProcess service_;
  std::unique_ptr<engine::Engine> engine_;
  LoginScreen screen_;
};

}  // namespace accounts_test
