// The kill-camera panel: who killed the local player, with which weapon, and the killer's
// health left.
#pragma once

#include <string>

#include "platform/engine/scene_object.hpp"
#include "platform/ui/graphic.hpp"

class qv_KillCamUI : public engine::Component {
 public:
  engine::Weak<ui::Text> KillerNameText;
  engine::Weak<ui::Text> KillerHealthText;
  engine::Weak<ui::Text> GunNameText;
  engine::Weak<ui::Image> GunImage;
  engine::Weak<ui::Text> KillCamSpectatingText;

  // Fills the panel for a death by `killer` (an actor's name) with weapon `gunID`. What it
  // writes stays until the next call.
  void Show(const std::string& killer, int gunID);
};
