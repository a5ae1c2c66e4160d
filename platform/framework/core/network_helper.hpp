// Base of the components that take part in the room: a managed behaviour that reaches this
// Engine's room client and the room's properties, and hears the room callbacks (joining, room
// property changes, players coming and going) while it is enabled.
#pragma once

#include <optional>
#include <string_view>

#include "game/definitions/types.hpp"
#include "platform/core/value.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/net/callbacks.hpp"

namespace net {
class NetworkClient;
}

namespace framework {

class NetworkHelper : public engine::ManagedBehaviour, public net::NetworkCallbacks {
 public:
  // The Engine's room client, or null when nothing set up networking (never creates one).
  net::NetworkClient* Client() const;
  bool IsConnected() const;
  bool InRoom() const;
  // The room's properties (empty outside a room).
  const core::Properties& RoomProperties() const;
  // The value under `key`, null when missing or outside a room.
  core::Value GetRoomProperty(std::string_view key) const;
  // The room's "GameMode" as a mode; none outside a room or when the text names no mode.
  std::optional<GameMode> CurrentGameMode() const;

  // Callback registration follows the enabled state; subclasses that override these call the
  // base versions.
  void OnEnable() override;
  void OnDisable() override;

 protected:
  NetworkHelper() = default;
  NetworkHelper(const NetworkHelper& other) : engine::ManagedBehaviour(other) {}

 private:
  net::NetworkClient* registeredWith_ = nullptr;
};

// The mode a "GameMode" text names ("TDM", "FFA", "CTF", "DM"); none for anything else.
std::optional<GameMode> ParseGameMode(std::string_view text);

}  // namespace framework
