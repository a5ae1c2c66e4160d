// Load driver for the account service's flood benchmarks (bench/account/flood.sh runs it):
//   account_flood signin --port P --login L --password W [--connections 256] [--seconds 10]
//                        [--rounds 1] [--hash-threads 0] [--hash-scheduling idle] [--hash-nice 10]
//   account_flood connections --port P [--connections 20000] [--seconds 10] [--pid N] [--settle 60]
// Both send a cheap request (qv_GetIP on a fresh connection) every few milliseconds while the
// flood lasts and report its latency; "signin" also counts sign-ins answered, "connections"
// holds idle connections open and reports the server's resident memory before, during and after.
// The sign-in flood alternates with the bare hash (the service's own hasher on as many threads as
// the service hashes on, at the default cost, scheduled as the service's hash threads are: give the
// same --hash-scheduling and --hash-nice) in rounds of the same length, so that both meet the same
// background load on a shared machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/account-service/crypto.hpp"
#include "services/account-service/hash_pool.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Defaults for both modes. A hashThreads of 0 means one per hardware thread, and a pid of 0 leaves
// out the memory readings. settle is the time in seconds between the end of the connection flood
// and the last memory reading.
struct Options {
  std::string mode;
  int port = 0;
  std::string login, password;
  int connections = 256;
  double seconds = 10;
  int probeIntervalMs = 10;
  int pid = 0;
  double settle = 60;
  int rounds = 1;
  unsigned hashThreads = 0;
  account::HashScheduling hashScheduling;
};

