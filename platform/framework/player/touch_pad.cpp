/*
 * Each update asks TouchEvents for the look finger, takes that finger's movement, scales it to
 * degrees and passes it to a controller. Without a provider, a finger or movement, the update ends
 * before a controller is looked for.
 */
#include "platform/framework/player/touch_pad.hpp"

#include "platform/engine/engine.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/framework/player/touch_events.hpp"

namespace framework {

FirstPersonController* TouchPad::Target() {
  if (FirstPersonController* set = Controller.Get()) return set;
  if (FirstPersonController* known = found_.Get()) return known;
  engine::Engine& e = GetEngine();
  FirstPersonController* target = nullptr;
  // A controller beside a local player's settings comes first; failing that, whichever controller
  // the engine finds is used.
  for (PlayerSettings* p : e.FindObjectsOfType<PlayerSettings>()) {
    if (!p->isLocalPlayer) continue;
    target = p->GetComponent<FirstPersonController>();
    if (target) break;
  }
  if (!target) target = e.FindObjectOfType<FirstPersonController>();
  found_ = target;
  return target;
}

void TouchPad::OnCloned(const engine::CloneMap& map) { Controller = map.Remap(Controller.Get()); }

void TouchPad::Update() {
  // Reset first, so every early return below leaves LookInput at zero.
  look_ = core::Vector2(0.0f);
  engine::Engine& e = GetEngine();
  TouchEvents& events = TouchEvents::Of(e);
  if (!events.usableTouch) return;
  const int finger = events.usableTouch();
  if (finger == -1) return;
  for (const engine::Touch& touch : e.Input().Touches()) {
    if (touch.fingerId != finger) continue;
    if (touch.phase == engine::TouchPhase::Moved) look_ = touch.deltaPosition;
    break;
  }
  if (look_.x == 0.0f && look_.y == 0.0f) return;
  const float dt = e.Clock().DeltaTime();
  // At sensitivity 10, a 10 pixel drag in a 0.02 s frame gives 2 degrees.
  look_ *= LookSensitivity * dt;
  // Screen Y grows upwards and a positive pitch looks down: dragging up looks up.
  look_.y = -look_.y;
  if (FirstPersonController* controller = Target()) controller->Look(look_.x, look_.y);
}

}  // namespace framework
