// The programs `sim` runs, one per mode of its command line.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct RangeOptions {
  // "both", "bullets" or "clips": the ammunition counting modes to run the range in.
  std::string ammunition = "both";
  std::uint32_t seed = 1;
  bool verbose = false;
};

struct MatchOptions {
  // Players the room waits for, and how many of them run in this process (0: all).
  int players = 4;
  int localPlayers = 0;
  // Number of the first player here (nick "Player<n+1>"); the process with 0 creates the room.
  int firstIndex = 0;
  // HOST:PORT of a room server; empty: the in-process loopback network.
  std::string server;
  std::string room = "Match";
  std::string mode = "TDM";
  int timeLimit = 60;
  int killLimit = 15;
  // Loopback faults: share of unreliable packets lost and the extra delay, seconds.
  double loss = 0.0;
  double jitter = 0.0;
  // Seconds into the run at which the master's client vanishes (0: never).
  double killMasterAt = 0.0;
  // Bots filling the room (0: none; the room's size caps players plus bots).
  int bots = 0;
  std::uint32_t seed = 1;
  bool verbose = false;
  // Adds a clock to each state update and prints how old updates are when read.
  bool measureLatency = false;
};

// A match of scripted players in one room; prints the kill feed, every player's kills, deaths
// and score, the team scores and the winner. Returns the process exit code.
int RunMatch(const MatchOptions& options);

// The firing range from content/: prints per weapon the shots, hits, head shots, damage,
// reloads and ammunition left. Returns the process exit code.
int RunFiringRange(const RangeOptions& options);
// The earlier physics scene.
int RunPhysicsDemo();

struct ScreenshotOptions {
  std::string file;
  int width = 1280;
  int height = 720;
  bool verbose = false;
};

// One frame of the firing range from the player's camera, rendered headless on GL with the
// sniper rifle drawn and scoped in, written to options.file as a PNG. Exit code 1 when no GL
// context can be made or the picture cannot be taken.
int RunScreenshot(const ScreenshotOptions& options);

struct AccountsOptions {
  // The account service binary; empty: the one next to this program in the build tree.
  std::string serviceBinary;
  std::uint32_t seed = 1;
  bool verbose = false;
};

// The account service on loopback and a scripted player through the game's account screens:
// registration, activation, sign-in, the firing range, the saves, the ranking and statistics.
int RunAccounts(const AccountsOptions& options);

}  // namespace sim
