/*
 * Runs the service binary as a child process in a temporary folder and deals with it only through
 * files and signals. The constructor makes the folder and the secret, Start forks the child with
 * its output sent to log files there, and the port is learned by polling the standard output log.
 * Mails and output lines are later read back from the same folder. The shared state is pid_: above
 * zero means a child that has not been reaped yet, so Start and Stop set it back to -1 as soon as
 * the child is gone.
 */
#include "apps/sim/account_service_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace sim {

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives an empty string, so callers can poll a log before the child
// has created it.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// 64 hexadecimal digits from the system's random source.
std::string NewSecret() {
  std::random_device device;
  static const char* hex = "0123456789abcdef";
  std::string secret;
  for (int i = 0; i < 16; ++i) {
    // Each round uses 32 bits of the device value, two digits per byte with the low half first, so
    // 16 rounds give 128 digits.
    unsigned value = device();
    for (int j = 0; j < 4; ++j) {
      secret.push_back(hex[(value >> (j * 8)) & 15]);
      secret.push_back(hex[(value >> (j * 8 + 4)) & 15]);
    }
  }
  return secret;
}

}  // namespace

AccountServiceProcess::AccountServiceProcess() {
  std::string pattern = (fs::temp_directory_path() / "fieldops-sim-accounts-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
  dir_ = pattern;
  // Only this user may read the secret.
  int fd = ::open(SecretFile().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  const std::string secret = NewSecret() + "\n";
  // A short write counts as a failure too, so the service never starts with a truncated secret.
  bool written = fd >= 0 && ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
  if (fd >= 0) ::close(fd);
  if (!written) {
    // The destructor does not run when a constructor throws, so the folder has to be removed here.
    // The error_code overload keeps a failed removal from hiding the real error.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    throw std::runtime_error("cannot write the secret file in " + dir_.string());
  }
}

AccountServiceProcess::~AccountServiceProcess() {
  if (pid_ > 0) Stop(5.0);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

fs::path AccountServiceProcess::DefaultBinary() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // Without the link the bare name is returned; Start then looks for it in the current directory,
  // because neither access nor execv searches PATH.
  if (ec) return "account-service";
  // <build>/apps/sim/sim -> <build>/services/account-service/account-service
  return self.parent_path().parent_path().parent_path() / "services" / "account-service" / "account-service";
}

std::string AccountServiceProcess::Start(const fs::path& binary, const std::vector<std::string>& extraArgs) {
  if (pid_ > 0) return "the account service is already running";
  if (::access(binary.c_str(), X_OK) != 0)
    return "no account service binary at " + binary.string() + " (build the target account-service or give --account-service PATH)";
  std::vector<std::string> args = {binary.string(),
                                   "--bind", "127.0.0.1",
                                   "--port", "0",
                                   "--database", Database().string(),
                                   "--secret-file", SecretFile().string(),
                                   "--outbox", Outbox().string()};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  const fs::path out = dir_ / "stdout.log";
  const fs::path err = dir_ / "stderr.log";
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) return "cannot start a process: " + std::string(std::strerror(errno));
  if (pid == 0) {
    // The service must not outlive the sim, however the sim ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the sim ended between fork and prctl, no death signal would arrive. The parent id has
    // then changed, and the child leaves by itself.
    if (::getppid() != parent) ::_exit(126);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = ::open("/dev/null", O_RDONLY);
    // Codes 125, 126 and 127 mark the child's own failures before or at execv; Start reports them
    // as the exit code.
    if (o < 0 || e < 0 || in < 0) ::_exit(125);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = ReadFile(out);
    // "account-service listening on 127.0.0.1:PORT (...)"
    auto at = text.find("listening on ");
    auto colon = at == std::string::npos ? std::string::npos : text.find(':', at);
    auto end = colon == std::string::npos ? std::string::npos : text.find(' ', colon);
    if (end != std::string::npos) {
      port_ = std::atoi(text.substr(colon + 1, end - colon - 1).c_str());
      if (port_ > 0) return {};
    }
    int status = 0;
    // A child that dies early is reaped here, and pid_ is cleared so that Stop cannot later signal
    // a process id the system has reused.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::string why = WIFEXITED(status) ? "exited with code " + std::to_string(WEXITSTATUS(status))
                                          : "ended by signal " + std::to_string(WTERMSIG(status));
      return "the account service " + why + " at start: " + ErrorOutput();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop(2.0);
  return "the account service did not start listening within 30 s";
}

std::string AccountServiceProcess::Stop(double graceSeconds) {
  if (pid_ <= 0) return "the account service was not running";
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
  int status = 0;
  while (true) {
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    // waitpid returns 0 while the child still runs; an error other than an interrupted call also
    // ends the wait.
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return "the account service did not stop within " + std::to_string(static_cast<int>(graceSeconds)) +
             " s of SIGTERM and was killed";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  // AccountsRun::Run searches this text for "(exit code 0)", so the wording is part of the
  // contract.
  if (WIFEXITED(status)) return "the account service stopped (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
  if (WIFSIGNALED(status)) return "the account service ended by signal " + std::to_string(WTERMSIG(status));
  return "the account service stopped";
}

std::vector<std::string> AccountServiceProcess::Mails() const {
  std::vector<fs::path> files;
  std::error_code ec;
  // If the outbox does not exist yet, ec is set and the loop sees no entries, so the result is
  // empty.
  for (auto& entry : fs::directory_iterator(Outbox(), ec))
    if (entry.path().extension() == ".eml") files.push_back(entry.path());
  // Directory order is unspecified; sorting by path makes the result follow the file names.
  std::sort(files.begin(), files.end());
  std::vector<std::string> mails;
  for (auto& f : files) mails.push_back(ReadFile(f));
  return mails;
}

std::vector<std::string> AccountServiceProcess::NewOutputLines() {
  const std::string text = ReadFile(dir_ / "stdout.log");
  std::vector<std::string> lines;
  // Only whole lines; a line still being written waits for the next call.
  std::size_t start = std::min(outputRead_, text.size());
  // With outputRead_ at 0 and the text "a\nbc", this returns "a" and moves the position to 2; "bc"
  // comes once its newline is written. Start does not move the position, so the listening line is
  // still delivered by the first call.
  for (std::size_t end = text.find('\n', start); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  outputRead_ = start;
  return lines;
}

std::string AccountServiceProcess::ErrorOutput() const {
  std::string text = ReadFile(dir_ / "stderr.log");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace sim