// Connects to the loopback address only and returns a descriptor that the caller must close, or
// -1. With blocking false the handshake may still be running on return, so a descriptor then means
// "started", not "accepted".
int Connect(int port, bool blocking = true) {
  int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  // Small requests leave at once; held back for coalescing, they would add a delay of this side's
  // making to the measured latency.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // EINPROGRESS is the normal answer of a non-blocking connect, so it must not be taken for a
  // failure.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a peer that has
// closed into an error return; without it SIGPIPE would end the whole driver.
bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one reply (headers and a Content-Length body); returns its status, 0 on failure.
int ReadReply(int fd, std::string& buffer, std::string* body = nullptr) {
  // Parses before it receives, because the buffer may already hold a whole reply left from the
  // previous call on this connection. The caller keeps one buffer per connection and empties it
  // when it reconnects.
  while (true) {
    auto end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::size_t length = 0;
      auto at = buffer.find("Content-Length: ");
      // 16 is the length of "Content-Length: ". The check against end keeps the same text inside a
      // body from being read as the header. Without the header the length stays 0 and the reply
      // ends at the blank line.
      if (at != std::string::npos && at < end) length = std::strtoul(buffer.c_str() + at + 16, nullptr, 10);
      if (buffer.size() >= end + 4 + length) {
        // The status follows the nine characters of "HTTP/1.1 ", so atoi on "200 OK" gives 200.
        int status = buffer.size() > 12 ? std::atoi(buffer.c_str() + 9) : 0;
        if (body) *body = buffer.substr(end + 4, length);
        // Removes this reply only. With end at 100 and a body of 9 bytes, 113 bytes go and
        // anything after them stays for the next call.
        buffer.erase(0, end + 4 + length);
        return status;
      }
    }
    char chunk[4096];
    auto n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return 0;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

// Times of good requests and a count of the bad ones, kept apart so that failures do not shift the
// percentiles. Run works on its own thread until stop is set, and can be called again to add
// further samples to the same lists. Report is called once that thread has been joined.
struct Probe {
  std::mutex mutex;
  std::vector<double> ms;
  int failures = 0;

  void Run(int port, int intervalMs, const std::atomic<bool>& stop) {
    const std::string request = "GET /qv_GetIP.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    auto next = Clock::now();
    while (!stop) {
      // The schedule advances by fixed steps, not from the end of the last request. With a step of
      // 10 ms, a request that takes 35 ms is followed by three quick ones without a wait, and then
      // the old rhythm returns.
      next += std::chrono::milliseconds(intervalMs);
      auto start = Clock::now();
      int fd = Connect(port);
      std::string buffer, body;
      // The time covers the connect, the send and the whole reply, so a slow accept shows in it as
      // well.
      int status = fd >= 0 && SendAll(fd, request) ? ReadReply(fd, buffer, &body) : 0;
      double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (fd >= 0) ::close(fd);
      {
        std::lock_guard lock(mutex);
        // A client on loopback expects its own address back; a 200 with any other body counts as a
        // failure.
        if (status == 200 && body == "127.0.0.1") {
          ms.push_back(took);
        } else {
          ++failures;
        }
      }
      std::this_thread::sleep_until(next);
    }
  }

  void Report() {
    std::lock_guard lock(mutex);
    std::sort(ms.begin(), ms.end());
    // Takes the sample at index q * size of the sorted list, without interpolation: of 150
    // samples, p99 is ms[148], the second largest. An empty list gives 0.
    auto at = [&](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    std::printf("probe requests=%zu failed=%d p50_ms=%.2f p99_ms=%.2f max_ms=%.2f\n", ms.size(), failures,
                at(0.5), at(0.99), ms.empty() ? 0.0 : ms.back());
  }
};

// Reads the VmRSS line, which the kernel gives in kB. Returns -1 when the process is gone or the
// line is absent.
long ResidentKiB(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Verifications per second of the service's hasher on `threads` threads for `seconds`, scheduled
// as the service's hash threads are.
double BareHashRate(unsigned threads, const account::HashScheduling& scheduling, double seconds) {
  // All threads share this hasher. The stored hash is static, so it is made once, before the clock
  // starts, and later rounds verify the same one.
  const account::PasswordHasher hasher(account::PasswordHasher::kMinPasses, account::PasswordHasher::kMinMemoryBytes);
  static const std::string stored = hasher.Hash("benchpass");
  std::atomic<bool> stop{false};
  std::atomic<long> done{0};
  std::vector<std::thread> pool;
  auto start = Clock::now();
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      // Runs inside each worker before its first hash. A failure is reported but does not stop the
      // thread, which then hashes with the scheduling it has.
      if (int error = account::HashPool::ApplyScheduling(scheduling)) {
        std::fprintf(stderr, "account_flood: cannot schedule the bare hash as asked: %s\n", std::strerror(error));
      }
      while (!stop) {
        if (hasher.Verify(stored, "benchpass")) ++done;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  // A worker finishes the verification it is in before it sees stop, and that one is counted. The
  // clock is therefore read after the joins, so that the time covers it too.
  for (auto& t : pool) t.join();
  return done / std::chrono::duration<double>(Clock::now() - start).count();
}

// Each client thread keeps one connection and sends its next sign-in when the last reply is in, so
// at most o.connections requests are outstanding. This thread steers the clients through the flags
// below: a warm-up, then rounds of flood and bare hash, then the end.
int SignInFlood(const Options& o) {
  // Login and password go into the form body as they are, so they must be values that need no URL
  // encoding.
  const std::string body = "name=" + o.login + "&password=" + o.password;
  const std::string request = "POST /qv_Login.php HTTP/1.1\r\nHost: x\r\nContent-Type: "
                              "application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  // paused holds the clients at the gate, measuring decides whether replies are counted, and stop
  // ends the threads.
  std::atomic<bool> stop{false}, paused{true}, measuring{false};
  // Paused clients sleep until woken: polling them would take the CPU from the bare hash.
  std::mutex gateMutex;
  std::condition_variable gate;
  // The flag changes under the mutex the clients wait with. Otherwise a client could test the
  // condition, miss the notification and then sleep on.
  auto setPaused = [&](bool value) {
    {
      std::lock_guard lock(gateMutex);
      paused = value;
    }
    gate.notify_all();
  };
  std::atomic<long> ok{0}, busy{0}, other{0};
  std::atomic<int> inFlight{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < o.connections; ++c) {
    clients.emplace_back([&] {
      int fd = -1;
      std::string buffer, reply;
      while (!stop) {
        if (paused) {
          std::unique_lock lock(gateMutex);
          gate.wait(lock, [&] { return !paused || stop; });
          // Goes back to the loop test, so a client woken for the end leaves without sending.
          continue;
        }
        if (fd < 0) {
          fd = Connect(o.port);
          // Bytes left from the old connection would be read as the start of the first reply on
          // the new one.
          buffer.clear();
          if (fd < 0) {
            // Keeps a client from spinning on the CPU while connections are refused.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
          }
        }
        ++inFlight;
        int status = SendAll(fd, request) ? ReadReply(fd, buffer, &reply) : 0;
        --inFlight;
        // After a failed send or read the position in the stream is unknown, so the connection is
        // dropped and the next turn opens another.
        if (status == 0) {
          ::close(fd);
          fd = -1;
        }
        // Replies from the warm-up, and those that arrive after a round has closed, are left out.
        if (!measuring) continue;
        // A 200 alone is not a sign-in; the body must start with "success|". Other bodies, other
        // statuses and broken connections all land in other.
        if (status == 200 && reply.rfind("success|", 0) == 0) {
          ++ok;
        } else if (status == 503) {
          ++busy;
        } else {
          ++other;
        }
      }
      if (fd >= 0) ::close(fd);
    });
  }
  // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
  unsigned threads = o.hashThreads ? o.hashThreads : std::max(1u, std::thread::hardware_concurrency());
  // Warm up: connections open, hash threads and their memory ready.
  setPaused(false);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Probe probe;
  double floodSeconds = 0, bareSeconds = 0, bareCount = 0;
  for (int round = 0; round < o.rounds; ++round) {
    setPaused(false);
    measuring = true;
    std::atomic<bool> probeStop{false};
    std::thread prober([&] { probe.Run(o.port, o.probeIntervalMs, probeStop); });
    auto start = Clock::now();
    // ok runs on over the rounds, so a round's figure is a difference: 300 before and 460 after 10
    // seconds make 16.0 per second.
    long before = ok.load();
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    long got = ok.load() - before;
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    measuring = false;
    probeStop = true;
    prober.join();
    floodSeconds += took;
    // Quiet: let the service finish what it holds, then hash bare for as long.
    setPaused(true);
    while (inFlight > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double bare = BareHashRate(threads, o.hashScheduling, o.seconds);
    bareSeconds += o.seconds;
    // Turns the rate back into a count, so that the final rate is total over time: rounds of 80
    // and 100 per second give 90.
    bareCount += bare * o.seconds;
    std::printf("round %d signins_per_s=%.1f bare_per_s=%.1f\n", round + 1, got / took, bare);
  }
  // stop is set before the gate opens; in the reverse order the woken clients could start another
  // sign-in.
  stop = true;
  setPaused(false);
  for (auto& t : clients) t.join();
  // Both rates are over all rounds. Their ratio is the share of the bare hash rate that sign-ins
  // reach: 45 against 50 per second prints 0.900.
  double rate = ok.load() / floodSeconds, bareRate = bareCount / bareSeconds;
  std::printf("signin connections=%d seconds=%.2f ok=%ld busy=%ld other=%ld signins_per_s=%.1f "
              "bare_per_s=%.1f hash_threads=%u hash_scheduling=%s ratio=%.3f\n",
              o.connections, floodSeconds, ok.load(), busy.load(), other.load(), rate, bareRate, threads,
              account::HashScheduling::Name(o.hashScheduling.policy), rate / bareRate);
  probe.Report();
  return 0;
}

// Opens `count` idle connections, reports on `ready` when done, waits for a byte on `go`, then
// reports how many the server had closed and closes them all.
[[noreturn]] void HoldConnections(int port, int count, int ready, int go) {
  std::vector<int> fds;
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    // Non-blocking, so that one slow handshake does not hold up the rest. A connection counts as
    // opened once it has been started.
    int fd = Connect(port, false);
    if (fd < 0) {
      ++failed;
    } else {
      fds.push_back(fd);
    }
  }
  // The order, opened then failed, is the one the parent reads.
  int opened[2] = {static_cast<int>(fds.size()), failed};
  [[maybe_unused]] auto n = ::write(ready, opened, sizeof opened);
  char c;
  // Blocks here with the connections idle until the parent writes its byte.
  n = ::read(go, &c, 1);
  int closed = 0;
  for (int fd : fds) {
    // Polls without waiting. Readable with nothing to receive, or with an error, means the
    // connection is gone; waiting data alone does not count as closed.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0) ++closed;
  }
  n = ::write(ready, &closed, sizeof closed);
  // The process then leaves through _exit, so output buffers copied from the parent at the fork
  // are not written a second time.
  for (int fd : fds) ::close(fd);
  ::_exit(0);
}

int ConnectionFlood(const Options& o) {
  // A descriptor per connection on this side too: the flood is spread over child processes
  // that each stay below this process's descriptor limit.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  // Raises the soft limit to the hard one; the children inherit it through fork.
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  // The cap keeps an unlimited setting within an int, and 256 descriptors are kept back from the
  // connections. A limit of 4096 gives 3840 per process, so 20000 connections need 6 children.
  const int perProcess = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20)) - 256;
  if (perProcess < 1) return 1;
  const int children = (o.connections + perProcess - 1) / perProcess;

  // Read before the first fork, so that it shows the server without the flood.
  long idleKiB = o.pid ? ResidentKiB(o.pid) : -1;
  std::vector<int> ready, go;
  std::vector<pid_t> pids;
  auto start = Clock::now();
  for (int c = 0; c < children; ++c) {
    // up carries the child's counts to the parent, down the parent's signal to the child.
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return 1;
    // The last child takes the remainder: 20000 less five times 3840 leaves it 800.
    int share = std::min(perProcess, o.connections - c * perProcess);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(up[0]);
      ::close(down[1]);
      // Does not return, so a child never runs the parent's code below.
      HoldConnections(o.port, share, up[1], down[0]);
    }
    ::close(up[1]);
    ::close(down[0]);
    pids.push_back(pid);
    ready.push_back(up[0]);
    go.push_back(down[1]);
  }
  std::atomic<bool> stop{false};
  Probe probe;
  // Started after the last fork, because a fork copies only the calling thread and could leave
  // locks held by others locked in the child.
  std::thread prober([&] { probe.Run(o.port, o.probeIntervalMs, stop); });
  int opened = 0, failed = 0;
  for (int fd : ready) {
    int counts[2] = {0, 0};
    // Waits until this child has tried all its connections. A child that ended early gives a short
    // read and is left out of the totals.
    if (::read(fd, counts, sizeof counts) == sizeof counts) {
      opened += counts[0];
      failed += counts[1];
    }
  }
  double openSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Counted from the start, so opening is part of the flood's time; if it took longer than that,
  // this returns at once.
  std::this_thread::sleep_until(start + std::chrono::duration<double>(o.seconds));
  // Must come before the children are released, while their connections are still open.
  long floodKiB = o.pid ? ResidentKiB(o.pid) : -1;
  stop = true;
  prober.join();
  int closedByServer = 0;
  // Children are released one after another, each reaped before the next, and the second value on
  // the same pipe is the number of closed connections.
  for (std::size_t c = 0; c < pids.size(); ++c) {
    [[maybe_unused]] auto n = ::write(go[c], "x", 1);
    int closed = 0;
    if (::read(ready[c], &closed, sizeof closed) == sizeof closed) closedByServer += closed;
    ::waitpid(pids[c], nullptr, 0);
  }
  std::printf("connections opened=%d failed=%d open_seconds=%.2f closed_by_server=%d processes=%d\n", opened,
              failed, openSeconds, closedByServer, children);
  probe.Report();
  if (o.pid) {
    // Gives the server time to release what the closed connections held before the last reading.
    std::this_thread::sleep_for(std::chrono::duration<double>(o.settle));
    long afterKiB = ResidentKiB(o.pid);
    std::printf("rss idle_kib=%ld flood_kib=%ld after_kib=%ld after_over_idle=%.2f\n", idleKiB, floodKiB,
                afterKiB, idleKiB > 0 ? static_cast<double>(afterKiB) / idleKiB : 0.0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (argc < 2) {
    std::fprintf(stderr, "usage: account_flood signin|connections --port P [options]\n");
    return 2;
  }
  o.mode = argv[1];
  // Options come as key and value pairs; the bound on i + 1 keeps the value inside argv.
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--port") o.port = std::atoi(value.c_str());
    else if (key == "--login") o.login = value;
    else if (key == "--password") o.password = value;
    else if (key == "--connections") o.connections = std::atoi(value.c_str());
    else if (key == "--seconds") o.seconds = std::atof(value.c_str());
    else if (key == "--probe-interval-ms") o.probeIntervalMs = std::atoi(value.c_str());
    else if (key == "--pid") o.pid = std::atoi(value.c_str());
    else if (key == "--settle") o.settle = std::atof(value.c_str());
    else if (key == "--rounds") o.rounds = std::max(1, std::atoi(value.c_str()));
    else if (key == "--hash-threads") o.hashThreads = static_cast<unsigned>(std::atoi(value.c_str()));
    else if (key == "--hash-nice") o.hashScheduling.nice = std::atoi(value.c_str());
    else if (key == "--hash-scheduling") {
      auto policy = account::HashScheduling::Parse(value);
      if (!policy) {
        std::fprintf(stderr, "account_flood: --hash-scheduling is idle, batch or normal\n");
        return 2;
      }
      o.hashScheduling.policy = *policy;
    }
    else {
      std::fprintf(stderr, "account_flood: unknown option %s\n", key.c_str());
      return 2;
    }
  }
  if (o.port <= 0) {
    std::fprintf(stderr, "account_flood: --port is required\n");
    return 2;
  }
  // Must precede the hashing in the sign-in mode, and runs before any thread or child process is
  // started.
  if (!account::InitCrypto()) return 1;
  if (o.mode == "signin") return SignInFlood(o);
  if (o.mode == "connections") return ConnectionFlood(o);
  std::fprintf(stderr, "account_flood: unknown mode %s\n", o.mode.c_str());
  return 2;
}
