// The name drawn above a player's head; enabled for teammates (and for everyone while
// spectating), the text given by the player's synchroniser.
#pragma once

#include <string>

#include "platform/engine/scene_object.hpp"

namespace framework {

class NameTag : public engine::Component {
 public:
  std::string PlayerName;
  // Height above the object the name is drawn at.
  float Height = 2.2f;
  void SetName(std::string name) { PlayerName = std::move(name); }
};

}  // namespace framework
