// Text forms of values and "{0}"-style patterns, as the game's texts use them.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.hpp"

namespace core {

std::string ToText(bool v);  // "True" / "False"
std::string ToText(std::int32_t v);
std::string ToText(std::int64_t v);
std::string ToText(std::uint32_t v);
std::string ToText(std::uint64_t v);
std::string ToText(float v);   // shortest form that reads back the same
std::string ToText(double v);
std::string ToText(std::string_view v);
inline std::string ToText(const std::string& v) { return v; }
inline std::string ToText(const char* v) { return v; }
std::string ToText(const Vector2& v);  // "(x, y)" with two decimals
std::string ToText(const Vector3& v);
std::string ToText(const Quaternion& q);  // "(x, y, z, w)"
std::string ToText(const Vector4& v);

// One argument of a pattern: its text, plus the number itself for the numeric format items
// ("D2", "F1", "N0").
struct FormatArg {
  std::string text;
  bool isInteger = false;
  bool isReal = false;
  std::int64_t integer = 0;
  double real = 0.0;

  template <typename T>
  FormatArg(const T& v) : text(ToTextOf(v)) {
    if constexpr (std::integral<T> && !std::same_as<T, bool>) {
      isInteger = true;
      integer = static_cast<std::int64_t>(v);
    } else if constexpr (std::floating_point<T>) {
      isReal = true;
      real = static_cast<double>(v);
    }
  }

 private:
  template <typename T>
  static std::string ToTextOf(const T& v) {
    if constexpr (requires { v.ToString(); }) {
      return v.ToString();
    } else if constexpr (std::integral<T> && !std::same_as<T, bool>) {
      if constexpr (std::is_signed_v<T>) return ToText(static_cast<std::int64_t>(v));
      else return ToText(static_cast<std::uint64_t>(v));
    } else {
      return ToText(v);
    }
  }
};

// Fills "{0}", "{1}", ... (with optional ":D2" / ":F1" / ":N0" items); "{{" and "}}" are literal
// braces. An index with no argument stays as written, so a broken pattern shows up on screen
// rather than crashing.
std::string FormatList(std::string_view pattern, const std::vector<FormatArg>& args);

template <typename... Args>
std::string Format(std::string_view pattern, const Args&... args) {
  return FormatList(pattern, std::vector<FormatArg>{FormatArg(args)...});
}

}  // namespace core
