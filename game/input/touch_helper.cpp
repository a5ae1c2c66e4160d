/*
 * Decides which finger steers the view and turns button presses on the touch canvas into framework
 * events. Awake hides the canvas, subscribes to the local player's spawn, names the button actions
 * and installs the callbacks through which the framework asks for the usable finger or reports
 * fingers to ignore. GetUsableTouch then filters the current touches against the ignore list of
 * the current instance. The chosen finger, the scratch list and the cached instance belong to the
 * engine's context, so they outlast a single helper; the ignore list belongs to the instance.
 */
#include "game/input/touch_helper.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/engine/engine.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/player/chat_room.hpp"
#include "platform/framework/player/touch_events.hpp"
#include "platform/ui/canvas.hpp"

namespace {

// One set per engine. The chosen finger starts at -1, which means that no finger is usable.
struct TouchHelperStatics {
  engine::Weak<qv_TouchHelper> m_Instance;
  int m_Touch = -1;
  std::vector<int> m_Touches;
};

bool Contains(const std::vector<int>& list, int id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The event and the arguments must agree on the same types, because both take part in the
// deduction.
template <typename... Args>
void RaiseIfHeard(core::Event<Args...>& event, Args... args) {
  if (event.HasSubscribers()) event.Raise(args...);
}

}  // namespace

qv_TouchHelper* qv_TouchHelper::Instance(engine::Engine& engine) {
  auto& statics = engine.Context<TouchHelperStatics>();
  // The reference is weak, so a destroyed helper reads as null and the search below runs again. A
  // search that finds nothing is repeated on the next call.
  if (qv_TouchHelper* cached = statics.m_Instance.Get()) return cached;
  qv_TouchHelper* found = engine.FindObjectOfType<qv_TouchHelper>();
  statics.m_Instance = found;
  return found;
}

framework::TouchEvents& qv_TouchHelper::Events(engine::Engine& engine) {
  return framework::TouchEvents::Of(engine);
}

// Gives the last choice without looking at the touches again; GetUsableTouch is what brings it up
// to date.
int qv_TouchHelper::m_Touch(engine::Engine& engine) {
  return engine.Context<TouchHelperStatics>().m_Touch;
}

// Returns the shared scratch list, not a copy: the next call overwrites it. Entry i belongs to
// touch i until the caller filters the list.
std::vector<int>& qv_TouchHelper::GetValuesFromTouches(engine::Engine& engine,
                                                       const std::vector<engine::Touch>& touches) {
  std::vector<int>& ids = engine.Context<TouchHelperStatics>().m_Touches;
  ids.clear();
  for (const engine::Touch& touch : touches) ids.push_back(touch.fingerId);
  return ids;
}

// Keeps the finger chosen earlier for as long as it stays usable and otherwise takes the first one
// left. With touches 4, 7, 9 and 4 ignored, the list becomes 7, 9 and the choice is 7. If the next
// frame reports 9 before 7, the choice is still 7, so the view does not jump between fingers.
int qv_TouchHelper::GetUsableTouch(engine::Engine& engine) {
  auto& statics = engine.Context<TouchHelperStatics>();
  const std::vector<engine::Touch>& touches = engine.Input().Touches();
  if (touches.empty()) {
    statics.m_Touch = -1;
    return statics.m_Touch;
  }
  std::vector<int>& ids = GetValuesFromTouches(engine, touches);
  const qv_TouchHelper* helper = Instance(engine);
  // Filtered in place so the scratch list is the only storage: ignored ids and repeats go. A
  // finger reported in its last frame (lifted or cancelled) has left the screen already, so the
  // next free finger takes over at once rather than a frame later.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const int id = ids[i];
    const engine::TouchPhase phase = touches[i].phase;
    if (phase == engine::TouchPhase::Ended || phase == engine::TouchPhase::Canceled) continue;
    // Without a helper there is no ignore list, and no finger is held back.
    if (helper != nullptr && Contains(helper->activeIgnoreTouches_, id)) continue;
    // Searches just the part already kept, so the first report of a finger stays and later ones
    // go.
    if (std::find(ids.begin(), ids.begin() + static_cast<long>(kept), id) !=
        ids.begin() + static_cast<long>(kept))
      continue;
    // `kept` never runs ahead of `i`, so writing here cannot destroy an id that is still to be
    // read.
    ids[kept++] = id;
  }
  ids.resize(kept);
  if (ids.empty()) statics.m_Touch = -1;
  else if (!Contains(ids, statics.m_Touch)) statics.m_Touch = ids.front();
  return statics.m_Touch;
}

// Limits the pitch of a rotation; `min` and `max` are in degrees, with `min` not above `max`.
// Needs a w other than 0, since the parts are divided by it. The result has w = 1 and so is
// generally not of unit length.
core::Quaternion qv_TouchHelper::ClampRotationAroundXAxis(core::Quaternion q, float min,
                                                          float max) {
  q.x /= q.w;
  q.y /= q.w;
  q.z /= q.w;
  q.w = 1.0f;
  // After the division x is the tangent of half the pitch, and the factor is 2 * 180 / pi. For a
  // 90 degree pitch x is 1, its arctangent 0.7854, and the angle 90.
  float angleX = 114.5916f * std::atan(q.x);
  angleX = std::clamp(angleX, min, max);
  // The way back, with pi / 360 as the factor: an angle cut to 60 gives tan(0.5236), about 0.577.
  q.x = std::tan(0.008726646f * angleX);
  return q;
}

