/*
 * Builds preference keys from the user, company and product names, and keeps on/off values as
 * integers.
 */
#include "game/definitions/properties_keys.hpp"

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"

namespace {
constexpr const char* kUserNameKey = "fs.game.username";
}

std::string PropertiesKeys::UserCoins(engine::Engine& engine) {
  return core::Format("{0}.fs.coins", engine.Preferences().GetString(kUserNameKey, ""));
}

std::string PropertiesKeys::GetUniqueKey(engine::Engine& engine, std::string_view key) {
  const engine::AppSettings& app = engine.Settings();
  return core::Format("{0}.{1}.{2}", app.companyName, app.productName, key);
}

bool PropertiesKeys::GetBoolPrefs(engine::Engine& engine, std::string_view key,
                                  bool defaultValue) {
  // The default is first turned into 1 or 0 so that it passes the same test as a stored value. A
  // stored 2 reads as false, whatever the default.
  return engine.Preferences().GetInt(key, defaultValue ? 1 : 0) == 1;
}

void PropertiesKeys::SetBoolPrefs(engine::Engine& engine, std::string_view key, bool value) {
  engine.Preferences().SetInt(key, value ? 1 : 0);
}
