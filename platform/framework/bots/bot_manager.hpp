// The bots of a room: on the master, a room whose "withbots" flag is set (team and free-for-all
// modes) is filled with bots up to its size, named from the game's random names and put in the
// smaller team; one bot leaves when a human joins a full room. Bot deaths go to the kill feed,
// bot kills to the team scores, and every bot's kills, deaths and score to the room properties
// ("Bot:<name>" = "team,kills,deaths,score"), so every client shows them and a new master goes
// on from the same figures.
#pragma once

#include <string>
#include <vector>

#include "game/definitions/types.hpp"
#include "platform/core/event.hpp"
#include "platform/framework/core/network_helper.hpp"

namespace framework {

class BotAgent;

struct BotStats {
  std::string Name;
  Team BotTeam = Team::None;
  int Kills = 0;
  int Deaths = 0;
  int Score = 0;
};

class BotManager : public NetworkHelper {
 public:
  static constexpr const char* kStatsPrefix = "Bot:";
  // Object template of a bot (with its network view).
  std::string BotTemplate = "Bot";
  // Bots wanted in the room; the room's size caps humans plus bots. -1: fill the room.
  int BotCount = -1;
  // Seconds between two looks at the numbers (bots join and leave one at a time).
  float CheckInterval = 0.5f;

  static BotManager* Instance(engine::Engine& engine);

  // Every bot's figures as the room properties hold them, in name order.
  std::vector<BotStats> Stats() const;
  static bool ParseStats(const std::string& key, const core::Value& value, BotStats& out);
  // The number of bots the room should have now (master's view).
  int WantedBots() const;
  int BotsJoined() const { return joined_; }
  int BotsLeft() const { return left_; }

  void Start() override;
  void OnDisable() override;
  void OnUpdate() override;
  void OnPlayerEnteredRoom(net::Player& newPlayer) override;
  void OnMasterClientSwitched(net::Player& newMaster) override;

 private:
  bool BotsOn() const;
  void Reconcile();
  void AddBot();
  void RemoveBot();
  std::string PickName() const;
  Team PickTeam() const;
  void Hook(BotAgent& bot);
  void OnBotDeath(BotAgent& bot, const DamageData& damage);
  void OnKill(const KillFeed& line);
  void WriteStats(const BotStats& stats);
  BotStats StatsOf(const std::string& name) const;
  void RespawnDue();

  float nextCheck_ = 0.0f;
  int joined_ = 0;
  int left_ = 0;
  int seenMatch_ = -1;
  std::vector<engine::Weak<BotAgent>> hooked_;
  std::vector<core::Subscription> deaths_;
  core::Subscription kills_;
};

}  // namespace framework
