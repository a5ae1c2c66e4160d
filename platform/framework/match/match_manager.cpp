/*
 * Runs a room's match as a state machine stored in room properties. While in a room, each update
 * first lets the master's Drive move the state on through SetState, FinishRound and NewRound. Then
 * Mirror, on each client including the master, compares the properties with the values it saw last
 * and does the local work: respawning, blocking weapons, HUD texts and clearing tables. Kill
 * notices take another path, from ReportKill by remote call to ReceiveKill, which adds the colours
 * and passes them to the feed and to OnKill.
 */
#include "platform/framework/match/match_manager.hpp"

#include <algorithm>

#include "game/definitions/game_texts.hpp"
#include "game/definitions/player_properties.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/framework/core/scene_actors.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/match/kill_camera.hpp"
#include "platform/framework/match/kill_feed.hpp"
#include "platform/framework/match/room_menu.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/net/network_client.hpp"
#include "platform/net/network_view.hpp"

namespace framework {

using core::Value;

namespace {
struct MatchManagerCache {
  engine::Weak<MatchManager> instance;
};

// The fallback stands in when the value holds no 32-bit integer, so the getters below give usable
// answers before the master has written anything.
int IntProperty(const core::Value& v, int fallback) { return v.GetOr<std::int32_t>(fallback); }
}  // namespace

// Copies the settings only. The spawned player, the last seen state, the counters, OnKill and the
// bot callbacks start at their defaults in the copy. A new setting has to be added to this list by
// hand, or copies will lose it.
MatchManager::MatchManager(const MatchManager& other)
    : NetworkHelper(other),
      PlayerTemplate(other.PlayerTemplate),
      RagdollTemplate(other.RagdollTemplate),
      Team1Spawns(other.Team1Spawns),
      Team2Spawns(other.Team2Spawns),
      FreeSpawns(other.FreeSpawns),
      RespawnTime(other.RespawnTime),
      StartDelay(other.StartDelay),
      FinishDuration(other.FinishDuration),
      MinPlayers(other.MinPlayers),
      RoundCount(other.RoundCount) {}

// The reference is weak and kept in the engine's context, so the search runs again only once the
// found manager is gone. Callers must expect null when there is none.
MatchManager* MatchManager::Instance(engine::Engine& engine) {
  auto& cache = engine.Context<MatchManagerCache>();
  if (!cache.instance) cache.instance = engine.FindObjectOfType<MatchManager>(true);
  return cache.instance.Get();
}

// An unwritten state reads as Waiting here, which is why Drive tests the raw property for null to
// recognise a room that has not been set up.
MatchState MatchManager::State() const {
  return static_cast<MatchState>(
      IntProperty(GetRoomProperty(MatchKey::State), static_cast<int>(MatchState::Waiting)));
}
int MatchManager::Round() const { return IntProperty(GetRoomProperty(MatchKey::Round), 1); }
int MatchManager::MatchNumber() const { return IntProperty(GetRoomProperty(MatchKey::Number), 0); }
std::string MatchManager::Winner() const {
  return GetRoomProperty(MatchKey::Winner).GetOr<std::string>("");
}
Team MatchManager::WinnerTeam() const {
  return static_cast<Team>(IntProperty(GetRoomProperty(MatchKey::WinnerTeam), 0));
}
RoundStyle MatchManager::Style() const {
  return static_cast<RoundStyle>(IntProperty(GetRoomProperty(PropertyKey::GamePerRounds), 1));
}
bool MatchManager::IsOneTeamMode() const { return CurrentGameMode() == GameMode::FFA; }

double MatchManager::Now() const {
  const net::NetworkClient* client = Client();
  return client ? client->ServerTime() : 0.0;
}

// The end is stored as a server time, so each client works out the countdown by itself: with an
// end of 403 and a server time of 350, 53 seconds are left. Past the end the result stays at 0.
double MatchManager::TimeLeft() const {
  const double limit = IntProperty(GetRoomProperty(PropertyKey::TimeRoom), 0);
  if (State() != MatchState::Playing) return limit;
  return std::max(0.0, GetRoomProperty(MatchKey::EndTime).GetOr<double>(0.0) - Now());
}

net::NetworkView* MatchManager::View() const { return GetComponent<net::NetworkView>(); }

void MatchManager::Awake() {
  net::NetworkView* view = View();
  // Without a view the call cannot be registered; ReportKill then delivers the notice locally
  // instead.
  if (!view) return;
  view->RegisterRpc(kKillFeedRpc, [this](const core::ValueList& args, const net::MessageInfo& info) {
    ReceiveKill(args, info);
  });
}

// ---- spawning ----

core::Vector3 MatchManager::SpawnPosition(Team team) const {
  // The free points are the default, and a team's own list replaces them only if it has entries.
  // References whose transform is gone are skipped before the random pick.
  const std::vector<engine::Weak<engine::Transform>>* points = &FreeSpawns;
  if (team == Team::Delta && !Team1Spawns.empty()) points = &Team1Spawns;
  if (team == Team::Recon && !Team2Spawns.empty()) points = &Team2Spawns;
  std::vector<engine::Transform*> live;
  for (const auto& p : *points)
    if (engine::Transform* t = p.Get()) live.push_back(t);
  if (live.empty()) return core::Vector3(0.0f);
  const int i = Random::Of(GetEngine()).Range(0, static_cast<int>(live.size()));
  return live[static_cast<std::size_t>(i)]->Position();
}

engine::SceneObject* MatchManager::SpawnPlayer(Team team) {
  net::NetworkClient* client = Client();
  if (!client || !client->InRoom() || !client->LocalPlayer()) return nullptr;
  if (engine::SceneObject* current = localPlayer_.Get()) {
    auto* health = current->GetComponent<PlayerDamageManager>();
    // A player that is dead or already marked for destruction does not count as current, so a
    // respawn can replace it. One without a damage manager counts as alive.
    if (!current->IsMarkedForDestroy() && (!health || !health->IsDead())) return current;
  }
  net::Player& me = *client->LocalPlayer();
  // The property is sent only when the team really changes, which spares the room a needless
  // update on ordinary respawns.
  if (PlayerProperties::GetPlayerTeam(me) != team)
    client->SetLocalPlayerProperties({{PropertyKey::Team, Value(ToString(team))}});
  engine::SceneObject* player =
      client->Instantiate(PlayerTemplate, SpawnPosition(team), core::math::Identity());
  if (!player) return nullptr;
  // Must be set before the weapons are looked up below, because LocalWeaponManager searches under
  // localPlayer_.
  localPlayer_ = player;
  SceneActors::Of(GetEngine()).Add(me.NickName(), *player, true);
  // A player spawned outside Playing starts with blocked weapons; Mirror lifts the block when it
  // sees the state become Playing.
  if (WeaponManager* weapons = LocalWeaponManager())
    weapons->BlockWeapons(State() != MatchState::Playing);
  EventHub::Of(GetEngine()).LocalPlayerSpawn.Raise();
  return player;
}

void MatchManager::RespawnLater(float seconds) { StartTask(Respawn(seconds)); }

// The team is read after the wait, so a change made meanwhile is respected. If a new round has
// already spawned a living player by then, SpawnPlayer keeps that one and no second player
// appears.
engine::Task MatchManager::Respawn(float seconds) {
  co_await engine::WaitForSeconds(seconds);
  if (net::NetworkClient* client = Client(); client && client->LocalPlayer())
    SpawnPlayer(PlayerProperties::GetPlayerTeam(*client->LocalPlayer()));
}

WeaponManager* MatchManager::LocalWeaponManager() const {
  engine::SceneObject* player = localPlayer_.Get();
  return player ? player->GetComponentInChildren<WeaponManager>(true) : nullptr;
}

// ---- kills ----

void MatchManager::ReportKill(const KillFeed& line) {
  net::NetworkView* view = View();
  // The number, order and types of these values must match the checks in ReceiveKill, which drops
  // anything else. Colours are not sent; each receiver works them out.
  const core::ValueList args{Value(line.Killer), Value(line.Killed), Value(line.GunID),
                             Value(line.HeatShot), Value(line.HowKill)};
  if (view && view->Client() && InRoom()) {
    view->RPC(kKillFeedRpc, net::RpcTarget::All, args);
    return;
  }
  ReceiveKill(args, {});  // offline: only here
}

void MatchManager::ReceiveKill(const core::ValueList& args, const net::MessageInfo&) {
  // The types are checked up front because the values are dereferenced below without another test.
  // A malformed call changes nothing but the log.
  if (args.size() != 5 || !args[0].TryGet<std::string>() || !args[1].TryGet<std::string>() ||
      !args[2].TryGet<std::int32_t>() || !args[3].TryGet<bool>() || !args[4].TryGet<std::string>()) {
    GetEngine().Log().Warning(core::Format("Malformed call '{0}' dropped", kKillFeedRpc));
    return;
  }
  KillFeed line;
  line.Killer = *args[0].TryGet<std::string>();
  line.Killed = *args[1].TryGet<std::string>();
  line.GunID = *args[2].TryGet<std::int32_t>();
  line.HeatShot = *args[3].TryGet<bool>();
  line.HowKill = *args[4].TryGet<std::string>();
  engine::Engine& e = GetEngine();
  // Looks for a room player with this nickname first, then asks TeamOfName, and falls back to
  // white. With duplicate nicknames the first player in the list decides the colour.
  auto colourOf = [&](const std::string& nick) {
    if (const net::NetworkClient* client = Client())
      for (const net::Player* p : client->PlayerList())
        if (p->NickName() == nick) return PlayerProperties::GetTeamColor(e, PlayerProperties::GetPlayerTeam(*p));
    if (TeamOfName)
      if (const std::optional<Team> team = TeamOfName(nick)) return PlayerProperties::GetTeamColor(e, *team);
    return core::Color(1.0f);
  };
  line.KillerColor = colourOf(line.Killer);
  line.KilledColor = colourOf(line.Killed);
  ++killsSeen_;
  if (KillFeedList* feed = KillFeedList::Instance(e)) feed->AddKill(line);
  // Raised last, so listeners get the line with both colours set and find it already counted and
  // in the feed.
  OnKill.Raise(line);
}

// ---- team scores from the players' kills ----

void MatchManager::OnPlayerPropertiesChanged(net::Player&, const core::Properties&) {}

void MatchManager::RecountTeamScores() {
  // The master writes each team's score as the sum of its members' kills, never lowering it
  // (a player who leaves takes his kills along, the team keeps them). Summing rather than
  // adding each kill as it is seen means kills made while no master was there (the old one
  // vanished and the service has not noticed yet) still count once a new master looks.
  if (IsOneTeamMode()) return;
  net::NetworkClient& client = *Client();
  int delta = 0, recon = 0;
  for (const net::Player* p : client.PlayerList()) {
    const Team team = PlayerProperties::GetPlayerTeam(*p);
    if (team == Team::Delta) delta += PlayerProperties::GetKills(*p);
    if (team == Team::Recon) recon += PlayerProperties::GetKills(*p);
  }
  if (ExtraTeamKills) {
    delta += ExtraTeamKills(Team::Delta);
    recon += ExtraTeamKills(Team::Recon);
  }
  // Only a sum above the stored score is written. Members with 4 and 3 kills plus 2 from bots give
  // 9; if the one with 3 leaves, the sum of 6 is ignored and 9 stays. An unchanged score sends no
  // update.
  core::Properties changes;
  if (delta > PlayerProperties::GetRoomScore(client, Team::Delta))
    changes[PropertyKey::Team1Score] = Value(delta);
  if (recon > PlayerProperties::GetRoomScore(client, Team::Recon))
    changes[PropertyKey::Team2Score] = Value(recon);
  if (!changes.empty()) client.SetRoomProperties(changes);
}

void MatchManager::OnMasterClientSwitched(net::Player&) {
  // The state, the clock and the scores live in the room properties: nothing to hand over.
}

// Makes the next Mirror a first look, so the room's current round and match number are taken as
// the starting point and not as a new round that would respawn the player.
void MatchManager::OnJoinedRoom() { seenState_ = -1; }

// ---- the flow ----

void MatchManager::OnUpdate() {
  if (!InRoom()) return;
  if (Client()->IsMasterClient()) Drive();
  Mirror();
  if (WeaponManager* weapons = LocalWeaponManager(); weapons && weapons->WeaponsBlocked())
    weapons->BlockWeapons(true);
}

// State and start time go out in one update together with the caller's extras, so the elapsed time
// Drive computes belongs to the state it reads. These two keys overwrite any given in extra.
void MatchManager::SetState(MatchState state, core::Properties extra) {
  extra[MatchKey::State] = Value(static_cast<std::int32_t>(state));
  extra[MatchKey::StateSince] = Value(Now());
  Client()->SetRoomProperties(extra);
}

bool MatchManager::KillLimitReached() const {
  const int limit = IntProperty(GetRoomProperty(PropertyKey::RoomMaxKills), 0);
  // Zero, a negative number or a missing property means there is no kill limit.
  if (limit <= 0) return false;
  if (IsOneTeamMode()) {
    for (const net::Player* p : Client()->PlayerList())
      if (PlayerProperties::GetKills(*p) >= limit) return true;
    return false;
  }
  return PlayerProperties::GetRoomScore(*Client(), Team::Delta) >= limit ||
         PlayerProperties::GetRoomScore(*Client(), Team::Recon) >= limit;
}

// OnUpdate calls this only in a room and on the master, which is why Client() is used without a
// null test here and in the steps it calls.
void MatchManager::Drive() {
  net::NetworkClient& client = *Client();
  const core::Value stateValue = GetRoomProperty(MatchKey::State);
  // A missing start time counts as now, giving an elapsed time of 0, so a timed state waits its
  // full length instead of ending at once.
  const double since = GetRoomProperty(MatchKey::StateSince).GetOr<double>(Now());
  const double elapsed = Now() - since;
  // First run in a new room: round and match number both begin at 1. The return leaves the next
  // decision to a later update.
  if (stateValue.IsNull()) {
    SetState(client.PlayerCount() >= MinPlayers ? MatchState::Starting : MatchState::Waiting,
             {{MatchKey::Round, Value(1)}, {MatchKey::Number, Value(1)}});
    return;
  }
  switch (State()) {
    // The player count is tested only here and when a state is first written or a round is set up.
    // Players leaving during Starting or Playing do not send the match back to Waiting.
    case MatchState::Waiting:
      if (client.PlayerCount() >= MinPlayers) SetState(MatchState::Starting);
      break;
    case MatchState::Starting:
      // With a start time of 100 and a delay of 3, play begins at 103; a limit of 300 then puts
      // the end at 403. A room without a time limit property also gets 300 seconds.
      if (elapsed >= StartDelay) {
        const double limit = IntProperty(GetRoomProperty(PropertyKey::TimeRoom), 300);
        SetState(MatchState::Playing, {{MatchKey::EndTime, Value(Now() + limit)}});
      }
      break;
    case MatchState::Playing:
      // The recount comes first because the kill limit of team modes is tested against the stored
      // scores.
      RecountTeamScores();
      if (TimeLeft() <= 0.0 || KillLimitReached()) FinishRound();
      break;
    case MatchState::Finishing:
      if (elapsed >= FinishDuration) {
        const bool rounds = Style() == RoundStyle::Rounds;
        // Outside the Rounds style each finish leads to a new match. In that style with RoundCount
        // 3, rounds 1 and 2 lead to the next round and round 3 to a new match.
        NewRound(!rounds || Round() >= RoundCount);
      }
      break;
  }
}

void MatchManager::FinishRound() {
  net::NetworkClient& client = *Client();
  engine::Engine& e = GetEngine();
  std::string winner = qv_GameTexts::NoOneWonName;
  Team winnerTeam = Team::None;
  core::Properties extra;
  if (IsOneTeamMode()) {
    const net::Player* best = nullptr;
    // Remembers whether the top score is shared. Scores 5, 5, 3 end as a tie without a winner,
    // while 5, 5, 7 clear the tie at the third player.
    bool tie = false;
    for (const net::Player* p : client.PlayerList()) {
      if (!best || PlayerProperties::GetPlayerScore(*p) > PlayerProperties::GetPlayerScore(*best)) {
        best = p;
        tie = false;
      } else if (PlayerProperties::GetPlayerScore(*p) == PlayerProperties::GetPlayerScore(*best)) {
        tie = true;
      }
    }
    if (best && !tie) winner = best->NickName();
    // Others in the match (the bots) compete on their scores too.
    if (ExtraScores) {
      // Continues the same contest from the players' top score. With two players tied at 5, a bot
      // with 6 wins outright, and a bot with 5 keeps the tie. If there are no players, the first
      // entry leads whatever its score.
      int top = best ? PlayerProperties::GetPlayerScore(*best) : 0;
      bool any = best != nullptr;
      for (const auto& [name, score] : ExtraScores()) {
        if (!any || score > top) {
          top = score;
          winner = name;
          tie = false;
          any = true;
        } else if (score == top) {
          tie = true;
        }
      }
      if (tie) winner = qv_GameTexts::NoOneWonName;
    }
  } else {
    int one = PlayerProperties::GetRoomScore(client, Team::Delta);
    int two = PlayerProperties::GetRoomScore(client, Team::Recon);
    if (Style() == RoundStyle::Rounds) {
      // A drawn round counts for neither team. Entering round 3 of 3 at 2 to 0 and losing it 5 to
      // 8 gives 2 to 1, so Delta still wins the match, because the round totals replace the kill
      // scores in the comparison below.
      int r1 = IntProperty(GetRoomProperty(MatchKey::Team1Rounds), 0);
      int r2 = IntProperty(GetRoomProperty(MatchKey::Team2Rounds), 0);
      if (one > two) ++r1;
      if (two > one) ++r2;
      extra[MatchKey::Team1Rounds] = Value(r1);
      extra[MatchKey::Team2Rounds] = Value(r2);
      if (Round() >= RoundCount) one = r1, two = r2;  // the match goes to the most rounds won
    }
    // On equal numbers the defaults stand: Team::None and the text for no winner.
    if (one != two) {
      winnerTeam = one > two ? Team::Delta : Team::Recon;
      winner = PlayerProperties::GetTeamName(e, winnerTeam);
    }
  }
  extra[MatchKey::Winner] = Value(winner);
  extra[MatchKey::WinnerTeam] = Value(static_cast<std::int32_t>(winnerTeam));
  SetState(MatchState::Finishing, std::move(extra));
}

// The round totals are cleared only for a new match, since they must add up across its rounds. The
// raised match number is what tells each client's Mirror that a new match began, even when the
// round was 1 before and is 1 again.
void MatchManager::NewRound(bool newMatch) {
  core::Properties extra{{PropertyKey::Team1Score, Value(0)}, {PropertyKey::Team2Score, Value(0)},
                         {MatchKey::Winner, Value(std::string())},
                         {MatchKey::WinnerTeam, Value(0)}};
  if (newMatch) {
    extra[MatchKey::Round] = Value(1);
    extra[MatchKey::Number] = Value(MatchNumber() + 1);
    extra[MatchKey::Team1Rounds] = Value(0);
    extra[MatchKey::Team2Rounds] = Value(0);
  } else {
    extra[MatchKey::Round] = Value(Round() + 1);
  }
  // The player count is tested again, so a room that has emptied below MinPlayers waits and does
  // not start.
  SetState(Client()->PlayerCount() >= MinPlayers ? MatchState::Starting : MatchState::Waiting,
           std::move(extra));
}

void MatchManager::Mirror() {
  const int state = static_cast<int>(State());
  const int round = Round();
  const int number = MatchNumber();
  // The rest runs only when the state, round or match number differs from the last look, so its
  // effects happen once per change and not on each update.
  if (state == seenState_ && round == seenRound_ && number == seenNumber_) return;
  const bool firstLook = seenState_ < 0;
  const bool newMatch = !firstLook && number != seenNumber_;
  const bool newRound = !firstLook && (newMatch || round != seenRound_);
  // Kept before the seen values are overwritten, because the round-end test below needs the old
  // state.
  const int previous = seenState_;
  seenState_ = state;
  seenRound_ = round;
  seenNumber_ = number;
  engine::Engine& e = GetEngine();
  MatchHud* hud = MatchHud::Instance(e);

  // A client that joins during Finishing passes this test too, as its previous state is -1, so it
  // also blocks input and shows the winner.
  if (state == static_cast<int>(MatchState::Finishing) && previous != state) {
    ++roundEnds_;
    // Round end: the weapons stop reading input.
    EventHub::Of(e).RoundEnd.Raise();
    if (hud) hud->SetCenterText(core::Format("{0} {1}", Winner(), qv_GameTexts::FinalWinner));
  }
  // Runs before the respawn below, so the tables are already reset when the team is chosen.
  if (newMatch) {
    ++matchesStarted_;
    if (RoomMenu* menu = RoomMenu::Instance(e)) menu->ResetPlayerTable();
    if (KillFeedList* feed = KillFeedList::Instance(e)) feed->Clear();
  }
  if (newRound) {
    // Everyone starts the round fresh at a spawn point of the own team.
    if (engine::SceneObject* player = localPlayer_.Get()) {
      if (auto* view = player->GetComponent<net::NetworkView>(); view && Client())
        Client()->Destroy(*view);
      else
        e.Destroy(*player);
      // SpawnPlayer returns a living current player unchanged, so without clearing this it could
      // keep the old one.
      localPlayer_ = nullptr;
    }
    // A new round keeps the teams; a new match (tables reset) chooses again.
    RoomMenu* menu = RoomMenu::Instance(e);
    Team team = PlayerProperties::GetPlayerTeam(*Client()->LocalPlayer());
    if (team == Team::None && menu) team = menu->ChooseTeam();
    if (!menu || !menu->isSpectator) SpawnPlayer(team);
  }
  // Covers changes without a respawn, above all Starting to Playing, where this call frees the
  // weapons of the player spawned earlier.
  if (WeaponManager* weapons = LocalWeaponManager())
    weapons->BlockWeapons(state != static_cast<int>(MatchState::Playing));
  if (hud && state == static_cast<int>(MatchState::Waiting))
    hud->SetCenterText(core::Format(qv_GameTexts::WaitingPlayers, Client()->PlayerCount(), MinPlayers));
  if (hud && state == static_cast<int>(MatchState::Playing)) hud->SetCenterText("");
}

}  // namespace framework
