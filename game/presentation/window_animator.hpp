// The toggle button of a sliding panel: flips the panel's animator flag and the arrow label.
#pragma once

#include <string>

#include "platform/engine/animator.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/ui/graphic.hpp"

class qv_WindowAnimator : public engine::Component {
 public:
  engine::Weak<engine::Animator> Anim;
  // The animator's boolean parameter that shows the panel.
  std::string Parameter;
  engine::Weak<ui::Text> m_Text;
  bool Showing = true;
  // The label read ">>" at creation.
  bool hasDefaultVert = false;

  void Awake() override;
  void Do();
};
