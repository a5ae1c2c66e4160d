/*
 * Turns a list of values into tagged bytes and back, with short forms for small integers, vectors
 * and rotations and an exact form for the rest. The encoder picks a form by type and by range
 * checks. The decoder needs only the tag, so the two must agree on the tag ranges and on the order
 * of fields behind each tag. QuantiseVector and QuantiseRotation run the same helpers without a
 * stream, so their results match a value that was encoded and decoded. No state is kept between
 * calls.
 */
#include "platform/net/protocol/state_stream.hpp"

#include <cmath>

namespace net {

namespace {
enum : std::uint8_t {
  kTagNull = 0x00,
  kTagFalse = 0x01,
  kTagTrue = 0x02,
  kTagInt = 0x03,
  kTagVector = 0x04,
  kTagExact = 0x05,
  kTagRotation = 0x08,  // .. 0x0B
  kTagSmallInt = 0x10,  // .. 0x2F: -16..15
};
constexpr std::int32_t kSmallMin = -16;
constexpr std::int32_t kSmallMax = 15;
constexpr float kMillimetres = 1000.0f;
constexpr float kMaxQuantised = 2.0e6f;  // metres; keeps round(v * 1000) well inside int32
constexpr float kRotationRange = 0.70710678f;
constexpr float kRotationScale = 65535.0f;

bool Quantisable(const core::Vector3& v) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(v[i]) || std::fabs(v[i]) > kMaxQuantised) return false;
  }
  return true;
}

// Rounds to nearest, so -0.0016 becomes -2. Callers check Quantisable first: its limit gives at
// most 2.0e9, below the int32 maximum of 2147483647, while a NaN or larger input has no valid
// result here.
std::int32_t ToMillimetres(float f) { return static_cast<std::int32_t>(std::lround(f * kMillimetres)); }

// Maps [-1/sqrt2, 1/sqrt2] linearly onto 0..65535. Zero lands on 32767.5 and rounds to 32768,
// which unpacks to about 0.00001, so a zero component does not come back as exactly zero.
std::uint16_t PackUnit(float f) {
  float t = (f + kRotationRange) / (2.0f * kRotationRange);
  // Without the clamp a value past the range could wrap in the 16-bit cast: 65536 would become 0
  // and the component would change sign.
  t = std::fmin(1.0f, std::fmax(0.0f, t));
  return static_cast<std::uint16_t>(std::lround(t * kRotationScale));
}
float UnpackUnit(std::uint16_t v) {
  return static_cast<float>(v) / kRotationScale * 2.0f * kRotationRange - kRotationRange;
}

// Tests the squared length, so lengths from about 0.71 to 1.22 pass. This keeps the normalisation
// in PackRotation from dividing by zero. Other quaternions travel exactly, with their length
// intact.
bool QuantisableRotation(const core::Quaternion& q) {
  float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  return std::isfinite(n) && n > 0.5f && n < 1.5f;
}

// Writes the smallest-three form; returns the tag.
std::uint8_t PackRotation(const core::Quaternion& in, std::uint16_t packed[3]) {
  core::Quaternion q = glm::normalize(in);
  float c[4] = {q.x, q.y, q.z, q.w};
  int largest = 0;
  // Once the largest component of a unit quaternion is left out, none of the others can exceed
  // 1/sqrt2, the range PackUnit covers. Identity drops w, giving tag 0x0B and three values of
  // 32768.
  for (int i = 1; i < 4; ++i) {
    if (std::fabs(c[i]) > std::fabs(c[largest])) largest = i;
  }
  float sign = c[largest] < 0.0f ? -1.0f : 1.0f;
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    if (i == largest) continue;
    packed[k++] = PackUnit(c[i] * sign);
  }
  return static_cast<std::uint8_t>(kTagRotation + largest);
}

core::Quaternion UnpackRotation(int largest, const std::uint16_t packed[3]) {
  float c[4];
  float sum = 0.0f;
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    if (i == largest) continue;
    c[i] = UnpackUnit(packed[k++]);
    sum += c[i] * c[i];
  }
  // Arbitrary packed values can have squares summing above 1: three of 65535 give 1.5. The root is
  // then taken of zero instead of a negative number, which would give NaN.
  c[largest] = std::sqrt(std::fmax(0.0f, 1.0f - sum));
  // The constructor takes w first, while c is ordered x, y, z, w.
  return glm::normalize(core::Quaternion(c[3], c[0], c[1], c[2]));
}
}  // namespace

core::Vector3 QuantiseVector(const core::Vector3& v) {
  if (!Quantisable(v)) return v;
  return core::Vector3(static_cast<float>(ToMillimetres(v.x)) / kMillimetres,
                       static_cast<float>(ToMillimetres(v.y)) / kMillimetres,
                       static_cast<float>(ToMillimetres(v.z)) / kMillimetres);
}

