/*
 * Finds a graphic's rect, applies canvas-group fading to its alpha and keeps an image's fill in
 * range.
 */
#include "platform/ui/graphic.hpp"

#include <algorithm>
#include <cmath>

#include "platform/ui/canvas.hpp"

namespace ui {

RectTransform* Graphic::Rect() const { return GetComponent<RectTransform>(); }

float Graphic::DrawAlpha() const { return color.a * EffectiveAlpha(GetObject()); }

void Image::SetFillAmount(float amount) {
  // Comparisons with NaN are false, so the clamp would not catch it.
  if (std::isnan(amount)) return;
  fillAmount_ = std::clamp(amount, 0.0f, 1.0f);
}

}  // namespace ui
