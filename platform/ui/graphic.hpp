// Visible elements as plain data a renderer reads: colours, sprite names, texts, font sizes and
// alignments. A Graphic with raycastTarget set is what pointers hit.
#pragma once

#include <string>

#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

namespace ui {

class RectTransform;

enum class Alignment {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight,
};
// 0 left, 1 centre, 2 right.
inline int HorizontalPart(Alignment a) { return static_cast<int>(a) % 3; }
// 0 upper, 1 middle, 2 lower.
inline int VerticalPart(Alignment a) { return static_cast<int>(a) / 3; }

class Graphic : public engine::Component {
 public:
  core::Color color{1.0f, 1.0f, 1.0f, 1.0f};
  bool raycastTarget = true;

  RectTransform* Rect() const;
  // Colour alpha times the canvas groups' alpha: what the renderer draws with.
  float DrawAlpha() const;
};

// A label. Rich-text markup stays in `text` verbatim; the renderer interprets it.
class Text : public Graphic {
 public:
  std::string text;
  int fontSize = 14;
  Alignment alignment = Alignment::UpperLeft;
  bool richText = true;
};

class Image : public Graphic {
 public:
  std::string sprite;

  float FillAmount() const { return fillAmount_; }
  // Clamped to 0..1; NaN is ignored.
  void SetFillAmount(float amount);

 private:
  float fillAmount_ = 1.0f;
};

}  // namespace ui
