// Delayed and repeating calls of a component's registered methods, scheduled by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Log;
}

namespace engine {

class Clock;
class Component;

class DelayedCallScheduler {
 public:
  DelayedCallScheduler(const Clock& clock, core::Log& log);
  DelayedCallScheduler(const DelayedCallScheduler&) = delete;
  DelayedCallScheduler& operator=(const DelayedCallScheduler&) = delete;

  // period <= 0 means a single call. Returns false (and logs) when the method is not registered.
  bool Schedule(Component& owner, std::string_view name, float delay, float period);
  void Cancel(const Component& owner, std::string_view name);
  void CancelAll(const Component& owner);
  bool IsScheduled(const Component& owner, std::string_view name) const;
  bool IsScheduled(const Component& owner) const;
  std::size_t Count() const;

  // Runs every call that is due by the current engine time; a repeating call that fell behind
  // runs once per elapsed period (from its due time, not from now).
  void RunDue();

 private:
  struct Call {
    Component* owner;
    std::string name;
    double due;
    double period;
    bool cancelled;
  };
  const Clock& clock_;
  core::Log& log_;
  std::vector<Call> calls_;
  bool running_ = false;
};

}  // namespace engine
