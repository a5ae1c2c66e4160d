// `sim`: the headless main job. By default one scripted player against a room of bots on the
// loopback network; the firing range, a match of scripted players and the other programs by flag.
#include <CLI/CLI.hpp>

#include "apps/sim/programs.hpp"

// Options are bound to locals and struct fields that the parser fills, then the first matching
// test below picks one program. The order of the tests decides when several flags are given:
// --match together with --range plays the match.
int main(int argc, char** argv) {
  CLI::App app{"FieldOps headless simulation: by default one scripted player against a room of "
               "bots on the loopback network"};
  sim::RangeOptions range;
  bool physicsDemo = false;
  bool match = false;
  bool firingRange = false;
  sim::MatchOptions matchOptions;
  // capture_default_str reads the field as it is now, so a default must be in place before its
  // option is registered for the help text to show it.
  app.add_option("--ammunition", range.ammunition,
                 "Ammunition counting modes to run the range in: both, bullets or clips")
      ->capture_default_str();
  // The seed and the verbose flag are stored in the range options only; the branches below copy
  // what their program needs.
  app.add_option("--seed", range.seed, "Seed of the game's random numbers")->capture_default_str();
  app.add_flag("--verbose", range.verbose, "Print every log line as it is written");
  app.add_flag("--physics-demo", physicsDemo, "Run the earlier physics scene instead");
  app.add_flag("--range", firingRange,
               "Walk the firing range from content/ instead: every weapon at the dummies, per-weapon "
               "figures");
  bool accounts = false;
  sim::AccountsOptions accountsOptions;
  app.add_flag("--accounts", accounts,
               "Start the account service on loopback and play through registration, sign-in, the "
               "range, the saves, the ranking and the statistics");
  app.add_option("--account-service", accountsOptions.serviceBinary,
                 "Account service binary for --accounts (default: the one in this build tree)");
  app.add_flag("--match", match, "Play a match of scripted players in one room instead");
  // The option pointer is kept because only its count() can tell a value typed by the user from
  // the default left in the field.
  auto* playersOption = app.add_option("--players", matchOptions.players,
                                       "Match: players in the room (default run: 1)")
                            ->capture_default_str();
  app.add_option("--local", matchOptions.localPlayers,
                 "Match: players run by this process (0: all of them)")->capture_default_str();
  app.add_option("--first", matchOptions.firstIndex,
                 "Match: number of the first player here; 0 creates the room")->capture_default_str();
  app.add_option("--server", matchOptions.server, "Match: HOST:PORT of a room server (default: loopback)");
  app.add_option("--room", matchOptions.room, "Match: room name")->capture_default_str();
  app.add_option("--mode", matchOptions.mode, "Match: TDM or FFA")->capture_default_str();
  app.add_option("--time", matchOptions.timeLimit, "Match: time limit, seconds")->capture_default_str();
  app.add_option("--kills", matchOptions.killLimit, "Match: kill limit")->capture_default_str();
  app.add_option("--loss", matchOptions.loss, "Match: loopback loss of unreliable packets, 0..1")->capture_default_str();
  app.add_option("--jitter", matchOptions.jitter, "Match: loopback jitter, seconds")->capture_default_str();
  app.add_option("--kill-master-at", matchOptions.killMasterAt,
                 "Match: seconds after which the master's client vanishes (0: never)")->capture_default_str();
  // Kept for the same reason: an explicit --bots 0 must remain distinguishable from no --bots at
  // all.
  auto* botsOption = app.add_option("--bots", matchOptions.bots,
                                    "Match: bots filling the room, decided by its master (0: none; "
                                    "default run: 5)")
                         ->capture_default_str();
  sim::ScreenshotOptions screenshot;
  app.add_option("--screenshot", screenshot.file,
                 "Render one frame of the firing range headless, the sniper rifle scoped in, to this PNG");
  app.add_flag("--measure-latency", matchOptions.measureLatency,
               "Match: time every state update from writer to reader (one process only)");
  // On --help or a bad argument this macro returns from main with the parser's exit code, so
  // nothing below runs with half-read options.
  CLI11_PARSE(app, argc, argv);
  if (physicsDemo) return sim::RunPhysicsDemo();
  // The file name doubles as the switch, so there is no separate flag for this program.
  if (!screenshot.file.empty()) {
    screenshot.verbose = range.verbose;
    return sim::RunScreenshot(screenshot);
  }
  // An explicit match keeps the player and bot numbers of MatchOptions unless they were given; the
  // replacements for the default run are not applied here.
  if (match) {
    matchOptions.seed = range.seed;
    matchOptions.verbose = range.verbose;
    return sim::RunMatch(matchOptions);
  }
  if (accounts) {
    accountsOptions.seed = range.seed;
    accountsOptions.verbose = range.verbose;
    return sim::RunAccounts(accountsOptions);
  }
  if (firingRange) return sim::RunFiringRange(range);
  // The default run: one scripted player against a room of bots.
  if (playersOption->count() == 0) matchOptions.players = 1;
  // Only options that were not given are replaced: plain `sim` plays one player and 5 bots,
  // `--players 3` gives three players and 5 bots, and `--bots 0` gives one player alone.
  if (botsOption->count() == 0) matchOptions.bots = 5;
  matchOptions.seed = range.seed;
  matchOptions.verbose = range.verbose;
  return sim::RunMatch(matchOptions);
}
