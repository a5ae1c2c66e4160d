// The bounded records the audio, animation and particle models keep of what they did: recent
// enough for tests and tools to read, never growing with the length of a match.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace engine::detail {

inline constexpr std::size_t kHistoryLimit = 256;

// Appends a record; a full history first drops its older half (keeping its storage).
template <typename T>
void AppendBounded(std::vector<T>& history, T record) {
  if (history.size() >= kHistoryLimit)
    history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(history.size() / 2));
  history.push_back(std::move(record));
}

}  // namespace engine::detail
