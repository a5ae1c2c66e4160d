/*
 * Stacks a group's active children along one axis by rewriting their anchors, sizes and positions.
 * One routine serves both directions: sizes are held as (main, cross) pairs and turned back into
 * width and height just before they are written. All children are measured before the first is
 * placed, because alignment needs the total length.
 */
#include "platform/ui/layout.hpp"

#include <algorithm>
#include <vector>

#include "platform/ui/canvas.hpp"
#include "platform/ui/ui_system.hpp"

namespace ui {

void LayoutGroup::OnEnable() { UiSystem::Of(GetEngine()).layouts_.emplace_back(this); }

void LayoutGroup::OnDisable() {
  if (UiSystem* ui = GetEngine().GetSystem<UiSystem>())
    std::erase_if(ui->layouts_, [this](const engine::Weak<LayoutGroup>& w) { return !w || w.Get() == this; });
}

void LayoutGroup::Arrange() {
  const RectTransform* own = GetComponent<RectTransform>();
  if (!own) return;
  std::vector<RectTransform*> children;
  for (engine::Transform* t : GetTransform().Children()) {
    engine::SceneObject& child = t->GetObject();
    if (!child.ActiveInHierarchy()) continue;
    if (RectTransform* r = child.GetComponent<RectTransform>()) children.push_back(r);
  }
  if (children.empty()) return;

  const core::Vector2 area = own->CanvasRect().Size();
  const float innerW = std::max(0.0f, area.x - padding.left - padding.right);
  const float innerH = std::max(0.0f, area.y - padding.top - padding.bottom);
  const float innerMain = vertical_ ? innerH : innerW;
  const float innerCross = vertical_ ? innerW : innerH;
  const bool controlMain = vertical_ ? controlChildHeight : controlChildWidth;
  const bool controlCross = vertical_ ? controlChildWidth : controlChildHeight;
  const auto n = static_cast<float>(children.size());
  // With 320 units inside the padding, spacing 10 and three children, each gets (320 - 20) / 3 =
  // 100. It is held at zero when the spacing alone uses up the room.
  const float shared = std::max(0.0f, (innerMain - spacing * (n - 1.0f)) / n);

  // Sizes as (main, cross).
  std::vector<core::Vector2> sizes;
  float total = 0.0f;
  for (const RectTransform* r : children) {
    // Measured through the child's present anchors. Placing it collapses them to one point, so
    // from then on sizeDelta alone carries the size into later passes.
    const core::Vector2 s = r->CanvasRect().Size();
    core::Vector2 mc(vertical_ ? s.y : s.x, vertical_ ? s.x : s.y);
    if (controlMain) mc.x = shared;
    if (controlCross) mc.y = innerCross;
    sizes.push_back(mc);
    total += mc.x;
  }
  total += spacing * (n - 1.0f);

  // Alignment parts as 0 (start), 1 (middle), 2 (end), measured from the upper-left corner.
  const int mainPart = vertical_ ? VerticalPart(childAlignment) : HorizontalPart(childAlignment);
  const int crossPart = vertical_ ? HorizontalPart(childAlignment) : VerticalPart(childAlignment);
  // With 400 units inside and 320 used, the first child starts at 0, 40 or 80. Children that
  // overflow make this negative for middle and end alignment.
  float cursor = (innerMain - total) * 0.5f * static_cast<float>(mainPart);

  for (std::size_t i = 0; i < children.size(); ++i) {
    RectTransform& r = *children[i];
    const core::Vector2 mc = sizes[i];
    const float crossOffset = (innerCross - mc.y) * 0.5f * static_cast<float>(crossPart);
    // Offsets of the child's upper-left corner from the group's, x right and y down.
    const float x = padding.left + (vertical_ ? crossOffset : cursor);
    const float y = padding.top + (vertical_ ? cursor : crossOffset);
    const float w = vertical_ ? mc.y : mc.x;
    const float h = vertical_ ? mc.x : mc.y;
    r.anchorMin = r.anchorMax = core::Vector2(0.0f, 1.0f);
    r.sizeDelta = core::Vector2(w, h);
    // The position is that of the pivot, with Y up: at y = 10, a child 40 high with pivot 0.5 gets
    // -10 - 20 = -30.
    r.anchoredPosition = core::Vector2(x + r.pivot.x * w, -y - (1.0f - r.pivot.y) * h);
    cursor += mc.x + spacing;
  }
}

}  // namespace ui
