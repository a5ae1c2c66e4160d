/*
 * Runs coroutine tasks on the game thread and resumes them at fixed moments of the frame. An
 * awaitable passes its coroutine and slot number to a Wait method, which records the resume point
 * through Suspend and queues an entry holding slot and generation. ResumeFrameTasks later walks
 * the queues in the order completions, timers, conditions, next-frame waits, and ResumeEndOfFrame
 * handles the end-of-frame queue. Both check Current before resuming, so entries of ended tasks
 * drop out without being searched for when a task stops. Resume runs a task to its next suspension
 * and calls Finish once it is done or asked to stop.
 */
#include "platform/engine/task.hpp"

#include <algorithm>
#include <cmath>

#include "platform/core/format.hpp"
#include "platform/core/log.hpp"
#include "platform/engine/clock.hpp"
#include "platform/engine/scene_object.hpp"

namespace engine {

namespace {
// Waits are due when the clock reaches them; a small tolerance absorbs float rounding of
// summed frame times so "1 s" after ten 0.1 s frames is the tenth frame.
constexpr double kDueTolerance = 1e-6;

// Equal due times fall back to the sequence number, so waits due together resume in the order they
// began. As a heap comparator this puts the earliest timer at the front.
bool TimerLater(const auto& a, const auto& b) {
  if (a.due != b.due) return a.due > b.due;
  return a.sequence > b.sequence;
}
}  // namespace

// The handle may belong to a nested task. Task::Awaiter copies the parent's slot into the child's
// promise, so the wait is booked on the root's slot while the innermost coroutine becomes the
// resume point.
void WaitForNextFrame::await_suspend(Task::Handle h) {
  h.promise().scheduler->WaitNextFrame(h.promise().slot, h);
}
void WaitForEndOfFrame::await_suspend(Task::Handle h) {
  h.promise().scheduler->WaitEndOfFrame(h.promise().slot, h);
}
void WaitForSeconds::await_suspend(Task::Handle h) {
  h.promise().scheduler->WaitSeconds(h.promise().slot, h, seconds);
}
void WaitUntil::await_suspend(Task::Handle h) {
  h.promise().scheduler->WaitCondition(h.promise().slot, h, std::move(predicate), true);
}
void WaitWhile::await_suspend(Task::Handle h) {
  h.promise().scheduler->WaitCondition(h.promise().slot, h, std::move(predicate), false);
}

TaskScheduler::TaskScheduler(const Clock& clock, core::Log& log) : clock_(clock), log_(log) {}

TaskScheduler::~TaskScheduler() { StopEverything(); }

// The handle is built before Resume because a task that ends in its first run bumps the
// generation; the caller then gets a handle that is already not running. The Slot reference is not
// used after Resume, since the task may start others and grow slots_.
TaskHandle TaskScheduler::Start(Task task, Component* owner) {
  if (!task.IsValid()) return {};
  std::uint32_t index;
  if (!freeSlots_.empty()) {
    index = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[index];
  s.root = task.Release();
  s.root.promise().scheduler = this;
  s.root.promise().slot = index;
  s.resumePoint = s.root;
  s.owner = owner;
  s.inUse = true;
  s.running = false;
  s.stopRequested = false;
  ++running_;
  TaskHandle handle{index, s.generation};
  Resume(index);
  return handle;
}

bool TaskScheduler::IsRunning(TaskHandle handle) const {
  return handle.IsValid() && Current(handle.slot, handle.generation);
}

// A running task is still on the call stack, so its frame can't be destroyed here. This also
// covers a task stopped by another one that it has just started.
void TaskScheduler::Stop(TaskHandle handle) {
  if (!IsRunning(handle)) return;
  Slot& s = slots_[handle.slot];
  if (s.running) {
    s.stopRequested = true;  // ends when it next suspends
    return;
  }
  Finish(handle.slot);
}

// Indexes rather than iterators, because Finish runs destructors of task locals, which may start
// tasks and reallocate slots_.
void TaskScheduler::StopEverything() {
  for (std::uint32_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].inUse) continue;
    if (slots_[i].running)
      slots_[i].stopRequested = true;
    else
      Finish(i);
  }
}

