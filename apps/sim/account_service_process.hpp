// The account service binary run as a child process on loopback for `sim --accounts`: a private
// temporary folder holds its SQLite file, a freshly generated shared secret, its outbox of mails
// and its output. The child is stopped with SIGTERM when the owner goes (and dies with the sim if
// the sim itself is killed).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace sim {

class AccountServiceProcess {
 public:
  // Makes the temporary folder and writes the secret file; throws std::runtime_error on failure.
  AccountServiceProcess();
  ~AccountServiceProcess();
  AccountServiceProcess(const AccountServiceProcess&) = delete;
  AccountServiceProcess& operator=(const AccountServiceProcess&) = delete;

  // The binary next to this program in the build tree: <build>/services/account-service/.
  static std::filesystem::path DefaultBinary();

  // Starts the binary on 127.0.0.1 with a port it picks; waits until it listens. Empty on
  // success, else what went wrong (with the service's own error output).
  std::string Start(const std::filesystem::path& binary, const std::vector<std::string>& extraArgs = {});
  // SIGTERM, then waits (SIGKILL after `graceSeconds`). Returns a line saying how it ended.
  std::string Stop(double graceSeconds = 15.0);
  bool Running() const { return pid_ > 0; }

  int Port() const { return port_; }
  const std::filesystem::path& Folder() const { return dir_; }
  std::filesystem::path Database() const { return dir_ / "accounts.db"; }
  std::filesystem::path SecretFile() const { return dir_ / "secret"; }
  std::filesystem::path Outbox() const { return dir_ / "outbox"; }
  // Mails in the outbox, oldest first.
  std::vector<std::string> Mails() const;
  // Lines the service wrote to standard output since the last call (its access log).
  std::vector<std::string> NewOutputLines();
  std::string ErrorOutput() const;

 private:
  std::filesystem::path dir_;
  int pid_ = -1;
  int port_ = 0;
  std::size_t outputRead_ = 0;
};

}  // namespace sim
