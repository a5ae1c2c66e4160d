// room-server: the room relay for game clients over ENet (UDP).
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "platform/core/format.hpp"
#include "services/room-server/room_server.hpp"

namespace {
std::atomic<bool> gStop{false};
void OnSignal(int) { gStop.store(true); }
}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Room relay server"};
  roomserver::ServerSettings settings;
  int port = settings.port;
  std::size_t maxPeers = settings.limits.maxPeers;
  std::size_t maxRooms = settings.limits.maxRooms;
  int maxPlayers = settings.limits.maxPlayersPerRoom;
  app.add_option("--port", port, "UDP port; 0 picks a free one")->check(CLI::Range(0, 65535));
  app.add_option("--bind", settings.bind, "address to listen on");
  app.add_option("--max-peers", maxPeers, "connected clients at most")->check(CLI::Range(1, 4000));
  app.add_option("--max-rooms", maxRooms, "rooms at most")->check(CLI::Range(1, 100000));
  app.add_option("--max-players-per-room", maxPlayers, "players per room at most")
      ->check(CLI::Range(1, 512));
  app.add_option("--hello-timeout", settings.limits.helloTimeoutSeconds,
                 "seconds a new connection may wait before its hello");
  app.add_option("--idle-timeout", settings.limits.idleTimeoutSeconds,
                 "seconds without any message before a client is dropped (0: never)");
  app.add_option("--peer-timeout", settings.peerTimeoutSeconds,
                 "seconds without acknowledgements before a peer counts as dead");
  app.add_option("--max-malformed", settings.limits.malformedBeforeDrop,
                 "malformed messages before a client is dropped")->check(CLI::Range(1, 1000000));
  CLI11_PARSE(app, argc, argv);
  settings.port = static_cast<std::uint16_t>(port);
  settings.limits.maxPeers = maxPeers;
  settings.limits.maxRooms = maxRooms;
  settings.limits.maxPlayersPerRoom = maxPlayers;

  core::Log log;
  log.SetRetention(1000);  // long-lived: the lines go to stderr, only recent ones are kept
  log.SetSink(core::Log::PrintTo(stderr));

  roomserver::RoomServer server(settings, log);
  if (!server.Start()) return 1;

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  // Tests and scripts read the bound port from this line.
  std::printf("listening on %s:%u\n", settings.bind.c_str(), static_cast<unsigned>(server.BoundPort()));
  std::fflush(stdout);
  log.Info(core::Format("room server listening on {0}:{1}", settings.bind, server.BoundPort()));

  server.Run(gStop);
  const auto& stats = server.Service().Stats();
  log.Info(core::Format("room server stopped: {0} packets in, {1} out, {2} malformed, {3} refusals",
                        stats.packetsIn, stats.packetsOut, stats.malformed, stats.refusals));
  return 0;
}
