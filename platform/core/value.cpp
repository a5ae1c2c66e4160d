/*
 * Turns a boxed value into log text by visiting whichever type it holds, and maps type tags to
 * fixed names; neither function changes anything.
 */
#include "platform/core/value.hpp"

#include <type_traits>

#include "platform/core/format.hpp"

namespace core {

namespace {
// Elements are joined with ", " and no quotes are added here, so a text item containing a comma
// looks like two items. An empty array gives "[]".
template <typename T>
std::string JoinArray(const std::vector<T>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += ToText(items[i]);
  }
  out += "]";
  return out;
}
}  // namespace

std::string Value::ToString() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // Null and arrays are picked out before the general ToText branch. Bytes show just their
        // count, so 16 bytes print as "bytes[16]".
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "null";
        } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>> ||
                             std::is_same_v<T, std::vector<float>> ||
                             std::is_same_v<T, std::vector<std::string>>) {
          return JoinArray(v);
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return "bytes[" + std::to_string(v.size()) + "]";
        } else {
          return ToText(v);
        }
      },
      storage_);
}

// Tags equal the index of the matching Storage alternative, so both lists must keep the same
// order.
const char* ValueTypeName(ValueType type) {
  switch (type) {
    case ValueType::Null: return "null";
    case ValueType::Bool: return "bool";
    case ValueType::Int: return "int";
    case ValueType::Float: return "float";
    case ValueType::Text: return "text";
    case ValueType::Vector2: return "vector2";
    case ValueType::Vector3: return "vector3";
    case ValueType::Rotation: return "rotation";
    case ValueType::Color: return "color";
    case ValueType::IntArray: return "int[]";
    case ValueType::FloatArray: return "float[]";
    case ValueType::TextArray: return "text[]";
    case ValueType::Bytes: return "bytes";
    case ValueType::Long: return "long";
    case ValueType::Double: return "double";
  }
  // Reached by a number outside the enumeration, such as one cast from raw data.
  return "unknown";
}

}  // namespace core
