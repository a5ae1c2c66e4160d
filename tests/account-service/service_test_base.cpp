/*
 * Gives each test its own service and database, and wraps the game's requests in helpers. SetUp
 * only prepares the service object; a test calls StartService, with any extra options, before
 * using the helpers. TearDown then checks that a service still marked as running stops cleanly and
 * did not print the secret.
 */
#include "service_test_base.hpp"

namespace account_test {

std::string BackendName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

void ServiceTest::SetUp() {
  if (GetParam() == "postgres") {
    try {
      postgres_ = std::make_unique<test_support::PostgresServer>();
      database_ = postgres_->CreateDatabase("accounts");
    } catch (const std::exception& e) {
      // FAIL returns from SetUp with service_ still null, and TearDown still runs, hence its null
      // check.
      FAIL() << "PostgreSQL could not start: " << e.what();
    }
  }
  service_ = std::make_unique<ServiceProcess>(database_);
}

void ServiceTest::TearDown() {
  if (service_ && service_->Running()) {
    // Running only means not yet reaped, so a crash during the test also shows up here as a bad
    // status.
    int status = service_->Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "service did not stop cleanly (status " << status << "): " << service_->Stderr().substr(0, 4000);
    // The shared secret never appears in anything the service printed.
    EXPECT_EQ(service_->Stdout().find(ServiceProcess::kSecret), std::string::npos);
    EXPECT_EQ(service_->Stderr().find(ServiceProcess::kSecret), std::string::npos);
  }
  service_.reset();
}

void ServiceTest::StartService(std::vector<std::string> extra) { service_->Start(std::move(extra)); }

// The signature covers name and password joined without a separator: "bob" and "pw1" sign
// "bobpw1".
Reply ServiceTest::Register(const std::string& name, const std::string& password,
                            const std::string& email, const std::string& nick) {
  return svc().Post("qv_Register", {{"name", name},
                                    {"nick", nick.empty() ? name + "Nick" : nick},
                                    {"password", password},
                                    {"kills", "0"},
                                    {"deaths", "0"},
                                    {"score", "0"},
                                    {"coins", "100"},
                                    {"email", email},
                                    {"multiemail", "0"},
                                    {"emailVerification", "1"},
                                    {"uIP", "127.0.0.1"},
                                    {"hash", svc().Sign(name + password)}});
}

Reply ServiceTest::Login(const std::string& name, const std::string& password) {
  return svc().Post("qv_Login", {{"name", name}, {"password", password}});
}

std::vector<std::string> ServiceTest::LoginRecord(const std::string& name, const std::string& password) {
  Reply r = Login(name, password);
  EXPECT_EQ(r.status, 200);
  auto fields = Split(r.body, '|');
  EXPECT_EQ(fields.size(), 12u) << r.body;
  EXPECT_EQ(fields[0], "success") << r.body;
  // The EXPECT checks do not stop the function, so padding to 12 lets callers index the record
  // even after a failure.
  fields.resize(12);
  return fields;
}

// Only the login is signed, not the numbers, and the same login goes into the Basic credentials.
Reply ServiceTest::SaveProgress(const Credentials& creds, int kills, int deaths, int score) {
  return svc().Post("qv_DataBase",
                    {{"kills", std::to_string(kills)},
                     {"deaths", std::to_string(deaths)},
                     {"score", std::to_string(score)},
                     {"name", creds.login},
                     {"typ", "1"},
                     {"hash", svc().Sign(creds.login)}},
                    creds);
}

void ServiceTest::MakeStaff(const std::string& name, const std::string& role) {
  std::string output;
  // Works on the service's own database, with the same low hash cost as BaseArgs.
  int code = svc().RunOnce({"create-admin", "--database", svc().database(), "--login", name, "--role",
                            role, "--allow-weak-hash-for-tests", "--hash-passes", "1",
                            "--hash-memory-kib", "64"},
                           "", &output);
  // A failure here leaves only this helper; the calling test continues.
  ASSERT_EQ(code, 0) << output;
}

}  // namespace account_test
