#include "services/account-service/hash_pool.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace account {

HashPool::HashPool(unsigned workers, std::size_t queueCapacity) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  capacity_ = queueCapacity ? queueCapacity : std::size_t{32} * workers;
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
}

HashPool::~HashPool() { Drain(); }

void HashPool::ScheduleAsHashThread() {
  // Batch scheduling and a lower weight than the request threads: a request thread woken during
  // a flood of hashes takes a core at once instead of waiting for time slices behind them, and
  // hashing still has every core the requests leave (Linux applies both to this thread alone).
  sched_param param{};
  ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &param);
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

bool HashPool::TrySubmit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void HashPool::Drain() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void HashPool::Work() {
  ScheduleAsHashThread();
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping and nothing left
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      job();
    } catch (...) {
      // A job answers its own request; a failure in it must not take the worker along.
    }
  }
}

}  // namespace account
