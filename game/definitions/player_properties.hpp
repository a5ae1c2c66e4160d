// Reads and writes of the per-player and room properties every client sees (kills, deaths,
// score, team, role; team scores), team names and colours, the saved class and game-mode names.
#pragma once

#include <string>

#include "game/definitions/types.hpp"
#include "platform/core/math.hpp"

namespace engine {
class Engine;
}
namespace net {
class Player;
class NetworkClient;
}

// Property keys, letter for letter as every client stores them.
namespace PropertyKey {
inline constexpr const char* Kills = "Kills";
inline constexpr const char* Deaths = "Deaths";
inline constexpr const char* Score = "Score";
inline constexpr const char* Team = "Team";
inline constexpr const char* UserRole = "UserRole";
inline constexpr const char* Team1Score = "Team1Score";
inline constexpr const char* Team2Score = "Team2Score";
inline constexpr const char* RoomFrienlyFire = "RoomFrienlyFire";
inline constexpr const char* TimeRoom = "TimeRoom";
inline constexpr const char* GameMode = "GameMode";
inline constexpr const char* LevelName = "LevelName";
inline constexpr const char* GamePerRounds = "GamePerRounds";
inline constexpr const char* AutoTeam = "AutoTeam";
inline constexpr const char* CustomSceneName = "CustomSceneName";
inline constexpr const char* RoomMaxKills = "RoomMaxKills";
inline constexpr const char* MaxPing = "MaxPing";
inline constexpr const char* RoomPassworld = "RoomPassworld";
inline constexpr const char* withbots = "withbots";
}  // namespace PropertyKey

// Static operations; the Engine argument stands for the game instance whose networking client,
// settings and preferences are meant.
class PlayerProperties {
 public:
  static int GetKills(const net::Player& p);
  static int GetDeaths(const net::Player& p);
  static int GetPlayerScore(const net::Player& player);
  // Each writes exactly one key in one property write: the client's copy plus the addend.
  static void PostKill(net::Player& p, int kills);
  static void PostDeaths(net::Player& p, int deaths);
  static void PostScore(net::Player& player, int ScoreToAdd);
  static int GetRoomScore(const net::NetworkClient& room, Team team);
  static Team GetPlayerTeam(const net::Player& p);
  static std::string GetTeamName(engine::Engine& engine, Team t);
  static core::Color GetTeamColor(engine::Engine& engine, Team t);
  static void SavePlayerClass(engine::Engine& engine, PlayerClass pc);
  static PlayerClass GetSavePlayerClass(engine::Engine& engine, PlayerClass pc);
  static std::string NickNameAndRole(const net::Player& p);
  static std::string GetName(GameMode mode);
  // The saved-class key: "{0}.playerclass" with the product name.
  static std::string SavedClassKey(engine::Engine& engine);
};
