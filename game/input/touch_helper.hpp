// Hub of the touch interface on the in-game touch canvas: its buttons raise the framework's
// touch events, it holds the held-fire and aim flags the first-person weapon reads, and it picks
// the finger that steers the view, skipping fingers that press on-screen controls. The canvas
// stays hidden until the local player has spawned.
#pragma once

#include <vector>

#include "platform/core/event.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/input.hpp"
#include "platform/engine/scene_object.hpp"

namespace ui {
class Canvas;
}
namespace framework {
class ChatRoom;
struct TouchEvents;
}  // namespace framework

class qv_TouchHelper : public engine::Component {
 public:
  // The push-to-talk button; set in the scene.
  engine::Weak<engine::SceneObject> PushToTalkButton;

  // Set by the fire button's press and release bindings.
  bool FireDown() const { return fireDown_; }
  void SetFireDown(bool down) { fireDown_ = down; }
  // Toggled by the aim button.
  bool isAim() const { return isAim_; }
  void SetisAim(bool aim) { isAim_ = aim; }

  // Found on creation.
  engine::Weak<ui::Canvas> m_Canvas;
  engine::Weak<framework::ChatRoom> Chat;

  // Finger ids of the touches currently pressing on-screen controls.
  std::vector<int>& ActiveIgnoreTouches() { return activeIgnoreTouches_; }
  const std::vector<int>& ActiveIgnoreTouches() const { return activeIgnoreTouches_; }
  // Called by the touch blockers through the framework's finger hooks.
  void AddIgnoreTouch(int fingerId);
  void RemoveIgnoreTouch(int fingerId);

  // ---- static state of one Engine ----
  // The cached instance; when there is none (or it was destroyed), the first active one found.
  static qv_TouchHelper* Instance(engine::Engine& engine);
  // The button events (OnFireClick, OnReload, OnCrouch, OnJump, OnKit, OnPause, OnTransmit),
  // kept by the framework so its components subscribe without knowing this class.
  static framework::TouchEvents& Events(engine::Engine& engine);
  // Finger id of the look finger as last computed; -1 when there is none.
  static int m_Touch(engine::Engine& engine);
  // The look finger for this frame's touches.
  static int GetUsableTouch(engine::Engine& engine);
  // The finger ids of `touches` in their order, in the engine's reused scratch list.
  static std::vector<int>& GetValuesFromTouches(engine::Engine& engine,
                                                const std::vector<engine::Touch>& touches);
  // Limits the pitch of a rotation to min..max degrees; the result is not normalised.
  static core::Quaternion ClampRotationAroundXAxis(core::Quaternion q, float min, float max);

  // ---- button bindings ----
  void OnFireClicked();
  void OnReloadClicked();
  void OnCrouchClicked();
  void OnJumpClicked();
  void OnKitClicked();
  void OnPauseClick();
  void EnableMicro(bool yes);
  void OnChat();
  void SetAim();
  void OnPushToTalkChange(bool active);

  void OnCloned(const engine::CloneMap& map) override;
  void Awake() override;
  void OnDestroy() override;

 private:
  // A live object's own state, not carried into copies.
  struct SpawnToken {
    core::Subscription token;
    SpawnToken() = default;
    SpawnToken(const SpawnToken&) {}
    SpawnToken& operator=(const SpawnToken&) { return *this; }
  };

  void OnSpawn();

  bool fireDown_ = false;
  bool isAim_ = false;
  std::vector<int> activeIgnoreTouches_;
  SpawnToken onSpawn_;
};
