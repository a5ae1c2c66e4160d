// `sim --match`: a real match. N player clients, each with its own Engine, join one room on the
// in-process loopback network (or on a room server with --server), play with the scripted input
// of match_director until the match ends, and print the kill feed, every player's "Kills",
// "Deaths" and "Score", the team scores and the winner, all read from the room's properties as
// every client sees them (and checked to agree).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/loadouts/class_manager.hpp"
#include "apps/sim/match_director.hpp"
#include "apps/sim/programs.hpp"
#include "game/bots/ai_shooter_weapon.hpp"
#include "game/bots/bot_world.hpp"
#include "game/definitions/player_properties.hpp"
#include "game/multiplayer/match_world.hpp"
#include "game/content_types/game_types.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/bots/bot_manager.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/content/engine_types.hpp"
#include "platform/framework/content_types/framework_types.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/framework/match/kill_feed.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/framework/match/room_menu.hpp"
#include "platform/net/network_client.hpp"
#include "platform/net/protocol/loopback.hpp"

namespace sim {

namespace {

// The step for every client and for the loopback network alike, so their game clocks advance
// together.
constexpr float kFrame = 1.0f / 60.0f;

// Measures the state stream's delay end to end: the owner writes its clock after the player's
// own entries, every reader notes how old the update is. Only for clients sharing one process
// (one steady clock), so only with --measure-latency.
struct LatencySamples {
  // One list per Engine, reached through its Context: a reader adds to its own client's list, and
  // RunMatch merges the lists at the end.
  std::vector<double> seconds;
};

// Declared ahead because the probe below calls it before its definition.
double WallSeconds();

class LatencyProbe : public engine::Component, public net::StreamObserver {
 public:
  // Writer and reader must stay symmetrical: exactly one double is sent and exactly one is taken,
  // or whatever follows in the stream would be read out of place.
  void OnSerializeView(net::StateStream& stream, const net::MessageInfo&) override {
    if (stream.IsWriting()) {
      stream.SendNext(WallSeconds());
      return;
    }
    // Zero is the fallback value, and the test below drops it, so an update without a time adds no
    // sample. A time written at 12.000 s and read at 12.030 s adds 0.030.
    const double sent = stream.ReceiveNext<double>(0.0);
    if (sent > 0.0) GetEngine().Context<LatencySamples>().seconds.push_back(WallSeconds() - sent);
  }
};

// The Engine is owned here; the raw pointers lead to things belonging to it and are valid only as
// long as it lives.
struct Client {
  std::unique_ptr<engine::Engine> engine;
  net::NetworkClient* net = nullptr;
  framework::MatchManager* match = nullptr;
  MatchDirector* director = nullptr;
  std::string nick;
  // Set when this client plays the vanished master. It then gets no more frames and is left out of
  // the end test, the standings, the totals and the disconnecting.
  bool gone = false;
};

// A steady clock is not moved by changes to the system time. Its starting point is arbitrary, so
// only differences between two calls mean anything.
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// "Player <i>": Kills / Deaths / Score as client `c` sees them.
std::string ScoreLine(const net::Player& p) {
  return core::Format("{0} ({1}): Kills {2}, Deaths {3}, Score {4}", p.NickName(),
                      ToString(PlayerProperties::GetPlayerTeam(p)), PlayerProperties::GetKills(p),
                      PlayerProperties::GetDeaths(p), PlayerProperties::GetPlayerScore(p));
}

// This text is both printed and compared between clients, so it must hold nothing that depends on
// which client produced it, such as its own nickname or clock.
std::string Standings(const Client& c) {
  std::string out;
  for (const net::Player* p : c.net->PlayerList()) out += ScoreLine(*p) + "\n";
  // The bot manager may be absent, in which case the text simply has no bot lines.
  if (const framework::BotManager* bots = framework::BotManager::Instance(*c.engine))
    for (const framework::BotStats& b : bots->Stats())
      out += core::Format("{0} (bot, {1}): Kills {2}, Deaths {3}, Score {4}\n", b.Name, ToString(b.BotTeam),
                          b.Kills, b.Deaths, b.Score);
  out += core::Format("Team scores: {0} {1}, {2} {3}\n",
                      PlayerProperties::GetTeamName(*c.engine, Team::Delta),
                      PlayerProperties::GetRoomScore(*c.net, Team::Delta),
                      PlayerProperties::GetTeamName(*c.engine, Team::Recon),
                      PlayerProperties::GetRoomScore(*c.net, Team::Recon));
  out += core::Format("Winner: {0}\n", c.match->Winner());
  return out;
}

}  // namespace

// Runs in stages: build the clients, connect them, bring them into the room one at a time, play,
// snapshot the standings, then report. Returns 2 for bad options, 1 for a failed setup, a match
// that did not end or clients that disagree, and 0 otherwise.
int RunMatch(const MatchOptions& o) {
  // Zero or less means all players run here: --players 4 alone gives 4 local clients, while
  // --players 4 --local 5 is turned down below.
  const int local = o.localPlayers > 0 ? o.localPlayers : o.players;
  if (o.players < 1 || local < 1 || local > o.players) {
    std::fprintf(stderr, "sim: --players must be at least 1 and --local at most --players\n");
    return 2;
  }
  std::string host;
  std::uint16_t port = 0;
  if (!o.server.empty()) {
    // The last colon is the divider, so colons inside the host part stay with the host.
    const auto colon = o.server.rfind(':');
    if (colon == std::string::npos) {
      std::fprintf(stderr, "sim: --server takes HOST:PORT\n");
      return 2;
    }
    host = o.server.substr(0, colon);
    port = static_cast<std::uint16_t>(std::stoi(o.server.substr(colon + 1)));
  }
  // Declared before the clients and therefore destroyed after them, so the network outlives every
  // connection made to it.
  net::LoopbackSettings loopbackSettings;
  loopbackSettings.faults.loss = o.loss;
  loopbackSettings.faults.jitterSeconds = o.jitter;
  loopbackSettings.faults.seed = o.seed;
  net::LoopbackNetwork loopback(loopbackSettings);

  const auto root = content::ContentRoot();
  // Sized once and never resized, so references and pointers to its elements hold until the
  // function returns.
  std::vector<Client> clients(static_cast<std::size_t>(local));
  for (int i = 0; i < local; ++i) {
    Client& c = clients[static_cast<std::size_t>(i)];
    engine::EngineConfig config;
    // The folder is numbered by the player's place in the whole match, so processes with different
    // ranges do not share preferences: --first 2 uses 2, 3 and so on, beside 0 and 1 elsewhere.
    config.preferencesFolder = "/tmp/fieldops-sim-match-" + std::to_string(o.firstIndex + i);
    c.engine = std::make_unique<engine::Engine>(config);
    engine::Engine& e = *c.engine;
    if (o.verbose) e.Log().SetSink(core::Log::PrintTo(stdout));
    // The factor keeps runs with neighbouring seeds apart: seed 1 gives its clients 977, 978 and
    // onwards, seed 2 starts at 1954.
    framework::Random::Of(e).Seed(o.seed * 977u + static_cast<std::uint32_t>(o.firstIndex + i));
    if (!framework::GameSettings::Of(e).Load(root / "game_settings.json", e.Log())) {
      std::fprintf(stderr, "sim: %s\n", e.Log().Entries().back().message.c_str());
      return 1;
    }
    // The class loadout chosen in the menus fills the four slots at spawn.
    qv_ClassManager::Install(e);
    // The arena, the player (with its first-person weapons) and the pick-ups come from content/.
    auto& registry = content::ComponentRegistry::Of(e);
    // Registration comes before the templates and the arena are loaded, since both are built from
    // these component types.
    content::RegisterEngineTypes(registry);
    framework::RegisterFrameworkTypes(registry);
    RegisterGameTypes(registry);
    multiplayer::MatchWorldOptions world;
    // This is the size of the whole match, not the number of local clients, so each process waits
    // for the same count.
    world.minPlayers = o.players;
    if (!multiplayer::LoadMatchTemplates(e, world)) {
      std::fprintf(stderr, "sim: %s\n", e.Log().Entries().back().message.c_str());
      return 1;
    }
    bots::BotWorldOptions botWorld;
    botWorld.botCount = o.bots;
    if (o.bots > 0) bots::BuildBotTemplate(e, botWorld);
    // The probe goes on the template, so it must be added before any player is made from it;
    // players spawned later then carry one.
    if (o.measureLatency)
      if (engine::SceneObject* player = e.Templates().Find(multiplayer::kPlayerTemplate))
        player->AddComponent<LatencyProbe>();
    engine::SceneObject* arena = multiplayer::LoadMatchArena(e, world);
    if (!arena) {
      std::fprintf(stderr, "sim: %s\n", e.Log().Entries().back().message.c_str());
      return 1;
    }
    engine::SceneObject& matchObject = *arena;
    // Taking the address of element 0 just gives back the pointer from GetComponent, so the arena
    // object has to carry a MatchManager.
    c.match = &matchObject.GetComponent<framework::MatchManager>()[0];
    // The bots attach to the arena's object and use the same options as the template built above,
    // so this has to follow both.
    if (o.bots > 0) bots::AddBotsToMatch(matchObject, botWorld);
    c.director = &e.CreateObject("Director").AddComponent<MatchDirector>();
    // Each client gets its own director seed. MatchDirector::Start uses it modulo 5, so
    // neighbouring players do not all throw their first grenade at once.
    c.director->Seed = o.seed + static_cast<std::uint32_t>(o.firstIndex + i);
    c.net = &net::NetworkClient::Of(e);
    c.nick = core::Format("Player{0}", o.firstIndex + i + 1);
    c.net->SetNickName(c.nick);
    // This only starts the connection; it is completed by the frames run in the wait further down.
    const bool connecting = o.server.empty() ? c.net->ConnectLoopback(loopback)
                                             : c.net->ConnectToServer(host, port);
    if (!connecting) {
      std::fprintf(stderr, "sim: %s could not start connecting\n", c.nick.c_str());
      return 1;
    }
  }

  framework::RoomSettings room;
  room.Name = o.room;
  // Anything other than exactly "FFA" plays as TDM.
  room.Mode = o.mode == "FFA" ? GameMode::FFA : GameMode::TDM;
  room.TimeRoom = o.timeLimit;
  room.MaxKills = o.killLimit;
  room.MaxPlayers = 16;
  room.WithBots = o.bots > 0;

  // One step for everybody: the loopback network moves first, then each client that is still
  // there. Loopback runs go as fast as the machine allows. With a real server the rest of the step
  // is slept away to keep to real time, so a frame that took 4 ms sleeps for about 12.7 ms.
  auto frame = [&] {
    const double start = WallSeconds();
    if (o.server.empty()) loopback.AdvanceTime(kFrame);
    for (Client& c : clients)
      if (!c.gone) c.engine->RunFrame(kFrame);
    if (!o.server.empty()) {
      const double left = kFrame - (WallSeconds() - start);
      if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
    }
  };
  // Runs frames until the condition holds or the time is used up. The limit is turned into a
  // number of frames, so 10 seconds is about 600 steps however long they really take. The
  // condition is tested before each frame and once after the last; one that is always false makes
  // a plain delay.
  auto wait = [&](auto done, double seconds) {
    const int frames = static_cast<int>(seconds / kFrame);
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      frame();
    }
    return done();
  };

