// Canvases, rect transforms and canvas groups: where UI elements are on the screen and which of
// them take part in input. Screen space is in pixels, origin at the lower-left corner, Y up.
#pragma once

#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

namespace ui {

// Axis-aligned rectangle; min is inside, max is outside, so neighbours never share an edge.
struct Rect {
  core::Vector2 min{0.0f};
  core::Vector2 max{0.0f};
  core::Vector2 Size() const { return max - min; }
  core::Vector2 Center() const { return (min + max) * 0.5f; }
  bool Contains(const core::Vector2& p) const {
    return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y;
  }
  bool operator==(const Rect&) const = default;
};

// Root of a UI tree: hidden while disabled. Its rect covers the screen; element sizes are in
// canvas units, which are screen pixels divided by the scale factor. Among root canvases the
// higher sortingOrder is on top (and gets input first); on a tie the one created later.
class Canvas : public engine::Component {
 public:
  int sortingOrder = 0;

  const core::Vector2& ScreenSize() const { return screenSize_; }
  // Sizes that are not positive and finite are refused with a warning.
  void SetScreenSize(const core::Vector2& size);
  float ScaleFactor() const { return scaleFactor_; }
  void SetScaleFactor(float scale);

  // The canvas in its own units: (0,0) to screen size / scale factor.
  Rect RootRect() const;
  // A root canvas has no canvas above it; nested canvases draw in their parent's order.
  bool IsRootCanvas() const;

  // Enabled canvases are known to the UI system, so hit tests never search the whole scene.
  void OnEnable() override;
  void OnDisable() override;

 private:
  core::Vector2 screenSize_{1920.0f, 1080.0f};
  float scaleFactor_ = 1.0f;
};

// Where an element sits within its parent's rect. The anchors are fractions of the parent rect;
// the element's size is the anchor span plus sizeDelta; anchoredPosition moves the pivot away
// from the anchor point. Separate from the engine Transform, whose pose does not affect UI.
class RectTransform : public engine::Component {
 public:
  core::Vector2 anchorMin{0.5f};
  core::Vector2 anchorMax{0.5f};
  core::Vector2 pivot{0.5f};
  core::Vector2 anchoredPosition{0.0f};
  core::Vector2 sizeDelta{100.0f};

  // Nearest canvas on this object or above it; null when there is none.
  Canvas* GetCanvas() const;
  // In canvas units from the canvas's lower-left corner. On the canvas object itself: the whole
  // canvas. The parent is the nearest object above with a RectTransform or a Canvas; objects in
  // between without either are passed through.
  Rect CanvasRect() const;
  // In screen pixels (canvas units times the canvas scale factor).
  Rect ScreenRect() const;
  bool Contains(const core::Vector2& screenPoint) const { return ScreenRect().Contains(screenPoint); }

  // Anchors on one point of the parent (0..1 each way), with this size and pivot offset.
  void SetAnchoredRect(const core::Vector2& anchor, const core::Vector2& size,
                       const core::Vector2& position = core::Vector2(0.0f));
  // Stretches over the parent rect, inset by the given margins.
  void Stretch(float left = 0.0f, float right = 0.0f, float bottom = 0.0f, float top = 0.0f);
};

// Fades and gates a subtree: alpha multiplies down the hierarchy; a non-interactable group makes
// every element below it ignore input (they still block what lies underneath); a group that
// does not block raycasts lets pointers pass through its whole subtree.
class CanvasGroup : public engine::Component {
 public:
  float alpha = 1.0f;
  bool interactable = true;
  bool blocksRaycasts = true;
};

// Enabled canvas groups on the object and above it.
float EffectiveAlpha(const engine::SceneObject& object);
bool GroupsAllowInteraction(const engine::SceneObject& object);
bool GroupsBlockRaycasts(const engine::SceneObject& object);

}  // namespace ui