// Returns false when a stop was requested during the run. The caller then queues nothing, and
// control returns to Resume, which finishes the task.
bool TaskScheduler::Suspend(std::uint32_t slot, std::coroutine_handle<> h) {
  Slot& s = slots_[slot];
  s.resumePoint = h;
  return !s.stopRequested;
}

void TaskScheduler::Resume(std::uint32_t slot) {
  std::coroutine_handle<> point = slots_[slot].resumePoint;
  if (!point) return;
  // Emptied while the task runs, so a nested Resume of the same slot returns at the check above.
  slots_[slot].resumePoint = {};
  slots_[slot].running = true;
  point.resume();  // exceptions are caught by the promise
  Slot& s = slots_[slot];  // the vector may have grown while the task ran
  s.running = false;
  if (s.root.done() || s.stopRequested) Finish(slot);
}

// The slot is fully released before the frame is destroyed, so destructors that start or stop
// tasks see consistent state. Raising the generation invalidates old handles and queued waits:
// after {3, 0} ends, the next task in slot 3 is {3, 1}. The exception is logged first because it
// lives in the promise that destroy() frees.
void TaskScheduler::Finish(std::uint32_t slot) {
  Slot& s = slots_[slot];
  Task::Handle root = s.root;
  Component* owner = s.owner;
  s.root = {};
  s.resumePoint = {};
  s.owner = nullptr;
  s.inUse = false;
  s.running = false;
  s.stopRequested = false;
  ++s.generation;
  freeSlots_.push_back(slot);
  --running_;
  if (root.done() && root.promise().exception) {
    std::string what = "unknown exception";
    try {
      std::rethrow_exception(root.promise().exception);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    if (owner)
      log_.Error(core::Format("Exception in a task of {0} on '{1}': {2}", owner->TypeName(),
                              owner->Name(), what));
    else
      log_.Error(core::Format("Exception in a task: {0}", what));
  }
  root.destroy();  // may run destructors of the task's locals
}

void TaskScheduler::WaitNextFrame(std::uint32_t slot, std::coroutine_handle<> h) {
  if (!Suspend(slot, h)) return;
  nextFrame_.push_back({slot, slots_[slot].generation, clock_.FrameCount()});
}

void TaskScheduler::WaitEndOfFrame(std::uint32_t slot, std::coroutine_handle<> h) {
  if (!Suspend(slot, h)) return;
  endOfFrame_.emplace_back(slot, slots_[slot].generation);
}

namespace {
bool TimerEarlier(const auto& a, const auto& b) { return TimerLater(b, a); }
}  // namespace

std::int64_t TaskScheduler::TickOf(double due) {
  return static_cast<std::int64_t>(std::floor(due / kTickSeconds));
}

void TaskScheduler::PlaceTimer(const Timer& t) {
  // The drain's tolerance can push the cursor one tick past the clock: at 0.9999995 s the cursor
  // is 64 but a zero wait falls in tick 63. Without the clamp it would sit in a bucket already
  // passed until the wheel came round again.
  const std::int64_t tick = std::max(cursorTick_, TickOf(t.due));
  if (tick >= cursorTick_ + static_cast<std::int64_t>(kWheelSize)) {
    overflow_.push_back(t);
    std::push_heap(overflow_.begin(), overflow_.end(),
                   [](const Timer& x, const Timer& y) { return TimerLater(x, y); });
  } else {
    wheel_[static_cast<std::size_t>(tick) % kWheelSize].push_back(t);
  }
}

// Moves timers into the wheel once their tick enters its span. A 20 s wait begun at time 0 has
// tick 1280 and moves when the cursor reaches 257.
void TaskScheduler::RefillFromOverflow() {
  auto later = [](const Timer& x, const Timer& y) { return TimerLater(x, y); };
  const std::int64_t end = cursorTick_ + static_cast<std::int64_t>(kWheelSize);
  while (!overflow_.empty() && TickOf(overflow_.front().due) < end) {
    std::pop_heap(overflow_.begin(), overflow_.end(), later);
    const Timer t = overflow_.back();
    overflow_.pop_back();
    PlaceTimer(t);
  }
}

void TaskScheduler::ResumeTimers(std::vector<Timer>& due) {
  // Checked per timer, since a task resumed earlier in this list may have stopped a later one.
  for (const Timer& t : due)
    if (Current(t.slot, t.generation)) Resume(t.slot);
  due.clear();
}

void TaskScheduler::DrainTimers(double now) {
  const std::int64_t nowTick = TickOf(now);
  RefillFromOverflow();
  draining_ = true;
  if (nowTick - cursorTick_ >= static_cast<std::int64_t>(kWheelSize)) {
    // A jump past the whole wheel: everything in it is due; sort it all once.
    dueScratch_.clear();
    for (auto& bucket : wheel_) {
      dueScratch_.insert(dueScratch_.end(), bucket.begin(), bucket.end());
      bucket.clear();
    }
    auto later = [](const Timer& x, const Timer& y) { return TimerLater(x, y); };
    while (!overflow_.empty() && overflow_.front().due <= now) {
      std::pop_heap(overflow_.begin(), overflow_.end(), later);
      dueScratch_.push_back(overflow_.back());
      overflow_.pop_back();
    }
    std::sort(dueScratch_.begin(), dueScratch_.end(),
              [](const Timer& x, const Timer& y) { return TimerEarlier(x, y); });
    cursorTick_ = nowTick;
    ResumeTimers(dueScratch_);
  } else {
    for (std::int64_t tick = cursorTick_; tick <= nowTick; ++tick) {
      auto& bucket = wheel_[static_cast<std::size_t>(tick) % kWheelSize];
      if (bucket.empty()) continue;
      auto earlier = [](const Timer& x, const Timer& y) { return TimerEarlier(x, y); };
      if (!std::is_sorted(bucket.begin(), bucket.end(), earlier))
        std::sort(bucket.begin(), bucket.end(), earlier);
      // Only the bucket of the current tick can hold timers not yet due. At 1.0 s, bucket 64
      // reaches up to 1.015625 s, so a timer due at 1.01 s stays.
      std::size_t k = 0;
      while (k < bucket.size() && bucket[k].due <= now) ++k;
      if (k == 0) continue;
      dueScratch_.assign(bucket.begin(), bucket.begin() + static_cast<std::ptrdiff_t>(k));
      bucket.erase(bucket.begin(), bucket.begin() + static_cast<std::ptrdiff_t>(k));
      ResumeTimers(dueScratch_);
    }
    // Stays on the current tick instead of moving past it, so the next drain revisits timers left
    // in this bucket.
    cursorTick_ = nowTick;
  }
  draining_ = false;
  for (const Timer& t : newTimers_) PlaceTimer(t);
  newTimers_.clear();
  RefillFromOverflow();
}

void TaskScheduler::WaitSeconds(std::uint32_t slot, std::coroutine_handle<> h, double seconds) {
  if (!Suspend(slot, h)) return;
  if (!(seconds > 0.0)) seconds = 0.0;  // also NaN
  const Timer t{clock_.TimeAsDouble() + seconds, timerSequence_++, slot, slots_[slot].generation};
  if (draining_)
    newTimers_.push_back(t);  // not before the next frame, even when due at once
  else
    PlaceTimer(t);
}

void TaskScheduler::WaitCondition(std::uint32_t slot, std::coroutine_handle<> h,
                                  std::function<bool()> pred, bool expected) {
  if (!Suspend(slot, h)) return;
  conditions_.push_back({slot, slots_[slot].generation, std::move(pred), expected});
}

void TaskScheduler::WaitCompletion(std::uint32_t slot, std::coroutine_handle<> h,
                                   std::shared_ptr<detail::CompletionStateBase> state) {
  if (!Suspend(slot, h)) return;
  completions_.push_back({slot, slots_[slot].generation, std::move(state)});
}

void TaskScheduler::ResumeFrameTasks() {
  const std::int64_t frame = clock_.FrameCount();

  // External completions.
  if (!completions_.empty()) {
    // Ready waits are moved out first, because a resumed task may await another completion and
    // append to completions_.
    std::vector<CompletionWait> ready;
    auto keep = std::remove_if(completions_.begin(), completions_.end(), [&](CompletionWait& w) {
      if (!Current(w.slot, w.generation)) return true;
      if (!w.state->done.load(std::memory_order_acquire)) return false;
      ready.push_back(std::move(w));
      return true;
    });
    completions_.erase(keep, completions_.end());
    for (const auto& w : ready)
      if (Current(w.slot, w.generation)) Resume(w.slot);
  }

  // Timers due by now, earliest first.
  DrainTimers(clock_.TimeAsDouble() + kDueTolerance);

  // Conditions, checked once per frame; waits added while checking start next frame.
  if (!conditions_.empty()) {
    // The count is fixed up front so that conditions appended by resumed tasks are left for the
    // next frame.
    const std::size_t n = conditions_.size();
    for (std::size_t i = 0; i < n; ++i) {
      ConditionWait& w = conditions_[i];
      if (!Current(w.slot, w.generation)) {
        // Marks the entry as finished; the sweep after the loop erases it, which keeps indexes
        // stable meanwhile.
        w.generation = UINT32_MAX;
        continue;
      }
      bool holds = false;
      // A predicate that throws here ends the task from outside, so the task can't catch it. The
      // first check, in await_ready, throws inside the task instead.
      try {
        holds = w.predicate() == w.expected;
      } catch (const std::exception& e) {
        log_.Error(core::Format("Exception in a task's wait condition: {0}", e.what()));
        Finish(w.slot);
        // Indexed again because destructors run by Finish may have grown the vector and moved the
        // entry.
        conditions_[i].generation = UINT32_MAX;
        continue;
      } catch (...) {
        log_.Error("Exception in a task's wait condition: unknown exception");
        Finish(w.slot);
        conditions_[i].generation = UINT32_MAX;
        continue;
      }
      if (holds) {
        const std::uint32_t s = w.slot;
        w.generation = UINT32_MAX;  // resumed: entry done (w may move as the vector grows)
        Resume(s);
      }
    }
    conditions_.erase(std::remove_if(conditions_.begin(), conditions_.end(),
                                     [](const ConditionWait& w) { return w.generation == UINT32_MAX; }),
                      conditions_.end());
  }

  // Next frame: waits begun in an earlier frame.
  if (!nextFrame_.empty()) {
    scratchFrame_.clear();
    std::swap(scratchFrame_, nextFrame_);
    for (const FrameWait& w : scratchFrame_) {
      // A wait begun in frame 7 resumes in frame 8. One begun earlier in the current frame is put
      // back.
      if (w.frame >= frame) {
        nextFrame_.push_back(w);
        continue;
      }
      if (Current(w.slot, w.generation)) Resume(w.slot);
    }
  }
}

void TaskScheduler::ResumeEndOfFrame() {
  if (endOfFrame_.empty()) return;
  scratchEnd_.clear();
  // Swapping first sends waits begun during this loop to the next end of frame.
  std::swap(scratchEnd_, endOfFrame_);
  for (const auto& [slot, generation] : scratchEnd_)
    if (Current(slot, generation)) Resume(slot);
}

}  // namespace engine
