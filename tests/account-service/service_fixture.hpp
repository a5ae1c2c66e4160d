// Runs the real account-service binary on 127.0.0.1 in a private temporary folder and speaks
// HTTP to it (libcurl for well-formed requests, a raw socket for deliberately broken ones).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace account_test {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Reply {
  long status = 0;  // 0: transport failure
  std::string body;
};

struct Credentials {
  std::string login;
  std::string password;
};

class ServiceProcess {
 public:
  static constexpr const char* kSecret = "test-shared-secret-7Qx";

  // database: empty for a SQLite file in the folder, else a PostgreSQL connection string.
  explicit ServiceProcess(std::string database = {});
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Starts the binary with the test defaults plus extra options; waits until it listens.
  void Start(std::vector<std::string> extra = {});
  // SIGTERM (or SIGKILL) and wait; returns the exit status as waitpid reports it.
  int Stop(bool kill = false);
  bool Running() const { return pid_ > 0; }
  // Runs the binary once with these arguments (for subcommands); returns its exit code.
  int RunOnce(const std::vector<std::string>& args, const std::string& stdinText = {},
              std::string* output = nullptr);

  int port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path outbox() const { return dir_ / "outbox"; }
  std::vector<std::string> Mails() const;  // contents, oldest first
  std::string Stdout() const;
  std::string Stderr() const;
  std::string database() const { return database_; }

  Reply Post(const std::string& script, const Fields& fields,
             const std::optional<Credentials>& credentials = std::nullopt) const;
  Reply Get(const std::string& pathAndQuery) const;
  // Sends the bytes on a fresh connection, returns everything read until the server closes it
  // (or the time-out passes).
  std::string Raw(const std::string& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The two halves of Raw: connect and send (returns the socket, -1 when refused), then read
  // until the server closes (or the time-out) and close the socket.
  int RawSend(const std::string& bytes) const;
  static std::string RawReceive(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  std::string Sign(const std::string& text) const;
  // Speak HTTPS (certificate not verified: the tests make their own).
  void UseTls(bool tls) { scheme_ = tls ? "https" : "http"; }
  // Post and Get connect from this local address (any of 127.0.0.0/8; empty: the default), so
  // that one test can speak as several clients.
  void UseSourceAddress(std::string address) { source_ = std::move(address); }
  int pid() const { return pid_; }

 private:
  std::vector<std::string> BaseArgs() const;

  std::filesystem::path dir_;
  std::string database_;
  int pid_ = -1;
  int port_ = 0;
  int starts_ = 0;
  std::string scheme_ = "http";
  std::string source_;
};

// Helpers shared by the suites.
std::string UrlEncode(const std::string& text);
std::vector<std::string> Split(const std::string& text, char separator);
// Extracts "RQ-xxxxxxxx" or the activation link from a mail.
std::string FindResetKey(const std::string& mail);
std::string FindActivationPath(const std::string& mail);
// Writes a fresh self-signed certificate for "localhost" and its key (PEM).
void WriteSelfSignedCertificate(const std::string& certFile, const std::string& keyFile);

}  // namespace account_test
