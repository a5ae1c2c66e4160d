// Per-frame input state. Tests and apps feed raw events at any time; the Engine's input snapshot
// at the start of each frame turns them into what the frame sees (a key is "down" only on the
// frame it was pressed, a touch is Began on its first frame, and so on).
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/core/math.hpp"

namespace core {
class Log;
}

namespace engine {

enum class KeyCode : int {
  None = 0,
  Backspace = 8,
  Tab = 9,
  Return = 13,
  Escape = 27,
  Space = 32,
  Alpha0 = 48, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  A = 97, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Delete = 127,
  UpArrow = 273, DownArrow, RightArrow, LeftArrow,
  F1 = 282, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  RightShift = 303, LeftShift, RightControl, LeftControl, RightAlt, LeftAlt,
};

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  core::Vector2 position{0.0f};
  // Movement since the previous frame.
  core::Vector2 deltaPosition{0.0f};
  float deltaTime = 0.0f;
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  explicit Input(core::Log& log);

  // ---- reading (the current frame's snapshot) ----
  bool GetKey(KeyCode key) const;
  bool GetKeyDown(KeyCode key) const;
  bool GetKeyUp(KeyCode key) const;
  // 0 primary, 1 secondary, 2 middle.
  bool GetMouseButton(int button) const;
  bool GetMouseButtonDown(int button) const;
  bool GetMouseButtonUp(int button) const;
  core::Vector2 MousePosition() const { return mousePosition_; }
  // "Mouse X", "Mouse Y": pointer movement this frame (in the units fed). "Horizontal",
  // "Vertical": -1..1 from the arrow and WASD keys, or the value set with SetAxis. No smoothing,
  // so GetAxis equals GetAxisRaw. An unknown name logs an error once and reads 0.
  float GetAxis(std::string_view name) const;
  float GetAxisRaw(std::string_view name) const { return GetAxis(name); }
  // "Jump" (Space), "Fire1" (primary button, left Ctrl), "Fire2" (secondary button, left Alt),
  // "Fire3" (middle button, left Shift), "Submit" (Return), "Cancel" (Escape).
  bool GetButton(std::string_view name) const;
  bool GetButtonDown(std::string_view name) const;
  bool GetButtonUp(std::string_view name) const;
  int TouchCount() const { return static_cast<int>(touches_.size()); }
  // Out of range: an error line and a touch with finger id -1.
  Touch GetTouch(int index) const;
  const std::vector<Touch>& Touches() const { return touches_; }
  bool AnyKey() const;
  bool AnyKeyDown() const;

  bool TouchSupported() const { return touchSupported_; }
  void SetTouchSupported(bool supported) { touchSupported_ = supported; }
  bool CursorLocked() const { return cursorLocked_; }
  void SetCursorLocked(bool locked) { cursorLocked_ = locked; }
  bool CursorVisible() const { return cursorVisible_; }
  void SetCursorVisible(bool visible) { cursorVisible_ = visible; }

  // ---- feeding raw events (seen from the next snapshot on) ----
  void PressKey(KeyCode key);
  void ReleaseKey(KeyCode key);
  void PressMouseButton(int button);
  void ReleaseMouseButton(int button);
  // Moves the pointer to a position; the difference from the previous one counts as movement.
  void MoveMouseTo(const core::Vector2& position);
  // Relative pointer movement (locked cursor).
  void AddMouseDelta(float dx, float dy);
  // A virtual stick or test override for "Horizontal" / "Vertical"; 0 hands back to the keys.
  void SetAxis(std::string_view name, float value);
  void BeginTouch(int fingerId, const core::Vector2& position);
  void MoveTouch(int fingerId, const core::Vector2& position);
  void EndTouch(int fingerId);
  void CancelTouch(int fingerId);
  // Forgets every held key, button and touch (focus lost).
  void ReleaseAll();

 private:
  friend class Engine;
  void Snapshot(float deltaTime);
  int ButtonIndex(std::string_view name) const;
  bool ButtonState(int index, int which) const;
  void ReportUnknown(std::string_view kind, std::string_view name) const;

  struct RawTouch {
    int fingerId;
    core::Vector2 position;
    core::Vector2 reportedPosition;
    bool ended = false;
    bool canceled = false;
    bool reported = false;
  };

  core::Log& log_;
  // raw
  std::set<int> rawKeys_;
  std::vector<std::pair<int, bool>> keyEvents_;
  std::vector<RawTouch> rawTouches_;
  core::Vector2 rawMouse_{0.0f};
  core::Vector2 rawMouseDelta_{0.0f};
  bool mouseKnown_ = false;
  std::map<std::string, float, std::less<>> rawAxes_;
  // snapshot
  std::set<int> held_, down_, up_;
  std::vector<Touch> touches_;
  core::Vector2 mousePosition_{0.0f};
  core::Vector2 mouseDelta_{0.0f};
  std::map<std::string, float, std::less<>> axes_;
  bool touchSupported_ = false;
  bool cursorLocked_ = false;
  bool cursorVisible_ = true;
  mutable std::unordered_set<std::string> reported_;
};

}  // namespace engine
