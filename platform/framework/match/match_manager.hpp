// The match flow of a room: decided on the master client and mirrored to everyone through room
// properties, so a new master carries on with the same state, clock and scores. States run
// Waiting (too few players) -> Starting -> Playing -> Finishing, then the next round or a new
// match. Also spawns the local player, keeps the team scores from the players' kills, and
// carries the kill notices.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/definitions/types.hpp"
#include "platform/core/event.hpp"
#include "platform/engine/task.hpp"
#include "platform/framework/core/network_helper.hpp"

namespace net {
class NetworkView;
struct MessageInfo;
}

namespace framework {

class WeaponManager;

// Room property keys of the match flow.
namespace MatchKey {
inline constexpr const char* State = "MatchState";           // integer, MatchState
inline constexpr const char* StateSince = "MatchSince";      // double, server time
inline constexpr const char* EndTime = "MatchEnd";           // double, server time
inline constexpr const char* Round = "MatchRound";           // integer, from 1
inline constexpr const char* Number = "MatchNumber";         // integer, from 1
inline constexpr const char* Winner = "MatchWinner";         // text: team or player name
inline constexpr const char* WinnerTeam = "MatchWinnerTeam"; // integer, Team
inline constexpr const char* Team1Rounds = "Team1Rounds";    // integer
inline constexpr const char* Team2Rounds = "Team2Rounds";    // integer
}  // namespace MatchKey

class MatchManager : public NetworkHelper {
 public:
  // Object template of the player, made with a network view through the room client.
  std::string PlayerTemplate = "Player";
  // Object template of the dead body (made locally when the local player dies).
  std::string RagdollTemplate = "Ragdoll";
  std::vector<engine::Weak<engine::Transform>> Team1Spawns;
  std::vector<engine::Weak<engine::Transform>> Team2Spawns;
  // Used in one-team modes, and when a team has no spawn points.
  std::vector<engine::Weak<engine::Transform>> FreeSpawns;
  // Seconds from death to respawn.
  float RespawnTime = 5.0f;
  float StartDelay = 3.0f;
  float FinishDuration = 5.0f;
  int MinPlayers = 2;
  // Rounds of a match in the Rounds style.
  int RoundCount = 3;
  // Remote call of the kill notices on this object's network view.
  static constexpr const char* kKillFeedRpc = "RpcKillFeed";

  MatchManager() = default;
  MatchManager(const MatchManager& other);

  static MatchManager* Instance(engine::Engine& engine);

  MatchState State() const;
  int Round() const;
  int MatchNumber() const;
  // Seconds of play left (the time limit while not playing).
  double TimeLeft() const;
  std::string Winner() const;
  Team WinnerTeam() const;
  RoundStyle Style() const;
  bool IsOneTeamMode() const;

  // Makes the local player (with its network view) at a spawn point of `team`, writing the team
  // first. A living local player is kept. Null outside a room or without the template.
  engine::SceneObject* SpawnPlayer(Team team);
  engine::SceneObject* LocalPlayer() const { return localPlayer_.Get(); }
  // Spawns the local player into its own team after `seconds` (a death without a body).
  void RespawnLater(float seconds);
  WeaponManager* LocalWeaponManager() const;
  // Spawn point for `team` (random among its points), or the origin.
  core::Vector3 SpawnPosition(Team team) const;

  // The client that decided a death tells everyone (kill notices on every client).
  void ReportKill(const KillFeed& line);
  int KillsSeen() const { return killsSeen_; }
  // Every kill notice as it arrives here (the bots' scores are kept from them on the master).
  core::Event<const KillFeed&> OnKill;
  // Kills of a team made by others than the room's players (the bots), added to the players'
  // kills when the master recounts the team scores. Empty: none.
  std::function<int(Team)> ExtraTeamKills;
  // Names and scores of others than the room's players (the bots), who can win a one-team match.
  std::function<std::vector<std::pair<std::string, int>>()> ExtraScores;
  // The team of a name that is not a room player's (a bot), for the kill notices' colours.
  std::function<std::optional<Team>(const std::string&)> TeamOfName;
  // Times this client saw a new match start and a round end.
  int MatchesStarted() const { return matchesStarted_; }
  int RoundEnds() const { return roundEnds_; }

  void Awake() override;
  void OnUpdate() override;
  void OnPlayerPropertiesChanged(net::Player& target, const core::Properties& changed) override;
  void OnMasterClientSwitched(net::Player& newMaster) override;
  void OnJoinedRoom() override;

 private:
  void Drive();  // master only
  void Mirror(); // every client
  void SetState(MatchState state, core::Properties extra = {});
  void FinishRound();
  void NewRound(bool newMatch);
  bool KillLimitReached() const;
  void RecountTeamScores();
  void ReceiveKill(const core::ValueList& args, const net::MessageInfo& info);
  double Now() const;
  net::NetworkView* View() const;
  engine::Task Respawn(float seconds);

  engine::Weak<engine::SceneObject> localPlayer_;
  int seenState_ = -1;
  int seenRound_ = 0;
  int seenNumber_ = 0;
  int killsSeen_ = 0;
  int matchesStarted_ = 0;
  int roundEnds_ = 0;
};

}  // namespace framework
