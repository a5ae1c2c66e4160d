/*
 * Keeps log lines in memory in the order written and passes each new one to an optional sink. One
 * mutex guards the lines, the cap and the sink, and every reader takes it as well, so queries can
 * run while other threads write. The sink itself is called after the lock is released.
 */
#include "platform/core/log.hpp"

#include <algorithm>

namespace core {

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Log: return "log";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  // Reached only by a value outside the enum, such as one made by a cast.
  return "log";
}

void Log::Write(LogLevel level, std::string_view message) {
  Sink sink;
  LogEntry entry{level, std::string(message)};
  {
    std::lock_guard lock(mutex_);
    if (retention_ > 0 && entries_.size() >= retention_) {
      // Makes room for the new line. If the cap was lowered to 100 with 250 lines stored, this
      // drops 151, and the new line brings the total to 100.
      const std::size_t drop = entries_.size() - retention_ + 1;
      entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    entries_.push_back(entry);
    // Calling a copy outside the lock lets a sink read or write this log without deadlock. Several
    // threads may therefore be inside the sink at once.
    sink = sink_;
  }
  if (sink) sink(entry);
}

std::vector<LogEntry> Log::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::size_t Log::Count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t Log::Count(LogLevel level) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) { return e.level == level; }));
}

bool Log::Contains(LogLevel level, std::string_view message) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const LogEntry& e) { return e.level == level && e.message == message; });
}

bool Log::ContainsFragment(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const LogEntry& e) { return e.message.find(fragment) != std::string::npos; });
}

void Log::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void Log::SetRetention(std::size_t maxLines) {
  // Doesn't trim by itself; surplus lines go at the next Write.
  std::lock_guard lock(mutex_);
  retention_ = maxLines;
}

void Log::SetSink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

// The sink holds just the pointer, so the stream must stay open as long as the sink is in use.
Log::Sink Log::PrintTo(std::FILE* stream) {
  return [stream](const LogEntry& e) {
    std::fprintf(stream, "[%s] %s\n", LogLevelName(e.level), e.message.c_str());
    std::fflush(stream);
  };
}

}  // namespace core
