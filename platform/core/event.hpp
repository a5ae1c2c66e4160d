// Multicast events with subscription tokens: a subscriber keeps the token and the handler stays
// attached exactly as long as the token lives (or until Release). Raising never allocates, and a
// handler may subscribe or unsubscribe anyone, itself included, while the event is being raised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace core {

namespace detail {
struct EventStateBase {
  virtual ~EventStateBase() = default;
  virtual void Remove(std::uint64_t id) = 0;
};
}  // namespace detail

// Owns one attachment to an event; releasing it (or destroying it) detaches the handler.
// Outliving the event is harmless.
class Subscription {
 public:
  Subscription() = default;
  Subscription(std::weak_ptr<detail::EventStateBase> state, std::uint64_t id)
      : state_(std::move(state)), id_(id) {}
  Subscription(Subscription&& other) noexcept
      : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      Release();
      state_ = std::move(other.state_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { Release(); }

  void Release() {
    if (id_ != 0)
      if (auto state = state_.lock()) state->Remove(id_);
    id_ = 0;
    state_.reset();
  }
  bool Active() const { return id_ != 0 && !state_.expired(); }

 private:
  std::weak_ptr<detail::EventStateBase> state_;
  std::uint64_t id_ = 0;
};

template <typename... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() : state_(std::make_shared<State>()) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  [[nodiscard]] Subscription Subscribe(Handler handler) {
    State& s = *state_;
    const std::uint64_t id = ++s.nextId;
    // While raising, the entries must not move: the running handler lives in one of them.
    (s.raising > 0 ? s.pending : s.entries).push_back({id, std::move(handler)});
    return Subscription(state_, id);
  }

  // Calls the handlers attached when the raise began, in subscription order; handlers detached
  // meanwhile are skipped.
  void Raise(Args... args) {
    State& s = *state_;
    const std::size_t count = s.entries.size();
    ++s.raising;
    for (std::size_t i = 0; i < count; ++i) {
      if (s.entries[i].id == 0) continue;
      // Copying the handler would allocate; the entry stays put while raising.
      s.entries[i].handler(args...);
    }
    if (--s.raising == 0) s.Settle();
  }

  bool HasSubscribers() const {
    for (const auto& e : state_->entries)
      if (e.id != 0) return true;
    for (const auto& e : state_->pending)
      if (e.id != 0) return true;
    return false;
  }
  std::size_t SubscriberCount() const {
    std::size_t n = 0;
    for (const auto& e : state_->entries)
      if (e.id != 0) ++n;
    for (const auto& e : state_->pending)
      if (e.id != 0) ++n;
    return n;
  }

 private:
  struct Entry {
    std::uint64_t id;
    Handler handler;
  };
  struct State final : detail::EventStateBase {
    std::vector<Entry> entries;
    std::vector<Entry> pending;  // subscribed during a raise
    std::uint64_t nextId = 0;
    int raising = 0;
    bool removed = false;
    void Remove(std::uint64_t id) override {
      for (auto* list : {&entries, &pending})
        for (auto& e : *list)
          if (e.id == id) {
            e.id = 0;
            removed = true;
          }
      if (raising == 0) Settle();
    }
    void Settle() {
      if (removed) std::erase_if(entries, [](const Entry& e) { return e.id == 0; });
      removed = false;
      for (auto& e : pending)
        if (e.id != 0) entries.push_back(std::move(e));
      pending.clear();
    }
  };
  std::shared_ptr<State> state_;
};

}  // namespace core