core::Quaternion QuantiseRotation(const core::Quaternion& q) {
  if (!QuantisableRotation(q)) return q;
  std::uint16_t packed[3];
  std::uint8_t tag = PackRotation(q, packed);
  return UnpackRotation(tag - kTagRotation, packed);
}

bool EncodeStateValues(const core::ValueList& values, Bytes& out) {
  // Entries go into a separate buffer and reach out only after the last one succeeds.
  Stream s = Stream::Writer();
  for (const core::Value& value : values) {
    if (const bool* b = value.TryGet<bool>()) {
      std::uint8_t tag = *b ? kTagTrue : kTagFalse;
      s.U8(tag);
    } else if (const std::int32_t* i = value.TryGet<std::int32_t>()) {
      if (*i >= kSmallMin && *i <= kSmallMax) {
        // Shifts the value into the tag: -16 gives 0x10, -3 gives 0x1D and 15 gives 0x2F.
        std::uint8_t tag = static_cast<std::uint8_t>(kTagSmallInt + (*i - kSmallMin));
        s.U8(tag);
      } else {
        std::uint8_t tag = kTagInt;
        std::int32_t x = *i;
        s.U8(tag);
        s.VarI32(x);
      }
    } else if (const core::Vector3* v = value.TryGet<core::Vector3>(); v && Quantisable(*v)) {
      std::uint8_t tag = kTagVector;
      s.U8(tag);
      for (int c = 0; c < 3; ++c) {
        std::int32_t mm = ToMillimetres((*v)[c]);
        s.VarI32(mm);
      }
    } else if (const core::Quaternion* q = value.TryGet<core::Quaternion>();
               q && QuantisableRotation(*q)) {
      std::uint16_t packed[3];
      std::uint8_t tag = PackRotation(*q, packed);
      s.U8(tag);
      for (auto& p : packed) s.FixedU16(p);
    } else if (value.IsNull()) {
      std::uint8_t tag = kTagNull;
      s.U8(tag);
    } else {
      std::uint8_t tag = kTagExact;
      // The same Stream call fills its argument when reading, so the const list entry is copied
      // first.
      core::Value copy = value;
      s.U8(tag);
      s.Value(copy);
    }
    // The limit covers this update alone, not bytes that out already held.
    if (!s.Ok() || s.Buffer().size() > Limits::kMaxBytes) return false;
  }
  const Bytes& buffer = s.Buffer();
  out.insert(out.end(), buffer.begin(), buffer.end());
  return true;
}

bool DecodeStateValues(std::span<const std::uint8_t> data, core::ValueList& out,
                       std::size_t maxEntries) {
  out.clear();
  Stream s = Stream::Reader(data);
  while (s.Ok() && !s.AtEnd()) {
    // Tested before the next tag is read, so exactly maxEntries entries pass and one more fails
    // the whole update.
    if (out.size() >= maxEntries) {
      s.Fail("too many entries");
      break;
    }
    std::uint8_t tag = 0;
    s.U8(tag);
    if (tag >= kTagSmallInt && tag < kTagSmallInt + (kSmallMax - kSmallMin + 1)) {
      out.emplace_back(static_cast<std::int32_t>(tag - kTagSmallInt + kSmallMin));
    } else if (tag >= kTagRotation && tag < kTagRotation + 4) {
      std::uint16_t packed[3];
      for (auto& p : packed) s.FixedU16(p);
      // packed has no initial values, so a rotation is built only after all three reads succeed.
      if (s.Ok()) out.emplace_back(UnpackRotation(tag - kTagRotation, packed));
    } else {
      switch (tag) {
        case kTagNull: out.emplace_back(); break;
        case kTagFalse: out.emplace_back(false); break;
        case kTagTrue: out.emplace_back(true); break;
        case kTagInt: {
          std::int32_t x = 0;
          s.VarI32(x);
          out.emplace_back(x);
          break;
        }
        case kTagVector: {
          std::int32_t mm[3] = {0, 0, 0};
          for (auto& m : mm) s.VarI32(m);
          out.emplace_back(core::Vector3(static_cast<float>(mm[0]) / kMillimetres,
                                         static_cast<float>(mm[1]) / kMillimetres,
                                         static_cast<float>(mm[2]) / kMillimetres));
          break;
        }
        case kTagExact: {
          core::Value v;
          s.Value(v);
          out.push_back(std::move(v));
          break;
        }
        default: s.Fail("unknown state tag"); break;
      }
    }
  }
  // A failed read may already have appended a default value, so the whole list is dropped and
  // callers get no partial update.
  if (!s.Ok()) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace net
