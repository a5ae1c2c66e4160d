/*
 * Gives buttons, toggles, sliders and input fields their reactions to pointers and text, and
 * raises their events. Selectable records which pointers hold it; its subclasses react through the
 * Pressed and Released hooks or through click and drag handlers. A new value is stored before its
 * change event is raised, so a listener that reads it back sees the current state. Toggles in a
 * group reach each other through the group's weak references, while the focus of an input field is
 * kept by the UI system.
 */
#include "platform/ui/selectable.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/ui/canvas.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/ui_system.hpp"

namespace ui {

// ---------------------------------------------------------------- Selectable

bool Selectable::IsInteractable() const {
  return interactable && IsActiveAndEnabled() && GroupsAllowInteraction(GetObject());
}

bool Selectable::IsPressedBy(int pointerId) const {
  const auto& ids = pressedBy_.value;
  return std::find(ids.begin(), ids.end(), pointerId) != ids.end();
}

// Pressed runs once for each pointer that takes hold: a repeated down with the same id is ignored,
// while a second finger runs it again.
void Selectable::OnPointerDown(const PointerEventData& data) {
  if (!IsInteractable() || IsPressedBy(data.pointerId)) return;
  pressedBy_.value.push_back(data.pointerId);
  Pressed(data);
}

// Interactability is not asked here, so a control whose interactable flag is cleared during a
// press still gets its Released.
void Selectable::OnPointerUp(const PointerEventData& data) {
  if (!IsPressedBy(data.pointerId)) return;
  std::erase(pressedBy_.value, data.pointerId);
  Released(data);
}

// ---------------------------------------------------------------- Button

void Button::Click() {
  if (IsInteractable()) onClick.Raise(*this, "onClick");
}
void Button::OnPointerClick(const PointerEventData&) { Click(); }
void Button::Pressed(const PointerEventData&) { onPress.Raise(*this, "onPress"); }
void Button::Released(const PointerEventData&) { onRelease.Raise(*this, "onRelease"); }

// ---------------------------------------------------------------- toggles

bool ToggleGroup::AnyTogglesOn() const { return !ActiveToggles().empty(); }

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
  std::vector<Toggle*> out;
  for (const auto& w : members_.value)
    if (Toggle* t = w.Get(); t && t->IsOn()) out.push_back(t);
  return out;
}

void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
  // Works on a copy, because a listener may enable, disable or regroup a toggle and so change the
  // member list during the loop. The references are weak, so a toggle destroyed meanwhile is
  // skipped.
  const auto members = members_.value;
  for (const auto& w : members)
    if (Toggle* t = w.Get()) sendCallback ? t->SetIsOn(false) : t->SetIsOnWithoutNotify(false);
}

// Registering twice is harmless, and references to destroyed toggles are swept out on the way.
void ToggleGroup::Register(Toggle& toggle) {
  auto& m = members_.value;
  std::erase_if(m, [](const engine::Weak<Toggle>& w) { return !w; });
  if (std::none_of(m.begin(), m.end(), [&](const engine::Weak<Toggle>& w) { return w.Get() == &toggle; }))
    m.emplace_back(&toggle);
}

void ToggleGroup::Unregister(Toggle& toggle) {
  std::erase_if(members_.value, [&](const engine::Weak<Toggle>& w) { return !w || w.Get() == &toggle; });
}

void ToggleGroup::TurnOthersOff(Toggle& keep, bool sendCallback) {
  const auto members = members_.value;
  for (const auto& w : members) {
    Toggle* t = w.Get();
    if (!t || t == &keep || !t->IsOn()) continue;
    sendCallback ? t->SetIsOn(false) : t->SetIsOnWithoutNotify(false);
  }
}

void Toggle::Set(bool on, bool notify) {
  if (on == isOn_) return;
  // Stored before the rest of the group is turned off, so listeners of those toggles already find
  // this one on. When toggle B replaces A with notification, A raises its change first and B
  // raises its own last.
  isOn_ = on;
  ShowState();
  if (on)
    if (ToggleGroup* g = group_.Get()) g->TurnOthersOff(*this, notify);
  if (notify) onValueChanged.Raise(*this, "onValueChanged", on);
}

