// The log of one engine or server: every line is kept with its level so tests can assert exact
// messages; lines may also be echoed to a stream for people watching.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace core {

enum class LogLevel { Log, Warning, Error };

const char* LogLevelName(LogLevel level);

struct LogEntry {
  LogLevel level;
  std::string message;
};

class Log {
 public:
  using Sink = std::function<void(const LogEntry&)>;

  Log() = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void Write(LogLevel level, std::string_view message);
  void Info(std::string_view message) { Write(LogLevel::Log, message); }
  void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
  void Error(std::string_view message) { Write(LogLevel::Error, message); }

  // Snapshot of every line so far.
  std::vector<LogEntry> Entries() const;
  std::size_t Count() const;
  std::size_t Count(LogLevel level) const;
  // True when some line of that level has exactly this message.
  bool Contains(LogLevel level, std::string_view message) const;
  // True when some line contains the fragment.
  bool ContainsFragment(std::string_view fragment) const;
  void Clear();

  // Keep at most this many lines (oldest dropped); 0 keeps all. Long-lived servers set a cap.
  void SetRetention(std::size_t maxLines);
  // Every new line is also handed to the sink (for example, printing to stderr).
  void SetSink(Sink sink);
  // A sink that prints "[level] message" to the given stream.
  static Sink PrintTo(std::FILE* stream);

 private:
  mutable std::mutex mutex_;  // servers write from several threads
  std::vector<LogEntry> entries_;
  std::size_t retention_ = 0;
  Sink sink_;
};

}  // namespace core
