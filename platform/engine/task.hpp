// Timed sequences as C++20 coroutines: `engine::Task`, the things a task can wait for, and the
// scheduler that resumes waiting tasks on the game thread at their moment of the frame.
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core {
class Log;
}

namespace engine {

class Clock;
class Component;
class TaskScheduler;

// Identifies one started task; stays harmless after the task ends (the slot's generation moves on).
struct TaskHandle {
  std::uint32_t slot = UINT32_MAX;
  std::uint32_t generation = 0;
  bool IsValid() const { return slot != UINT32_MAX; }
  bool operator==(const TaskHandle&) const = default;
};

// A coroutine returned by a task function: `engine::Task Reload() { co_await WaitForSeconds(1); }`.
// Nothing runs until the task is started (Component::StartTask); then it runs at once up to its
// first wait. A task may `co_await` another task, which then runs as part of it.
class Task {
 public:
  struct promise_type {
    TaskScheduler* scheduler = nullptr;
    std::uint32_t slot = 0;
    std::coroutine_handle<> continuation;
    std::exception_ptr exception;

    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        auto next = h.promise().continuation;
        return next ? next : std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { exception = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : handle_(h) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { Reset(); }

  bool IsValid() const { return static_cast<bool>(handle_); }
  // Hands the coroutine frame over (to the scheduler).
  Handle Release() { return std::exchange(handle_, {}); }

  // Awaiting a task runs it inside the awaiting task; its exception, if any, comes out here.
  struct Awaiter {
    Handle child;
    bool await_ready() const noexcept { return !child || child.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept {
      child.promise().scheduler = parent.promise().scheduler;
      child.promise().slot = parent.promise().slot;
      child.promise().continuation = parent;
      return child;
    }
    void await_resume() {
      if (child && child.promise().exception) std::rethrow_exception(child.promise().exception);
    }
  };
  Awaiter operator co_await() & noexcept { return Awaiter{handle_}; }
  Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

 private:
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

namespace detail {
// Shared state of an external completion; only its "done" flag is read by the game thread poll.
struct CompletionStateBase {
  std::atomic<bool> done{false};
  virtual ~CompletionStateBase() = default;
};
template <typename T>
struct CompletionState : CompletionStateBase {
  std::mutex mutex;
  std::optional<T> value;
};
template <>
struct CompletionState<void> : CompletionStateBase {};
}  // namespace detail

// A result that some other thread or system delivers later. `co_await completion` in a task
// resumes it on the game thread, in the task phase of the first frame after completion.
// Copies share one state; completing twice keeps the first value.
template <typename T = void>
class Completion {
 public:
  Completion() : state_(std::make_shared<detail::CompletionState<T>>()) {}

  template <typename U = T>
    requires(!std::is_void_v<U>)
  bool Complete(U value) {
    std::lock_guard lock(state_->mutex);
    if (state_->done.load(std::memory_order_acquire)) return false;
    state_->value.emplace(std::move(value));
    state_->done.store(true, std::memory_order_release);
    return true;
  }
  template <typename U = T>
    requires std::is_void_v<U>
  bool Complete() {
    return !state_->done.exchange(true, std::memory_order_acq_rel);
  }

  bool IsDone() const { return state_->done.load(std::memory_order_acquire); }

  // The delivered value (only meaningful once IsDone()).
  template <typename U = T>
    requires(!std::is_void_v<U>)
  U Get() const {
    std::lock_guard lock(state_->mutex);
    return state_->value ? *state_->value : U{};
  }

  struct Awaiter {
    std::shared_ptr<detail::CompletionState<T>> state;
    // Always waits for the task phase, even when the result is in already: a reply racing in
    // from another thread must not run the rest of the task inside the call that asked for it
    // (its caller would see the request both started and finished).
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h);
    T await_resume() {
      if constexpr (!std::is_void_v<T>) {
        std::lock_guard lock(state->mutex);
        return state->value ? *state->value : T{};
      }
    }
  };
  Awaiter operator co_await() const noexcept { return Awaiter{state_}; }

 private:
  std::shared_ptr<detail::CompletionState<T>> state_;
};

// Resumes in the task phase of the next frame.
struct WaitForNextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle h);
  void await_resume() const noexcept {}
};

// Resumes at the end of this frame (after rendering), or of the next one when already there.
struct WaitForEndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle h);
  void await_resume() const noexcept {}
};

// Resumes in the task phase of the first frame whose engine time reaches now + seconds
// (scaled game time; never the wall clock).
struct WaitForSeconds {
  explicit WaitForSeconds(float s) : seconds(s) {}
  float seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Task::Handle h);
  void await_resume() const noexcept {}
};

