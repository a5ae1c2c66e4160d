// Load generator for the room server: many rooms of clients over real UDP sockets on
// loopback, each client writing a state stream and sending remote calls; reports server CPU,
// relay rate, bytes per state update, send->receive latency and reliable losses, how long the
// clients (all connecting at once) took to join, and optionally what a pause of the server
// (SIGSTOP/SIGCONT) does: deliveries per second around it and how soon a new client joins.
//   room_load --duration 60                    (figures)
//   room_load --pause-at 4 --pause-for 2       (a 2 s stop of the server four seconds in)
//   room_load                                  (quick run, a few seconds)
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/net/protocol/enet_transport.hpp"
#include "platform/net/protocol/messages.hpp"
#include "platform/net/protocol/state_stream.hpp"

// Starts the server as a child process, reads its port from the first line it prints and drives it
// with clients spread over worker threads. Main moves the phases on: Setup until all clients are
// ready, Run with a warm-up and a measured window, Drain with receiving only, then Stop. Workers
// stamp send times in Shared by client and sequence, and whichever worker receives the relayed
// message looks the stamp up to get the latency. Each worker fills its own ThreadResult, which
// main merges after joining the threads and before it reports.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Steady-clock seconds, comparable across threads, so a stamp written by one worker can be
// subtracted from a receive time taken by another.
double Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Moves forward only, and a failed setup jumps straight to Stop. Clients send state updates and
// calls only in Run; workers keep receiving until they see Stop.
enum class Phase { Setup, Run, Drain, Stop };

// Microsecond buckets up to one second; anything slower lands in the last bucket.
struct Histogram {
  // One bucket per microsecond from 0 to 1,000,000 inclusive, about 8 MB per histogram, and each
  // ThreadResult holds two.
  std::vector<std::uint64_t> buckets = std::vector<std::uint64_t>(1'000'001, 0);
  std::uint64_t count = 0;
  // Negative times count as 0, and 2.5 s is clamped to bucket 1,000,000, so adding never indexes
  // outside the vector.
  void Add(double seconds) {
    auto us = static_cast<std::size_t>(std::clamp(seconds * 1e6, 0.0, 1e6));
    ++buckets[us];
    ++count;
  }
  void Merge(const Histogram& o) {
    for (std::size_t i = 0; i < buckets.size(); ++i) buckets[i] += o.buckets[i];
    count += o.count;
  }
  // Walks up to the bucket holding the sample of rank ceil(p * count). With 5 samples and p = 0.5
  // the rank is 3, the median. The result is that bucket's lower edge in seconds, and an empty
  // histogram gives 0.
  double Percentile(double p) const {
    if (!count) return 0.0;
    auto target = static_cast<std::uint64_t>(std::ceil(p * static_cast<double>(count)));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
      seen += buckets[i];
      if (seen >= target) return static_cast<double>(i) / 1e6;
    }
    return 1.0;
  }
};

// Send stamps are kept in a ring per client. Client 3's sequence 1030 uses entry 3 * 1024 + 1030 %
// 1024 = 3078. A stamp is overwritten 1024 messages later, about 51 s at the default 20 states per
// second, so a message must arrive before then to be timed correctly.
constexpr std::size_t kTimeSlots = 1024;

// Shared by main and all workers without a lock. Fields that change while workers use them are
// atomic; the plain ones are either filled before the threads start, written by one thread per
// element, or written by main before it sets the phase to Run.
struct Shared {
  int rooms = 0;
  int perRoom = 0;
  std::vector<std::int32_t> actorOf;                       // client index -> actor
  std::unordered_map<std::int32_t, int> indexOf;           // actor -> client index
  std::vector<std::atomic<double>> stateSent;              // [client * slots + seq % slots]
  std::vector<std::atomic<double>> callSent;
  std::vector<std::atomic<std::uint32_t>> callsSentBy;     // per client
  std::atomic<Phase> phase{Phase::Setup};
  // Clients that have seen all views of their room; main leaves Setup when this reaches the total.
  std::atomic<int> ready{0};
  std::atomic<int> failed{0};
  double connectStart = 0.0;
  std::vector<double> readyAt;                              // per client, seconds after the start
  // Deliveries (states and calls) per 100 ms slot of the run, for the timeline around a pause.
  std::vector<std::atomic<std::uint64_t>> deliveries = std::vector<std::atomic<std::uint64_t>>(6000);
  // Zero means the run has not begun, and serve then counts no deliveries.
  std::atomic<double> runStart{0.0};
};

