/*
 * Gives access to the engine's single PlayerClasses record and checks that a class value is one of
 * the four known ones.
 */
#include "platform/framework/player/class_loadouts.hpp"

#include "platform/engine/engine.hpp"

namespace framework {

PlayerClasses& PlayerClasses::Of(engine::Engine& engine) { return engine.Context<PlayerClasses>(); }

bool IsPlayerClass(PlayerClass playerClass) {
  switch (playerClass) {
    case PlayerClass::Assault:
    case PlayerClass::Recon:
    case PlayerClass::Support:
    case PlayerClass::Engineer:
      return true;
  }
  // Reached by a number cast to the enum that matches none of the classes.
  return false;
}

}  // namespace framework
