// Contiguous array of registered receivers that tolerates registration changes during a pass:
// removals leave a hole (skipped, compacted after the pass), additions wait until the pass ends.
#pragma once

#include <algorithm>
#include <vector>

namespace engine {

template <typename T>
class DispatchList {
 public:
  static constexpr int kPending = -2;

  explicit DispatchList(int T::*index) : index_(index) {}

  void Add(T* item) {
    if (iterating_) {
      item->*index_ = kPending;
      pending_.push_back(item);
    } else {
      item->*index_ = static_cast<int>(items_.size());
      items_.push_back(item);
    }
  }

  void Remove(T* item) {
    const int i = item->*index_;
    if (i == kPending) {
      pending_.erase(std::remove(pending_.begin(), pending_.end(), item), pending_.end());
    } else if (i >= 0 && static_cast<std::size_t>(i) < items_.size() && items_[i] == item) {
      items_[i] = nullptr;
      ++holes_;
    }
    item->*index_ = -1;
  }

  std::size_t Count() const { return items_.size() - holes_ + pending_.size(); }

  // Calls f(item) for each registered item in registration order. Not re-entrant.
  template <typename F>
  void ForEach(F&& f) {
    Compact();
    iterating_ = true;
    const std::size_t n = items_.size();
    T* const* data = items_.data();
    for (std::size_t i = 0; i < n; ++i) {
      T* item = data[i];
      if (item) f(item);
    }
    iterating_ = false;
    Compact();
    if (!pending_.empty()) {
      for (T* item : pending_) {
        item->*index_ = static_cast<int>(items_.size());
        items_.push_back(item);
      }
      pending_.clear();
    }
  }

  bool Iterating() const { return iterating_; }

 private:
  void Compact() {
    if (holes_ == 0) return;
    std::size_t out = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (T* item = items_[i]) {
        item->*index_ = static_cast<int>(out);
        items_[out++] = item;
      }
    }
    items_.resize(out);
    holes_ = 0;
  }

  int T::*index_;
  std::vector<T*> items_;
  std::vector<T*> pending_;
  std::size_t holes_ = 0;
  bool iterating_ = false;
};

}  // namespace engine
