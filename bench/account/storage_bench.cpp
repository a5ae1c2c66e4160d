// Cost of the storage calls the busiest requests make (ranking, kept in memory and fresh;
// progress save; account look-up), on SQLite and on a throwaway PostgreSQL server, 1 to 64 threads.
#include "services/account-service/storage/storage.hpp"
#include "tests/support/postgres_server.hpp"
#include "tests/support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace account::storage;

// Look-ups wrap at this number, so each one asks for a login that Fill created.
constexpr int kAccounts = 2000;

// Members are destroyed in reverse order, so the storage closes before the server or directory it
// uses goes away.
struct Fixture {
  std::unique_ptr<test_support::TempDir> dir;
  std::unique_ptr<test_support::PostgresServer> server;
  std::unique_ptr<Storage> storage;
  std::vector<std::int64_t> ids;
};

void Fill(Fixture& f) {
  for (int i = 0; i < kAccounts; ++i) {
    NewAccount a;
    a.loginName = "player" + std::to_string(i);
    a.nickName = "Nick" + std::to_string(i);
    // Nothing here verifies a password, so this is only stored text.
    a.passwordHash = "$argon2id$v=19$m=19456,t=2,p=1$salt$hash";
    a.active = true;
    // Spreads the scores out of creation order and without duplicates: account 1 gets 7919,
    // account 2 gets 5831.
    a.score = (i * 7919) % 10007;
    a.kills = i % 97;
    f.ids.push_back(f.storage->CreateAccount(a, false).id);
  }
}

// Built on first use, outside the timed loops. Benchmark threads may arrive together, and
// call_once makes the others wait until the accounts are in.
Fixture& Sqlite() {
  static Fixture f;
  static std::once_flag once;
  std::call_once(once, [] {
    f.dir = std::make_unique<test_support::TempDir>("fo-bench");
    f.storage = OpenSqlite({f.dir->File("bench.db")});
    Fill(f);
  });
  return f;
}

// As for SQLite, but the server has to be running first, since its connection string is needed to
// open the storage. It starts only if a PostgreSQL benchmark runs.
Fixture& Postgres() {
  static Fixture f;
  static std::once_flag once;
  std::call_once(once, [] {
    test_support::PostgresServerOptions options;
    options.sharedBuffers = "128MB";
    f.server = std::make_unique<test_support::PostgresServer>(options);
    f.storage = OpenPostgres({f.server->ConnectionString(), 64});
    Fill(f);
  });
  return f;
}

template <Fixture& (*Get)()>
void BM_Ranking100(benchmark::State& state) {
  auto& f = Get();
  for (auto _ : state) benchmark::DoNotOptimize(f.storage->Ranking(100));
}

// The query itself: a save before each round makes the kept list stale.
template <Fixture& (*Get)()>
void BM_Ranking100AfterSave(benchmark::State& state) {
  auto& f = Get();
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The score changes on each round, so no save repeats the last one.
    f.storage->SaveProgress(f.ids[0], ++n, 0, 0);
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.storage->Ranking(100));
  }
}

template <Fixture& (*Get)()>
void BM_SaveProgress(benchmark::State& state) {
  auto& f = Get();
  // Each thread saves to its own account, as there are more accounts than the 64 threads.
  const auto id = f.ids[static_cast<std::size_t>(state.thread_index()) % f.ids.size()];
  std::int64_t n = 0;
  for (auto _ : state) {
    ++n;
    f.storage->SaveProgress(id, n, n, n);
  }
}

template <Fixture& (*Get)()>
void BM_FindByLogin(benchmark::State& state) {
  auto& f = Get();
  // Threads start at different accounts. 13 shares no factor with 2000, so a thread visits every
  // account before repeating one.
  int i = state.thread_index();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.storage->FindByLogin("player" + std::to_string(i % kAccounts)));
    i += 13;
  }
}

// Runs with 1, 2, 4 and so on up to 64 threads. Wall-clock time is used because CPU time would
// hide the waiting on locks and on the server.
#define STORAGE_BENCH(fn, backend) \
  BENCHMARK_TEMPLATE(fn, backend)->ThreadRange(1, 64)->UseRealTime()->MinTime(0.5)

STORAGE_BENCH(BM_Ranking100, Sqlite);
// Single-threaded: another thread's ranking call could refresh the list between the save and the
// timed call.
BENCHMARK_TEMPLATE(BM_Ranking100AfterSave, Sqlite)->UseRealTime()->MinTime(0.5);
STORAGE_BENCH(BM_SaveProgress, Sqlite);
STORAGE_BENCH(BM_FindByLogin, Sqlite);
STORAGE_BENCH(BM_Ranking100, Postgres);
BENCHMARK_TEMPLATE(BM_Ranking100AfterSave, Postgres)->UseRealTime()->MinTime(0.5);
STORAGE_BENCH(BM_SaveProgress, Postgres);
STORAGE_BENCH(BM_FindByLogin, Postgres);

}  // namespace
