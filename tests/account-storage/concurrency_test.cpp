// Many threads on one storage at once, as the HTTP server's worker threads call it.
#include "tests/account-storage/backends.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace account_storage_tests {
namespace {

// Adds a common starting gate to the storage fixture, so that the calls under test overlap instead
// of running one after another as the threads are created.
template <class B>
class ConcurrencyTest : public WithStorage<B> {
 protected:
  // Runs body(thread index) on n threads at once and waits for all of them.
  template <class F>
  void OnThreads(int n, F body) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) {
      // The index is copied because the loop goes on changing t. The rest is captured by
      // reference, which holds because the threads are joined before this function returns.
      threads.emplace_back([&, t] {
        // Each thread reports in and then waits until the count reaches n, so no body starts
        // before the last thread is running.
        ready.fetch_add(1);
        while (ready.load() < n) std::this_thread::yield();
        body(t);
      });
    }
    for (auto& thread : threads) thread.join();
  }
};

TYPED_TEST_SUITE(ConcurrencyTest, Backends, BackendNames);

// Mixes three kinds of call: totals written by one thread per account, additions by all threads to
// one account, and ranking reads in between.
TYPED_TEST(ConcurrencyTest, ParallelWritesAndReadsAllLand) {
  constexpr int kThreads = 8, kRounds = 150;
  std::vector<std::int64_t> own;
  for (int t = 0; t < kThreads; ++t) own.push_back(this->Create("player" + std::to_string(t)));
  const auto shared = this->Create("shared");
  std::atomic<int> failures{0};
  this->OnThreads(kThreads, [&](int t) {
    try {
      for (int i = 1; i <= kRounds; ++i) {
        this->storage->SaveProgress(own[t], i, i * 2, i * 3);
        this->storage->AddPlayTime(shared, 1);
        // The ranking must list the 8 own accounts and the shared one, 9 rows, at any moment. It
        // is read in every tenth round, 15 times per thread.
        if (i % 10 == 0 && this->storage->Ranking(100).size() != own.size() + 1) failures++;
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  });
  EXPECT_EQ(failures.load(), 0);
  // The last round writes 150 kills and a score of 450; a smaller number would mean that an
  // earlier save overwrote a later one.
  for (int t = 0; t < kThreads; ++t) {
    const auto a = this->storage->FindById(own[t]);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kills, kRounds);
    EXPECT_EQ(a->score, kRounds * 3);
  }
  // 8 threads adding 1 in each of 150 rounds give 1200. Reading the total and writing it back in
  // separate steps could lose some of these.
  EXPECT_EQ(this->storage->FindById(shared)->playTime, kThreads * kRounds)
      << "concurrent additions must not be lost";
}

TYPED_TEST(ConcurrencyTest, AFailingWriteFailsAloneAmongConcurrentWrites) {
  constexpr int kThreads = 6, kRounds = 60;
  std::vector<std::int64_t> own;
  for (int t = 0; t < kThreads; ++t) own.push_back(this->Create("saver" + std::to_string(t)));
  // Far above the ids just created, so no account has it.
  const std::int64_t missing = own.back() + 1000;
  std::atomic<int> refused{0};
  // One thread more than there are accounts: indexes 0 to 5 save progress, index 6 sends the
  // writes that must fail.
  this->OnThreads(kThreads + 1, [&](int t) {
    for (int i = 1; i <= kRounds; ++i) {
      if (t == kThreads) {
        // A ticket for an account that does not exist breaks a reference: refused.
        try {
          this->storage->SubmitTicket(missing, "title", "content");
        } catch (const StorageError&) {
          refused++;
        }
      } else {
        try {
          // If writes of several threads share a transaction, the refused ticket must not take
          // this save down with it.
          this->storage->SaveProgress(own[t], i, i, i);
        } catch (const std::exception& e) {
          ADD_FAILURE() << "a save next to the failing write failed: " << e.what();
        }
      }
    }
  });
  // All 60 bad tickets are refused one by one, and the savers still end at 60 kills.
  EXPECT_EQ(refused.load(), kRounds);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(this->storage->FindById(own[t])->kills, kRounds);
  EXPECT_FALSE(this->storage->OpenTicket(missing));
}

TYPED_TEST(ConcurrencyTest, RacingRegistrationsCreateOneAccount) {
  constexpr int kThreads = 8;
  std::atomic<int> created{0}, loginTaken{0}, emailTaken{0};
  this->OnThreads(kThreads, [&](int t) {
    // Half race for one login name (spelt with other cases, which count as the same name),
    // half for one e-mail address under distinct names.
    static const char* kSpellings[] = {"same-login", "Same-Login", "SAME-LOGIN", "same-LOGIN"};
    NewAccount a;
    // Odd threads 1, 3, 5 and 7 take spellings 0 to 3, since t / 2 % 4 gives those values; even
    // threads get names of their own such as "name4".
    a.loginName = t % 2 ? kSpellings[t / 2 % 4] : "name" + std::to_string(t);
    a.nickName = "n" + std::to_string(t);
    a.email = t % 2 ? "a" + std::to_string(t) + "@example.com" : "same@example.com";
    a.passwordHash = "h";
    // Without this the four spellings would count as different login names and all be created.
    a.namesDistinctIgnoringCase = true;
    switch (this->storage->CreateAccount(a, true).outcome) {
      case CreateOutcome::Created: created++; break;
      case CreateOutcome::LoginTaken: loginTaken++; break;
      case CreateOutcome::EmailTaken: emailTaken++; break;
      case CreateOutcome::NickTaken: ADD_FAILURE() << "every nick name differs"; break;
    }
  });
  // Each group of four has one winner, hence 2 created, 3 refused for the login and 3 for the
  // e-mail address.
  EXPECT_EQ(created.load(), 2);
  EXPECT_EQ(loginTaken.load(), kThreads / 2 - 1);
  EXPECT_EQ(emailTaken.load(), kThreads / 2 - 1);
  EXPECT_EQ(this->storage->GetStatistics(0).registered, 2);
}

TYPED_TEST(ConcurrencyTest, RacingResetsAcceptTheKeyOnce) {
  const auto id = this->Create("target");
  this->storage->StoreResetKey(id, "right", 1'000'000);
  std::atomic<int> accepted{0}, gone{0};
  this->OnThreads(8, [&](int) {
    // The key expires at 1,000,000 and the time passed is 10, so expiry plays no part. Taking the
    // key must be one atomic step, or two threads could both be accepted.
    const auto outcome = this->storage->ConsumeResetKey(id, "right", 10, 5);
    if (outcome == ResetOutcome::Accepted) accepted++;
    if (outcome == ResetOutcome::NoKey) gone++;
  });
  EXPECT_EQ(accepted.load(), 1);
  // With 1 accepted and 7 finding no key, the 8 threads are accounted for: none was told that the
  // key was wrong or expired.
  EXPECT_EQ(gone.load(), 7);
}

}  // namespace
}  // namespace account_storage_tests

