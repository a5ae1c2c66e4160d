// Threads of its own for password hashing, fed through a bounded queue: a flood of sign-ins can
// neither occupy the request threads nor pile up work without end, nor take CPU time from them.
//
// A queued job (a request that hashes) runs on a job thread, scheduled like the request threads,
// which does everything but the hash itself: storage, sign-in counts, the reply. The hash alone
// runs on a hash thread of lower scheduling priority. So the hash threads hold none of the locks
// the request path takes (storage, the server's queue, the allocator's), and a hash thread that
// the kernel has put aside for a request can never keep that request waiting.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace account {

// How the hash threads are scheduled against the rest of the service (Linux, per thread).
struct HashScheduling {
  enum class Policy {
    Idle,    // SCHED_IDLE: hash only on CPU time no other thread wants; a woken request thread
             // takes the core at once, and a core that only hashes counts as free for it
    Batch,   // SCHED_BATCH at `nice` steps below the service: less weight, no wake-up preemption
    Normal,  // the request threads' policy at `nice` steps below them (0: no difference at all)
  };
  Policy policy = Policy::Idle;
  int nice = 10;  // Batch and Normal only; added to the service's own niceness, at most 19

  static const char* Name(Policy policy);
  // The policy a name ("idle", "batch", "normal") stands for; nothing for any other text.
  static std::optional<Policy> Parse(std::string_view name);
};

class HashPool {
 public:
  // hashThreads 0: one per core; twice as many job threads, so that the hash threads keep
  // hashing while jobs wait for storage. queueCapacity 0: 32 per hash thread.
  HashPool(unsigned hashThreads, std::size_t queueCapacity, HashScheduling scheduling = {});
  ~HashPool();
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;

  // Queues the job; false at once (the job is dropped) when the queue is full or the pool stops.
  bool TrySubmit(std::function<void()> job);
  // Runs `hash` to completion: from a job of this pool on one of its hash threads (exceptions
  // come back to the caller), from any other thread on the calling thread.
  void RunHash(const std::function<void()>& hash);
  // Stops taking jobs, runs those already queued, joins the threads. Idempotent.
  void Drain();

  // Gives the calling thread the hash threads' scheduling; 0, or the errno of the refusal.
  // (Benchmarks give it to their bare-hash threads, so that both hash alike.)
  static int ApplyScheduling(const HashScheduling& scheduling);

  unsigned hashThreads() const { return static_cast<unsigned>(hashThreads_.size()); }
  unsigned jobThreads() const { return static_cast<unsigned>(jobThreads_.size()); }
  std::size_t capacity() const { return capacity_; }
  const HashScheduling& scheduling() const { return scheduling_; }
  // 0 when every hash thread took the scheduling asked for, else the errno of a refusal (they
  // then hash as the threads that started them).
  int schedulingError() const { return schedulingError_; }

 private:
  struct HashTask {
    const std::function<void()>* hash;
    std::promise<void> done;
  };

  void RunJobs();
  void RunHashes();

  HashScheduling scheduling_;
  std::size_t capacity_;
  int schedulingError_ = 0;

  std::mutex jobMutex_;
  std::condition_variable jobWake_;
  std::deque<std::function<void()>> jobs_;
  bool stoppingJobs_ = false;

  std::mutex hashMutex_;
  std::condition_variable hashWake_;
  std::deque<HashTask> hashes_;
  bool stoppingHashes_ = false;

  std::vector<std::thread> hashThreads_;
  std::vector<std::thread> jobThreads_;
};

}  // namespace account
