// An object that exists only in rooms of one game mode (flags for capture the flag, spawn
// props of one mode); inactive outside rooms. Decided once, when it is created.
#pragma once

#include "game/definitions/types.hpp"
#include "platform/framework/core/network_helper.hpp"

class qv_GameModeObject : public framework::NetworkHelper {
 public:
  GameMode m_GameMode = GameMode::FFA;

  void Awake() override;
};
