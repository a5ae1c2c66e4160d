/*
 * Feeding calls such as PressKey and MoveTouch record into the raw members and the keyEvents_
 * queue, while the reading methods look at held_, down_, up_, touches_ and the other snapshot
 * members. Snapshot is the one step that carries data from the first group to the second, so an
 * event fed in the middle of a frame stays unseen until the next Snapshot. Keys and pointer
 * buttons share the same integer sets, and named buttons resolve to those codes through a fixed
 * table.
 */
#include "platform/engine/input.hpp"

#include <algorithm>

#include "platform/core/format.hpp"
#include "platform/core/log.hpp"

namespace engine {

namespace {
// Pointer buttons share the key sets, above every key code.
constexpr int kMouseBase = 1000;

constexpr int Code(KeyCode k) { return static_cast<int>(k); }

// One named button and the codes that trigger it; -1 marks an empty second slot, which ButtonState
// skips.
struct ButtonDef {
  std::string_view name;
  int codes[2];
};
// An entry's position here is the index that ButtonIndex returns and ButtonState reads.
constexpr ButtonDef kButtons[] = {
    {"Jump", {Code(KeyCode::Space), -1}},
    {"Fire1", {kMouseBase + 0, Code(KeyCode::LeftControl)}},
    {"Fire2", {kMouseBase + 1, Code(KeyCode::LeftAlt)}},
    {"Fire3", {kMouseBase + 2, Code(KeyCode::LeftShift)}},
    {"Submit", {Code(KeyCode::Return), -1}},
    {"Cancel", {Code(KeyCode::Escape), -1}},
};
}  // namespace

Input::Input(core::Log& log) : log_(log) {}

bool Input::GetKey(KeyCode key) const { return held_.count(Code(key)) > 0; }
bool Input::GetKeyDown(KeyCode key) const { return down_.count(Code(key)) > 0; }
bool Input::GetKeyUp(KeyCode key) const { return up_.count(Code(key)) > 0; }
bool Input::GetMouseButton(int b) const { return held_.count(kMouseBase + b) > 0; }
bool Input::GetMouseButtonDown(int b) const { return down_.count(kMouseBase + b) > 0; }
bool Input::GetMouseButtonUp(int b) const { return up_.count(kMouseBase + b) > 0; }

Touch Input::GetTouch(int index) const {
  if (index >= 0 && static_cast<std::size_t>(index) < touches_.size())
    return touches_[static_cast<std::size_t>(index)];
  log_.Error(core::Format("GetTouch: index {0} out of range ({1} touches)", index, touches_.size()));
  Touch none;
  // The phase keeps its default of Began, so a caller has to check the finger id, not the phase.
  none.fingerId = -1;
  return none;
}

// Pointer buttons count here too, because they live in the same set as the keys.
bool Input::AnyKey() const { return !held_.empty(); }
bool Input::AnyKeyDown() const { return !down_.empty(); }

void Input::ReportUnknown(std::string_view kind, std::string_view name) const {
  std::string key = std::string(kind) + ":" + std::string(name);
  // insert succeeds only the first time, so a name polled every frame logs one line. The kind
  // prefix keeps an axis and a button of the same name apart.
  if (reported_.insert(key).second)
    log_.Error(core::Format("Input {0} \"{1}\" is not set up", kind, name));
}

float Input::GetAxis(std::string_view name) const {
  if (name == "Mouse X") return mouseDelta_.x;
  if (name == "Mouse Y") return mouseDelta_.y;
  // Opposite keys cancel out: D and A together give 1 - 1 = 0, while D and RightArrow together
  // still give 1.
  auto keyAxis = [&](KeyCode plus1, KeyCode plus2, KeyCode minus1, KeyCode minus2) {
    float v = 0.0f;
    if (GetKey(plus1) || GetKey(plus2)) v += 1.0f;
    if (GetKey(minus1) || GetKey(minus2)) v -= 1.0f;
    return v;
  };
  if (name == "Horizontal" || name == "Vertical") {
    auto it = axes_.find(name);
    if (it != axes_.end() && it->second != 0.0f) return it->second;
    if (name == "Horizontal")
      return keyAxis(KeyCode::D, KeyCode::RightArrow, KeyCode::A, KeyCode::LeftArrow);
    return keyAxis(KeyCode::W, KeyCode::UpArrow, KeyCode::S, KeyCode::DownArrow);
  }
  ReportUnknown("axis", name);
  return 0.0f;
}

// An unknown name yields -1, which ButtonState reads as not pressed, so the caller gets false.
int Input::ButtonIndex(std::string_view name) const {
  for (int i = 0; i < static_cast<int>(std::size(kButtons)); ++i)
    if (kButtons[i].name == name) return i;
  ReportUnknown("button", name);
  return -1;
}

bool Input::ButtonState(int index, int which) const {
  if (index < 0) return false;
  // which selects the set: 0 held, 1 pressed this frame, 2 released this frame.
  const std::set<int>& set = which == 0 ? held_ : which == 1 ? down_ : up_;
  for (int code : kButtons[index].codes)
    if (code >= 0 && set.count(code)) return true;
  return false;
}

bool Input::GetButton(std::string_view name) const { return ButtonState(ButtonIndex(name), 0); }
bool Input::GetButtonDown(std::string_view name) const { return ButtonState(ButtonIndex(name), 1); }
bool Input::GetButtonUp(std::string_view name) const { return ButtonState(ButtonIndex(name), 2); }

void Input::PressKey(KeyCode key) {
  // Only a real change of state queues an event, so repeated presses from key auto-repeat do not
  // make GetKeyDown true again.
  if (rawKeys_.insert(Code(key)).second) keyEvents_.emplace_back(Code(key), true);
}
void Input::ReleaseKey(KeyCode key) {
  if (rawKeys_.erase(Code(key))) keyEvents_.emplace_back(Code(key), false);
}
void Input::PressMouseButton(int b) {
  if (rawKeys_.insert(kMouseBase + b).second) keyEvents_.emplace_back(kMouseBase + b, true);
}
void Input::ReleaseMouseButton(int b) {
  if (rawKeys_.erase(kMouseBase + b)) keyEvents_.emplace_back(kMouseBase + b, false);
}

void Input::MoveMouseTo(const core::Vector2& position) {
  // Moves add up until the next snapshot: after a known x of 10, moves to 15 and then 12 add 5 and
  // -3, so the frame sees 2.
  if (mouseKnown_) rawMouseDelta_ += position - rawMouse_;  // the first position is no movement
  mouseKnown_ = true;
  rawMouse_ = position;
}
// Leaves rawMouse_ alone, so MousePosition does not follow relative movement.
void Input::AddMouseDelta(float dx, float dy) { rawMouseDelta_ += core::Vector2(dx, dy); }

void Input::SetAxis(std::string_view name, float value) {
  if (name != "Horizontal" && name != "Vertical") {
    ReportUnknown("axis", name);
    return;
  }
  // The value stays in force over later frames until it is set again or ReleaseAll clears it.
  rawAxes_[std::string(name)] = std::clamp(value, -1.0f, 1.0f);
}

void Input::BeginTouch(int fingerId, const core::Vector2& position) {
  for (RawTouch& t : rawTouches_) {
    // A touch that has ended but is still waiting to be reported does not match, so the same
    // finger can start a new entry beside it.
    if (t.fingerId == fingerId && !t.ended && !t.canceled) {
      log_.Warning(core::Format("Touch {0} began while already down; treated as a move", fingerId));
      t.position = position;
      return;
    }
  }
  RawTouch t;
  t.fingerId = fingerId;
  t.position = position;
  t.reportedPosition = position;
  rawTouches_.push_back(t);
}

void Input::MoveTouch(int fingerId, const core::Vector2& position) {
  for (RawTouch& t : rawTouches_)
    if (t.fingerId == fingerId && !t.ended && !t.canceled) t.position = position;
}
// The entry is only marked, since Snapshot must still report its last phase. Between EndTouch and
// CancelTouch, whichever comes first wins.
void Input::EndTouch(int fingerId) {
  for (RawTouch& t : rawTouches_)
    if (t.fingerId == fingerId && !t.canceled) t.ended = true;
}
void Input::CancelTouch(int fingerId) {
  for (RawTouch& t : rawTouches_)
    if (t.fingerId == fingerId && !t.ended) t.canceled = true;
}

void Input::ReleaseAll() {
  // Queues a release for each held code before the set is cleared, so the next frame sees them in
  // GetKeyUp instead of keys silently vanishing.
  for (int code : rawKeys_) keyEvents_.emplace_back(code, false);
  rawKeys_.clear();
  for (RawTouch& t : rawTouches_)
    if (!t.ended) t.canceled = true;
  rawAxes_.clear();
}

void Input::Snapshot(float deltaTime) {
  down_.clear();
  up_.clear();
  // Replaying events rather than comparing key sets keeps quick taps: a key pressed and released
  // between two snapshots lands in both down_ and up_, though held_ lacks it.
  for (const auto& [code, pressed] : keyEvents_) (pressed ? down_ : up_).insert(code);
  keyEvents_.clear();
  held_ = rawKeys_;
  mouseDelta_ = rawMouseDelta_;
  // Movement belongs to one frame and restarts at zero; position and axis values carry over.
  rawMouseDelta_ = core::Vector2(0.0f);
  mousePosition_ = rawMouse_;
  axes_ = rawAxes_;

  touches_.clear();
  for (RawTouch& t : rawTouches_) {
    Touch out;
    out.fingerId = t.fingerId;
    out.position = t.position;
    out.deltaTime = deltaTime;
    // With a begin and an end both fed before one snapshot, this frame reports Began and the entry
    // survives the removal below; the next frame reports Ended and drops it.
    if (!t.reported) {
      out.phase = TouchPhase::Began;  // an end in the same frame shows on the next one
      t.reported = true;
    } else {
      out.deltaPosition = t.position - t.reportedPosition;
      if (t.canceled)
        out.phase = TouchPhase::Canceled;
      else if (t.ended)
        out.phase = TouchPhase::Ended;
      else if (out.deltaPosition != core::Vector2(0.0f))
        out.phase = TouchPhase::Moved;
      else
        out.phase = TouchPhase::Stationary;
    }
    t.reportedPosition = t.position;
    touches_.push_back(out);
  }
  // Touches reported as Ended/Canceled this frame are gone from the next one.
  for (const Touch& out : touches_) {
    // Matching the flags as well as the finger id spares a new, live touch of the same finger.
    if (out.phase == TouchPhase::Ended || out.phase == TouchPhase::Canceled)
      std::erase_if(rawTouches_, [&](const RawTouch& t) { return t.fingerId == out.fingerId && (t.ended || t.canceled); });
  }
}

}  // namespace engine