// Belongs to one worker while the threads run. Main writes the send times before Run is visible,
// and reads the call counts after the join.
struct Client {
  int index = 0;
  int room = 0;
  std::unique_ptr<net::EnetClientTransport> transport;
  std::int32_t actor = 0;
  std::int32_t view = 0;
  // Becomes -1 on a disconnect. Sending requires exactly 3, so a lost client stays silent from
  // then on.
  int step = 0;  // 0 connecting, 1 hello sent, 2 join sent, 3 ready
  // Views that existed at the join plus those created later, the client's own included. It must
  // reach the room size.
  int viewsSeen = 0;
  double nextState = 0.0;
  double nextCall = 0.0;
  std::uint32_t stateSeq = 0;
  std::uint32_t callSeq = 0;
  // Covers the whole run including warm-up and drain, because it is compared with the total number
  // of calls sent.
  std::vector<std::uint32_t> callsFrom;  // per client index: calls received
  std::vector<std::uint32_t> lastCallFrom;
  std::uint64_t outOfOrder = 0;
  // Movement for realistic values.
  core::Vector3 position{0.0f};
  float yaw = 0.0f;
};

// Written by one worker only, so it needs no locks. Latencies and received counts cover the
// measured window, while sent counts and bytes cover the whole Run phase, warm-up included.
struct ThreadResult {
  Histogram stateLatency;
  Histogram callLatency;
  std::uint64_t statesReceived = 0;
  std::uint64_t callsReceived = 0;
  std::uint64_t stateBytes = 0;       // payload (state stream encoding)
  std::uint64_t stateMessageBytes = 0;
  std::uint64_t statesSent = 0;
  std::size_t maxStateBytes = 0;
  std::uint64_t datagramBytes = 0;  // client -> server UDP payload, whole run
  std::uint64_t datagrams = 0;
};