// Resumes in the task phase of the first frame in which the predicate holds (checked once per
// frame); does not wait at all when it already holds.
// Note for g++ 12: a temporary closure (or braced aggregate) that holds by value something with a
// destructor (`co_await WaitUntil([op] {...})` with a shared_ptr `op`) is destroyed twice by that
// compiler's coroutine lowering. Capture `this` or references, or name the closure first
// (`auto ready = [op] {...}; co_await WaitUntil(ready);`).
struct WaitUntil {
  explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
  std::function<bool()> predicate;
  bool await_ready() const { return predicate(); }
  void await_suspend(Task::Handle h);
  void await_resume() const noexcept {}
};

// Resumes once the predicate no longer holds.
struct WaitWhile {
  explicit WaitWhile(std::function<bool()> p) : predicate(std::move(p)) {}
  std::function<bool()> predicate;
  bool await_ready() const { return !predicate(); }
  void await_suspend(Task::Handle h);
  void await_resume() const noexcept {}
};

// Owns every started task of one Engine and resumes them at their moments.
class TaskScheduler {
 public:
  TaskScheduler(const Clock& clock, core::Log& log);
  ~TaskScheduler();
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  // Runs the task at once up to its first wait. The owner may be null (engine-owned task).
  TaskHandle Start(Task task, Component* owner);
  // Stops the task (its frame is destroyed; a task stopping itself ends at its next wait).
  void Stop(TaskHandle handle);
  bool IsRunning(TaskHandle handle) const;
  std::size_t RunningCount() const { return running_; }
  // Stops every task; used when the Engine shuts down.
  void StopEverything();

  // Frame phases (called by the Engine).
  void ResumeFrameTasks();
  void ResumeEndOfFrame();

  // Used by the awaitables.
  void WaitNextFrame(std::uint32_t slot, std::coroutine_handle<> h);
  void WaitEndOfFrame(std::uint32_t slot, std::coroutine_handle<> h);
  void WaitSeconds(std::uint32_t slot, std::coroutine_handle<> h, double seconds);
  void WaitCondition(std::uint32_t slot, std::coroutine_handle<> h, std::function<bool()> pred,
                     bool expected);
  void WaitCompletion(std::uint32_t slot, std::coroutine_handle<> h,
                      std::shared_ptr<detail::CompletionStateBase> state);

 private:
  struct Slot {
    Task::Handle root;
    std::coroutine_handle<> resumePoint;
    Component* owner = nullptr;
    std::uint32_t generation = 0;
    bool inUse = false;
    bool running = false;
    bool stopRequested = false;
  };
  struct Timer {
    double due;
    std::uint64_t sequence;
    std::uint32_t slot;
    std::uint32_t generation;
  };
  struct FrameWait {
    std::uint32_t slot;
    std::uint32_t generation;
    std::int64_t frame;
  };
  struct ConditionWait {
    std::uint32_t slot;
    std::uint32_t generation;
    std::function<bool()> predicate;
    bool expected;
  };
  struct CompletionWait {
    std::uint32_t slot;
    std::uint32_t generation;
    std::shared_ptr<detail::CompletionStateBase> state;
  };

  bool Current(std::uint32_t slot, std::uint32_t generation) const {
    return slot < slots_.size() && slots_[slot].inUse && slots_[slot].generation == generation;
  }
  bool Suspend(std::uint32_t slot, std::coroutine_handle<> h);
  void Resume(std::uint32_t slot);
  void Finish(std::uint32_t slot);
  static std::int64_t TickOf(double due);
  void PlaceTimer(const Timer& t);
  void RefillFromOverflow();
  void DrainTimers(double now);
  void ResumeTimers(std::vector<Timer>& due);

  const Clock& clock_;
  core::Log& log_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> freeSlots_;
  std::size_t running_ = 0;

  // Second waits live in a wheel of 1/64 s buckets spanning 16 s (each bucket sorted on
  // (due, sequence) when drained); waits beyond the span sit in a min-heap until it reaches them.
  static constexpr double kTickSeconds = 1.0 / 64.0;
  static constexpr std::size_t kWheelSize = 1024;
  std::vector<std::vector<Timer>> wheel_ = std::vector<std::vector<Timer>>(kWheelSize);
  std::int64_t cursorTick_ = 0;
  std::vector<Timer> overflow_;
  std::vector<Timer> newTimers_;  // added while draining: placed afterwards
  std::vector<Timer> dueScratch_;
  bool draining_ = false;
  std::uint64_t timerSequence_ = 0;
  std::vector<FrameWait> nextFrame_;
  std::vector<FrameWait> scratchFrame_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> endOfFrame_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> scratchEnd_;
  std::vector<ConditionWait> conditions_;
  std::vector<CompletionWait> completions_;
};

template <typename T>
void Completion<T>::Awaiter::await_suspend(Task::Handle h) {
  h.promise().scheduler->WaitCompletion(h.promise().slot, h, state);
}

}  // namespace engine
