#include "services/account-service/hash_pool.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <latch>
#include <optional>

namespace account {

namespace {

// The pool whose job the calling thread runs, if any.
thread_local HashPool* jobOf = nullptr;

}  // namespace

const char* HashScheduling::Name(Policy policy) {
  switch (policy) {
    case Policy::Idle: return "idle";
    case Policy::Batch: return "batch";
    case Policy::Normal: return "normal";
  }
  return "?";
}

std::optional<HashScheduling::Policy> HashScheduling::Parse(std::string_view name) {
  for (Policy p : {Policy::Idle, Policy::Batch, Policy::Normal}) {
    if (name == Name(p)) return p;
  }
  return std::nullopt;
}

int HashPool::ApplyScheduling(const HashScheduling& scheduling) {
  const auto thread = static_cast<id_t>(::gettid());
  if (scheduling.policy == HashScheduling::Policy::Idle) {
    sched_param param{};
    return ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param);
  }
  if (scheduling.policy == HashScheduling::Policy::Batch) {
    sched_param param{};
    if (int error = ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &param)) return error;
  }
  if (scheduling.nice <= 0) return 0;
  // Relative to the service's own niceness, so that the hash threads stay below the request
  // threads when the whole service runs niced.
  errno = 0;
  int own = ::getpriority(PRIO_PROCESS, thread);
  if (own == -1 && errno != 0) return errno;
  int target = std::min(19, own + scheduling.nice);
  return ::setpriority(PRIO_PROCESS, thread, target) == 0 ? 0 : errno;
}

HashPool::HashPool(unsigned hashThreads, std::size_t queueCapacity, HashScheduling scheduling)
    : scheduling_(scheduling) {
  if (hashThreads == 0) hashThreads = std::max(1u, std::thread::hardware_concurrency());
  capacity_ = queueCapacity ? queueCapacity : std::size_t{32} * hashThreads;
  std::mutex errorMutex;
  std::latch scheduled(hashThreads);
  hashThreads_.reserve(hashThreads);
  for (unsigned i = 0; i < hashThreads; ++i) {
    hashThreads_.emplace_back([this, &errorMutex, &scheduled] {
      if (int error = ApplyScheduling(scheduling_)) {
        std::lock_guard lock(errorMutex);
        schedulingError_ = error;
      }
      scheduled.count_down();
      RunHashes();
    });
  }
  scheduled.wait();  // so that schedulingError() is known once the pool stands
  jobThreads_.reserve(2 * hashThreads);
  for (unsigned i = 0; i < 2 * hashThreads; ++i) jobThreads_.emplace_back([this] { RunJobs(); });
}

HashPool::~HashPool() { Drain(); }

bool HashPool::TrySubmit(std::function<void()> job) {
  {
    std::lock_guard lock(jobMutex_);
    if (stoppingJobs_ || jobs_.size() >= capacity_) return false;
    jobs_.push_back(std::move(job));
  }
  jobWake_.notify_one();
  return true;
}

void HashPool::RunHash(const std::function<void()>& hash) {
  if (jobOf != this) return hash();
  std::future<void> done;
  {
    std::lock_guard lock(hashMutex_);
    hashes_.push_back(HashTask{&hash, {}});
    done = hashes_.back().done.get_future();
  }
  hashWake_.notify_one();
  done.get();
}

void HashPool::Drain() {
  {
    std::lock_guard lock(jobMutex_);
    stoppingJobs_ = true;
  }
  jobWake_.notify_all();
  for (auto& t : jobThreads_) {
    if (t.joinable()) t.join();
  }
  // The queued jobs are done, so no hash is pending or can come.
  {
    std::lock_guard lock(hashMutex_);
    stoppingHashes_ = true;
  }
  hashWake_.notify_all();
  for (auto& t : hashThreads_) {
    if (t.joinable()) t.join();
  }
}

void HashPool::RunJobs() {
  jobOf = this;
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(jobMutex_);
      jobWake_.wait(lock, [this] { return stoppingJobs_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping and nothing left
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
      // A job answers its own request; a failure in it must not take the thread along.
    }
  }
}

void HashPool::RunHashes() {
  while (true) {
    std::optional<HashTask> task;
    {
      std::unique_lock lock(hashMutex_);
      hashWake_.wait(lock, [this] { return stoppingHashes_ || !hashes_.empty(); });
      if (hashes_.empty()) return;
      task.emplace(std::move(hashes_.front()));
      hashes_.pop_front();
    }
    // The promise is this thread's own: the job may go on (and its task end) as soon as it is set.
    try {
      (*task->hash)();
      task->done.set_value();
    } catch (...) {
      task->done.set_exception(std::current_exception());
    }
  }
}

}  // namespace account
