// The touch canvas's button events for one Engine. The game's touch controls raise them; the
// weapons, the first-person controller, the kit thrower and the room menu subscribe. The look
// finger provider is how the framework's touch pad learns which finger steers the view.
#pragma once

#include <functional>

#include "platform/core/event.hpp"

namespace engine {
class Engine;
}

namespace framework {

struct TouchEvents {
  static TouchEvents& Of(engine::Engine& engine);

  core::Event<> OnFireClick;
  core::Event<> OnReload;
  core::Event<> OnCrouch;
  core::Event<> OnJump;
  core::Event<> OnKit;
  core::Event<> OnPause;
  core::Event<bool> OnTransmit;
  // Finger id of the look finger, -1 when none; set by the touch controls.
  std::function<int()> usableTouch;
  // A finger went down on (and later lifted from) an on-screen control that must not steer the
  // view; the touch controls keep the ignore list these feed. Called by TouchBlocker.
  std::function<void(int)> fingerDown;
  std::function<void(int)> fingerUp;
};

}  // namespace framework
