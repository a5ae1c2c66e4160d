/*
 * Awake compares the room's mode, if any, with its own and activates accordingly.
 */
#include "game/presentation/game_mode_object.hpp"

void qv_GameModeObject::Awake() {
  const std::optional<GameMode> mode = CurrentGameMode();
  GetObject().SetActive(mode.has_value() && *mode == m_GameMode);
}
