/*
 * Encodes and decodes values through the same calls: a writer appends to buffer_, a reader takes
 * bytes from input_ at position_. Composite values are built from the primitives, down to single
 * bytes, varints and raw blocks. Failure is sticky, because an error text marks the stream as
 * failed and Need then refuses further reads, so a caller can run through a whole message and
 * check Ok() at the end. MemoryOf measures decoded values by the same model that Charge applies
 * during reading, so the two must change together.
 */
#include "platform/net/protocol/codec.hpp"

#include <cstring>

namespace net {

Stream Stream::Writer() { return Stream(Mode::Write); }

Stream Stream::Reader(std::span<const std::uint8_t> input, std::size_t maxDecodedBytes) {
  Stream s(Mode::Read);
  s.input_ = input;
  s.decodeBudget_ = maxDecodedBytes;
  return s;
}

bool Stream::Charge(std::size_t bytes) {
  if (!IsReading()) return true;
  if (!Ok()) return false;
  // Since decoded_ never exceeds the budget, the subtraction cannot wrap, while adding bytes to
  // decoded_ could. With a budget of 100 and 90 used, a charge of 20 fails against the 10 left and
  // decoded_ stays at 90.
  if (bytes > decodeBudget_ - decoded_) {
    Fail("decoded size over budget");
    return false;
  }
  decoded_ += bytes;
  return true;
}

void Stream::Fail(std::string_view why) {
  // An empty error_ means success, so an empty reason is replaced by a word; otherwise the failure
  // would be lost.
  if (error_.empty()) error_ = why.empty() ? "malformed" : std::string(why);
}

std::span<const std::uint8_t> Stream::Data() const {
  if (IsWriting()) return {buffer_.data(), buffer_.size()};
  return input_;
}

void Stream::ExpectEnd() {
  if (IsReading() && Ok() && !AtEnd()) Fail("trailing bytes");
}

bool Stream::Need(std::size_t size) {
  if (!Ok()) return false;
  // A failed check leaves position_ where it was.
  if (size > Remaining()) {
    Fail("truncated");
    return false;
  }
  return true;
}

void Stream::RawBytes(std::uint8_t* data, std::size_t size) {
  if (IsWriting()) {
    buffer_.insert(buffer_.end(), data, data + size);
    return;
  }
  if (!Need(size)) {
    // Zeroes give the caller a defined result after a failed read. The size check keeps a null
    // pointer with zero length away from memset, as it does for memcpy below.
    if (size) std::memset(data, 0, size);
    return;
  }
  if (size) std::memcpy(data, input_.data() + position_, size);
  position_ += size;
}

void Stream::U8(std::uint8_t& v) {
  if (IsWriting()) {
    buffer_.push_back(v);
    return;
  }
  if (!Need(1)) {
    v = 0;
    return;
  }
  v = input_[position_++];
}

void Stream::Bool(bool& v) {
  std::uint8_t raw = v ? 1 : 0;
  U8(raw);
  if (IsReading()) {
    // Only 0 and 1 are accepted, so a flag has one encoding; a 2 fails the stream and reads as
    // false.
    if (raw > 1) Fail("bad flag");
    v = raw == 1;
  }
}

void Stream::VarU64(std::uint64_t& v) {
  if (IsWriting()) return AppendVarU64(buffer_, v);
  std::uint64_t result = 0;
  // Groups of seven bits arrive lowest first. For 300 the bytes are AC 02: AC gives 44, 02 shifted
  // by 7 gives 256, and together they make 300.
  for (int shift = 0; shift < 64; shift += 7) {
    if (!Need(1)) {
      v = 0;
      return;
    }
    std::uint8_t byte = input_[position_++];
    // The tenth byte may only carry the top bit; anything else is an over-long encoding.
    if (shift == 63 && byte > 1) break;
    result |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    // A clear top bit marks the last byte. The pair 80 00 would be a two-byte zero and is refused,
    // while a lone 00 passes because shift is still 0.
    if (!(byte & 0x80)) {
      // A zero last byte means a padded encoding; only the minimal one is accepted.
      if (byte == 0 && shift > 0) break;
      v = result;
      return;
    }
  }
  Fail("varint too long or not minimal");
  v = 0;
}

void Stream::VarU32(std::uint32_t& v) {
  std::uint64_t wide = v;
  VarU64(wide);
  if (IsReading()) {
    // Without this check the cast would silently cut the value: 0x100000000 would read as 0.
    if (wide > 0xFFFFFFFFull) {
      Fail("varint over 32 bits");
      wide = 0;
    }
    v = static_cast<std::uint32_t>(wide);
  }
}

void Stream::VarI32(std::int32_t& v) {
  // Zigzag puts the sign in the lowest bit, so small negative numbers stay short: -3 becomes 5.
  // Reading takes 5 >> 1 = 2 and flips all its bits because the lowest bit was set, which gives -3
  // again.
  std::uint32_t zz = (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
  VarU32(zz);
  if (IsReading()) v = static_cast<std::int32_t>((zz >> 1) ^ (~(zz & 1) + 1));
}

void Stream::VarI64(std::int64_t& v) {
  // The same mapping on 64 bits; the smallest value becomes all ones and takes ten bytes.
  std::uint64_t zz = (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
  VarU64(zz);
  if (IsReading()) v = static_cast<std::int64_t>((zz >> 1) ^ (~(zz & 1) + 1));
}

void Stream::FixedU16(std::uint16_t& v) {
  // Low byte first, so 0x1234 travels as 34 12. When reading, RawBytes overwrites this array, with
  // zeroes on failure.
  std::uint8_t b[2] = {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)};
  RawBytes(b, 2);
  if (IsReading()) v = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

namespace {
// Raw IEEE-754 bits, little-endian, so floats travel exactly.
template <typename Bits, typename Float>
void FloatBits(Stream& s, Float& v) {
  static_assert(sizeof(Bits) == sizeof(Float));
  constexpr int kSize = sizeof(Bits);
  Bits bits;
  // Copying the bits avoids reading a float through an integer pointer. 1.0f is 0x3F800000 and
  // travels as 00 00 80 3F, whatever the byte order of the machine.
  std::memcpy(&bits, &v, kSize);
  std::uint8_t b[kSize];
  for (int i = 0; i < kSize; ++i) b[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  s.RawBytes(b, kSize);
  if (s.IsReading()) {
    bits = 0;
    for (int i = 0; i < kSize; ++i) bits |= static_cast<Bits>(b[i]) << (8 * i);
    std::memcpy(&v, &bits, kSize);
  }
}
}  // namespace

void Stream::F32(float& v) { FloatBits<std::uint32_t>(*this, v); }

void Stream::F64(double& v) { FloatBits<std::uint64_t>(*this, v); }

template <typename Container>
void Stream::Sized(Container& v, std::size_t maxLength, const char* overLimit) {
  std::uint32_t size = static_cast<std::uint32_t>(v.size());
  // Tests v.size() rather than size, which has already been narrowed to 32 bits. A refused value
  // writes nothing, not even its length.
  if (IsWriting() && v.size() > maxLength) {
    // Writers are our own code; an over-long value is a caller bug, caught here rather than
    // producing a packet every reader refuses.
    Fail(overLimit);
    return;
  }
  VarU32(size);
  if (IsWriting()) {
    buffer_.insert(buffer_.end(), v.begin(), v.end());
    return;
  }
  v.clear();
  if (!Ok()) return;
  if (size > maxLength) {
    Fail(overLimit);
    return;
  }
  // The claimed length must be present in the input and fit the budget before assign allocates. A
  // length of 5 with 3 bytes left fails as truncated and leaves the container empty.
  if (!Need(size)) return;
  if (!Charge(size)) return;
  const auto* first =
      reinterpret_cast<const typename Container::value_type*>(input_.data() + position_);
  v.assign(first, first + size);
  position_ += size;
}

void Stream::Text(std::string& v, std::size_t maxLength) {
  Sized(v, maxLength, "text over limit");
}

void Stream::Blob(Bytes& v, std::size_t maxLength) { Sized(v, maxLength, "bytes over limit"); }

void Stream::Vec2(core::Vector2& v) {
  F32(v.x);
  F32(v.y);
}
void Stream::Vec3(core::Vector3& v) {
  F32(v.x);
  F32(v.y);
  F32(v.z);
}
void Stream::Quat(core::Quaternion& v) {
  F32(v.x);
  F32(v.y);
  F32(v.z);
  F32(v.w);
}
void Stream::Vec4(core::Vector4& v) {
  F32(v.x);
  F32(v.y);
  F32(v.z);
  F32(v.w);
}

namespace {
// Count prefix for arrays whose elements take at least `minElementBytes` each.
bool ReadCount(Stream& s, std::uint32_t& count, std::size_t maxCount, std::size_t minBytes) {
  s.VarU32(count);
  if (!s.Ok()) return false;
  // The product is computed in 64 bits so it cannot wrap. Ten floats at 4 bytes each need 40
  // bytes, so with 30 left the count is refused before any storage grows.
  if (count > maxCount || static_cast<std::uint64_t>(count) * minBytes > s.Remaining()) {
    s.Fail("array count over limit");
    return false;
  }
  return true;
}

// Count (capped) then each element; a failed read leaves the list empty.
template <typename T, typename Each>
void List(Stream& s, std::vector<T>& v, std::size_t maxCount, std::size_t minBytes, Each each,
          std::string_view overLimit = "array over limit") {
  std::uint32_t count = static_cast<std::uint32_t>(v.size());
  if (s.IsWriting()) {
    if (v.size() > maxCount) return s.Fail(overLimit);
    s.VarU32(count);
    for (auto& x : v) each(x);
    return;
  }
  v.clear();
  if (!ReadCount(s, count, maxCount, minBytes)) return;
  // Pays for the element objects before resize; what texts or values hold beyond that is charged
  // as each element is read.
  if (!s.Charge(std::size_t{count} * sizeof(T))) return;
  v.resize(count);
  for (auto& x : v) {
    if (!s.Ok()) break;
    each(x);
  }
  if (!s.Ok()) v.clear();
}
}  // namespace

void Stream::IntList(std::vector<std::int32_t>& v, std::size_t maxCount) {
  // The minimum is 1 because the shortest varint is one byte.
  List(*this, v, maxCount, 1, [this](std::int32_t& x) { VarI32(x); });
}

void Stream::TextList(std::vector<std::string>& v, std::size_t maxCount, std::size_t maxLength) {
  List(*this, v, maxCount, 1, [this, maxLength](std::string& x) { Text(x, maxLength); });
}

void Stream::Value(core::Value& v) {
  std::uint8_t type = static_cast<std::uint8_t>(v.Type());
  U8(type);
  if (IsReading()) {
    if (!Ok()) {
      v = core::Value();
      return;
    }
    // Double is the upper bound of known types. A type added after it needs this bound moved and a
    // case in the switch below.
    if (type > static_cast<std::uint8_t>(core::ValueType::Double)) {
      Fail("unknown value type");
      v = core::Value();
      return;
    }
  }
  auto& st = v.storage();
  // One payload of type T: the stored value when writing; read into `fallback`'s place.
  auto payload = [&]<typename T>(T fallback, auto io) {
    // Writing works on a copy because io takes a mutable reference. Both std::get and emplace
    // choose the alternative by type, so T must occur exactly once in the variant.
    T x = IsWriting() ? std::get<T>(st) : std::move(fallback);
    io(x);
    if (IsReading()) st.template emplace<T>(std::move(x));
  };
  using core::ValueType;
  switch (static_cast<ValueType>(type)) {
    case ValueType::Null:
      if (IsReading()) st = std::monostate{};
      break;
    case ValueType::Bool: payload(false, [&](bool& x) { Bool(x); }); break;
    case ValueType::Int: payload(std::int32_t{0}, [&](std::int32_t& x) { VarI32(x); }); break;
    case ValueType::Float: payload(0.0f, [&](float& x) { F32(x); }); break;
    case ValueType::Text:
      // A single text value may be as long as a byte string, while elements of a text array below
      // keep the smaller kMaxText.
      payload(std::string(), [&](std::string& x) { Text(x, Limits::kMaxBytes); });
      break;
    case ValueType::Vector2:
      payload(core::Vector2(0.0f), [&](core::Vector2& x) { Vec2(x); });
      break;
    case ValueType::Vector3:
      payload(core::Vector3(0.0f), [&](core::Vector3& x) { Vec3(x); });
      break;
    case ValueType::Rotation:
      payload(core::Quaternion(1.0f, 0.0f, 0.0f, 0.0f), [&](core::Quaternion& x) { Quat(x); });
      break;
    case ValueType::Color: payload(core::Color(0.0f), [&](core::Color& x) { Vec4(x); }); break;
    case ValueType::IntArray:
      payload(std::vector<std::int32_t>(),
              [&](std::vector<std::int32_t>& x) { IntList(x, Limits::kMaxArray); });
      break;
    case ValueType::FloatArray:
      payload(std::vector<float>(), [&](std::vector<float>& x) {
        // Each float takes exactly 4 bytes, so a count above a quarter of the bytes left is
        // refused.
        List(*this, x, Limits::kMaxArray, 4, [this](float& f) { F32(f); });
      });
      break;
    case ValueType::TextArray:
      payload(std::vector<std::string>(), [&](std::vector<std::string>& x) {
        TextList(x, Limits::kMaxArray, Limits::kMaxText);
      });
      break;
    case ValueType::Bytes: payload(Bytes(), [&](Bytes& x) { Blob(x, Limits::kMaxBytes); }); break;
    case ValueType::Long: payload(std::int64_t{0}, [&](std::int64_t& x) { VarI64(x); }); break;
    case ValueType::Double: payload(0.0, [&](double& x) { F64(x); }); break;
  }
  // A payload that failed halfway is replaced by a default value, so no partly read array or text
  // remains.
  if (IsReading() && !Ok()) v = core::Value();
}

void Stream::Properties(core::Properties& v, std::size_t maxCount) {
  std::uint32_t count = static_cast<std::uint32_t>(v.size());
  if (IsWriting()) {
    if (v.size() > maxCount) return Fail("too many properties");
    VarU32(count);
    // Iteration follows the table's key order, which is the order the reader insists on.
    for (auto& [key, value] : v) {
      // The table's keys are const and Text takes a mutable reference, hence the copy.
      std::string k = key;
      Text(k, Limits::kMaxName);
      Value(value);
    }
    return;
  }
  v.clear();
  // A pair takes at least two bytes (empty key length + type byte).
  if (!ReadCount(*this, count, maxCount, 2)) return;
  // Keys travel in ascending order, so each table has exactly one encoding and a duplicate
  // key cannot sneak in.
  for (std::uint32_t i = 0; i < count && Ok(); ++i) {
    // Covers the table node only; Text and Value charge the key's bytes and the payload
    // themselves.
    if (!Charge(kPropertyEntryMemory)) break;
    std::string key;
    Text(key, Limits::kMaxName);
    core::Value value;
    Value(value);
    if (!Ok()) break;
    // Each key must be greater than the last one stored: after "a" and "c", both "b" and a second
    // "c" fail.
    if (!v.empty() && !(v.rbegin()->first < key)) {
      Fail("property keys out of order");
      break;
    }
    // The new key is the greatest so far, so the end is the exact hint and no tree search is
    // needed.
    v.emplace_hint(v.end(), std::move(key), std::move(value));
  }
  if (!Ok()) v.clear();
}

void Stream::ValueList(core::ValueList& v, std::size_t maxCount) {
  List(*this, v, maxCount, 1, [this](core::Value& x) { Value(x); }, "too many values");
}

std::size_t MemoryOf(const std::string& text) { return text.size(); }

std::size_t MemoryOf(const core::Value& value) {
  // Only what lives outside the Value object; the object is counted by its container.
  return std::visit(
      [](const auto& x) -> std::size_t {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes>) {
          return x.size();
        } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>> ||
                             std::is_same_v<T, std::vector<float>>) {
          return x.size() * sizeof(typename T::value_type);
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          // Two strings "ab" and "cde" count as two string objects plus 5 bytes, matching what
          // TextList charges.
          std::size_t n = x.size() * sizeof(std::string);
          for (const auto& t : x) n += t.size();
          return n;
        } else {
          // Numbers, vectors and the null value sit inside the Value object and add nothing.
          return 0;
        }
      },
      value.storage());
}

std::size_t MemoryOf(const core::Properties& table) {
  std::size_t n = 0;
  // The same sum a reader charges per pair: the fixed node cost, the key's bytes and the value's
  // outside memory.
  for (const auto& [key, value] : table) n += kPropertyEntryMemory + key.size() + MemoryOf(value);
  return n;
}

std::size_t MemoryOf(const core::ValueList& values) {
  std::size_t n = values.size() * sizeof(core::Value);
  for (const auto& v : values) n += MemoryOf(v);
  return n;
}

void AppendVarU64(Bytes& out, std::uint64_t v) {
  while (v >= 0x80) {
    // The cast keeps the low eight bits: seven of data and the set top bit that says more follow.
    // 300 gives AC, then 02.
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  // Runs for zero as well, which becomes a single 00 byte. The result is the shortest form, the
  // only one VarU64 accepts.
  out.push_back(static_cast<std::uint8_t>(v));
}

std::size_t VarU32Size(std::uint32_t v) {
  std::size_t n = 1;
  // Counts the bytes AppendVarU64 would write: 127 takes 1, 128 takes 2, and the largest 32-bit
  // value takes 5.
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

}  // namespace net
