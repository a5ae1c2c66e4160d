// room-server: the room relay for game clients over ENet (UDP).
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "platform/core/format.hpp"
#include "services/room-server/room_server.hpp"

namespace {
// This flag is all that the signal handler and the main loop share; the handler only stores to it,
// and Run reads it before each pass.
std::atomic<bool> gStop{false};
void OnSignal(int) { gStop.store(true); }
}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Room relay server"};
  roomserver::ServerSettings settings;
  // These copies start from the settings' defaults, so an option left out changes nothing. Port is
  // an int so the range check sees the number as typed: cast to 16 bits unchecked, 65536 would
  // become 0 and pick a free port.
  int port = settings.port;
  std::size_t maxPeers = settings.limits.maxPeers;
  std::size_t maxRooms = settings.limits.maxRooms;
  int maxPlayers = settings.limits.maxPlayersPerRoom;
  app.add_option("--port", port, "UDP port; 0 picks a free one")->check(CLI::Range(0, 65535));
  app.add_option("--bind", settings.bind, "address to listen on");
  // Start adds spare slots for refusals and caps the total at ENet's 4095 peer ids. At 4000 the
  // margin of 1000 is cut to 95.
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
  app.add_option("--max-peers-per-address", settings.maxPeersPerAddress,
                 "connected clients from one IP address at most")->check(CLI::Range(1, 4000));
  // Start adds this to the per-address client limit and gives ENet the sum. With 10 and 4, an
  // address holding 10 clients can have 4 more attempts open, and one holding none can have 14.
  app.add_option("--max-handshakes-per-address", settings.maxHandshakesPerAddress,
                 "connections from one IP address in handshake or being refused at once")->check(CLI::Range(1, 4000));
  app.add_option("--max-views-per-player", settings.limits.maxViewsPerPlayer,
                 "views one player may own")->check(CLI::Range(1, 999));
  app.add_option("--max-views-per-room", settings.limits.maxViewsPerRoom, "views per room at most")
      ->check(CLI::Range(1, 8192));
  app.add_option("--max-room-property-bytes", settings.limits.maxPropertyBytesPerRoom,
                 "encoded bytes of a room's properties, lobby keys and player properties")
      ->check(CLI::Range(256, 60 * 1024));
  app.add_option("--max-client-memory", settings.limits.maxMemoryPerClient,
                 "bytes a client's views and properties may hold on the server")->check(CLI::Range(4096, 1 << 30));
  app.add_option("--max-room-memory", settings.limits.maxMemoryPerRoom,
                 "bytes one room may hold on the server")->check(CLI::Range(4096, 1 << 30));
  // This counts messages still queued outside ENet; up to 64 packets or about 64 KiB already
  // handed to ENet come on top.
  app.add_option("--max-backlog", settings.maxBacklogBytes,
                 "bytes of reliable traffic a client may have waiting before it is dropped as too slow")
      ->check(CLI::Range(64 * 1024, 1 << 30));
  // The size the kernel grants also decides when the server counts as behind: a quarter of it, at
  // most 4 MiB, so 8 MiB granted gives 2 MiB.
  app.add_option("--receive-buffer", settings.receiveBufferBytes, "UDP receive buffer in bytes")
      ->check(CLI::Range(64 * 1024, 1 << 30));
  app.add_option("--send-buffer", settings.sendBufferBytes, "UDP send buffer in bytes")
      ->check(CLI::Range(64 * 1024, 1 << 30));
  // The option is in milliseconds and the setting in seconds, hence the conversion on both sides
  // of the parse.
  double sendIntervalMs = settings.sendIntervalSeconds * 1000.0;
  app.add_option("--send-interval", sendIntervalMs,
                 "milliseconds between sends at most (what is produced meanwhile shares datagrams); 0: every pass")
      ->check(CLI::Range(0.0, 50.0));
  // On a bad option or --help this macro returns from main, so the copies below hold checked
  // values.
  CLI11_PARSE(app, argc, argv);
  settings.sendIntervalSeconds = sendIntervalMs / 1000.0;
  settings.port = static_cast<std::uint16_t>(port);
  settings.limits.maxPeers = maxPeers;
  settings.limits.maxRooms = maxRooms;
  settings.limits.maxPlayersPerRoom = maxPlayers;

  core::Log log;
  log.SetRetention(1000);  // long-lived: the lines go to stderr, only recent ones are kept
  // Set before the server exists, so that the reasons Start logs for a failure are seen.
  log.SetSink(core::Log::PrintTo(stderr));

  // The server gets its own copy of the settings but a reference to the log, which must outlive
  // it.
  roomserver::RoomServer server(settings, log);
  if (!server.Start()) return 1;

  // Handlers are in place before the port is announced, so a script may send SIGTERM as soon as it
  // reads that line and still get an orderly shutdown.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Writing to a closed pipe then fails with an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  // Tests and scripts read the bound port from this line.
  std::printf("listening on %s:%u\n", settings.bind.c_str(), static_cast<unsigned>(server.BoundPort()));
  // A piped stdout is fully buffered, and without the flush the reader would wait for the line
  // until exit.
  std::fflush(stdout);
  log.Info(core::Format("room server listening on {0}:{1}", settings.bind, server.BoundPort()));

  // Returns after a signal, once Shutdown has given clients up to a second to acknowledge their
  // goodbyes.
  server.Run(gStop);
  const auto& stats = server.Service().Stats();
  log.Info(core::Format("room server stopped: {0} packets in, {1} out, {2} malformed, {3} refusals",
                        stats.packetsIn, stats.packetsOut, stats.malformed, stats.refusals));
  const auto& link = server.Stats();
  // Placeholders go by argument position, not by order in the text: {10} is printed second but
  // takes link.sends, the eleventh argument. Append new values at the end to keep the numbers
  // valid.
  log.Info(core::Format(
      "links: {0} passes ({10} sending), {1} datagrams in, {2} out, refused {3} full and {4} per address, {5} "
      "handshakes cancelled, {6} held states dropped, {7} outside the window, {8} states "
      "superseded, {9} slow peers dropped, {11} acknowledgements deferred, {12} reliable commands ahead of a gap left for a resend",
      link.passes, link.datagramsIn, link.datagramsOut, link.fullRefusals, link.addressRefusals,
      link.handshakesReset, link.heldDropped, link.outsideWindow, link.statesSuperseded,
      link.slowPeersDropped, link.sends, link.acksDeferred, link.reliableRefusedAhead));
  return 0;
}
