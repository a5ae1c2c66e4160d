// What a pointer (a touch, or the mouse's primary button) tells the element it pressed. Any
// component can take part by also deriving from these handler interfaces.
#pragma once

#include "platform/core/math.hpp"

namespace ui {

// Touches use their finger ids (0 and up); the mouse's primary button is this one.
inline constexpr int kMousePointerId = -1;

struct PointerEventData {
  int pointerId = kMousePointerId;
  core::Vector2 position{0.0f};
  core::Vector2 pressPosition{0.0f};
  // Movement since the last event for this pointer.
  core::Vector2 delta{0.0f};
};

// The element under the pointer when it went down.
class IPointerDownHandler {
 public:
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(const PointerEventData& data) = 0;
};
// Reaches the components that took the press when that pointer lifts (or its touch is
// cancelled), wherever it is by then.
class IPointerUpHandler {
 public:
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(const PointerEventData& data) = 0;
};
// Down and up on the same element.
class IPointerClickHandler {
 public:
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(const PointerEventData& data) = 0;
};
// The pointer moved while pressed on this element.
class IDragHandler {
 public:
  virtual ~IDragHandler() = default;
  virtual void OnDrag(const PointerEventData& data) = 0;
};

}  // namespace ui
