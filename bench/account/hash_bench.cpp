// Bare argon2id verification at the service's default cost (19 MiB, 2 passes), from 1 thread
// up: the ceiling that sign-in throughput is measured against. Both libsodium (which maps fresh
// memory for every hash) and the service's own hasher (one block of memory per thread, kept).
#include <benchmark/benchmark.h>
#include <sodium.h>

#include "services/account-service/crypto.hpp"

#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr unsigned long long kPasses = 2;
constexpr std::size_t kMemoryBytes = std::size_t{19} << 20;

const std::string& StoredHash() {
  static const std::string stored = [] {
    if (sodium_init() < 0) std::abort();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, "benchpass", 9, kPasses, kMemoryBytes,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
      std::abort();
    }
    return std::string(out);
  }();
  return stored;
}

void BM_Argon2idVerify(benchmark::State& state) {
  const std::string& stored = StoredHash();
  for (auto _ : state) {
    if (crypto_pwhash_str_verify(stored.c_str(), "benchpass", 9) != 0) {
      state.SkipWithError("verification failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ServiceHasherVerify(benchmark::State& state) {
  const account::PasswordHasher hasher(kPasses, kMemoryBytes);
  const std::string& stored = StoredHash();
  for (auto _ : state) {
    if (!hasher.Verify(stored, "benchpass")) {
      state.SkipWithError("verification failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// One thread, then one per core (the service's default thread count).
void ThreadCounts(benchmark::internal::Benchmark* b) {
  b->Threads(1);
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  if (cores > 1) b->Threads(cores);
}

BENCHMARK(BM_Argon2idVerify)->Apply(ThreadCounts)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ServiceHasherVerify)->Apply(ThreadCounts)->UseRealTime()->MinTime(1.0);

}  // namespace
