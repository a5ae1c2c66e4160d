/*
 * Reports finger presses and lifts through TouchEvents, with held_ pairing each recorded press
 * with one lift.
 */
#include "platform/framework/player/touch_blocker.hpp"

#include <algorithm>
#include <utility>

#include "platform/engine/engine.hpp"
#include "platform/framework/player/touch_events.hpp"

namespace framework {

void TouchBlocker::OnPointerDown(const ui::PointerEventData& data) {
  // The mouse never steers the view through touches.
  if (data.pointerId == ui::kMousePointerId) return;
  // A repeated press of a held finger is not reported again.
  if (std::find(held_.begin(), held_.end(), data.pointerId) != held_.end()) return;
  held_.push_back(data.pointerId);
  TouchEvents& events = TouchEvents::Of(GetEngine());
  if (events.fingerDown) events.fingerDown(data.pointerId);
}

void TouchBlocker::OnPointerUp(const ui::PointerEventData& data) {
  auto it = std::find(held_.begin(), held_.end(), data.pointerId);
  // Lifts without a recorded press, such as the mouse's, are dropped.
  if (it == held_.end()) return;
  held_.erase(it);
  TouchEvents& events = TouchEvents::Of(GetEngine());
  if (events.fingerUp) events.fingerUp(data.pointerId);
}

void TouchBlocker::OnDisable() {
  // The list is emptied before the callbacks, so a lift arriving during them is not reported
  // twice.
  const std::vector<int> fingers = std::exchange(held_, {});
  TouchEvents& events = TouchEvents::Of(GetEngine());
  if (!events.fingerUp) return;
  for (int id : fingers) events.fingerUp(id);
}

}  // namespace framework
