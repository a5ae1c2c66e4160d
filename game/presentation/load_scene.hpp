// A button target that opens the weapon customizer screen.
#pragma once

#include "platform/engine/scene_object.hpp"

class qv_LoadScene : public engine::Component {
 public:
  static constexpr const char* kCustomizerScene = "Customizer";

  void Awake() override;
  // Replaces the current scene with the customizer.
  void Return();
};
