/*
 * Turns values into text and fills numbered patterns with them. FormatList walks the pattern once,
 * copies literal text, and hands each item with a valid index to ApplyItemFormat, which picks a
 * numeric layout or falls back to the argument's ready-made text. Malformed items never raise an
 * error: they come out as written or in plain form. The ToText overloads use the same spelling
 * everywhere, so a value reads alike alone and inside a pattern without a format item.
 */
#include "platform/core/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace core {

std::string ToText(bool v) { return v ? "True" : "False"; }
std::string ToText(std::int32_t v) { return std::to_string(v); }
std::string ToText(std::int64_t v) { return std::to_string(v); }
std::string ToText(std::uint32_t v) { return std::to_string(v); }
std::string ToText(std::uint64_t v) { return std::to_string(v); }

namespace {
template <typename F>
std::string ShortestReal(F v) {
  // NaN and the infinities are spelled out here because to_chars would write them as "nan" and
  // "inf".
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buffer[64];
  // Without a precision, to_chars writes the fewest digits that read back to the same value of
  // type F, so 0.1f becomes "0.1" and is not widened to double first. It adds no terminator, hence
  // the end pointer in the return.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

std::string Fixed(double v, int decimals) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

// Commas go in by counting the integer digits still to come: "-1234567.50" gets one after the 1,
// with 6 left, and one after the 4, with 3 left, giving "-1,234,567.50". The sign and the decimal
// part are copied untouched.
std::string GroupThousands(const std::string& digits) {
  // digits may carry a sign and a decimal part.
  std::size_t start = (!digits.empty() && digits[0] == '-') ? 1 : 0;
  std::size_t end = digits.find('.');
  if (end == std::string::npos) end = digits.size();
  std::string out = digits.substr(0, start);
  for (std::size_t i = start; i < end; ++i) {
    out += digits[i];
    const std::size_t remaining = end - i - 1;
    if (remaining > 0 && remaining % 3 == 0) out += ',';
  }
  out += digits.substr(end);
  return out;
}

std::string ApplyItemFormat(const FormatArg& arg, std::string_view itemFormat) {
  if (itemFormat.empty()) return arg.text;
  // Clearing bit 0x20 turns an ASCII lower-case letter into upper case, so "d2" and "D2" act
  // alike.
  const char kind = static_cast<char>(itemFormat[0] & ~0x20);  // upper case
  int precision = -1;
  if (itemFormat.size() > 1) {
    int parsed = 0;
    auto [ptr, ec] = std::from_chars(itemFormat.data() + 1, itemFormat.data() + itemFormat.size(), parsed);
    // The whole rest of the item must be a number from 0 to 60; "D2x" or "F-1" gives the plain
    // text instead. The cap also bounds the padding and the decimals asked of Fixed.
    if (ec == std::errc() && ptr == itemFormat.data() + itemFormat.size() && parsed >= 0 && parsed <= 60) {
      precision = parsed;
    } else {
      return arg.text;
    }
  }
  switch (kind) {
    case 'D': {
      if (!arg.isInteger) return arg.text;
      const bool negative = arg.integer < 0;
      // Negating in unsigned arithmetic also works for the lowest int64 value, whose positive
      // counterpart doesn't fit in int64.
      const std::uint64_t magnitude = negative ? 0ull - static_cast<std::uint64_t>(arg.integer)
                                               : static_cast<std::uint64_t>(arg.integer);
      std::string digits = std::to_string(magnitude);
      // The width counts digits only, not the sign: -5 with "D3" becomes "-005". Longer numbers
      // are never cut.
      if (precision > 0 && static_cast<int>(digits.size()) < precision)
        digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
      return negative ? "-" + digits : digits;
    }
    case 'F': {
      if (!arg.isInteger && !arg.isReal) return arg.text;
      const double v = arg.isInteger ? static_cast<double>(arg.integer) : arg.real;
      // A bare "F" means two decimals, so the integer 3 becomes "3.00"; "N" has the same default.
      return Fixed(v, precision < 0 ? 2 : precision);
    }
    case 'N': {
      if (!arg.isInteger && !arg.isReal) return arg.text;
      const double v = arg.isInteger ? static_cast<double>(arg.integer) : arg.real;
      return GroupThousands(Fixed(v, precision < 0 ? 2 : precision));
    }
    default:
      return arg.text;
  }
}
}  // namespace

std::string ToText(float v) { return ShortestReal(v); }
std::string ToText(double v) { return ShortestReal(v); }
std::string ToText(std::string_view v) { return std::string(v); }

std::string ToText(const Vector2& v) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "(%.2f, %.2f)", v.x, v.y);
  return buffer;
}
std::string ToText(const Vector3& v) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
  return buffer;
}
std::string ToText(const Quaternion& q) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "(%.5f, %.5f, %.5f, %.5f)", q.x, q.y, q.z, q.w);
  return buffer;
}
std::string ToText(const Vector4& v) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "(%.3f, %.3f, %.3f, %.3f)", v.x, v.y, v.z, v.w);
  return buffer;
}

// For example, "{0:D2}:{1}" with 5 and 7 gives "05:7". Text put in for an argument is not scanned
// again, so braces inside it stay as they are.
std::string FormatList(std::string_view pattern, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(pattern.size() + 16);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // Doubled braces must be tested before items, or "{{0}" would be taken for the start of an
    // item.
    if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    if (c == '}' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      out += '}';
      ++i;
      continue;
    }
    // A single '}' outside an item also lands here and is copied.
    if (c != '{') {
      out += c;
      continue;
    }
    const std::size_t close = pattern.find('}', i);
    // With no closing brace left, the rest of the pattern is copied as it stands.
    if (close == std::string_view::npos) {
      out.append(pattern.substr(i));
      break;
    }
    const std::string_view item = pattern.substr(i + 1, close - i - 1);
    const std::size_t colon = item.find(':');
    // Without a colon the count is npos, and substr then takes the whole item.
    const std::string_view indexText = item.substr(0, colon);
    std::size_t index = 0;
    auto [ptr, ec] = std::from_chars(indexText.data(), indexText.data() + indexText.size(), index);
    // An empty index, as in "{}", fails to parse, and trailing characters leave ptr short of the
    // end; both are treated like an index out of range.
    if (ec != std::errc() || ptr != indexText.data() + indexText.size() || index >= args.size()) {
      out.append(pattern.substr(i, close - i + 1));
    } else {
      const std::string_view itemFormat = colon == std::string_view::npos ? std::string_view{} : item.substr(colon + 1);
      out += ApplyItemFormat(args[index], itemFormat);
    }
    // Continues after the closing brace once the loop adds one.
    i = close;
  }
  return out;
}

}  // namespace core
