// ui::Event<Args...>: what a button, toggle, slider or input field raises. Listeners are added in
// code; named bindings ("object/Component.Method") are data that content files set.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine/scene_object.hpp"

namespace ui {

namespace detail {
// Calls a named binding in the context's Engine; a target that cannot be resolved is a warning.
void CallBinding(const engine::Component& context, std::string_view target);
void GuardListener(const engine::Component& context, const char* moment, const std::function<void()>& call);
}  // namespace detail

template <typename... Args>
class Event {
 public:
  using Listener = std::function<void(Args...)>;

  Event() = default;
  // A copy (an object made from a template) keeps the named bindings, which are plain data, but
  // not the listeners added in code: those capture the original's objects, and the code that
  // builds the copy adds its own.
  Event(const Event& other) : bindings_(other.bindings_) {}
  Event& operator=(const Event& other) {
    if (this != &other) {
      bindings_ = other.bindings_;
      listeners_.clear();
    }
    return *this;
  }

  // Returns an id for RemoveListener.
  int AddListener(Listener listener) {
    listeners_.push_back({nextId_, std::make_shared<Listener>(std::move(listener))});
    return nextId_++;
  }
  bool RemoveListener(int id) {
    return std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; }) > 0;
  }
  // Code listeners only; named bindings stay.
  void RemoveAllListeners() { listeners_.clear(); }
  std::size_t ListenerCount() const { return listeners_.size(); }

  // "object path/Component.Method": the method registered with RegisterInvokable on that
  // component (matched by its type name, with or without namespace). It takes no arguments.
  void AddBinding(std::string target) { bindings_.push_back(std::move(target)); }
  const std::vector<std::string>& Bindings() const { return bindings_; }
  void ClearBindings() { bindings_.clear(); }

  // Calls the code listeners in the order they were added. A listener added during the call
  // waits for the next one; a listener removed during the call is skipped. Named bindings need
  // an Engine to resolve in, so they run only through Raise.
  void Invoke(Args... args) {
    ForEachListener([&](const Listener& l) { l(args...); });
  }
  // What elements use: listeners guarded (an exception is logged as `moment` of the context
  // component), then the named bindings resolved in the context's Engine.
  void Raise(const engine::Component& context, const char* moment, Args... args) {
    ForEachListener([&](const Listener& l) {
      detail::GuardListener(context, moment, [&] { l(args...); });
    });
    const std::vector<std::string> bindings = bindings_;
    for (const std::string& target : bindings) detail::CallBinding(context, target);
  }

 private:
  struct Entry {
    int id;
    std::shared_ptr<Listener> call;
  };
  template <typename F>
  void ForEachListener(F&& f) {
    const std::vector<Entry> snapshot = listeners_;
    for (const Entry& e : snapshot) {
      const bool stillThere =
          std::any_of(listeners_.begin(), listeners_.end(), [&](const Entry& x) { return x.id == e.id; });
      if (stillThere) f(*e.call);
    }
  }

  std::vector<Entry> listeners_;
  std::vector<std::string> bindings_;
  int nextId_ = 1;
};

}  // namespace ui