  if (!wait([&] { for (Client& c : clients) if (!c.net->IsConnected()) return false; return true; }, 10.0)) {
    std::fprintf(stderr, "sim: not every client connected\n");
    return 1;
  }
  // The first client here creates the room (or joins it when another process made it first).
  for (std::size_t i = 0; i < clients.size(); ++i) {
    Client& c = clients[i];
    auto* lobby = c.match->GetObject().GetComponent<framework::Lobby>();
    // Only the process holding player 0 may create the room, and only through its first client, so
    // several processes cannot each open one.
    if (i == 0 && o.firstIndex == 0) c.net->JoinOrCreateRoom(room.Name, room.ToOptions());
    else if (i == 0) {
      // Another process creates the room: ask again after each refusal until it is there.
      lobby->JoinRoom(room.Name);
      if (!wait([&] {
            if (c.net->InRoom()) return true;
            // A text in Status is taken as the answer to the last request and leads to a new one;
            // while it is empty the earlier request is left to finish.
            if (!lobby->Status().empty()) lobby->JoinRoom(room.Name);
            return false;
          }, 20.0)) {
        std::fprintf(stderr, "sim: %s could not join '%s'\n", c.nick.c_str(), room.Name.c_str());
        return 1;
      }
    } else {
      lobby->JoinRoom(room.Name);
    }
    // Each client must be inside before the next one asks, so the room already exists for the
    // later ones and the joining order is fixed.
    if (!wait([&] { return c.net->InRoom(); }, 10.0)) {
      std::fprintf(stderr, "sim: %s could not join '%s'\n", c.nick.c_str(), room.Name.c_str());
      return 1;
    }
  }
  std::printf("match: %d players (%d here)%s in room '%s' over %s, %s, %d s, kill limit %d\n",
              o.players, local,
              o.bots > 0 ? core::Format(" and up to {0} bots", o.bots).c_str() : "", room.Name.c_str(),
              o.server.empty() ? "the loopback network" : o.server.c_str(), ToString(room.Mode).c_str(),
              room.TimeRoom, room.MaxKills);
  if (o.loss > 0 || o.jitter > 0)
    std::printf("faults: %.0f %% loss, %.0f ms jitter\n", o.loss * 100.0, o.jitter * 1000.0);

