// The kill notices of the match: one line per kill with the killer's and the victim's team
// colours, the weapon and a head-shot mark; the oldest lines drop off.
#pragma once

#include <string>
#include <vector>

#include "game/definitions/types.hpp"
#include "platform/engine/scene_object.hpp"

namespace engine {
class Engine;
}

namespace framework {

class KillFeedList : public engine::Component {
 public:
  int MaxLines = 6;

  static KillFeedList* Instance(engine::Engine& engine);

  void AddKill(const KillFeed& line);
  // Every kill seen in this room, in order (the shown lines are the last MaxLines of them).
  const std::vector<KillFeed>& History() const { return history_; }
  std::vector<KillFeed> Shown() const;
  // "<color=#RRGGBBAA>killer</color> [weapon] <color=#...>victim</color>", with the head-shot
  // text after it.
  std::string Line(const KillFeed& line) const;
  void Clear() { history_.clear(); }

 private:
  std::vector<KillFeed> history_;
};

// Colour as the UI's rich text writes it: eight hexadecimal digits RRGGBBAA.
std::string ColorHex(const core::Color& color);

}  // namespace framework