// Drives a fixed slice of the clients. Each pass sends what is due, flushes those clients, sleeps
// until a socket or a deadline wakes it, then serves the readable ones. The slice may be empty
// when there are more threads than clients.
void Worker(Shared& shared, std::vector<Client*> clients, ThreadResult& result, double rate,
            double callRate, const std::atomic<bool>& measuring) {
  // Seeded from the slice's first client index, so a slice draws the same sequence of jitter in
  // every run.
  std::mt19937 rng(static_cast<unsigned>(clients.empty() ? 0 : clients.front()->index));
  std::uniform_real_distribution<float> jitter(-0.05f, 0.05f);
  std::vector<net::TransportEvent> events;
  for (Client* c : clients) c->transport->Connect();
  // fds, sent and clients share one index: entry i of each refers to the same client.
  std::vector<pollfd> fds(clients.size());
  for (std::size_t i = 0; i < clients.size(); ++i) {
    fds[i] = {clients[i]->transport->WaitHandle(), POLLIN, 0};
  }
  std::vector<char> sent(clients.size(), 0);
  double nextSweep = 0.0;
  // Polls one client and handles all its events, which also carries out the join handshake:
  // connected, hello, welcome, join, joined, instantiate. The steps wait for each other because
  // the view id depends on the actor number in the welcome.
  auto serve = [&](Client* c) {
    events.clear();
    c->transport->Poll(events);
    // Taken once for the whole batch and before decoding, so the time spent handling earlier
    // events does not add to the latency of later ones.
    double received = Now();
    for (auto& e : events) {
      if (e.type == net::TransportEvent::Type::Connected) {
        c->transport->Send(net::Hello{net::kProtocolVersion, "load" + std::to_string(c->index), ""});
        c->step = 1;
        continue;
      }
      if (e.type == net::TransportEvent::Type::Disconnected) {
        // Disconnects after Stop are part of the shutdown and are not failures.
        if (shared.phase.load() != Phase::Stop) ++shared.failed;
        c->step = -1;
        continue;
      }
      net::DecodeResult r = net::Decode(e.packet);
      if (!r.message) continue;
      if (auto* w = std::get_if<net::Welcome>(&*r.message)) {
        c->actor = w->actor;
        c->view = c->actor * net::kViewIdsPerActor + 1;
        net::RoomOptions options;
        options.maxPlayers = shared.perRoom;
        c->transport->Send(net::JoinOrCreateRoom{"load-" + std::to_string(c->room), options, {}});
        c->step = 2;
      } else if (auto* joined = std::get_if<net::RoomJoined>(&*r.message)) {
        // The joining client learns of existing views here and of the others through ViewCreated.
        // In a room of 16, one that finds 5 views needs 11 more, its own among them.
        c->viewsSeen += static_cast<int>(joined->views.size());
        c->transport->Send(net::Instantiate{net::ViewInfo{c->view, c->actor, "Player", c->position,
                                                          core::math::Identity(), {}}});
      } else if (auto* v = std::get_if<net::ViewCreated>(&*r.message)) {
        (void)v;
        ++c->viewsSeen;
      }
      if (std::holds_alternative<net::ViewCreated>(*r.message) ||
          std::holds_alternative<net::RoomJoined>(*r.message)) {
        // Requiring step 2 makes each client add to ready once only, since step is 3 afterwards.
        if (c->viewsSeen == shared.perRoom && c->step == 2) {
          c->step = 3;
          shared.readyAt[static_cast<std::size_t>(c->index)] = received - shared.connectStart;
          ++shared.ready;
        }
        continue;
      }
      bool delivery = std::holds_alternative<net::StateRelay>(*r.message) ||
                      std::holds_alternative<net::CallRelay>(*r.message);
      // Counts for the timeline regardless of the measuring flag, so the slots also cover warm-up
      // and drain. A delivery 12.34 s into the run goes to slot 123; one beyond the last slot is
      // dropped.
      if (double runStart = shared.runStart.load(std::memory_order_relaxed); delivery && runStart > 0.0) {
        auto slot = static_cast<std::size_t>((received - runStart) * 10.0);
        if (slot < shared.deliveries.size()) shared.deliveries[slot].fetch_add(1, std::memory_order_relaxed);
      }
      if (auto* s = std::get_if<net::StateRelay>(&*r.message)) {
        auto it = shared.indexOf.find(s->sender);
        if (it == shared.indexOf.end()) continue;
        if (measuring.load(std::memory_order_relaxed)) {
          // The sender's index and the relayed sequence lead back to the stamp stored just before
          // the send.
          double sent = shared.stateSent[static_cast<std::size_t>(it->second) * kTimeSlots +
                                         s->sequence % kTimeSlots]
                            .load(std::memory_order_relaxed);
          result.stateLatency.Add(received - sent);
          ++result.statesReceived;
        }
      } else if (auto* call = std::get_if<net::CallRelay>(&*r.message)) {
        auto it = shared.indexOf.find(call->sender);
        if (it == shared.indexOf.end() || call->args.empty()) continue;
        auto seq = static_cast<std::uint32_t>(call->args[0].GetOr<std::int32_t>(0));
        auto from = static_cast<std::size_t>(it->second);
        // Sequences start at 1 and lastCallFrom at 0, so the first call passes. A gap counts once:
        // after 4, receiving 6 adds one and the following 7 adds none.
        if (seq != c->lastCallFrom[from] + 1) ++c->outOfOrder;
        c->lastCallFrom[from] = seq;
        ++c->callsFrom[from];
        if (measuring.load(std::memory_order_relaxed)) {
          double sent = shared.callSent[from * kTimeSlots + seq % kTimeSlots].load(std::memory_order_relaxed);
          result.callLatency.Add(received - sent);
          ++result.callsReceived;
        }
      }
    }
  };
  while (shared.phase.load() != Phase::Stop) {
    Phase phase = shared.phase.load();
    // Send what is due and find out how long we may wait.
    double t = Now();
    // Caps a pass at 2 ms, so a change of phase is noticed soon even when no socket becomes
    // readable and no send is due.
    double wake = t + 0.002;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      Client* c = clients[i];
      sent[i] = 0;
      if (phase == Phase::Run && c->step == 3) {
        if (t >= c->nextState) {
          // Advances from the planned time, not from now, so delays do not lower the average rate.
          // A late client sends one update per pass until it has caught up.
          c->nextState += 1.0 / rate;
          c->position += core::Vector3(jitter(rng), 0.0f, jitter(rng));
          c->yaw = std::fmod(c->yaw + 3.0f, 360.0f);
          core::ValueList values = {
              core::Value(c->position),
              core::Value(core::math::Euler(0.0f, c->yaw, 0.0f)),
              core::Value(c->position + core::Vector3(0.0f, 1.7f, 0.1f)),
              core::Value(core::math::Euler(-5.0f, c->yaw, 0.0f)),
              core::Value(std::int32_t{2}),
              core::Value(std::int32_t{static_cast<std::int32_t>(c->stateSeq % 7)}),
              core::Value(true),
              core::Value(core::Vector3(jitter(rng) * 100.0f, -0.5f, jitter(rng) * 100.0f))};
          // The sequence is incremented here, after the values above used the old one. The stamp
          // below uses the new value, the same one the update carries.
          net::StateUpdate update{c->view, ++c->stateSeq, {}};
          net::EncodeStateValues(values, update.data);
          result.stateBytes += update.data.size();
          result.maxStateBytes = std::max(result.maxStateBytes, update.data.size());
          net::Bytes packet = net::Encode(update);
          result.stateMessageBytes += packet.size();
          ++result.statesSent;
          // Stored before the send, so that a fast receiver on another thread cannot read the
          // stamp of an older message in the same entry.
          shared.stateSent[static_cast<std::size_t>(c->index) * kTimeSlots + c->stateSeq % kTimeSlots]
              .store(Now(), std::memory_order_relaxed);
          c->transport->Send(net::Channel::Unreliable, packet);
          sent[i] = 1;
        }
        if (t >= c->nextCall) {
          c->nextCall += 1.0 / callRate;
          ++c->callSeq;
          shared.callSent[static_cast<std::size_t>(c->index) * kTimeSlots + c->callSeq % kTimeSlots]
              .store(Now(), std::memory_order_relaxed);
          // Lets main compare what was sent with what each room member received.
          shared.callsSentBy[static_cast<std::size_t>(c->index)].store(c->callSeq);
          c->transport->Send(net::RemoteCall{c->view, "FireSync", net::CallTarget::Others, 0,
                                             {core::Value(static_cast<std::int32_t>(c->callSeq)),
                                              core::Value(c->position)}});
          sent[i] = 1;
        }
        wake = std::min({wake, c->nextState, c->nextCall});
      }
    }
    // What was just queued goes out now (Poll sends), not at the next wake.
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (sent[i]) serve(clients[i]);
    }
    // Sleep until a socket is readable or the next send is due; a sweep every 10 ms lets ENet
    // resend and acknowledge on quiet links.
    double wait = std::max(0.0, wake - Now());
    // The wait is at most 2 ms, so it fits in the nanosecond field with the seconds left at zero.
    timespec ts{0, static_cast<long>(wait * 1e9)};
    ppoll(fds.data(), fds.size(), &ts, nullptr);
    bool sweep = Now() >= nextSweep;
    if (sweep) nextSweep = Now() + 0.01;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (sweep || (fds[i].revents & POLLIN)) serve(clients[i]);
    }
  }
  // Statistics must be read before the transport is destroyed. They cover the connection's whole
  // life, handshake included, not just the measured window.
  for (Client* c : clients) {
    net::TransportStats st = c->transport->Stats();
    result.datagramBytes += st.datagramBytesSent;
    result.datagrams += st.datagramsSent;
    c->transport.reset();
  }
}

