/*
 * Keeps the chat's lines and the open state of its input, which is mirrored in the game settings
 * so that other code can ignore keys while the player types. OpenInput and CloseInput change both
 * flags together and must remain the way to do so.
 */
#include "platform/framework/player/chat_room.hpp"

#include "platform/engine/engine.hpp"
#include "platform/framework/core/game_settings.hpp"

namespace framework {

namespace {
struct ChatCache {
  engine::Weak<ChatRoom> instance;
};
}  // namespace

ChatRoom* ChatRoom::Instance(engine::Engine& engine) {
  auto& cache = engine.Context<ChatCache>();
  if (ChatRoom* c = cache.instance.Get()) return c;
  ChatRoom* found = engine.FindObjectOfType<ChatRoom>();
  cache.instance = found;
  return found;
}

void ChatRoom::OpenInput() {
  // A disabled chat cannot take text, so it never holds the weapons' input.
  if (!IsActiveAndEnabled()) return;
  open_ = true;
  GameSettings::Of(GetEngine()).isChatOpen = true;
}

void ChatRoom::CloseInput() {
  open_ = false;
  GameSettings::Of(GetEngine()).isChatOpen = false;
}

void ChatRoom::AddLine(std::string line) {
  lines_.push_back(std::move(line));
  // A zero or negative MaxLines keeps nothing. With 50, a 51st line pushes out the oldest.
  const std::size_t keep = MaxLines > 0 ? static_cast<std::size_t>(MaxLines) : 0;
  if (lines_.size() > keep) lines_.erase(lines_.begin(), lines_.end() - static_cast<long>(keep));
}

void ChatRoom::Update() {
  const engine::Input& input = GetEngine().Input();
  if (!open_) {
    if (OpenWithKeys && (input.GetKeyDown(engine::KeyCode::T) || input.GetKeyDown(engine::KeyCode::Y)))
      OpenInput();
    return;
  }
  if (input.GetKeyDown(engine::KeyCode::Return) || input.GetKeyDown(engine::KeyCode::Escape))
    CloseInput();
}

void ChatRoom::OnDisable() {
  // Without this the shared flag would stay set after the chat is gone, and keyboard control would
  // stay off.
  if (open_) CloseInput();
}

}  // namespace framework
