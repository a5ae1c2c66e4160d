/*
 * Runs the frame passes over one shared list of registered behaviours. A single dispatch macro
 * expands into a walk of that list that calls one hook per behaviour and hands whatever it throws
 * to Report, so a failing behaviour costs a log line and the rest of the pass still runs. The slow
 * pass is also gated by a due time that moves forward with game time.
 */
#include "platform/engine/update_manager.hpp"

#include <cmath>
#include <exception>

#include "platform/core/format.hpp"
#include "platform/core/log.hpp"

namespace engine {

UpdateManager::UpdateManager(core::Log& log)
    : log_(log), behaviours_(static_cast<int ManagedBehaviour::*>(&Component::managedIndex_)) {}

void UpdateManager::SetSlowUpdatePeriod(float seconds) {
  if (seconds > 0.0f && std::isfinite(seconds)) slowPeriod_ = seconds;
}

void UpdateManager::Report(ManagedBehaviour& b, const char* moment) {
  std::string what = "unknown exception";
  try {
    // Rethrows the exception the caller is handling, so Report must run inside a catch block;
    // elsewhere this would end in std::terminate.
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  log_.Error(core::Format("Exception in {0}.{1} on '{2}': {3}", b.TypeName(), moment, b.Name(),
                          what));
}

#define FIELDOPS_DISPATCH(call, moment)        \
  behaviours_.ForEach([this](ManagedBehaviour* b) { \
    try {                                      \
      b->call();                               \
    } catch (...) {                            \
      Report(*b, moment);                      \
    }                                          \
  })

void UpdateManager::RunUpdate() { FIELDOPS_DISPATCH(OnUpdate, "OnUpdate"); }
void UpdateManager::RunFixedUpdate() { FIELDOPS_DISPATCH(OnFixedUpdate, "OnFixedUpdate"); }
void UpdateManager::RunLateUpdate() { FIELDOPS_DISPATCH(OnLateUpdate, "OnLateUpdate"); }
void UpdateManager::RunSlowUpdate() { FIELDOPS_DISPATCH(OnSlowUpdate, "OnSlowUpdate"); }

#undef FIELDOPS_DISPATCH

void UpdateManager::RunSlowUpdateIfDue(double now) {
  if (nextSlow_ < 0.0) nextSlow_ = slowPeriod_;  // first slow update one period after start
  if (now + 1e-6 < nextSlow_) return;
  nextSlow_ += slowPeriod_;
  // With a period of 0.5, a due time of 1.0 and now at 3.2, the step gives 1.5, so the next call
  // falls at 3.7.
  if (nextSlow_ <= now) nextSlow_ = now + slowPeriod_;  // fell far behind: no burst of calls
  RunSlowUpdate();
}

}  // namespace engine
