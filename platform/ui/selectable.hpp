// Elements a player operates: buttons, toggles (with groups), sliders and input fields. Each
// needs a raycast-target Graphic on its object or below it to be hit by pointers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/scene_object.hpp"
#include "platform/ui/event.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/pointer.hpp"

namespace ui {

class RectTransform;

// State that belongs to one live object and is not carried into copies made from it.
template <typename T>
struct NotCopied {
  T value{};
  NotCopied() = default;
  NotCopied(const NotCopied&) {}
  NotCopied& operator=(const NotCopied&) { return *this; }
};

class Selectable : public engine::Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerClickHandler {
 public:
  bool interactable = true;

  // Its own flag, enabled on an active object, and no non-interactable canvas group above.
  bool IsInteractable() const;
  // Held down by at least one pointer that pressed it while interactable.
  bool IsPressed() const { return !pressedBy_.value.empty(); }

  void OnPointerDown(const PointerEventData& data) override;
  void OnPointerUp(const PointerEventData& data) override;
  void OnPointerClick(const PointerEventData&) override {}
  void OnDisable() override { pressedBy_.value.clear(); }

 protected:
  bool IsPressedBy(int pointerId) const;
  // Called when a press that started while interactable ends (also when it slid off).
  virtual void Pressed(const PointerEventData&) {}
  virtual void Released(const PointerEventData&) {}

 private:
  NotCopied<std::vector<int>> pressedBy_;
};

class Button : public Selectable {
 public:
  Event<> onClick;
  // Pointer down and up on the button, also when the pointer slid off before lifting.
  Event<> onPress;
  Event<> onRelease;

  // Raises onClick as a click would (only while interactable).
  void Click();
  void OnPointerClick(const PointerEventData& data) override;

 protected:
  void Pressed(const PointerEventData& data) override;
  void Released(const PointerEventData& data) override;
};

class Toggle;

// At most one of its toggles is on; with allowSwitchOff false a click cannot turn the last one
// off (code still can).
class ToggleGroup : public engine::Component {
 public:
  bool allowSwitchOff = false;

  bool AnyTogglesOn() const;
  std::vector<Toggle*> ActiveToggles() const;
  void SetAllTogglesOff(bool sendCallback = true);

 private:
  friend class Toggle;
  void Register(Toggle& toggle);
  void Unregister(Toggle& toggle);
  void TurnOthersOff(Toggle& keep, bool sendCallback);
  NotCopied<std::vector<engine::Weak<Toggle>>> members_;
};

class Toggle : public Selectable {
 public:
  Event<bool> onValueChanged;
  // The check mark: enabled exactly while the toggle is on.
  engine::Weak<Graphic> graphic;

  bool IsOn() const { return isOn_; }
  void SetIsOn(bool on) { Set(on, true); }
  void SetIsOnWithoutNotify(bool on) { Set(on, false); }
  ToggleGroup* Group() const { return group_.Get(); }
  // Joins (or with null leaves) a group; when on, the group's other toggles go off.
  void SetGroup(ToggleGroup* group);

  void OnPointerClick(const PointerEventData& data) override;
  void Awake() override { ShowState(); }
  void OnEnable() override;
  void OnDisable() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  void Set(bool on, bool notify);
  void ShowState();
  bool isOn_ = false;
  engine::Weak<ToggleGroup> group_;
};

// A value between minValue and maxValue set by pressing and dragging along its rect.
class Slider : public Selectable, public IDragHandler {
 public:
  enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

  float minValue = 0.0f;
  float maxValue = 1.0f;
  bool wholeNumbers = false;
  Direction direction = Direction::LeftToRight;
  Event<float> onValueChanged;

  // Always within the limits as they are now (a swapped pair counts as its ordered range).
  float Value() const { return Constrain(value_); }
  // Clamped (and rounded with wholeNumbers); a NaN or infinite value is ignored with a warning.
  // Notifies only when the value changes.
  void SetValue(float value) { Set(value, true); }
  void SetValueWithoutNotify(float value) { Set(value, false); }
  float NormalizedValue() const;
  void SetNormalizedValue(float t);

  void OnDrag(const PointerEventData& data) override;

 protected:
  void Pressed(const PointerEventData& data) override;

 private:
  float Constrain(float v) const;
  void Set(float value, bool notify);
  void SetFromScreen(const core::Vector2& point);
  float value_ = 0.0f;
};

// A single-line text entry. Clicking it focuses it; text typed through UiSystem::TypeText goes to
// the focused field ('\b' deletes the last character, '\n' or '\r' ends the edit).
class InputField : public Selectable {
 public:
  enum class ContentType { Standard, Password, Email, IntegerNumber };

  // Characters (not bytes); 0 is no limit.
  int characterLimit = 0;
  ContentType contentType = ContentType::Standard;
  // The label that shows DisplayText(); kept up to date on every change.
  engine::Weak<ui::Text> textComponent;
  // After every change of the text by typing or SetText.
  Event<std::string> onValueChanged;
  // When the field loses focus (Return, a press elsewhere, DeactivateInputField, disabling).
  Event<std::string> onEndEdit;

  const std::string& Text() const { return text_; }
  // Keeps what typing it would have kept: the content type's characters, up to the limit.
  void SetText(std::string_view text) { Assign(text, true); }
  void SetTextWithoutNotify(std::string_view text) { Assign(text, false); }
  // What is shown: the text, or one '*' per character for a password.
  std::string DisplayText() const;

  bool IsFocused() const;
  void ActivateInputField();
  void DeactivateInputField();

  void Awake() override { ShowText(); }
  void OnPointerClick(const PointerEventData& data) override;
  void OnDisable() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  friend class UiSystem;
  void ShowText();
  // Typed text from the UI system while focused.
  void Type(std::string_view utf8);
  // Whether one more character (one UTF-8 sequence) may follow `current`.
  bool Accepts(std::string_view current, std::string_view character) const;
  void Assign(std::string_view text, bool notify);
  std::string text_;
};

}  // namespace ui