// A finger is listed once at most, so a single RemoveIgnoreTouch frees it again, however often it
// was added.
void qv_TouchHelper::AddIgnoreTouch(int fingerId) {
  if (Contains(activeIgnoreTouches_, fingerId)) {
    GetEngine().Log().Warning("Touch " + std::to_string(fingerId) +
                              " is already in the list of active touches to ignore!");
    return;
  }
  activeIgnoreTouches_.push_back(fingerId);
}

void qv_TouchHelper::RemoveIgnoreTouch(int fingerId) {
  auto it = std::find(activeIgnoreTouches_.begin(), activeIgnoreTouches_.end(), fingerId);
  if (it == activeIgnoreTouches_.end()) {
    GetEngine().Log().Warning("Touch " + std::to_string(fingerId) +
                              " is not in the list of active touches to ignore!");
    return;
  }
  // From the next GetUsableTouch on, this finger can be chosen again if it is still on the screen.
  activeIgnoreTouches_.erase(it);
}

void qv_TouchHelper::OnFireClicked() { RaiseIfHeard(Events(GetEngine()).OnFireClick); }
void qv_TouchHelper::OnReloadClicked() { RaiseIfHeard(Events(GetEngine()).OnReload); }
void qv_TouchHelper::OnCrouchClicked() { RaiseIfHeard(Events(GetEngine()).OnCrouch); }
void qv_TouchHelper::OnJumpClicked() { RaiseIfHeard(Events(GetEngine()).OnJump); }
void qv_TouchHelper::OnKitClicked() { RaiseIfHeard(Events(GetEngine()).OnKit); }
void qv_TouchHelper::OnPauseClick() { RaiseIfHeard(Events(GetEngine()).OnPause); }
void qv_TouchHelper::EnableMicro(bool yes) { RaiseIfHeard(Events(GetEngine()).OnTransmit, yes); }

void qv_TouchHelper::OnChat() {
  // Does nothing when no chat room was found in Awake or it has gone since.
  if (framework::ChatRoom* chat = Chat.Get()) chat->OpenInput();
}

// A toggle, not a hold: one press starts aiming and the next ends it.
void qv_TouchHelper::SetAim() { isAim_ = !isAim_; }

void qv_TouchHelper::OnPushToTalkChange(bool active) {
  if (engine::SceneObject* button = PushToTalkButton.Get()) button->SetActive(active);
}

void qv_TouchHelper::OnCloned(const engine::CloneMap& map) {
  PushToTalkButton = map.Remap(PushToTalkButton.Get());
}

void qv_TouchHelper::Awake() {
  engine::Engine& engine = GetEngine();
  activeIgnoreTouches_.clear();
  m_Canvas = GetComponentInParent<ui::Canvas>();
  Chat = framework::ChatRoom::Instance(engine);
  // The callback captures this object, so the token is kept and OnDestroy releases it.
  onSpawn_.token = framework::EventHub::Of(engine).LocalPlayerSpawn.Subscribe([this] { OnSpawn(); });
  // The controls stay hidden until OnSpawn enables the canvas.
  if (ui::Canvas* canvas = m_Canvas.Get()) canvas->SetEnabled(false);

  // What the canvas's buttons bind to by name in scene files (bindings carry no arguments).
  RegisterInvokable("OnFireClicked", [this] { OnFireClicked(); });
  RegisterInvokable("OnReloadClicked", [this] { OnReloadClicked(); });
  RegisterInvokable("OnCrouchClicked", [this] { OnCrouchClicked(); });
  RegisterInvokable("OnJumpClicked", [this] { OnJumpClicked(); });
  RegisterInvokable("OnKitClicked", [this] { OnKitClicked(); });
  RegisterInvokable("OnPauseClick", [this] { OnPauseClick(); });
  RegisterInvokable("OnChat", [this] { OnChat(); });
  RegisterInvokable("SetAim", [this] { SetAim(); });
  // Holding a button takes two names, one for press and one for release, as a binding cannot pass
  // the bool.
  RegisterInvokable("FireDownOn", [this] { SetFireDown(true); });
  RegisterInvokable("FireDownOff", [this] { SetFireDown(false); });
  RegisterInvokable("EnableMicroOn", [this] { EnableMicro(true); });
  RegisterInvokable("EnableMicroOff", [this] { EnableMicro(false); });

  // The framework's touch pad and touch blockers reach the current instance through these;
  // they hold only the Engine, so they stay valid whichever instance comes and goes.
  framework::TouchEvents& events = Events(engine);
  // Assignment replaces the callback of an earlier helper, so a second Awake does not make a
  // finger count twice.
  events.usableTouch = [&engine] { return GetUsableTouch(engine); };
  events.fingerDown = [&engine](int id) {
    if (qv_TouchHelper* helper = Instance(engine)) helper->AddIgnoreTouch(id);
  };
  events.fingerUp = [&engine](int id) {
    if (qv_TouchHelper* helper = Instance(engine)) helper->RemoveIgnoreTouch(id);
  };
}

// Ends the spawn callback before this object goes. The touch callbacks can stay, because they look
// up the instance at each call.
void qv_TouchHelper::OnDestroy() { onSpawn_.token.Release(); }

void qv_TouchHelper::OnSpawn() {
  if (ui::Canvas* canvas = m_Canvas.Get()) canvas->SetEnabled(true);
}
