/*
 * Queues values in order on the writing side and hands them out in the same order on the reading
 * side; the direction is fixed at construction. Misuse and bad reads are counted through Fault
 * whether or not a log is given.
 */
#include "platform/net/state_stream.hpp"

#include "platform/core/format.hpp"

namespace net {

StateStream StateStream::ForWriting(core::Log* log) { return StateStream(true, {}, log); }

StateStream StateStream::ForReading(core::ValueList values, core::Log* log) {
  return StateStream(false, std::move(values), log);
}

void StateStream::SendNext(core::Value value) {
  if (!writing_) {
    Fault("State stream: SendNext on a stream that is being read.");
    return;
  }
  values_.push_back(std::move(value));
}

core::Value StateStream::ReceiveNext() {
  if (writing_) {
    Fault("State stream: ReceiveNext on a stream that is being written.");
    return {};
  }
  if (readPos_ >= values_.size()) {
    Fault(core::Format("State stream: read past the end ({0} entries).", values_.size()));
    return {};
  }
  return values_[readPos_++];
}

void StateStream::WrongType(const core::Value& got) {
  // ReceiveNext has already advanced readPos_: after the first read it is 1, and the entry
  // reported is 0.
  Fault(core::Format("State stream: entry {0} has unexpected type {1}.", readPos_ - 1,
                     core::ValueTypeName(got.Type())));
}

void StateStream::Fault(std::string_view message) {
  ++faults_;
  if (log_) log_->Warning(message);
}

}  // namespace net
