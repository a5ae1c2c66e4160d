// Routes the frame's touches and the mouse's primary button to UI elements, keeps the input
// focus, and arranges layout groups. One per Engine, found or added with UiSystem::Of.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.hpp"
#include "platform/engine/engine.hpp"
#include "platform/ui/canvas.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/pointer.hpp"

namespace ui {

class InputField;
class LayoutGroup;

class UiSystem : public engine::EngineSystem {
 public:
  static UiSystem& Of(engine::Engine& engine);

  // ---- queries (at the moment of the call) ----
  // Raycast targets under a screen point, topmost first: root canvases by sorting order, then
  // later-drawn (later in hierarchy order) above earlier.
  std::vector<Graphic*> RaycastAll(const core::Vector2& screenPoint) const;
  Graphic* GraphicAt(const core::Vector2& screenPoint) const;
  // The object a press at this point goes to: the nearest object from the topmost graphic
  // upwards with a pointer handler, else that graphic's own object; null over no element.
  engine::SceneObject* ElementAt(const core::Vector2& screenPoint) const;
  // The pointer (a finger id of this frame's touches, or kMousePointerId) is over an element.
  bool IsPointerOverElement(int pointerId = kMousePointerId) const;
  // The object a held pointer pressed; null when it is not held.
  engine::SceneObject* PressedElement(int pointerId) const;

  // ---- text focus ----
  InputField* FocusedField() const { return focused_.Get(); }
  // Moves the focus; the field that had it gets onEndEdit.
  void SetFocus(InputField* field);
  // Delivered to the focused field at the next frame's UI moment, after pointers.
  void TypeText(std::string_view utf8);

  // Arranges every active layout group, outer ones first.
  void UpdateLayout();

  void OnAttach(engine::Engine& engine) override { engine_ = &engine; }
  void AfterInputSnapshot() override;
  void OnRender() override { UpdateLayout(); }

 private:
  friend class Canvas;
  friend class LayoutGroup;
  struct PointerState {
    engine::Weak<engine::SceneObject> target;
    std::vector<engine::Weak<engine::Component>> receivers;
    core::Vector2 pressPosition{0.0f};
    core::Vector2 lastPosition{0.0f};
  };
  void PointerDown(int id, const core::Vector2& position);
  void PointerMove(int id, const core::Vector2& position);
  void PointerUp(int id, const core::Vector2& position, bool canceled);
  std::vector<Canvas*> RootCanvasesTopFirst() const;

  engine::Engine* engine_ = nullptr;
  // Enabled canvases and layout groups, which register themselves.
  std::vector<engine::Weak<Canvas>> canvases_;
  std::vector<engine::Weak<LayoutGroup>> layouts_;
  std::map<int, PointerState> pointers_;
  engine::Weak<InputField> focused_;
  std::string typed_;
};

}  // namespace ui
