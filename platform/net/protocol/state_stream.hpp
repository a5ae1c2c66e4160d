// Compact encoding of one state-stream update: the ordered list of values a view's owner
// writes each time the view is serialised, read back in the same order by the other clients.
//
// Each entry starts with a tag byte; small values live in the tag itself:
//   0x00        null
//   0x01/0x02   false / true
//   0x10..0x2F  integer -16..15 (no further bytes)
//   0x03        integer, zigzag varint
//   0x04        vector3 quantised to 1 mm: three zigzag varints of round(v * 1000)
//   0x08..0x0B  rotation, smallest-three: the tag's low 2 bits name the dropped (largest)
//               component, then three 16-bit fixed values of the others in [-1/sqrt2, 1/sqrt2]
//               (step ~2.2e-5, under 0.005 degrees of error); the sign is chosen so that the
//               dropped component is positive (q and -q are the same rotation)
//   0x05        any other value, exact, in the core::Value wire form (see codec.hpp)
// Vectors that are not finite or whose components exceed +-2,000 km go as exact values.
// Precision: positions and velocities within 0.5 mm (0.5 mm/s); rotations within 0.01 degrees.
// Floats are NOT quantised: a float entry (0x05 + float) travels exactly.
//
// Size: a vector takes 1 + 3 x (1..3) bytes while its components stay within +-1048 m (1..5
// bytes beyond), a rotation 7, an integer in -16..15 or a flag 1, other integers 2..6. So a
// player update of position, rotation, head position + rotation, two small integers (states,
// enumerations), a flag and a velocity takes at most 47 bytes anywhere within +-1 km (about 40
// in practice).
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/value.hpp"
#include "platform/net/protocol/codec.hpp"

namespace net {

// Appends the entries of one update to `out`. Returns false (and leaves `out` untouched) when
// the encoding would exceed Limits::kMaxBytes.
bool EncodeStateValues(const core::ValueList& values, Bytes& out);

// Reads one update; false (with `out` cleared) on any malformed entry or trailing garbage.
bool DecodeStateValues(std::span<const std::uint8_t> data, core::ValueList& out,
                       std::size_t maxEntries = Limits::kMaxValueList);

// The quantisation used above, exposed for tests and for smoothers that want to snap the
// owner's own copy to what the others will see.
core::Vector3 QuantiseVector(const core::Vector3& v);
core::Quaternion QuantiseRotation(const core::Quaternion& q);

}  // namespace net
