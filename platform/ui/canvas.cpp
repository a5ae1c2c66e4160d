/*
 * Turns anchors, offsets and canvas scale into rectangles, and folds canvas groups over an object
 * and its ancestors. A rectangle is worked out afresh on each call by climbing to the nearest
 * object with a canvas or rect transform, so a changed anchor shows at the next query. CanvasRect
 * works in canvas units, and ScreenRect applies the scale factor last. Canvases join the UI
 * system's list when enabled and leave it when disabled.
 */
#include "platform/ui/canvas.hpp"

#include <cmath>

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/ui/ui_system.hpp"

namespace ui {

void Canvas::SetScreenSize(const core::Vector2& size) {
  if (!(std::isfinite(size.x) && std::isfinite(size.y) && size.x > 0.0f && size.y > 0.0f)) {
    GetEngine().Log().Warning(core::Format("Canvas '{0}': screen size {1} x {2} refused; it stays {3} x {4}",
                                           Name(), size.x, size.y, screenSize_.x, screenSize_.y));
    return;
  }
  screenSize_ = size;
}

void Canvas::SetScaleFactor(float scale) {
  // RootRect divides by this factor, so zero must not get in.
  if (!(std::isfinite(scale) && scale > 0.0f)) {
    GetEngine().Log().Warning(
        core::Format("Canvas '{0}': scale factor {1} refused; it stays {2}", Name(), scale, scaleFactor_));
    return;
  }
  scaleFactor_ = scale;
}

void Canvas::OnEnable() { UiSystem::Of(GetEngine()).canvases_.emplace_back(this); }

void Canvas::OnDisable() {
  // GetSystem, not Of: while the Engine shuts down no system is added.
  if (UiSystem* ui = GetEngine().GetSystem<UiSystem>())
    std::erase_if(ui->canvases_, [this](const engine::Weak<Canvas>& w) { return !w || w.Get() == this; });
}

// A 1920 x 1080 screen at scale 2 gives a root of 960 x 540 units.
Rect Canvas::RootRect() const { return Rect{core::Vector2(0.0f), screenSize_ / scaleFactor_}; }

bool Canvas::IsRootCanvas() const {
  for (const engine::Transform* t = GetTransform().Parent(); t; t = t->Parent())
    if (t->GetObject().GetComponent<Canvas>()) return false;
  return true;
}

Canvas* RectTransform::GetCanvas() const { return GetObject().GetComponentInParent<Canvas>(); }

Rect RectTransform::CanvasRect() const {
  const engine::SceneObject& self = GetObject();
  if (const Canvas* canvas = self.GetComponent<Canvas>()) return canvas->RootRect();
  // Stays an empty rect at the origin when no ancestor has either component; the element's size is
  // then sizeDelta alone.
  Rect parent;
  for (const engine::Transform* t = self.GetTransform().Parent(); t; t = t->Parent()) {
    const engine::SceneObject& o = t->GetObject();
    if (const Canvas* canvas = o.GetComponent<Canvas>()) {
      parent = canvas->RootRect();
      break;
    }
    if (const RectTransform* rect = o.GetComponent<RectTransform>()) {
      parent = rect->CanvasRect();
      break;
    }
  }
  const core::Vector2 parentSize = parent.Size();
  const core::Vector2 boxMin = parent.min + anchorMin * parentSize;
  const core::Vector2 boxMax = parent.min + anchorMax * parentSize;
  const core::Vector2 size = (boxMax - boxMin) + sizeDelta;
  // In a parent 0..200 wide with anchors and pivot at 0.5, sizeDelta 100 and anchoredPosition 10,
  // the pivot lands at 110 and the element spans 60..160.
  const core::Vector2 pivotAt = boxMin + (boxMax - boxMin) * pivot + anchoredPosition;
  Rect out;
  out.min = pivotAt - pivot * size;
  out.max = out.min + size;
  return out;
}

Rect RectTransform::ScreenRect() const {
  const Canvas* canvas = GetCanvas();
  const float scale = canvas ? canvas->ScaleFactor() : 1.0f;
  const Rect r = CanvasRect();
  return Rect{r.min * scale, r.max * scale};
}

void RectTransform::SetAnchoredRect(const core::Vector2& anchor, const core::Vector2& size,
                                    const core::Vector2& position) {
  anchorMin = anchorMax = anchor;
  sizeDelta = size;
  anchoredPosition = position;
}

void RectTransform::Stretch(float left, float right, float bottom, float top) {
  anchorMin = core::Vector2(0.0f);
  anchorMax = core::Vector2(1.0f);
  // The pivot stays; offsets are placed so each edge sits at its margin whatever it is.
  sizeDelta = core::Vector2(-(left + right), -(bottom + top));
  // With margins left 10 and right 30 in a parent 200 wide and pivot 0.5, sizeDelta is -40 and the
  // offset -10, so the element spans 10..170.
  anchoredPosition = core::Vector2(left - pivot.x * (left + right), bottom - pivot.y * (bottom + top));
}

namespace {
// Starts at the object itself, so its own groups count too. Disabled groups neither fade nor gate.
template <typename F>
void ForEachGroup(const engine::SceneObject& object, F&& f) {
  for (const engine::Transform* t = &object.GetTransform(); t; t = t->Parent())
    for (const CanvasGroup* g : t->GetObject().GetComponents<CanvasGroup>())
      if (g->IsEnabled()) f(*g);
}
}  // namespace

float EffectiveAlpha(const engine::SceneObject& object) {
  float alpha = 1.0f;
  ForEachGroup(object, [&](const CanvasGroup& g) { alpha *= g.alpha; });
  return alpha;
}

// One enabled group that says no is enough to refuse; with no groups the answer is yes.
bool GroupsAllowInteraction(const engine::SceneObject& object) {
  bool allow = true;
  ForEachGroup(object, [&](const CanvasGroup& g) { allow = allow && g.interactable; });
  return allow;
}

bool GroupsBlockRaycasts(const engine::SceneObject& object) {
  bool block = true;
  ForEachGroup(object, [&](const CanvasGroup& g) { block = block && g.blocksRaycasts; });
  return block;
}

}  // namespace ui
