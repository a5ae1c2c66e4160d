/*
 * Keeps a list of named method calls with due times and, when the engine calls RunDue once a
 * frame, runs those that have come due. Entries hold a raw owner pointer, so the engine cancels a
 * component's calls before freeing it. While RunDue walks the list, cancelling only marks entries
 * and nothing is erased, which keeps its indices valid; the marked ones are swept at the end.
 */
#include "platform/engine/delayed_calls.hpp"

#include <algorithm>
#include <cmath>

#include "platform/core/format.hpp"
#include "platform/core/log.hpp"
#include "platform/engine/clock.hpp"
#include "platform/engine/engine.hpp"

namespace engine {

namespace {
// Seconds added to the current time, so rounding in summed frame times does not push a call that
// is due now into the next frame.
constexpr double kDueTolerance = 1e-6;
// A repeating call that fell this many periods behind in one frame skips the rest.
constexpr int kMaxCatchUp = 1000;
}  // namespace

DelayedCallScheduler::DelayedCallScheduler(const Clock& clock, core::Log& log)
    : clock_(clock), log_(log) {}

bool DelayedCallScheduler::Schedule(Component& owner, std::string_view name, float delay,
                                    float period) {
  if (!owner.FindInvokable(name)) {
    log_.Error(core::Format("Invoke: {0} on '{1}' has no method named \"{2}\"", owner.TypeName(),
                            owner.Name(), name));
    return false;
  }
  if (owner.IsMarkedForDestroy()) return false;
  // A zero, negative or non-finite delay means due at once. Inside a fixed step the clock reports
  // fixed time, so the delay counts from there.
  double d = (delay > 0.0f && std::isfinite(delay)) ? delay : 0.0;
  double p = (period > 0.0f && std::isfinite(period)) ? period : 0.0;
  calls_.push_back({&owner, std::string(name), clock_.TimeAsDouble() + d, p, false});
  return true;
}

void DelayedCallScheduler::Cancel(const Component& owner, std::string_view name) {
  for (Call& c : calls_)
    if (c.owner == &owner && c.name == name) c.cancelled = true;
  // Erasing while RunDue is on the stack would shift entries under its index; then the mark alone
  // has to do.
  if (!running_)
    calls_.erase(std::remove_if(calls_.begin(), calls_.end(), [](const Call& c) { return c.cancelled; }),
                 calls_.end());
}

void DelayedCallScheduler::CancelAll(const Component& owner) {
  for (Call& c : calls_)
    if (c.owner == &owner) c.cancelled = true;
  if (!running_)
    calls_.erase(std::remove_if(calls_.begin(), calls_.end(), [](const Call& c) { return c.cancelled; }),
                 calls_.end());
}

bool DelayedCallScheduler::IsScheduled(const Component& owner, std::string_view name) const {
  return std::any_of(calls_.begin(), calls_.end(), [&](const Call& c) {
    return !c.cancelled && c.owner == &owner && c.name == name;
  });
}

bool DelayedCallScheduler::IsScheduled(const Component& owner) const {
  return std::any_of(calls_.begin(), calls_.end(),
                     [&](const Call& c) { return !c.cancelled && c.owner == &owner; });
}

std::size_t DelayedCallScheduler::Count() const {
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(), [](const Call& c) { return !c.cancelled; }));
}

void DelayedCallScheduler::RunDue() {
  if (calls_.empty()) return;
  const double now = clock_.TimeAsDouble() + kDueTolerance;
  running_ = true;
  // Calls scheduled by a running call wait for the next frame.
  const std::size_t n = calls_.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (int round = 0; round < kMaxCatchUp; ++round) {
      // Fetched again each round, because a method that schedules more calls can make the vector
      // reallocate.
      Call& c = calls_[i];
      if (c.cancelled || c.due > now) break;
      Component* owner = c.owner;
      const std::string name = c.name;  // the entry may move while the method runs
      // Updated before the method runs, so a single call no longer counts as scheduled and may
      // schedule itself again. With period 0.5, due 1.0 and now 2.2, the method runs for 1.0, 1.5
      // and 2.0 and leaves 2.5 due.
      if (c.period > 0.0)
        c.due += c.period;
      else
        c.cancelled = true;
      if (const auto* method = owner->FindInvokable(name)) {
        std::function<void()> call = *method;  // the method may register others meanwhile
        owner->GetEngine().Guard(owner, name.c_str(), [&] { call(); });
      }
      if (calls_[i].period <= 0.0) break;
      if (round + 1 == kMaxCatchUp && calls_[i].due <= now) {
        calls_[i].due = now - kDueTolerance + calls_[i].period;
        log_.Warning(core::Format("Repeating call \"{0}\" fell too far behind; skipped ahead", name));
      }
    }
  }
  running_ = false;
  calls_.erase(std::remove_if(calls_.begin(), calls_.end(), [](const Call& c) { return c.cancelled; }),
               calls_.end());
}

}  // namespace engine
