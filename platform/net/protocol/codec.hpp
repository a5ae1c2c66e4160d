// Binary wire codec: one Stream type both writes and reads, so each message has a single
// Serialize(stream) that cannot drift between its two directions.
//
// Encoding rules (all little-endian):
//   - unsigned integers: LEB128 varints in their shortest form only; signed integers: zigzag
//     then varint;
//   - float / double: raw IEEE-754 bits (travel exactly);
//   - texts and byte strings: varint length, then the bytes; every length is checked against a
//     cap BEFORE anything is allocated, and against the bytes left in the input;
//   - core::Value: one type byte (core::ValueType) then the payload of that type;
//   - core::Properties: varint count (capped), then key text + Value pairs in strictly
//     ascending key order (a duplicate or unordered key fails the read), so every table has
//     exactly one encoding.
// A read that runs past the end, meets an unknown type byte, exceeds a cap or finds trailing
// bytes fails the stream. A reader may also be given a budget for the memory its decoded
// values take (see MemoryOf below): a few bytes of input must not turn into megabytes of
// strings and values, so a read that would exceed the budget fails too. Once failed, every later read yields a default value and the stream
// stays failed; the caller drops the whole message. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/value.hpp"

namespace net {

using core::Bytes;

// Caps on everything whose size comes from the input.
struct Limits {
  static constexpr std::size_t kMaxMessageBytes = 64 * 1024;
  static constexpr std::size_t kMaxText = 1024;          // nick names, user ids, method names
  static constexpr std::size_t kMaxName = 128;           // room names, prefab names, keys
  static constexpr std::size_t kMaxPropertyCount = 256;  // per table
  static constexpr std::size_t kMaxArray = 4096;         // elements of Value arrays
  static constexpr std::size_t kMaxBytes = 16 * 1024;    // Value::Bytes and state payloads
  static constexpr std::size_t kMaxValueList = 64;       // remote call arguments
  static constexpr std::size_t kMaxRooms = 4096;         // lobby list entries
  static constexpr std::size_t kMaxPlayers = 512;        // players in a snapshot
  static constexpr std::size_t kMaxViews = 8192;         // views in a snapshot
  static constexpr std::size_t kMaxFriends = 256;        // friend lookup entries
};

class Stream {
 public:
  enum class Mode { Write, Read };

  // A stream that appends to its own buffer.
  static Stream Writer();
  // A stream that reads the given bytes; they must outlive the stream. `maxDecodedBytes`
  // bounds the memory the decoded values may take (MemoryOf's measure).
  static Stream Reader(std::span<const std::uint8_t> input,
                       std::size_t maxDecodedBytes = kUnlimitedDecode);
  static constexpr std::size_t kUnlimitedDecode = static_cast<std::size_t>(-1);

  bool IsWriting() const { return mode_ == Mode::Write; }
  bool IsReading() const { return mode_ == Mode::Read; }
  bool Ok() const { return error_.empty(); }
  // Why the read failed (first failure only); empty when Ok().
  const std::string& Error() const { return error_; }
  // Marks the stream failed; used by Serialize() for semantic checks (bad enum value...).
  void Fail(std::string_view why);

  // Written bytes (writer) or the whole input (reader).
  std::span<const std::uint8_t> Data() const;
  const Bytes& Buffer() const { return buffer_; }
  Bytes TakeBuffer() { return std::move(buffer_); }
  // Reader: true when every input byte has been consumed.
  bool AtEnd() const { return position_ == input_.size(); }
  std::size_t Remaining() const { return input_.size() - position_; }
  // Reader: fails the stream when bytes are left over.
  void ExpectEnd();
  // Reader: memory the values read so far take, in MemoryOf's measure.
  std::size_t DecodedBytes() const { return decoded_; }
  // Reader: counts `bytes` against the decode budget; false (and the stream failed) when over.
  bool Charge(std::size_t bytes);

  void U8(std::uint8_t& v);
  void Bool(bool& v);
  void VarU32(std::uint32_t& v);
  void VarU64(std::uint64_t& v);
  void VarI32(std::int32_t& v);
  void VarI64(std::int64_t& v);
  void F32(float& v);
  void F64(double& v);
  void FixedU16(std::uint16_t& v);
  void Text(std::string& v, std::size_t maxLength = Limits::kMaxText);
  void Blob(Bytes& v, std::size_t maxLength = Limits::kMaxBytes);
  // Exact floats.
  void Vec2(core::Vector2& v);
  void Vec3(core::Vector3& v);
  void Quat(core::Quaternion& v);
  void Vec4(core::Vector4& v);

  void Value(core::Value& v);
  void Properties(core::Properties& v, std::size_t maxCount = Limits::kMaxPropertyCount);
  void ValueList(core::ValueList& v, std::size_t maxCount = Limits::kMaxValueList);
  void TextList(std::vector<std::string>& v, std::size_t maxCount, std::size_t maxLength);
  void IntList(std::vector<std::int32_t>& v, std::size_t maxCount);

  // Enumerations travel as varints; values above `last` fail the read.
  template <typename E>
    requires std::is_enum_v<E>
  void Enum(E& e, E last) {
    std::uint32_t raw = static_cast<std::uint32_t>(e);
    VarU32(raw);
    if (IsReading()) {
      if (raw > static_cast<std::uint32_t>(last)) {
        Fail("enum value out of range");
        raw = 0;
      }
      e = static_cast<E>(raw);
    }
  }

  // Arrays of message records: count (capped) then each element's Serialize(stream).
  template <typename T>
  void Array(std::vector<T>& items, std::size_t maxCount) {
    std::uint32_t count = static_cast<std::uint32_t>(items.size());
    VarU32(count);
    if (IsReading()) {
      items.clear();
      if (!Ok()) return;
      // Every element takes at least one byte, so a count above the bytes left is a lie.
      if (count > maxCount || count > Remaining()) {
        Fail("array count over limit");
        return;
      }
      if (!Charge(std::size_t{count} * sizeof(T))) return;
      items.resize(count);
    }
    for (auto& item : items) {
      if (!Ok()) break;
      item.Serialize(*this);
    }
  }

  // Raw bytes (no length prefix); used by the message framing.
  void RawBytes(std::uint8_t* data, std::size_t size);

 private:
  explicit Stream(Mode mode) : mode_(mode) {}
  bool Need(std::size_t size);
  // Length-prefixed bytes (Text, Blob): the length is capped before anything is allocated.
  template <typename Container>
  void Sized(Container& v, std::size_t maxLength, const char* overLimit);

  Mode mode_;
  Bytes buffer_;
  std::span<const std::uint8_t> input_;
  std::size_t position_ = 0;
  std::size_t decoded_ = 0;
  std::size_t decodeBudget_ = kUnlimitedDecode;
  std::string error_;
};

// Memory a decoded value takes on the heap and in its container, by one simple model shared
// with the reader's budget: the object itself, the bytes of texts and byte strings, the
// elements of arrays, and a fixed cost per table entry.
std::size_t MemoryOf(const core::Value& value);
std::size_t MemoryOf(const core::Properties& table);
std::size_t MemoryOf(const core::ValueList& values);
std::size_t MemoryOf(const std::string& text);
// Per table entry: the pair plus a tree node's links.
inline constexpr std::size_t kPropertyEntryMemory = sizeof(std::pair<const std::string, core::Value>) + 32;

// Size in bytes of a varint-encoded value (for size accounting in tests and benchmarks).
std::size_t VarU32Size(std::uint32_t v);
// Appends the varint encoding of `v` (what a writing Stream's VarU64 does) to `out`.
void AppendVarU64(Bytes& out, std::uint64_t v);

}  // namespace net
