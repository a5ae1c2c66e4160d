// The in-room chat: while its input is open the game settings' chat-open flag is set and the
// weapons ignore input. Keeps the lines said in this room.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/scene_object.hpp"

namespace framework {

class ChatRoom : public engine::Component {
 public:
  // Keys that open the input on a desktop ('T' and 'Y').
  bool OpenWithKeys = true;
  int MaxLines = 50;

  static ChatRoom* Instance(engine::Engine& engine);

  void OpenInput();
  void CloseInput();
  bool IsOpen() const { return open_; }
  void AddLine(std::string line);
  const std::vector<std::string>& Lines() const { return lines_; }

  void Update() override;
  void OnDisable() override;

 private:
  bool open_ = false;
  std::vector<std::string> lines_;
};

}  // namespace framework
