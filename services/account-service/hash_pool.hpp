// A fixed set of threads of its own for password hashing, fed through a bounded queue: a flood
// of sign-ins can neither occupy the request threads nor pile up work without end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace account {

class HashPool {
 public:
  // workers 0: one per core. queueCapacity 0: 32 per worker.
  HashPool(unsigned workers, std::size_t queueCapacity);
  ~HashPool();
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;

  // Queues the job; false at once (the job is dropped) when the queue is full or the pool stops.
  bool TrySubmit(std::function<void()> job);
  // Stops taking jobs, runs those already queued, joins the threads. Idempotent.
  void Drain();

  // The scheduling of the pool's threads, for the calling thread (benchmarks give it to their
  // bare-hash threads, so that both hash alike).
  static void ScheduleAsHashThread();

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }
  std::size_t capacity() const { return capacity_; }

 private:
  void Work();

  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace account
