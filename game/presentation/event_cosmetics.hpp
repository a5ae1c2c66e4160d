// A cosmetic model shown only while the lobby's fun-mode switch is on.
#pragma once

#include "platform/engine/scene_object.hpp"

class qv_EventCosmetics : public engine::Component {
 public:
  // Written by the lobby settings: 1 while the switch is on.
  static constexpr const char* kPrefsKey = "fs.settings.mememode";

  engine::Weak<engine::SceneObject> lennyHead;

  // Decided once; later changes of the preference show at the next scene.
  void Start() override;
};
