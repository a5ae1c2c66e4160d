// Capitals for names shown in headings (ASCII letters; other bytes, UTF-8 included, unchanged).
#pragma once

#include <string>
#include <string_view>

namespace presentation::detail {

inline std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace presentation::detail
