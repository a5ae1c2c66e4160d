// A small UI scene for the tests: one engine with a canvas, helpers for elements, and taps fed
// through engine::Input and Engine::RunFrame.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/engine.hpp"
#include "platform/ui/canvas.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/layout.hpp"
#include "platform/ui/selectable.hpp"
#include "platform/ui/ui_system.hpp"

namespace uitest {

using core::Vector2;
constexpr float kDt = 1.0f / 60.0f;

// What one button has reported so far. The defaulted comparison lets a test check the three
// numbers at once, and Counts{} stands for "untouched".
struct Counts {
  int press = 0;
  int release = 0;
  int click = 0;
  bool operator==(const Counts&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << "{press " << c.press << ", release " << c.release << ", click " << c.click << "}";
}

class UiScene : public ::testing::Test {
 protected:
  engine::Engine e;
  // Members are initialised in the order declared: the engine must come first, since both the UI
  // system and NewCanvas use it.
  ui::UiSystem& system = ui::UiSystem::Of(e);
  ui::Canvas& canvas = NewCanvas("Canvas", 0);

  ui::Canvas& NewCanvas(const std::string& name, int order) {
    engine::SceneObject& o = e.CreateObject(name);
    o.AddComponent<ui::RectTransform>();
    auto& c = o.AddComponent<ui::Canvas>();
    c.sortingOrder = order;
    return c;
  }

  // A rect centred on `center` (canvas units from the parent's lower-left corner), with an Image.
  engine::SceneObject& Element(const std::string& name, engine::SceneObject& parent, Vector2 center,
                               Vector2 size, bool withImage = true) {
    // Without an Image the element has no graphic of its own, which leaves room for a test to add
    // another kind.
    engine::SceneObject& o = parent.CreateChild(name);
    auto& r = o.AddComponent<ui::RectTransform>();
    r.SetAnchoredRect(Vector2(0.0f), size, center);
    if (withImage) o.AddComponent<ui::Image>();
    return o;
  }
  engine::SceneObject& Element(const std::string& name, Vector2 center, Vector2 size) {
    return Element(name, canvas.GetObject(), center, size);
  }

  // The listeners keep a reference to counts, so it must outlive the frames in which the button
  // can still fire.
  ui::Button& CountedButton(engine::SceneObject& o, Counts& counts) {
    auto& b = o.AddComponent<ui::Button>();
    b.onPress.AddListener([&counts] { ++counts.press; });
    b.onRelease.AddListener([&counts] { ++counts.release; });
    b.onClick.AddListener([&counts] { ++counts.click; });
    return b;
  }

  // A function of its own because ASSERT_TRUE works just in functions that return void.
  void Frame() { ASSERT_TRUE(e.RunFrame(kDt)); }
  // Press and lift go into separate frames, so after Tap the callbacks of both have run and the
  // counts can be checked directly.
  void Tap(Vector2 p, int finger = 0) {
    e.Input().BeginTouch(finger, p);
    Frame();
    e.Input().EndTouch(finger);
    Frame();
  }
};

}  // namespace uitest
