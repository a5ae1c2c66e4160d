// The two storage back ends as test parameters: each gives a fresh, empty database of its own
// and raw SQL access for checks the storage interface does not offer.
#pragma once

#include "services/account-service/storage/storage.hpp"
#include "tests/support/postgres_server.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace account_storage_tests {

using namespace account::storage;

struct SqliteBackend {
  static constexpr const char* kName = "Sqlite";
  SqliteBackend();
  std::unique_ptr<Storage> Open() const;
  // The argument handed to storage::Open for this database.
  std::string Database() const;
  // Runs one statement outside the storage; returns the first column of the first row, if any.
  std::string Raw(const std::string& sql) const;
  // "ok" when the database structure is intact.
  std::string IntegrityCheck() const;
  bool HasIndex(const std::string& name) const;

  test_support::TempDir dir{"fo-storage"};
};

struct PostgresBackend {
  static constexpr const char* kName = "Postgres";
  PostgresBackend();
  std::unique_ptr<Storage> Open() const;
  std::string Database() const;
  std::string Raw(const std::string& sql) const;
  std::string IntegrityCheck() const;
  bool HasIndex(const std::string& name) const;

  std::unique_ptr<test_support::PostgresServer> server;
};

using Backends = ::testing::Types<SqliteBackend, PostgresBackend>;

struct BackendNames {
  template <class T>
  static std::string GetName(int) {
    return T::kName;
  }
};

// Fresh back end and open storage per test. A PostgreSQL server that cannot start fails the test.
template <class B>
class WithStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      backend = std::make_unique<B>();
      storage = backend->Open();
    } catch (const std::exception& e) {
      FAIL() << B::kName << " back end could not start: " << e.what();
    }
  }

  void Reopen() {
    storage.reset();
    storage = backend->Open();
  }

  std::int64_t Create(const std::string& login, bool active = true, std::int64_t score = 0,
                      std::int64_t kills = 0) {
    NewAccount a;
    a.loginName = login;
    a.nickName = login + "_nick";
    a.email = login + "@example.com";
    a.passwordHash = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA";
    a.address = "10.0.0.1";
    a.active = active;
    a.score = score;
    a.kills = kills;
    const auto result = storage->CreateAccount(a, true);
    EXPECT_EQ(result.outcome, CreateOutcome::Created) << login;
    return result.id;
  }

  std::unique_ptr<B> backend;
  std::unique_ptr<Storage> storage;
};

}  // namespace account_storage_tests
