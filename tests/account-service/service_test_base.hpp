// Common set-up of the binary-level suites: a service per test, on the back end named by the
// test parameter, and the game's requests as small helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "service_fixture.hpp"
#include "tests/support/postgres_server.hpp"

namespace account_test {

class ServiceTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts with the test defaults plus these options.
  void StartService(std::vector<std::string> extra = {});

  ServiceProcess& svc() { return *service_; }

  // Registers an active account (the default policy needs no e-mail verification).
  Reply Register(const std::string& name, const std::string& password,
                 const std::string& email = "none", const std::string& nick = "");
  Reply Login(const std::string& name, const std::string& password);
  // Signs in and returns the sign-in record fields (fails the test when it is not a success).
  std::vector<std::string> LoginRecord(const std::string& name, const std::string& password);
  Reply SaveProgress(const Credentials& creds, int kills, int deaths, int score);
  // Makes name an administrator (or moderator) with the operator subcommand.
  void MakeStaff(const std::string& name, const std::string& role = "admin");

  std::unique_ptr<test_support::PostgresServer> postgres_;  // "postgres" runs only
  std::unique_ptr<ServiceProcess> service_;
  std::string database_;
};

std::string BackendName(const ::testing::TestParamInfo<std::string>& info);

}  // namespace account_test