void Toggle::SetGroup(ToggleGroup* group) {
  if (ToggleGroup* old = group_.Get()) old->Unregister(*this);
  group_ = group;
  if (!group) return;
  // Only enabled toggles are members; a disabled one joins later through OnEnable.
  if (IsActiveAndEnabled()) group->Register(*this);
  if (isOn_) group->TurnOthersOff(*this, true);
}

void Toggle::OnPointerClick(const PointerEventData&) {
  if (!IsInteractable()) return;
  // Where the group does not allow switching off, clicking the toggle that is on does nothing, so
  // a click cannot leave the group without a choice.
  if (isOn_ && group_ && !group_->allowSwitchOff) return;
  SetIsOn(!isOn_);
}

void Toggle::OnEnable() {
  if (ToggleGroup* g = group_.Get()) g->Register(*this);
}

void Toggle::OnDisable() {
  Selectable::OnDisable();
  if (ToggleGroup* g = group_.Get()) g->Unregister(*this);
}

void Toggle::OnCloned(const engine::CloneMap& map) {
  group_ = map.Remap(group_.Get());
  graphic = map.Remap(graphic.Get());
}

void Toggle::ShowState() {
  if (Graphic* g = graphic.Get()) g->SetEnabled(isOn_);
}

// ---------------------------------------------------------------- Slider

float Slider::Constrain(float v) const {
  // The limits may be given in either order, but std::clamp needs the lower one first.
  const float lo = std::min(minValue, maxValue);
  const float hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  // In 0.5..3.7 the value 3.6 rounds to 4 and is brought back to 3. The inner max keeps the bounds
  // in order when the range holds no whole number: 0.2..0.8 gives 1.
  if (wholeNumbers) v = std::clamp(std::round(v), std::ceil(lo), std::max(std::ceil(lo), std::floor(hi)));
  return v;
}

void Slider::Set(float value, bool notify) {
  if (!std::isfinite(value)) {
    GetEngine().Log().Warning(core::Format("Slider '{0}': value {1} ignored", Name(), value));
    return;
  }
  const float before = Value();
  value_ = Constrain(value);
  if (notify && value_ != before) onValueChanged.Raise(*this, "onValueChanged", value_);
}

// Also works with reversed limits: from 10 to 0, the value 7 gives -3 / -10 = 0.3. Equal limits
// would divide by zero, so they give 0.
float Slider::NormalizedValue() const {
  if (maxValue == minValue) return 0.0f;
  return std::clamp((Value() - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

void Slider::SetNormalizedValue(float t) {
  if (std::isnan(t)) return;
  SetValue(minValue + std::clamp(t, 0.0f, 1.0f) * (maxValue - minValue));
}

void Slider::SetFromScreen(const core::Vector2& point) {
  const RectTransform* rect = GetComponent<RectTransform>();
  if (!rect) return;
  const Rect r = rect->ScreenRect();
  const core::Vector2 size = r.Size();
  const bool horizontal = direction == Direction::LeftToRight || direction == Direction::RightToLeft;
  const float length = horizontal ? size.x : size.y;
  if (length <= 0.0f) return;
  float t = horizontal ? (point.x - r.min.x) / length : (point.y - r.min.y) / length;
  // A pointer dragged past either end holds the slider at that end.
  t = std::clamp(t, 0.0f, 1.0f);
  // The fraction runs from the left or bottom, as screen Y points up, so the other two directions
  // flip it. On a slider spanning 100..300, a point at 150 gives 0.25, or 0.75 from right to left.
  if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) t = 1.0f - t;
  SetNormalizedValue(t);
}

void Slider::Pressed(const PointerEventData& data) { SetFromScreen(data.position); }

void Slider::OnDrag(const PointerEventData& data) {
  // A pointer whose press was refused cannot drag, and interactability is asked again because it
  // may change during the press.
  if (IsPressedBy(data.pointerId) && IsInteractable()) SetFromScreen(data.position);
}

// ---------------------------------------------------------------- InputField

namespace {
// UTF-8 continuation bytes have 10 as their top two bits.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t CodePointCount(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return !IsContinuation(c); }));
}

// Calls f with each UTF-8 sequence (a lead byte and its continuation bytes).
template <typename F>
void ForEachCharacter(std::string_view s, F&& f) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Starting one past i guarantees progress even when a stray continuation byte comes first; f
    // returns false to stop early.
    std::size_t j = i + 1;
    while (j < s.size() && IsContinuation(s[j])) ++j;
    if (!f(s.substr(i, j - i))) return;
    i = j;
  }
}

