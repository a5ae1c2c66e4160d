// Settings of the account service, filled from the command line, a config file and the
// environment; the shared secret only ever comes from a file or the environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "services/account-service/guards.hpp"
#include "services/account-service/hash_pool.hpp"
#include "services/account-service/http_server.hpp"
#include "services/account-service/mail.hpp"

namespace CLI {
class App;
}

namespace account {

// Script names of the game's account settings; each is served at "/<name>.php".
struct ScriptNames {
  std::string login = "qv_Login";
  std::string registration = "qv_Register";
  std::string dataBase = "qv_DataBase";
  std::string ranking = "qv_Ranking";
  std::string getIp = "qv_GetIP";
  std::string banList = "qv_BanList";
  std::string ban = "qv_Ban";
  std::string resetPassword = "qv_ResetPassword";
  std::string changePassword = "qv_ChangePassword";
  std::string requestUser = "qv_RequestUser";
  std::string support = "qv_Support";
};

struct RegistrationPolicy {
  bool requireEmailVerification = true;
  bool allowSharedEmail = false;
  std::int64_t initialCoins = 0;
  std::size_t minPasswordLength = 5;
  std::size_t maxPasswordLength = 128;
};

struct ServiceConfig {
  ServerOptions server;
  std::string database = "account-service.db";  // SQLite file, or a PostgreSQL connection string
  std::string secretFile;
  std::string secret;  // loaded by LoadSecrets, never printed
  ScriptNames scripts;
  std::string activationPath = "/activate";
  std::string publicUrl;  // base of links in mails; default: this server's own address
  RegistrationPolicy registration;
  MailSettings mail;
  std::string smtpPasswordFile;

  std::uint64_t hashPasses = 2;
  std::size_t hashMemoryKiB = 19 * 1024;
  bool allowWeakHash = false;  // tests only: permits a cost below the minimum above
  unsigned hashThreads = 0;     // 0: one per core
  std::size_t hashQueue = 0;    // sign-ins waiting for a hash thread; 0: 32 per thread
  HashScheduling hashScheduling;  // the hash threads below the request threads

  std::size_t credentialCacheSize = 10000;
  std::chrono::milliseconds credentialCacheLifetime{60000};
  ThrottlePolicy throttle;

  // Reset and activation mails: a few per account (from any address) and per address, then a
  // growing cool-down (mail bombing).
  static ThrottlePolicy MailPolicy(unsigned perAccount) {
    ThrottlePolicy p;
    p.freeFailuresPerAccount = perAccount;
    p.freeFailuresAccountWide = perAccount;
    p.freeFailuresPerAddress = 10;
    p.firstWait = std::chrono::milliseconds(60000);
    p.maxWait = p.accountWideMaxWait = std::chrono::milliseconds(3600000);
    return p;
  }
  ThrottlePolicy resetMails = MailPolicy(3);
  ThrottlePolicy activationMails = MailPolicy(3);
  std::chrono::seconds resetKeyLifetime{30 * 60};
  int resetMaxAttempts = 5;
  std::chrono::seconds activationLifetime{48 * 3600};
  std::int64_t rankingMax = 100;
  std::chrono::seconds recentPlayersWindow{24 * 3600};
};

// Environment variables read by LoadSecrets.
inline constexpr const char* kSecretEnv = "ACCOUNT_SERVICE_SECRET";
inline constexpr const char* kSmtpPasswordEnv = "ACCOUNT_SERVICE_SMTP_PASSWORD";

// Adds every service option to the app (or subcommand), writing into config.
void AddServiceOptions(CLI::App& app, ServiceConfig& config);
// Reads the secret (file first, then environment) and the SMTP password; checks the settings.
// Returns an error text for the operator, empty when all is well.
std::string FinishConfig(ServiceConfig& config, bool needSecret);

}  // namespace account
