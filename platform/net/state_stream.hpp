// The per-view state stream: the owner writes values in order, every other client reads them
// back in the same order. Reading past the end or a value of the wrong type yields the
// caller's default and a log line instead of a crash, since the writer may run another version.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/core/log.hpp"
#include "platform/core/value.hpp"

namespace net {

class StateStream {
 public:
  // A stream being written by the view's owner.
  static StateStream ForWriting(core::Log* log = nullptr);
  // A stream being read on a remote copy.
  static StateStream ForReading(core::ValueList values, core::Log* log = nullptr);

  bool IsWriting() const { return writing_; }
  bool IsReading() const { return !writing_; }

  void SendNext(core::Value value);
  // The next value, or null (logged) when the stream has no more entries.
  core::Value ReceiveNext();
  // The next value as T; a missing entry or another type gives `fallback` and a warning.
  template <typename T>
  T ReceiveNext(T fallback) {
    core::Value v = ReceiveNext();
    if (v.IsNull()) return fallback;
    if (const T* p = v.TryGet<T>()) return *p;
    WrongType(v);
    return fallback;
  }
  // Writes `value` on the owner, overwrites it with the next entry on a remote copy.
  template <typename T>
  void Serialize(T& value) {
    if (writing_) SendNext(core::Value(value));
    else value = ReceiveNext<T>(value);
  }

  // Entries written, or entries still unread.
  std::size_t Count() const { return writing_ ? values_.size() : values_.size() - readPos_; }
  const core::ValueList& Values() const { return values_; }
  core::ValueList TakeValues() { return std::move(values_); }
  // Faults seen while reading (missing entries, wrong types, writes on a read stream).
  int Faults() const { return faults_; }

 private:
  StateStream(bool writing, core::ValueList values, core::Log* log)
      : writing_(writing), values_(std::move(values)), log_(log) {}
  void WrongType(const core::Value& got);
  void Fault(std::string_view message);

  bool writing_;
  core::ValueList values_;
  std::size_t readPos_ = 0;
  core::Log* log_;
  int faults_ = 0;
};

}  // namespace net
