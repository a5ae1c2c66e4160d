/*
 * Turns loosely typed player and room properties into counters, teams and display names, and
 * writes the counters back. A getter reads one property and falls back to a neutral value. The
 * Post methods read the current count through the matching getter, add to it and send the total.
 * Team names, colours and room scores share one pairing: Delta is team 1 and Recon is team 2. The
 * saved class goes to the local preferences instead of the player's properties.
 */
#include "game/definitions/player_properties.hpp"

#include "game/definitions/game_texts.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/net/network_client.hpp"
#include "platform/net/types.hpp"

namespace {

// A missing key, or a value of another type (the writer's fault), reads as the default.
int IntProperty(const net::Player& p, const char* key) {
  return p.GetProperty(key).GetOr<std::int32_t>(0);
}

// Writes the finished total, not the step, so `current` must be freshly read: with 4 kills stored
// and an addend of 1, the property is set to 5.
void AddToProperty(net::Player& p, const char* key, int current, int addend) {
  core::Properties changes;
  // The value must be stored as a 32-bit integer, because IntProperty asks for that type and would
  // read any other as 0.
  changes.emplace(key, core::Value(static_cast<std::int32_t>(current + addend)));
  p.SetCustomProperties(changes);
}

}  // namespace

int PlayerProperties::GetKills(const net::Player& p) { return IntProperty(p, PropertyKey::Kills); }

int PlayerProperties::GetDeaths(const net::Player& p) {
  return IntProperty(p, PropertyKey::Deaths);
}

int PlayerProperties::GetPlayerScore(const net::Player& player) {
  return IntProperty(player, PropertyKey::Score);
}

void PlayerProperties::PostKill(net::Player& p, int kills) {
  AddToProperty(p, PropertyKey::Kills, GetKills(p), kills);
}

void PlayerProperties::PostDeaths(net::Player& p, int deaths) {
  AddToProperty(p, PropertyKey::Deaths, GetDeaths(p), deaths);
}

void PlayerProperties::PostScore(net::Player& player, int ScoreToAdd) {
  AddToProperty(player, PropertyKey::Score, GetPlayerScore(player), ScoreToAdd);
}

int PlayerProperties::GetRoomScore(const net::NetworkClient& room, Team team) {
  const char* key = nullptr;
  // The numbers run against the order of the tests: Recon is team 2, Delta team 1. GetTeamName and
  // GetTeamColor use the same pairing and must change together with this one.
  if (team == Team::Recon) key = PropertyKey::Team2Score;
  else if (team == Team::Delta) key = PropertyKey::Team1Score;
  else return 0;
  return room.GetRoomProperty(key).GetOr<std::int32_t>(0);
}

Team PlayerProperties::GetPlayerTeam(const net::Player& p) {
  // Kept in a local because `text` points to the string obtained from it and is used until the end
  // of the method.
  const core::Value value = p.GetProperty(PropertyKey::Team);
  const std::string* text = value.TryGet<std::string>();
  if (text == nullptr) return Team::None;
  // The match is exact, letter case included, and the spellings are those ToString(Team) gives. A
  // stored "delta" would end as Team::None.
  if (*text == "Recon") return Team::Recon;
  if (*text == "Delta") return Team::Delta;
  if (*text == "All") return Team::All;
  return Team::None;
}

std::string PlayerProperties::GetTeamName(engine::Engine& engine, Team t) {
  const framework::GameSettings& settings = framework::GameSettings::Of(engine);
  if (t == Team::Recon) return settings.Team2.Name;
  if (t == Team::Delta) return settings.Team1.Name;
  // Reached for both None and All, which have no entry of their own in the settings.
  return "Global";
}

core::Color PlayerProperties::GetTeamColor(engine::Engine& engine, Team t) {
  const framework::GameSettings& settings = framework::GameSettings::Of(engine);
  if (t == Team::Recon) return settings.Team2.TeamColor;
  if (t == Team::Delta) return settings.Team1.TeamColor;
  // White for None and All.
  return core::Color(1.0f, 1.0f, 1.0f, 1.0f);
}

std::string PlayerProperties::SavedClassKey(engine::Engine& engine) {
  return core::Format("{0}.playerclass", engine.Settings().productName);
}

void PlayerProperties::SavePlayerClass(engine::Engine& engine, PlayerClass pc) {
  // The class is saved as its number, so renumbering PlayerClass would change what existing saves
  // mean.
  engine.Preferences().SetInt(SavedClassKey(engine), static_cast<int>(pc));
}

PlayerClass PlayerProperties::GetSavePlayerClass(engine::Engine& engine, PlayerClass /*pc*/) {
  // The default 0 is also Assault's number, so a class never saved and a saved Assault read the
  // same. A stored 7 gives Assault too, not an enumeration value without a name.
  const int stored = engine.Preferences().GetInt(SavedClassKey(engine), 0);
  // Only the classes beyond the first are taken as stored; anything else falls back to Assault.
  if (stored == 1 || stored == 2 || stored == 3) return static_cast<PlayerClass>(stored);
  return PlayerClass::Assault;
}

std::string PlayerProperties::NickNameAndRole(const net::Player& p) {
  const core::Value role = p.GetProperty(PropertyKey::UserRole);
  const std::string* text = role.TryGet<std::string>();
  if (text == nullptr) return p.NickName();
  // The placeholders are out of order on purpose: the role comes first, in bold. Nickname "Ann"
  // with role "Guest" gives "<b>Guest</b> Ann".
  return core::Format("<b>{1}</b> {0}", p.NickName(), *text);
}

std::string PlayerProperties::GetName(GameMode mode) {
  switch (mode) {
    case GameMode::TDM: return qv_GameTexts::TDM;
    case GameMode::FFA: return qv_GameTexts::FFA;
    case GameMode::CTF: return qv_GameTexts::CTF;
    // DM lands here and gives "DM"; a number outside the enumeration gives its digits.
    default: return ToString(mode);
  }
}
