// What the framework knows of class loadouts: the class the room menu currently plays (one value
// for the whole game instance), the weapon manager's loadout record per class, and the game's
// loadout store, reached through a hook the game installs (the framework cannot name it).
#pragma once

#include <array>
#include <functional>

#include "game/definitions/types.hpp"

namespace engine {
class Engine;
}

namespace framework {

class WeaponManager;

// One class's four weapon ids.
struct ClassLoadout {
  int primary = 0;
  int secondary = 0;
  int knife = 0;
  int special = 0;
};

// The game's loadout store as the room menu, the HUD and the weapon manager use it.
class LoadoutStore {
 public:
  virtual ~LoadoutStore() = default;
  // The class the local player chose.
  virtual PlayerClass ChosenClass() const = 0;
  virtual void SetChosenClass(PlayerClass playerClass) = 0;
  // Hands the loadouts to the weapon manager and fills its equipped list.
  virtual void SetUpClasses(WeaponManager& gm) = 0;
  // Stores the class under the saved-class preference.
  virtual void SaveChosenClass(PlayerClass playerClass) = 0;
};

// Per Engine (engine.Context<PlayerClasses>()).
struct PlayerClasses {
  // The room menu's current class.
  PlayerClass CurrentClass = PlayerClass::Assault;
  // Installed by the game; returns the store (loading it on first use), or null.
  std::function<LoadoutStore*(engine::Engine&)> Store;

  static PlayerClasses& Of(engine::Engine& engine);
  // The store, or null when the game installed none (or it could not be loaded).
  LoadoutStore* FindStore(engine::Engine& engine) const { return Store ? Store(engine) : nullptr; }
};

// True for Assault, Recon, Support and Engineer.
bool IsPlayerClass(PlayerClass playerClass);

}  // namespace framework