// Removes the trailing continuation bytes and then their lead byte, so a multi-byte character goes
// as a whole.
void EraseLastCharacter(std::string& s) {
  while (!s.empty() && IsContinuation(s.back())) s.pop_back();
  if (!s.empty()) s.pop_back();
}

constexpr const char* kEmailSymbols = "!#$%&'*+-/=?^_`{|}~.@";
}  // namespace

bool InputField::Accepts(std::string_view current, std::string_view character) const {
  if (character.empty()) return false;
  const auto c0 = static_cast<unsigned char>(character[0]);
  // Refuses control characters, including tab and line breaks, for every content type.
  if (character.size() == 1 && (c0 < 0x20 || c0 == 0x7F)) return false;
  if (characterLimit > 0 && CodePointCount(current) >= static_cast<std::size_t>(characterLimit)) return false;
  const bool ascii = character.size() == 1 && c0 < 0x80;
  switch (contentType) {
    case ContentType::Standard:
    case ContentType::Password:
      return true;
    case ContentType::IntegerNumber:
      // A minus sign passes only as the first character.
      return ascii && ((c0 >= '0' && c0 <= '9') || (c0 == '-' && current.empty()));
    case ContentType::Email:
      // strchr would also match the terminating zero, but a zero byte has already been refused as
      // a control character.
      return ascii && ((c0 >= '0' && c0 <= '9') || (c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z') ||
                       std::strchr(kEmailSymbols, static_cast<char>(c0)) != nullptr);
  }
  return false;
}

void InputField::Assign(std::string_view text, bool notify) {
  std::string kept;
  // Each character is judged against what has been kept so far, not against the raw input: as an
  // integer, "a-1-2" becomes "-12".
  ForEachCharacter(text, [&](std::string_view ch) {
    if (Accepts(kept, ch)) kept += ch;
    return true;
  });
  if (kept == text_) return;
  text_ = std::move(kept);
  ShowText();
  if (notify) onValueChanged.Raise(*this, "onValueChanged", text_);
}

std::string InputField::DisplayText() const {
  // One star for each code point, so an accented letter stored in two bytes shows as one.
  if (contentType == ContentType::Password) return std::string(CodePointCount(text_), '*');
  return text_;
}

bool InputField::IsFocused() const {
  const UiSystem* ui = GetEngine().GetSystem<UiSystem>();
  return ui && ui->FocusedField() == this;
}

void InputField::ActivateInputField() {
  if (IsInteractable()) UiSystem::Of(GetEngine()).SetFocus(this);
}

void InputField::DeactivateInputField() {
  // Only the field that holds the focus gives it up, so disabling another field leaves it alone.
  if (IsFocused()) UiSystem::Of(GetEngine()).SetFocus(nullptr);
}

void InputField::OnPointerClick(const PointerEventData&) { ActivateInputField(); }

void InputField::OnDisable() {
  Selectable::OnDisable();
  DeactivateInputField();
}

void InputField::Type(std::string_view utf8) {
  ForEachCharacter(utf8, [&](std::string_view ch) {
    // A listener may have moved the focus or switched the field off.
    if (!IsFocused() || !IsInteractable()) return false;
    // A line break ends the editing and drops the rest of the input.
    if (ch == "\n" || ch == "\r") {
      DeactivateInputField();
      return false;
    }
    // Handled before Accepts, which would refuse the backspace as a control character.
    if (ch == "\b") {
      if (text_.empty()) return true;
      EraseLastCharacter(text_);
    } else if (Accepts(text_, ch)) {
      text_ += ch;
    } else {
      // A refused character raises no event, and typing goes on with the next one.
      return true;
    }
    ShowText();
    // Raised for each change, so typing "ab" into an unrestricted field raises it twice.
    onValueChanged.Raise(*this, "onValueChanged", text_);
    return true;
  });
}

void InputField::ShowText() {
  if (ui::Text* label = textComponent.Get()) label->text = DisplayText();
}

void InputField::OnCloned(const engine::CloneMap& map) { textComponent = map.Remap(textComponent.Get()); }

}  // namespace ui
