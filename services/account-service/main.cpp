// account-service: the HTTP account web service, and its operator subcommand create-admin.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>

#include <CLI/CLI.hpp>

#include "services/account-service/config.hpp"
#include "services/account-service/crypto.hpp"
#include "services/account-service/http_server.hpp"
#include "services/account-service/mail.hpp"
#include "services/account-service/service.hpp"
#include "services/account-service/storage/storage.hpp"

namespace {

// Shared by stdout and stderr, because the access log and the error log write from different
// threads.
std::mutex outputMutex;

// The lock covers text, newline and flush together, so lines from two threads never mix. The flush
// lets a line reach a pipe or log file at once.
void Line(std::FILE* stream, const std::string& text) {
  std::lock_guard lock(outputMutex);
  std::fputs(text.c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

// Ends with 0 on success, 1 when something fails at run time and 2 for a bad configuration or
// password file; CLI11 chooses the code for wrong arguments. Storage and mailer are made before
// either branch and outlive the service, which is given references to them.
int main(int argc, char** argv) {
  using namespace account;
  CLI::App app{"FieldOps account web service"};
  app.set_config("--config", "", "Read options from this file (TOML or INI)");
  ServiceConfig config;
  AddServiceOptions(app, config);

  auto* admin = app.add_subcommand("create-admin", "Create an administrator or moderator, or promote an account");
  admin->fallthrough();  // service options (--database, ...) may follow the subcommand
  // CLI11 writes into these variables during the parse, so they must exist before the options are
  // added and stay alive until it is done.
  std::string adminLogin, adminNick, adminEmail, adminPasswordFile, adminRole = "admin";
  admin->add_option("--login", adminLogin, "Login name")->required();
  admin->add_option("--nick", adminNick, "Nick name (default: the login name)");
  admin->add_option("--email", adminEmail, "E-mail address");
  admin->add_option("--password-file", adminPasswordFile,
                    "File holding the password (else ACCOUNT_SERVICE_ADMIN_PASSWORD, else one line "
                    "of standard input); may be left out when promoting");
  // With only two words let through, the later test against "admin" can treat anything else as
  // moderator.
  admin->add_option("--role", adminRole, "admin or moderator")
      ->check(CLI::IsMember({"admin", "moderator"}))
      ->capture_default_str();

  // This macro returns from main when the parse fails, and also after printing the help text.
  CLI11_PARSE(app, argc, argv);

  // Comes before the service, whose constructor already makes random text and a password hash.
  if (!InitCrypto()) {
    Line(stderr, "account-service: cannot start libsodium");
    return 1;
  }
  bool serving = !admin->parsed();
  // An empty text means the configuration is usable; otherwise it says what is wrong.
  if (std::string problem = FinishConfig(config, serving); !problem.empty()) {
    Line(stderr, "account-service: " + problem);
    return 2;
  }

  std::unique_ptr<storage::Storage> storage;
  try {
    storage = storage::Open(config.database);
  } catch (const std::exception& e) {
    Line(stderr, std::string("account-service: cannot open the database: ") + e.what());
    return 1;
  }
  auto mailer = MakeMailer(config.mail);
  auto errorLog = [](const std::string& text) { Line(stderr, "error: " + text); };

  if (!serving) {
    std::string password;
    if (!adminPasswordFile.empty()) {
      std::ifstream in(adminPasswordFile);
      // Only the first line counts. An empty file fails here, while a file with just a line break
      // gives an empty password.
      if (!in || !std::getline(in, password)) {
        Line(stderr, "account-service: cannot read the password file");
        return 2;
      }
    } else if (const char* env = std::getenv("ACCOUNT_SERVICE_ADMIN_PASSWORD")) {
      // A variable that is set but empty also ends the search, so standard input is not read.
      password = env;
    } else if (!std::getline(std::cin, password)) {
      // End of input leaves the password empty, which is enough to promote an existing account.
      password.clear();
    }
    // getline removes only the "\n", so a file with Windows line ends would otherwise add a "\r"
    // to the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    AccountService service(config, *storage, *mailer, errorLog);
    std::string result;
    try {
      result = service.CreateOrPromote(adminLogin, adminNick, adminEmail, password,
                                       adminRole == "admin" ? storage::Status::Admin
                                                            : storage::Status::Moderator);
    } catch (const std::exception& e) {
      Line(stderr, std::string("account-service: ") + e.what());
      return 1;
    }
    // CreateOrPromote reports success only through these two prefixes, so its wording and this
    // test must change together: "created anna" exits with 0, "the login name is taken" with 1.
    bool ok = result.rfind("created ", 0) == 0 || result.rfind("promoted ", 0) == 0;
    Line(ok ? stdout : stderr, "account-service: " + result);
    return ok ? 0 : 1;
  }

  try {
    // Declared before the server, so it is destroyed after it; the handler below holds a reference
    // to it.
    AccountService service(config, *storage, *mailer, errorLog);
    HttpServer server(
        config.server,
        [&service](IncomingRequest in, ReplyCallback reply) { service.Handle(std::move(in), std::move(reply)); },
        [](const std::string& line) { Line(stdout, line); });
    config.server.port = server.Port();  // for activation links when the port was picked
    Line(stdout, "account-service listening on " + config.server.bindAddress + ":" +
                     std::to_string(server.Port()) + " (" + std::string(storage->BackendName()) +
                     (config.server.tlsCertificateFile.empty() ? ", http)" : ", https)"));
    Line(stdout, "account-service: at most " + std::to_string(server.ConnectionCap()) +
                     " connections (descriptor limit " + std::to_string(server.DescriptorLimit()) + ")");
    const HashPool& hashing = service.hashPool();
    Line(stdout, "account-service: " + std::to_string(hashing.hashThreads()) + " hash threads (" +
                     HashScheduling::Name(hashing.scheduling().policy) + " scheduling), " +
                     std::to_string(hashing.capacity()) + " requests queued for them at most");
    // A nonzero value is an errno code. It only brings a warning, and the service starts all the
    // same.
    if (int error = hashing.schedulingError()) {
      Line(stderr, std::string("account-service: the hash threads could not be scheduled as asked (") +
                       std::strerror(error) + "): hashing may hold up requests");
    }
    server.Run(true);
    // Runs while the service still exists, since queued jobs hold a pointer to it.
    service.DrainHashing();
    Line(stdout, "account-service stopped");
  } catch (const std::exception& e) {
    Line(stderr, std::string("account-service: ") + e.what());
    return 1;
  }
  return 0;
}