  // Until a match has ended on every client here, and a moment more for the last writes.
  const double limit = room.TimeRoom + 60.0;
  bool killedMaster = false;
  const bool ended = wait([&] {
    // This is tried again every frame until a local client turns out to be the master, and it
    // happens at most once. If the master runs in another process, nothing is stopped here.
    if (o.killMasterAt > 0 && !killedMaster && clients.front().engine->Clock().Time() > o.killMasterAt) {
      // The master vanishes without a goodbye: its Engine simply stops.
      for (Client& c : clients)
        if (!c.gone && c.net->IsMasterClient()) {
          std::printf("fault: %s (the master) vanishes at %.0f s\n", c.nick.c_str(),
                      c.engine->Clock().Time());
          c.gone = true;
          killedMaster = true;
          break;
        }
    }
    // A client that has seen no round end is still playing. The vanished one is skipped, because
    // without frames it would hold the wait until the limit.
    for (Client& c : clients)
      if (!c.gone && c.match->RoundEnds() == 0) return false;
    return true;
  }, limit);
  // The last writes of the match land, then the standings are taken while everyone is still
  // in the room (the end screen lasts longer than this), so separate processes agree.
  wait([] { return false; }, 1.0);
  // The report is still printed after a timeout, but the exit status will be 1.
  if (!ended) std::printf("the match did not end within %.0f s\n", limit);

