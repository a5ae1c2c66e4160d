// Outside and inside a room: the lobby (rooms created with the game's room properties, joined
// by name or from the list) and the room menu (the per-player table reset, the team chosen
// with automatic balance, spectating, and whether the match has finished).
#pragma once

#include <string>
#include <vector>

#include "game/definitions/types.hpp"
#include "platform/framework/core/network_helper.hpp"
#include "platform/net/types.hpp"

namespace framework {

// What a room is created with; becomes the room properties every client reads.
struct RoomSettings {
  std::string Name;
  GameMode Mode = GameMode::TDM;
  std::string LevelName = "match_arena";
  std::string CustomSceneName = "Arena";
  int MaxPlayers = 16;
  // Match time limit, seconds.
  int TimeRoom = 300;
  int MaxKills = 50;
  bool FriendlyFire = false;
  // Asked for bots; only TDM and FFA rooms get them.
  bool WithBots = false;
  std::string Password;
  RoundStyle Style = RoundStyle::OneMacht;
  bool AutoTeam = true;
  int MaxPing = 500;

  net::RoomOptions ToOptions() const;
};

class Lobby : public NetworkHelper {
 public:
  bool CreateRoom(const RoomSettings& settings);
  bool JoinRoom(const std::string& name, const std::string& password = {});
  // Joins the room at `index` of the last room list.
  bool JoinFromList(std::size_t index, const std::string& password = {});
  bool RefreshRoomList();
  const std::vector<net::RoomInfo>& Rooms() const { return rooms_; }
  // "Room 1  3/16  Team Death Match", as the list shows a room.
  static std::string RoomLine(const net::RoomInfo& room);
  // The last refusal, for the status text (empty when none).
  const std::string& Status() const { return status_; }

  void OnRoomListUpdate(const std::vector<net::RoomInfo>& rooms) override;
  void OnJoinRoomFailed(net::JoinRefusal cause, const std::string& message) override;

 private:
  std::vector<net::RoomInfo> rooms_;
  std::string status_;
};

class RoomMenu : public NetworkHelper {
 public:
  // Watching only: no player is spawned and every name tag shows.
  bool isSpectator = false;
  // Team picked by hand when the room does not assign teams (None: the smaller team).
  Team PreferredTeam = Team::None;
  // Field of view of the weapon camera while the menu has the pointer.
  float WeaponCameraFieldOfView = 50.0f;

  static RoomMenu* Instance(engine::Engine& engine);

  // The local player's table back to a new match: no team, no kills, deaths or score, and the
  // signed-in user's role tag; one property write.
  void ResetPlayerTable();
  // The team the local player joins: All in one-team modes, otherwise the smaller team (the
  // preferred one when the room does not balance, Delta on a tie).
  Team ChooseTeam() const;
  bool IsMatchFinished() const;
  // The room scene started: table reset, team chosen and the player spawned.
  void EnterMatch();

  void Start() override;
  void OnJoinedRoom() override;

 private:
  bool entered_ = false;
};

// The role tag of the signed-in staff member (" <color=#RRGGBBAA>[Admin]</color>"), empty for
// everyone else.
std::string RoleTag(engine::Engine& engine);

}  // namespace framework
