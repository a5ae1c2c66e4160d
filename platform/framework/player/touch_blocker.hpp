// Put on an on-screen control so that a finger pressing it does not steer the view: its finger id
// goes to the touch controls' ignore list (TouchEvents::fingerDown) until that finger lifts
// (TouchEvents::fingerUp).
#pragma once

#include <vector>

#include "platform/engine/scene_object.hpp"
#include "platform/ui/pointer.hpp"

namespace framework {

class TouchBlocker : public engine::Component, public ui::IPointerDownHandler, public ui::IPointerUpHandler {
 public:
  TouchBlocker() = default;
  // A copy does not hold the original's fingers.
  TouchBlocker(const TouchBlocker& other) : engine::Component(other) {}

  void OnPointerDown(const ui::PointerEventData& data) override;
  void OnPointerUp(const ui::PointerEventData& data) override;
  // A hidden control gets no lift from the UI any more: it lets go of its fingers itself.
  void OnDisable() override;

  const std::vector<int>& HeldFingers() const { return held_; }

 private:
  std::vector<int> held_;
};

}  // namespace framework
