// Layout groups: place the rect transforms of their active children one after the other. The UI
// system arranges every group (outer ones first) before routing input and before rendering.
#pragma once

#include "platform/engine/scene_object.hpp"
#include "platform/ui/graphic.hpp"

namespace ui {

struct Padding {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
};

class LayoutGroup : public engine::Component {
 public:
  Padding padding;
  float spacing = 0.0f;
  Alignment childAlignment = Alignment::UpperLeft;
  // Children get the width (height) the group gives them instead of keeping their own: along
  // the stacking direction the space left after padding and spacing is shared equally; across
  // it they fill the padded rect.
  bool controlChildWidth = false;
  bool controlChildHeight = false;

  // Sets each active child's anchors to the group's upper-left corner, its size and position.
  void Arrange();

  void OnEnable() override;
  void OnDisable() override;

 protected:
  explicit LayoutGroup(bool vertical) : vertical_(vertical) {}

 private:
  bool vertical_;
};

// Top to bottom.
class VerticalLayoutGroup : public LayoutGroup {
 public:
  VerticalLayoutGroup() : LayoutGroup(true) {}
};

// Left to right.
class HorizontalLayoutGroup : public LayoutGroup {
 public:
  HorizontalLayoutGroup() : LayoutGroup(false) {}
};

}  // namespace ui