namespace account_storage_tests {
namespace {

TEST(PostgresConnections, PooledConnectionsSurviveAServerRestart) {
  std::unique_ptr<PostgresBackend> backend;
  std::unique_ptr<Storage> storage;
  try {
    backend = std::make_unique<PostgresBackend>();
    storage = backend->Open();
  } catch (const std::exception& e) {
    FAIL() << "PostgreSQL back end could not start: " << e.what();
  }
  NewAccount a;
  a.loginName = "restart";
  a.nickName = "nick";
  a.passwordHash = "hash";
  const auto id = storage->CreateAccount(a, false).id;
  // Several threads at once leave several connections in the pool.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) storage->FindById(id);
    });
  }
  for (auto& t : threads) t.join();

  // Connections opened before this point are now dead, although the pool may still hold them.
  backend->server->CrashAndRestart();

  // Ten rounds reach beyond the first connection taken from the pool. The very first call has to
  // succeed already: an exception is a failure here, not a reason to try again.
  for (int i = 1; i <= 10; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NO_THROW(EXPECT_TRUE(storage->SaveProgress(id, i, i, i)));
    ASSERT_NO_THROW(EXPECT_EQ(storage->FindById(id)->kills, i));
  }
}

}  // namespace
}  // namespace account_storage_tests

namespace account_storage_tests {
namespace {

// The throwaway server other suites reuse: over loopback TCP, with databases of their own.
TEST(PostgresTestServer, ServesSeparateDatabasesOverLoopback) {
  std::unique_ptr<test_support::PostgresServer> server;
  try {
    test_support::PostgresServerOptions options;
    options.tcp = true;
    server = std::make_unique<test_support::PostgresServer>(options);
  } catch (const std::exception& e) {
    FAIL() << "PostgreSQL could not start: " << e.what();
  }
  EXPECT_GT(server->Port(), 0);
  EXPECT_NE(server->ConnectionString().find("host=127.0.0.1"), std::string::npos);
  // Both databases live on one server, so the look-ups below show that they share no rows.
  auto first = OpenPostgres({server->CreateDatabase("first_db")});
  auto second = OpenPostgres({server->CreateDatabase("second_db")});
  NewAccount a;
  a.loginName = "only-in-first";
  a.nickName = "nick";
  a.passwordHash = "hash";
  ASSERT_EQ(first->CreateAccount(a, false).outcome, CreateOutcome::Created);
  EXPECT_TRUE(first->FindByLogin("only-in-first"));
  EXPECT_FALSE(second->FindByLogin("only-in-first"));
  EXPECT_THROW(server->CreateDatabase("bad name; drop"), std::invalid_argument);
}

}  // namespace
}  // namespace account_storage_tests
