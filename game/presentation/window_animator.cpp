/*
 * Do flips Showing, passes it to the animator and picks the arrow. Awake has to record the first
 * arrow beforehand, since Do overwrites it.
 */
#include "game/presentation/window_animator.hpp"

namespace {
constexpr const char* kRight = ">>";
constexpr const char* kLeft = "<<";
}  // namespace

void qv_WindowAnimator::Awake() {
  RegisterInvokable("Do", [this] { Do(); });
  const ui::Text* label = m_Text.Get();
  hasDefaultVert = label && label->text == kRight;
}

void qv_WindowAnimator::Do() {
  Showing = !Showing;
  if (engine::Animator* anim = Anim.Get()) anim->SetBool(Parameter, Showing);
  // While showing, the label reads what it read at creation.
  if (ui::Text* label = m_Text.Get()) {
    // A label that began as >> with Showing true reads << after the first Do and >> after the
    // second.
    if (hasDefaultVert)
      label->text = Showing ? kRight : kLeft;
    else
      label->text = Showing ? kLeft : kRight;
  }
}
