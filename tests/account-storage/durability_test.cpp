// Every write the storage has answered must survive the writer process being killed (SIGKILL).
#include "tests/account-storage/backends.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <poll.h>
#include <thread>

namespace account_storage_tests {
namespace {

template <class B>
class DurabilityTest : public WithStorage<B> {};

TYPED_TEST_SUITE(DurabilityTest, Backends, BackendNames);

struct Ack {
  std::int64_t writer;
  std::int64_t value;
};

// The writer process: threads save ever-growing totals and report each answered save.
[[noreturn]] void WriteUntilKilled(const std::string& database, const std::vector<std::int64_t>& ids,
                                   int pipeOut) {
  try {
    auto storage = Open(database);
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < ids.size(); ++w) {
      threads.emplace_back([&, w] {
        for (std::int64_t value = 1;; ++value) {
          if (!storage->SaveProgress(ids[w], value, value, value)) _exit(3);
          const Ack ack{static_cast<std::int64_t>(w), value};
          if (write(pipeOut, &ack, sizeof ack) != sizeof ack) _exit(4);
        }
      });
    }
    for (auto& t : threads) t.join();
  } catch (...) {
    _exit(2);
  }
  _exit(1);
}

TYPED_TEST(DurabilityTest, AnsweredSavesSurviveKillingTheWriter) {
  constexpr int kWriters = 4;
  constexpr std::int64_t kAcksBeforeKill = 400;
  std::vector<std::int64_t> ids;
  for (int w = 0; w < kWriters; ++w) ids.push_back(this->Create("writer" + std::to_string(w)));
  this->storage.reset();  // the child opens its own; no threads of ours are copied by fork

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    WriteUntilKilled(this->backend->Database(), ids, fds[1]);
  }
  close(fds[1]);

  std::vector<std::int64_t> acked(kWriters, 0);
  std::int64_t total = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  const auto readAck = [&](int timeoutMs) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    Ack ack;
    if (read(fds[0], &ack, sizeof ack) != sizeof ack) return false;
    acked[static_cast<std::size_t>(ack.writer)] = std::max(acked[ack.writer], ack.value);
    ++total;
    return true;
  };
  while (total < kAcksBeforeKill && std::chrono::steady_clock::now() < deadline) {
    if (!readAck(1000)) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) break;  // the writer died by itself
    }
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, exit " << WEXITSTATUS(status);
  while (readAck(0)) {
  }  // saves answered just before the kill count too
  close(fds[0]);
  ASSERT_GE(total, kAcksBeforeKill);

  if constexpr (std::is_same_v<TypeParam, PostgresBackend>) {
    // Then the database server itself goes down hard and recovers from its log.
    this->backend->server->CrashAndRestart();
  }
  ASSERT_EQ(this->backend->IntegrityCheck(), "ok");
  this->Reopen();
  for (int w = 0; w < kWriters; ++w) {
    const auto account = this->storage->FindById(ids[w]);
    ASSERT_TRUE(account);
    EXPECT_GE(account->kills, acked[w]) << "writer " << w << " lost an answered save";
    EXPECT_EQ(account->kills, account->score) << "a save was stored half-way";
    EXPECT_EQ(account->kills, account->deaths);
  }
}

}  // namespace
}  // namespace account_storage_tests