struct CpuTimes {
  double user = 0, system = 0;
};
// Returns the CPU seconds the process has used so far, or zeros when its stat file cannot be read.
// Callers take the difference of two readings.
CpuTimes ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself contain spaces or brackets, so parsing
  // starts after the last closing one.
  auto close = text.rfind(')');
  CpuTimes t;
  if (close == std::string::npos) return t;
  // Skipping the bracket and the space makes v[0] field 3, so v[11] is field 14 and v[12] field
  // 15. Both are in clock ticks.
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  std::vector<std::string> v;
  while (fields >> f) v.push_back(f);
  if (v.size() < 13) return t;
  double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  t.user = std::stod(v[11]) / tick;  // utime is field 14 overall
  t.system = std::stod(v[12]) / tick;
  return t;
}

}  // namespace

// Exits with 0 when the checks at the end pass, 2 when they fail, and 1 when the server cannot be
// started or the clients do not all get in.
int main(int argc, char** argv) {
  CLI::App app{"Room server load generator"};
  std::string serverPath = ROOM_SERVER_PATH;
  int rooms = 32, perRoom = 16, threads = 4;
  double duration = 5.0, rate = 20.0, callRate = 5.0, warmup = 2.0, drain = 2.0;
  double pauseAt = 0.0, pauseFor = 2.0, probeAt = 0.0;
  app.add_option("--server", serverPath, "room-server binary to start");
  app.add_option("--rooms", rooms)->check(CLI::Range(1, 200));
  app.add_option("--clients-per-room", perRoom)->check(CLI::Range(2, 64));
  app.add_option("--duration", duration, "measured seconds")->check(CLI::Range(1.0, 600.0));
  app.add_option("--warmup", warmup, "seconds of load before measuring");
  app.add_option("--drain", drain, "seconds to wait for messages in flight at the end");
  app.add_option("--rate", rate, "state updates per second per client")->check(CLI::Range(1.0, 120.0));
  app.add_option("--calls", callRate, "remote calls per second per client")->check(CLI::Range(0.5, 60.0));
  app.add_option("--threads", threads, "client threads")->check(CLI::Range(1, 64));
  app.add_option("--pause-at", pauseAt, "stop the server (SIGSTOP) this many seconds into the measured run; 0: never");
  app.add_option("--pause-for", pauseFor, "seconds the server stays stopped")->check(CLI::Range(0.1, 30.0));
  app.add_option("--probe-at", probeAt,
                 "a new client joins this many seconds into the measured run (with --pause-at: right after the pause)");
  CLI11_PARSE(app, argc, argv);

  const int total = rooms * perRoom;
  // Start the server on a free port.
  int out[2];
  if (pipe(out) != 0) return 1;
  // Leaves spare peers and rooms beyond the load, which the newcomer needs for its own connection
  // and room. The defaults give 32 * 16 + 16 = 528 peers and 36 rooms.
  std::string maxPeers = std::to_string(total + 16);
  std::string maxRooms = std::to_string(rooms + 4);
  std::string maxPlayers = std::to_string(perRoom);
  // Every client comes from 127.0.0.1, so the per-address limits are lifted.
  std::vector<std::string> args = {serverPath, "--port", "0", "--bind", "127.0.0.1", "--max-peers",
                                   maxPeers, "--max-rooms", maxRooms, "--max-players-per-room",
                                   maxPlayers, "--max-peers-per-address", maxPeers,
                                   "--max-handshakes-per-address", maxPeers};
  // These pointers refer into args, which must stay unchanged until the spawn, and the list has to
  // end with a null pointer.
  std::vector<char*> argvServer;
  for (auto& a : args) argvServer.push_back(a.data());
  argvServer.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The server's standard output becomes the pipe, from which its port is read; its error output
  // is discarded.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t server = -1;
  if (posix_spawn(&server, argvServer[0], &actions, nullptr, argvServer.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", serverPath.c_str());
    return 1;
  }
  // Without closing the parent's write end, the read below would never see the end of the pipe if
  // the server exited without printing a line.
  close(out[1]);
  std::string line;
  char ch;
  while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
  auto colon = line.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "server did not report its port\n");
    kill(server, SIGKILL);
    return 1;
  }
  // The port is whatever follows the last colon of the line, so colons earlier in the text do no
  // harm.
  auto port = static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1));

  Shared shared;
  shared.rooms = rooms;
  shared.perRoom = perRoom;
  // Atomics can be neither copied nor moved, so these vectors are built at full size and then
  // moved in as a whole.
  shared.stateSent = std::vector<std::atomic<double>>(static_cast<std::size_t>(total) * kTimeSlots);
  shared.callSent = std::vector<std::atomic<double>>(static_cast<std::size_t>(total) * kTimeSlots);
  shared.callsSentBy = std::vector<std::atomic<std::uint32_t>>(static_cast<std::size_t>(total));
  shared.readyAt.assign(static_cast<std::size_t>(total), 0.0);
  shared.connectStart = Now();
  // Sized once and never grown, because the workers hold pointers to its elements.
  std::vector<Client> clients(static_cast<std::size_t>(total));
  for (int i = 0; i < total; ++i) {
    Client& c = clients[static_cast<std::size_t>(i)];
    c.index = i;
    c.room = i / perRoom;
    net::EnetClientSettings settings;
    settings.port = port;
    settings.connectTimeoutSeconds = 20.0;
    c.transport = std::make_unique<net::EnetClientTransport>(settings);
    c.callsFrom.assign(static_cast<std::size_t>(total), 0);
    c.lastCallFrom.assign(static_cast<std::size_t>(total), 0);
    c.position = core::Vector3(static_cast<float>(i % 50) - 25.0f, 1.0f, static_cast<float>(i / 50) - 5.0f);
  }

  // Setup runs with one thread per slice; the actor map is filled once everyone is in.
  std::atomic<bool> measuring{false};
  std::vector<ThreadResult> results(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  // Actors are only known after the welcomes, so the map is built before Run; until then the
  // workers never look into it (no relays happen before every client is ready).
  for (int t = 0; t < threads; ++t) {
    std::vector<Client*> mine;
    // Deals clients out in turn: with 4 threads, thread 1 gets 1, 5, 9 and so on. No client is in
    // two slices, so its fields need no lock.
    for (int i = t; i < total; i += threads) mine.push_back(&clients[static_cast<std::size_t>(i)]);
    workers.emplace_back(Worker, std::ref(shared), mine, std::ref(results[static_cast<std::size_t>(t)]),
                         rate, callRate, std::cref(measuring));
  }
  double setupStart = Now();
  // Ends when all are ready, at the first disconnect, or after 60 s, whichever comes first.
  while (shared.ready.load() < total && shared.failed.load() == 0 && Now() - setupStart < 60.0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (shared.ready.load() < total) {
    std::fprintf(stderr, "setup failed: %d of %d clients ready, %d disconnected\n",
                 shared.ready.load(), total, shared.failed.load());
    // The workers must see Stop and be joined before main returns, since they use shared, clients
    // and results on its stack.
    shared.phase = Phase::Stop;
    for (auto& w : workers) w.join();
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    return 1;
  }
  // The actor numbers can be read here because each was written before its client added to ready.
  for (auto& c : clients) {
    shared.indexOf[c.actor] = c.index;
  }
  std::vector<double> joinTimes = shared.readyAt;
  std::sort(joinTimes.begin(), joinTimes.end());
  double start = Now();
  shared.runStart = start;
  // At 20 states per second, client 48 starts 48 / 97 * 50 ms, about 24.7 ms, into the first
  // period. Without the offsets all clients would send in the same instant.
  for (auto& c : clients) {
    // Spread the sends over the first period.
    c.nextState = start + (static_cast<double>(c.index % 97) / 97.0) / rate;
    c.nextCall = start + (static_cast<double>(c.index % 89) / 89.0) / callRate;
  }
  // This store comes last: a worker that sees Run also sees the actor map, the run start and the
  // first send times written above.
  shared.phase = Phase::Run;
  std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
  // Read after the warm-up, so the CPU of joining and of the first seconds of load stays out of
  // the figure.
  CpuTimes cpu0 = ProcessCpu(server);
  double t0 = Now();
  measuring = true;
  double probeJoin = -1.0, probeConnected = -1.0, resumedAt = 0.0, pausedAt = 0.0;
  // A newcomer: seconds from its connect until it is in a room (-1: not within 10 s).
  auto probe = [&] {
    // Uses a connection and a room of its own, polled on the main thread, so it does not disturb
    // the workers' clients or their counts.
    net::EnetClientSettings settings;
    settings.port = port;
    net::EnetClientTransport client(settings);
    double began = Now();
    client.Connect();
    std::vector<net::TransportEvent> events;
    double joined = -1.0;
    while (joined < 0.0 && Now() - began < 10.0) {
      events.clear();
      client.Poll(events);
      for (auto& e : events) {
        if (e.type == net::TransportEvent::Type::Connected) {
          probeConnected = Now() - began;
          client.Send(net::Hello{net::kProtocolVersion, "probe", ""});
          // Follows the hello at once without waiting for the welcome, as the newcomer creates no
          // view and so does not need its actor number.
          client.Send(net::JoinOrCreateRoom{"probe", {}, {}});
        } else if (e.type == net::TransportEvent::Type::Message) {
          net::DecodeResult r = net::Decode(e.packet);
          if (r.message && std::holds_alternative<net::RoomJoined>(*r.message)) joined = Now() - began;
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    client.Disconnect();
    return joined;
  };
  auto sleepUntil = [&](double at) {
    double left = at - Now();
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
  };
  // A pause takes precedence over --probe-at, and the newcomer then starts right after the server
  // resumes. A time at or beyond the duration is ignored.
  if (pauseAt > 0.0 && pauseAt < duration) {
    sleepUntil(t0 + pauseAt);
    pausedAt = Now();
    kill(server, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::duration<double>(pauseFor));
    kill(server, SIGCONT);
    resumedAt = Now();
    probeJoin = probe();
  } else if (probeAt > 0.0 && probeAt < duration) {
    sleepUntil(t0 + probeAt);
    probeJoin = probe();
  }
  // Returns at once if the pause or the newcomer already took longer than the duration. The rates
  // stay right because they divide by t1 - t0, the time that really passed.
  sleepUntil(t0 + duration);
  measuring = false;
  double t1 = Now();
  CpuTimes cpu1 = ProcessCpu(server);
  // Sending stops here, but the workers go on receiving, so calls still in flight are not counted
  // as lost.
  shared.phase = Phase::Drain;
  std::this_thread::sleep_for(std::chrono::duration<double>(drain));
  shared.phase = Phase::Stop;

  // Reliable losses: every client must have every call from every other member of its room.
  std::uint64_t lost = 0, outOfOrder = 0, expectedCalls = 0;
  for (auto& c : clients) outOfOrder += c.outOfOrder;
  for (auto& w : workers) w.join();
  // Calls arrive in order per sender, so the most any member got from a sender is how many of
  // its calls the server relayed; members that got fewer than that missed relayed calls.
  std::vector<std::uint32_t> relayedOf(clients.size(), 0);
  // First pass: finds, for each sender, the highest count any other member of its room received.
  // The second pass needs this complete for the whole room.
  for (auto& c : clients) {
    for (int j = c.room * perRoom; j < (c.room + 1) * perRoom; ++j) {
      if (j == c.index) continue;
      auto& most = relayedOf[static_cast<std::size_t>(j)];
      most = std::max(most, c.callsFrom[static_cast<std::size_t>(j)]);
    }
  }
  std::uint64_t missedRelayed = 0;
  // If a sender made 100 calls and its two receivers got 100 and 97, then 3 are lost and all 3 had
  // reached another member. If both got 98, then 4 are lost and none of them had.
  for (auto& c : clients) {
    for (int j = c.room * perRoom; j < (c.room + 1) * perRoom; ++j) {
      if (j == c.index) continue;
      std::uint32_t sent = shared.callsSentBy[static_cast<std::size_t>(j)].load();
      std::uint32_t got = c.callsFrom[static_cast<std::size_t>(j)];
      expectedCalls += sent;
      if (got < sent) lost += sent - got;
      // Cannot wrap below zero, since relayedOf is the maximum over a set that includes got.
      missedRelayed += relayedOf[static_cast<std::size_t>(j)] - got;
    }
  }
  // Sent only after the workers are joined, so the server's shutdown does not show up as client
  // disconnects. The wait collects the exit status printed at the end.
  kill(server, SIGTERM);
  int status = 0;
  waitpid(server, &status, 0);

  ThreadResult all;
  for (auto& r : results) {
    all.stateLatency.Merge(r.stateLatency);
    all.callLatency.Merge(r.callLatency);
    all.statesReceived += r.statesReceived;
    all.callsReceived += r.callsReceived;
    all.stateBytes += r.stateBytes;
    all.stateMessageBytes += r.stateMessageBytes;
    all.statesSent += r.statesSent;
    all.maxStateBytes = std::max(all.maxStateBytes, r.maxStateBytes);
    all.datagramBytes += r.datagramBytes;
    all.datagrams += r.datagrams;
  }
  double window = t1 - t0;
  // CPU seconds per elapsed second: 2.4 s used in a 5 s window is 0.48, printed as 48 % of one
  // core. It can pass 100 % if the server uses several.
  double serverCpu = (cpu1.user + cpu1.system - cpu0.user - cpu0.system) / window;
  double sentStates = static_cast<double>(all.statesSent);
  std::printf("room_load: %d rooms x %d clients, %.0f states/s + %.0f calls/s each, %.1f s measured, %u cores\n",
              rooms, perRoom, rate, callRate, window, std::thread::hardware_concurrency());
  std::printf("server cpu            %.1f %% of one core (user %.1f %%, system %.1f %%)\n",
              serverCpu * 100.0, (cpu1.user - cpu0.user) / window * 100.0,
              (cpu1.system - cpu0.system) / window * 100.0);
  std::printf("relayed to clients    %.0f messages/s (%.0f states/s, %.0f calls/s)\n",
              static_cast<double>(all.statesReceived + all.callsReceived) / window,
              static_cast<double>(all.statesReceived) / window,
              static_cast<double>(all.callsReceived) / window);
  // Bytes and count both cover the whole Run phase, so the average is consistent although it
  // includes the warm-up.
  std::printf("state payload         %.1f bytes average, %zu max (limit 48)\n",
              all.stateBytes / sentStates, all.maxStateBytes);
  std::printf("state message         %.1f bytes (kind, view, sequence, payload); on the wire add the\n"
              "                      ordering stamp (1-3 bytes) and ENet's 8-byte command header, plus\n"
              "                      4 bytes of ENet header per datagram and 28 of UDP/IP\n",
              all.stateMessageBytes / sentStates);
  std::printf("client datagrams      %.1f bytes average UDP payload over all datagrams, ack-only ones included\n",
              all.datagrams ? static_cast<double>(all.datagramBytes) / static_cast<double>(all.datagrams) : 0.0);
  std::printf("state latency         p50 %.3f ms, p99 %.3f ms, max bucket %.3f ms\n",
              all.stateLatency.Percentile(0.5) * 1e3, all.stateLatency.Percentile(0.99) * 1e3,
              all.stateLatency.Percentile(1.0) * 1e3);
  std::printf("call latency          p50 %.3f ms, p99 %.3f ms\n", all.callLatency.Percentile(0.5) * 1e3,
              all.callLatency.Percentile(0.99) * 1e3);
  std::printf("reliable calls        %llu expected, %llu lost, %llu out of order\n",
              static_cast<unsigned long long>(expectedCalls), static_cast<unsigned long long>(lost),
              static_cast<unsigned long long>(outOfOrder));
  std::printf("                      of the lost, %llu had reached another member of the room; the others reached none\n",
              static_cast<unsigned long long>(missedRelayed));
  std::printf("joining               %d clients connecting at once: all in rooms after %.3f s (p50 %.3f s, p99 %.3f s)\n",
              total, joinTimes.back(), joinTimes[joinTimes.size() / 2],
              joinTimes[std::min(joinTimes.size() - 1, joinTimes.size() * 99 / 100)]);
  if (probeJoin != -1.0 || probeAt > 0.0) {
    std::printf("newcomer              joined a room %.3f s after connecting%s; connected after %.3f s\n",
                probeJoin, resumedAt > 0.0 ? " (right after the pause)" : "", probeConnected);
  }
  if (resumedAt > 0.0) {
    // Deliveries per second before the pause, and per 500 ms after it.
    auto rateBetween = [&](double from, double to) {
      // Times are cut down to whole 100 ms slots counted from the start of the run, and b is
      // exclusive. From 2.04 s to 2.54 s means slots 20 to 24; 400 deliveries in those five give
      // 800 per second. An empty range gives 0.
      auto a = static_cast<std::size_t>(std::max(0.0, (from - start) * 10.0));
      auto b = std::min(shared.deliveries.size(), static_cast<std::size_t>(std::max(0.0, (to - start) * 10.0)));
      std::uint64_t n = 0;
      for (std::size_t i = a; i < b; ++i) n += shared.deliveries[i].load();
      return b > a ? static_cast<double>(n) / (static_cast<double>(b - a) / 10.0) : 0.0;
    };
    double before = rateBetween(t0, pausedAt);
    std::printf("pause                 %.1f s stop; before it %.0f deliveries/s\n", pauseFor, before);
    std::printf("after the pause       deliveries/s per 500 ms:");
    // Recovered: from then on every half second carries at least 90 % of the rate before.
    double recovered = 0.0;
    // Only complete half seconds before the end of the window count, since a partial one would
    // look like a drop.
    for (double at = resumedAt; at + 0.5 <= t1; at += 0.5) {
      double r = rateBetween(at, at + 0.5);
      std::printf(" %.0f", r);
      // Keeps the end of the last weak half second. With 1000 per second before and then 0, 400,
      // 950, 880 and 960, the fourth is still below 900, so the result is 2.0 s. It stays 0 if
      // none is weak.
      if (r < 0.9 * before) recovered = at + 0.5 - resumedAt;
    }
    std::printf("\n                      at 90 %% of the rate before for good %.1f s after the pause\n", recovered);
  }
  // Prints -1 when the server was ended by a signal instead of exiting by itself.
  std::printf("server exit           %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  // Latency, CPU and the pause figures are only reported; the verdict rests on lost calls, call
  // order and the largest state payload.
  bool ok = lost == 0 && outOfOrder == 0 && all.maxStateBytes <= 48;
  return ok ? 0 : 2;
}
