// The central loop that calls every enabled managed behaviour from one place each frame.
#pragma once

#include <cstddef>

#include "platform/engine/detail/dispatch_list.hpp"
#include "platform/engine/scene_object.hpp"

namespace core {
class Log;
}

namespace engine {

class UpdateManager {
 public:
  explicit UpdateManager(core::Log& log);
  UpdateManager(const UpdateManager&) = delete;
  UpdateManager& operator=(const UpdateManager&) = delete;

  std::size_t Count() const { return behaviours_.Count(); }
  // Seconds of game time between two slow updates (0.5 s unless configured).
  float SlowUpdatePeriod() const { return slowPeriod_; }
  void SetSlowUpdatePeriod(float seconds);

  // Passes, called by the Engine at their frame moments.
  void RunUpdate();
  void RunFixedUpdate();
  void RunLateUpdate();
  // Calls OnSlowUpdate when the period has elapsed since the last slow update.
  void RunSlowUpdateIfDue(double now);
  void RunSlowUpdate();

 private:
  friend class Engine;
  void Register(ManagedBehaviour* b) { behaviours_.Add(b); }
  void Unregister(ManagedBehaviour* b) { behaviours_.Remove(b); }
  void Report(ManagedBehaviour& b, const char* moment);

  core::Log& log_;
  DispatchList<ManagedBehaviour> behaviours_;
  float slowPeriod_ = 0.5f;
  double nextSlow_ = -1.0;
};

}  // namespace engine
