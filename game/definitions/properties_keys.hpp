// Keys of the preferences store: the coin key base, the unique key form of on/off settings, and
// on/off values stored as 0 or 1. The Engine stands for the game instance whose preferences and
// application names are meant.
#pragma once

#include <string>
#include <string_view>

namespace engine {
class Engine;
}

class PropertiesKeys {
 public:
  // "{0}.fs.coins" with the text stored under "fs.game.username" (empty when nothing is stored).
  static std::string UserCoins(engine::Engine& engine);
  // "{0}.{1}.{2}": company name, product name, key.
  static std::string GetUniqueKey(engine::Engine& engine, std::string_view key);
  // True exactly when the integer under `key` is 1; a missing key gives `defaultValue`.
  static bool GetBoolPrefs(engine::Engine& engine, std::string_view key, bool defaultValue);
  static void SetBoolPrefs(engine::Engine& engine, std::string_view key, bool value);
};
