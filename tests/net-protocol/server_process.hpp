// Starts the real room-server binary on 127.0.0.1 with a free port for one test and stops it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace net::test {

class ServerProcess {
 public:
  // `launcher` (a program found on PATH and its arguments) runs the server, e.g. with fewer
  // privileges.
  explicit ServerProcess(std::vector<std::string> extraArgs = {}, std::vector<std::string> launcher = {}) {
    char logPath[] = "/tmp/room-server-test-XXXXXX";
    int logFd = mkstemp(logPath);
    logPath_ = logPath;
    int out[2];
    if (logFd < 0 || pipe(out) != 0) return;
    std::vector<std::string> args = launcher;
    for (const char* a : {ROOM_SERVER_PATH, "--port", "0", "--bind", "127.0.0.1"}) args.emplace_back(a);
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Under AddressSanitizer freed memory is held in a quarantine, which would read as the
    // server keeping it; the memory checks are about what the server itself keeps.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.emplace_back(*e);
    }
#if defined(__SANITIZE_ADDRESS__)
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
#else
    if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
#endif
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(logFd);
    // The first stdout line names the bound port.
    std::string line;
    char c;
    while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    stdout_ = out[0];
    auto colon = line.rfind(':');
    if (line.rfind("listening on ", 0) == 0 && colon != std::string::npos) {
      port_ = static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1));
    }
  }

  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) close(stdout_);
    std::remove(logPath_.c_str());
  }

  std::uint16_t Port() const { return port_; }
  bool Running() const { return pid_ > 0 && port_ != 0 && !exited_; }

  // Resident memory of the server process in bytes (0 when unknown).
  std::size_t ResidentBytes() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    }
    return 0;
  }

  // Stops (SIGSTOP) or continues (SIGCONT) the process, as a paused machine would.
  void Pause() { kill(pid_, SIGSTOP); }
  void Resume() { kill(pid_, SIGCONT); }

  // Sends a signal and waits (up to `seconds`) for the exit; returns the exit status or -1.
  int Stop(int signal, double seconds = 10.0) {
    if (pid_ <= 0 || exited_) return -1;
    kill(pid_, signal);
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

  // Everything the server logged so far.
  std::string Log() const {
    std::ifstream in(logPath_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::uint16_t port_ = 0;
  bool exited_ = false;
  std::string logPath_;
};

}  // namespace net::test
