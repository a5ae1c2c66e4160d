/*
 * Keeps a room's free places filled with bots and keeps their kills, deaths and score. The master
 * does the work from OnUpdate: it brings dead bots back, zeroes the figures when the match number
 * changes and, at intervals, moves the number of bots one step towards the wanted one. The figures
 * live in room properties, one entry per bot name, so each change reads an entry, alters it and
 * writes it back whole. A bot's death goes out through the match manager as a kill notice, and the
 * notice coming back through OnKill is what credits a bot killer. The match manager's score hooks
 * read the same entries.
 */
#include "platform/framework/bots/bot_manager.hpp"

#include <algorithm>

#include "game/definitions/game_texts.hpp"
#include "game/definitions/player_properties.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/bots/bot_agent.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/net/network_client.hpp"
#include "platform/net/network_view.hpp"

namespace framework {

using core::Value;

namespace {

// Per-engine cache for Instance. The weak reference lets a destroyed manager drop out, so the next
// call searches again.
struct BotManagerCache {
  engine::Weak<BotManager> instance;
};

// Matches live bots only; a stats entry without its bot does not make a name taken.
bool IsBotName(engine::Engine& e, const std::string& name) {
  for (const BotAgent* bot : BotRegistry(e))
    if (bot->BotName == name) return true;
  return false;
}

BotAgent* FindBot(engine::Engine& e, const std::string& name) {
  for (BotAgent* bot : BotRegistry(e))
    if (bot->BotName == name) return bot;
  return nullptr;
}

}  // namespace

BotManager* BotManager::Instance(engine::Engine& engine) {
  auto& cache = engine.Context<BotManagerCache>();
  if (!cache.instance) cache.instance = engine.FindObjectOfType<BotManager>(true);
  return cache.instance.Get();
}

// The three functions handed to the match manager capture this object, so OnDisable has to take
// them back. They work from Stats(), which reads the room properties, so they give figures on
// clients that do not run the bots too.
void BotManager::Start() {
  if (MatchManager* match = MatchManager::Instance(GetEngine())) {
    kills_ = match->OnKill.Subscribe([this](const KillFeed& line) { OnKill(line); });
    // The team scores count the bots' kills with the players'.
    match->ExtraTeamKills = [this](Team team) {
      int kills = 0;
      for (const BotStats& s : Stats())
        if (s.BotTeam == team) kills += s.Kills;
      return kills;
    };
    match->TeamOfName = [this](const std::string& name) -> std::optional<Team> {
      if (const BotAgent* bot = FindBot(GetEngine(), name)) return bot->BotTeam;
      // An empty result means the name is no bot's, which differs from a bot whose team is
      // Team::None.
      return std::nullopt;
    };
    match->ExtraScores = [this] {
      std::vector<std::pair<std::string, int>> out;
      for (const BotStats& s : Stats()) out.emplace_back(s.Name, s.Score);
      return out;
    };
  }
}

void BotManager::OnDisable() {
  NetworkHelper::OnDisable();
  if (MatchManager* match = MatchManager::Instance(GetEngine())) {
    match->ExtraTeamKills = nullptr;
    match->ExtraScores = nullptr;
    match->TeamOfName = nullptr;
  }
  kills_.Release();
  deaths_.clear();
  hooked_.clear();
}

// Bots need a room, one of the two modes tested here and the room's own switch; a room without
// that property counts as switched off.
bool BotManager::BotsOn() const {
  if (!InRoom()) return false;
  const std::optional<GameMode> mode = CurrentGameMode();
  if (!mode || (*mode != GameMode::TDM && *mode != GameMode::FFA)) return false;
  return GetRoomProperty(PropertyKey::withbots).GetOr<bool>(false);
}

// A negative BotCount means fill every free place; otherwise it is a ceiling. With 8 places and 3
// players, -1 gives 5 bots and 4 gives 4; once 6 players are in, 4 gives only 2.
int BotManager::WantedBots() const {
  const net::NetworkClient* client = Client();
  if (!client || !BotsOn()) return 0;
  const int room = std::max(client->RoomMaxPlayers(), 1);
  const int free = std::max(room - client->PlayerCount(), 0);
  return BotCount < 0 ? free : std::min(BotCount, free);
}

// ---------------------------------------------------------------- the numbers

void BotManager::OnUpdate() {
  engine::Engine& e = GetEngine();
  // Every bot this client runs is hooked, also those it took over as a new master.
  for (BotAgent* bot : BotRegistry(e)) {
    // Hooking comes before the master check below, so it happens on every client. The search
    // through hooked_ keeps a bot from being subscribed twice, which would count each of its
    // deaths twice.
    bool known = false;
    for (const auto& h : hooked_)
      if (h.Get() == bot) known = true;
    if (!known) Hook(*bot);
  }
  net::NetworkClient* client = Client();
  if (!client || !client->IsMasterClient()) return;
  RespawnDue();
  // A new match starts every bot's figures at zero.
  if (const MatchManager* match = MatchManager::Instance(e)) {
    const int number = match->MatchNumber();
    // The first number seen is only recorded: -1 means this client has not looked yet, so a new
    // master does not wipe the figures of a running match.
    if (seenMatch_ != -1 && number != seenMatch_)
      for (BotStats s : Stats()) {
        s.Kills = s.Deaths = s.Score = 0;
        WriteStats(s);
      }
    seenMatch_ = number;
  }
  // Respawns and the reset above run every update; only the head count waits for CheckInterval.
  if (e.Clock().Time() < nextCheck_) return;
  nextCheck_ = e.Clock().Time() + CheckInterval;
  Reconcile();
}

// Changes the count by one bot per check, so going from 3 bots to 5 takes two checks. An add or
// removal that fails is simply tried again at the next one.
void BotManager::Reconcile() {
  const int have = static_cast<int>(BotRegistry(GetEngine()).size());
  const int want = WantedBots();
  if (have < want) AddBot();
  else if (have > want) RemoveBot();
}

void BotManager::OnPlayerEnteredRoom(net::Player&) {
  // A human takes a full room's last place at once: one bot makes way now, not at the next look.
  if (Client() && Client()->IsMasterClient() &&
      static_cast<int>(BotRegistry(GetEngine()).size()) > WantedBots())
    RemoveBot();
}

void BotManager::OnMasterClientSwitched(net::Player&) {
  // The bots and their figures live on in the room; only the checks start over here.
  nextCheck_ = 0.0f;
  seenMatch_ = -1;
}

// Names must be unique among bots and players, because the stats entries, FindBot and the kill
// notices all identify a bot by name alone. The list is walked once from a random start, wrapping
// round: with 3 names and start 2 the order is 2, 0, 1. If all are taken, the starting name gets a
// number, from 2 upwards, until one is free.
std::string BotManager::PickName() const {
  engine::Engine& e = GetEngine();
  const net::NetworkClient* client = Client();
  auto taken = [&](const std::string& name) {
    if (IsBotName(e, name)) return true;
    if (client)
      for (const net::Player* p : client->PlayerList())
        if (p->NickName() == name) return true;
    return false;
  };
  const auto& names = qv_GameTexts::RandomNames;
  const int start = Random::Of(e).Range(0, static_cast<int>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name = names[(static_cast<std::size_t>(start) + i) % names.size()];
    if (!taken(name)) return name;
  }
  for (int n = 2;; ++n) {
    const std::string name = core::Format("{0} {1}", names[static_cast<std::size_t>(start)], n);
    if (!taken(name)) return name;
  }
}

// Players and bots are counted together and the smaller side gets the bot; a tie goes to Delta.
// With 3 Delta and 2 Recon the answer is Recon.
Team BotManager::PickTeam() const {
  if (CurrentGameMode() == GameMode::FFA) return Team::All;
  int delta = 0, recon = 0;
  if (const net::NetworkClient* client = Client())
    for (const net::Player* p : client->PlayerList()) {
      const Team t = PlayerProperties::GetPlayerTeam(*p);
      delta += t == Team::Delta;
      recon += t == Team::Recon;
    }
  for (const BotAgent* bot : BotRegistry(GetEngine())) {
    delta += bot->BotTeam == Team::Delta;
    recon += bot->BotTeam == Team::Recon;
  }
  return recon < delta ? Team::Recon : Team::Delta;
}

void BotManager::AddBot() {
  net::NetworkClient* client = Client();
  if (!client) return;
  const std::string name = PickName();
  const Team team = PickTeam();
  const MatchManager* match = MatchManager::Instance(GetEngine());
  const core::Vector3 at = match ? match->SpawnPosition(team) : core::Vector3(0.0f);
  // The agent takes its name and team from this instantiation data, so the order of the two values
  // matters.
  engine::SceneObject* bot = client->InstantiateRoomObject(
      BotTemplate, at, core::math::Identity(), {Value(name), Value(static_cast<std::int32_t>(team))});
  if (!bot) return;
  ++joined_;
  // A zeroed entry is written at once, so the bot is listed before its first kill or death and a
  // reused name does not inherit old figures.
  BotStats stats;
  stats.Name = name;
  stats.BotTeam = team;
  WriteStats(stats);
}

void BotManager::RemoveBot() {
  net::NetworkClient* client = Client();
  auto& bots = BotRegistry(GetEngine());
  // The empty check also guards the dereference below, since max_element returns the end of an
  // empty list.
  if (!client || bots.empty()) return;
  // The newest bot leaves: the last view id.
  BotAgent* last = *std::max_element(bots.begin(), bots.end(), [](const BotAgent* a, const BotAgent* b) {
    return a->ViewID() < b->ViewID();
  });
  net::NetworkView* view = last->GetComponent<net::NetworkView>();
  if (!view) return;
  // The name is read and its entry blanked before Destroy, while the agent still exists.
  // ParseStats rejects the empty value, so the bot drops out of Stats().
  client->SetRoomProperties({{kStatsPrefix + last->BotName, Value()}});
  if (client->Destroy(*view)) ++left_;
}

// ---------------------------------------------------------------- deaths and kills

void BotManager::Hook(BotAgent& bot) {
  hooked_.emplace_back(&bot);
  deaths_.push_back(bot.OnBotDeath.Subscribe(
      [this](BotAgent& b, const DamageData& damage) { OnBotDeath(b, damage); }));
}

// Decides() limits this to bots run here. Without a match manager the bot comes back at the
// origin.
void BotManager::RespawnDue() {
  const MatchManager* match = MatchManager::Instance(GetEngine());
  for (BotAgent* bot : BotRegistry(GetEngine()))
    if (bot->IsDead() && bot->Decides() && bot->DeadFor() >= bot->RespawnTime)
      bot->Respawn(match ? match->SpawnPosition(bot->BotTeam) : core::Vector3(0.0f), core::math::Identity());
}

void BotManager::OnBotDeath(BotAgent& bot, const DamageData& hit) {
  engine::Engine& e = GetEngine();
  net::NetworkClient* client = Client();
  if (!client || !client->InRoom()) {
    return;
  }
  BotStats stats = StatsOf(bot.BotName);
  // StatsOf yields no team when the entry is missing, so it is set from the bot before writing.
  stats.BotTeam = bot.BotTeam;
  ++stats.Deaths;
  WriteStats(stats);
  // A hit by weapon name (a blast) names its thrower by view id: a bot, or a player here.
  DamageData damage = hit;
  std::string how;
  const BotHealth* health = bot.Health();
  if (health && !health->lastWeapon.empty() && damage.From == health->lastWeapon) {
    how = health->lastWeapon;
    net::NetworkView* view = health->lastAttackerViewID != 0 ? client->GetView(health->lastAttackerViewID) : nullptr;
    if (!view && !health->lastFromBot && client->LocalPlayer()) {
      // A player's blast that hurts here is this client's own player's (a copy's blast deals
      // nothing), also when he died before it went off and his view is gone.
      damage.From = client->LocalPlayer()->NickName();
      damage.Actor = client->LocalPlayer();
    } else if (view) {
      if (const BotAgent* thrower = view->GetComponent<BotAgent>()) {
        damage.From = thrower->BotName;
        damage.Cause = DamageCause::Bot;
        // With no actor, the player scoring below is skipped; the bot is credited by name in
        // OnKill.
        damage.Actor = nullptr;
      } else if (const net::Player* owner = view->Owner()) {
        damage.From = owner->NickName();
        damage.Actor = owner;
      }
    }
  }
  // A player's kill is his own: his table gets the kill and the score (the team score follows
  // from it); a bot's kill is counted when its notice arrives.
  if (damage.Actor && damage.Cause != DamageCause::Bot)
    if (net::Player* killer = client->GetPlayer(damage.Actor->ActorNumber())) {
      const GameSettings& settings = GameSettings::Of(e);
      PlayerProperties::PostKill(*killer, 1);
      PlayerProperties::PostScore(*killer, settings.ScorePerKill + (damage.isHeadShot ? settings.HeadShotBonus : 0));
    }
  KillFeed line;
  // No name, or the bot's own, counts as suicide: killer and killed are then equal, and OnKill
  // ignores such a line.
  const bool byName = !damage.From.empty() && damage.From != bot.BotName;
  line.Killer = byName ? damage.From : bot.BotName;
  line.Killed = bot.BotName;
  line.GunID = damage.GunID;
  line.HeatShot = damage.isHeadShot;
  if (!byName) line.HowKill = qv_GameTexts::CommittedSuicide;
  else if (!how.empty()) line.HowKill = how;
  // A blast names no weapon: the notice shows the catalogue's grenade.
  if (!how.empty()) {
    const GameSettings& settings = GameSettings::Of(e);
    for (int id = 0; id < settings.WeaponCount(); ++id)
      if (settings.GetWeapon(id).Type == GunType::Grenade) {
        // The first grenade in id order is taken; if the catalogue has none, the GunID from the
        // damage stays.
        line.GunID = id;
        break;
      }
  }
  if (MatchManager* match = MatchManager::Instance(e)) match->ReportKill(line);
}

void BotManager::OnKill(const KillFeed& line) {
  engine::Engine& e = GetEngine();
  net::NetworkClient* client = Client();
  // Only the master counts, otherwise each client receiving the notice would add the same kill.
  if (!client || !client->IsMasterClient() || line.Killer == line.Killed) return;
  BotAgent* bot = FindBot(e, line.Killer);
  if (!bot) return;
  // Like a player's, a bot's kill counts while the match is being played.
  if (const MatchManager* match = MatchManager::Instance(e); match && match->State() != MatchState::Playing) return;
  BotStats stats = StatsOf(bot->BotName);
  stats.BotTeam = bot->BotTeam;
  ++stats.Kills;
  stats.Score += GameSettings::Of(e).ScorePerKill + (line.HeatShot ? GameSettings::Of(e).HeadShotBonus : 0);
  WriteStats(stats);
}

// ---------------------------------------------------------------- figures

void BotManager::WriteStats(const BotStats& s) {
  if (net::NetworkClient* client = Client(); client && client->InRoom())
    client->SetRoomProperties(
        {{kStatsPrefix + s.Name,
          Value(std::vector<std::int32_t>{static_cast<std::int32_t>(s.BotTeam), s.Kills, s.Deaths, s.Score})}});
}

// Must match the layout WriteStats uses: team, kills, deaths, score. The rfind at position 0 is a
// starts-with test. Nothing is written to out until every check has passed, so on false the
// caller's values stand.
bool BotManager::ParseStats(const std::string& key, const core::Value& value, BotStats& out) {
  const std::string prefix = kStatsPrefix;
  if (key.rfind(prefix, 0) != 0) return false;
  const auto* list = value.TryGet<std::vector<std::int32_t>>();
  if (!list || list->size() != 4) return false;
  out.Name = key.substr(prefix.size());
  out.BotTeam = static_cast<Team>((*list)[0]);
  out.Kills = (*list)[1];
  out.Deaths = (*list)[2];
  out.Score = (*list)[3];
  return true;
}

// With no valid entry the result keeps the name and the default figures, so callers can add to it
// without a check.
BotStats BotManager::StatsOf(const std::string& name) const {
  BotStats s;
  s.Name = name;
  ParseStats(kStatsPrefix + name, GetRoomProperty(kStatsPrefix + name), s);
  return s;
}

std::vector<BotStats> BotManager::Stats() const {
  std::vector<BotStats> out;
  for (const auto& [key, value] : RoomProperties()) {
    BotStats s;
    if (ParseStats(key, value, s)) out.push_back(s);
  }
  return out;
}

}  // namespace framework