  std::vector<const Client*> live;
  for (const Client& c : clients)
    if (!c.gone) live.push_back(&c);
  const Client& first = *live.front();
  std::vector<std::string> seen;
  // The standings are turned into text now, before more frames run, so later changes in the room
  // cannot alter them.
  for (const Client* c : live) seen.push_back(Standings(*c));
  // Copied into a local vector for the same reason: the feed stays as it was at this moment.
  std::vector<KillFeed> kills = framework::KillFeedList::Instance(*first.engine)->History();
  // The clients here keep running for another second after their snapshot, so another process that
  // reads slightly later still finds them in the room.
  wait([] { return false; }, 1.0);

  std::printf("\nkill feed (%zu kills):\n", kills.size());
  for (const KillFeed& k : kills) {
    // Equal names mean the player caused the death himself, so the cause is printed and no weapon
    // is looked up.
    if (k.Killer == k.Killed) {
      std::printf("  %s: %s\n", k.Killed.c_str(), k.HowKill.c_str());
      continue;
    }
    std::printf("  %s killed %s with %s%s\n", k.Killer.c_str(), k.Killed.c_str(),
                framework::GameSettings::Of(*first.engine).GetWeapon(k.GunID).Name.c_str(),
                k.HeatShot ? " (head shot)" : "");
  }
  const std::string& standings = seen.front();
  std::printf("\n%s", standings.c_str());
  bool agree = true;
  for (std::size_t i = 0; i < live.size(); ++i) {
    // Whole texts are compared, so a different order of the players counts as a difference just as
    // a different score does.
    if (seen[i] != standings) {
      agree = false;
      std::printf("\n%s sees:\n%s", live[i]->nick.c_str(), seen[i].c_str());
    }
  }
  std::printf("%s on all %zu clients here (match %d, round ends seen %d)\n",
              agree ? "scores agree" : "SCORES DIFFER", live.size(), first.match->MatchNumber(),
              first.match->RoundEnds());
  if (o.measureLatency) {
    std::vector<double> all;
    for (const Client* c : live) {
      const auto& mine = c->engine->Context<LatencySamples>().seconds;
      all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end());
    // The percentile index below uses size minus one, which would wrap around on an empty list.
    if (!all.empty()) {
      // Picks the sample at the index rounded down and converts it to milliseconds. With 5 sorted
      // samples the 0.5 quantile is index 2, and 0.99 gives 3.96 and so index 3.
      auto at = [&](double q) { return all[static_cast<std::size_t>(q * static_cast<double>(all.size() - 1))] * 1000.0; };
      std::printf("state stream delay over %zu updates: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                  all.size(), at(0.5), at(0.99), all.back() * 1000.0);
    }
  }
  int shots = 0, grenades = 0, pickUps = 0;
  std::size_t warnings = 0, errors = 0;
  // Only clients still present are added up, so what a vanished master did is not in these totals.
  for (const Client* c : live) {
    shots += c->director->ShotsPressed();
    grenades += c->director->GrenadesThrown();
    pickUps += c->director->PickUpsTried();
    warnings += c->engine->Log().Count(core::LogLevel::Warning);
    errors += c->engine->Log().Count(core::LogLevel::Error);
  }
  std::printf("trigger presses %d, grenades %d, pick-ups %d; %.0f s of game time; %zu warnings, %zu errors\n",
              shots, grenades, pickUps, first.engine->Clock().Time(), warnings, errors);
  if (o.bots > 0) {
    // Shots and grenades counted where each bot was decided; copies where it was mirrored.
    int botShots = 0, botGrenades = 0, botCopies = 0, botReloads = 0, joined = 0, left = 0;
    // Every Engine holds its own objects for the bots, so all live clients are searched and their
    // counters summed.
    for (const Client* c : live) {
      for (const qv_AIShooterWeapon* w : c->engine->FindObjectsOfType<qv_AIShooterWeapon>()) {
        botShots += w->ShotsFired();
        botReloads += w->Reloads();
        botCopies += w->CopiesFired();
        botGrenades += w->GrenadesThrown();
      }
      if (const framework::BotManager* m = framework::BotManager::Instance(*c->engine)) {
        joined += m->BotsJoined();
        left += m->BotsLeft();
      }
    }
    std::printf("bots: %d joined, %d left; %d shots, %d reloads, %d grenade throws (copies included), "
                "%d shots mirrored\n", joined, left, botShots, botReloads, botGrenades, botCopies);
  }
  if (!o.verbose)
    for (const Client* c : live) {
      // At most five entries are shown per client. The level is tested first, so ordinary log
      // lines do not use up the allowance.
      int shown = 0;
      for (const auto& entry : c->engine->Log().Entries())
        if (entry.level != core::LogLevel::Log && shown++ < 5)
          std::printf("  [%s] %s: %s\n", c->nick.c_str(), core::LogLevelName(entry.level), entry.message.c_str());
    }
  // A client that vanished gets no farewell even now, in keeping with the simulated fault.
  for (Client& c : clients)
    if (!c.gone) c.net->Disconnect();
  // Success needs both: the match ended in time and every live client produced the same standings.
  return ended && agree ? 0 : 1;
}

}  // namespace sim
