/*
 * Registers the service's command line options and, after parsing, completes and checks the
 * configuration they filled. AddServiceOptions must run before the parse; its options write
 * straight into the caller's config, which therefore has to stay alive and in place until parsing
 * is done. The defaults shown in the help are taken from the config during registration, so a
 * changed default must be set before that. FinishConfig runs after the parse, loads the shared
 * secret and the SMTP password from a file or the environment, and reports the first setting it
 * refuses.
 */
#include "services/account-service/config.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "services/account-service/crypto.hpp"

namespace account {

namespace {

// The option takes a bare integer counted in the field's own unit, so the suffix in its name must
// match the field's type. resetKeyLifetime is in seconds, so its default shows as 1800; if the
// field became milliseconds, the same input would mean a thousandth of the time. The default text
// is set by hand because a callback option has no bound variable to capture it from.
template <class Duration>
void AddDuration(CLI::App& app, const std::string& name, Duration& value, const std::string& help) {
  app.add_option_function<std::int64_t>(
         name, [&value](std::int64_t v) { value = Duration(v); }, help)
      ->default_str(std::to_string(value.count()));
}

// False means the file could not be opened, and out is then untouched. Line ends are stripped from
// the end only, since editors tend to add one: "abc\r\n" gives "abc", while trailing spaces stay
// part of the value. An empty file succeeds with an empty string.
bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return true;
}

}  // namespace

// The repeat policy has to be set before the first option is added, because CLI11 copies these
// defaults into each option as it is created. Without it, giving a single-value option such as
// --port twice would be a parse error.
void AddServiceOptions(CLI::App& app, ServiceConfig& c) {
  // A later occurrence wins, so a command line can override a config file or a wrapper script.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--bind", c.server.bindAddress, "Address to listen on")->capture_default_str();
  app.add_option("--port", c.server.port, "TCP port (0 picks a free one)")->capture_default_str();
  app.add_option("--threads", c.server.threads, "Server threads (0: one per core)")->capture_default_str();
  app.add_option("--database", c.database,
                 "SQLite file, or a PostgreSQL connection string (postgresql://... or host=...)")
      ->capture_default_str();
  // Only the path is an option, because command line arguments show up in process listings.
  // FinishConfig does the reading.
  app.add_option("--secret-file", c.secretFile,
                 std::string("File holding the shared request secret (else the environment "
                             "variable ") + kSecretEnv + ")");
  app.add_option("--tls-cert", c.server.tlsCertificateFile, "PEM certificate chain; with --tls-key serves HTTPS");
  app.add_option("--tls-key", c.server.tlsKeyFile, "PEM private key");
  app.add_option("--trusted-proxy", c.server.trustedProxy,
                 "Peer address whose X-Forwarded-For header is believed");
  app.add_option("--public-url", c.publicUrl, "Base address of links in mails (default: own address)");
  app.add_option("--activation-path", c.activationPath, "Path of the e-mail activation link")
      ->capture_default_str();

  app.add_option("--max-header-bytes", c.server.limits.headerBytes)->capture_default_str();
  app.add_option("--max-headers", c.server.limits.headerCount)->capture_default_str();
  app.add_option("--max-body-bytes", c.server.limits.bodyBytes)->capture_default_str();
  AddDuration(app, "--idle-timeout-ms", c.server.limits.idle, "Idle time before a connection is closed");
  AddDuration(app, "--transfer-timeout-ms", c.server.limits.transfer, "Time allowed to read a request or write a reply");
  app.add_option("--max-connections", c.server.maxConnections,
                 "Open connections at most (0: the descriptor limit, raised at start, less a reserve)")
      ->capture_default_str();
  AddDuration(app, "--shutdown-grace-ms", c.server.shutdownGrace, "How long a stop waits for running requests");

  auto& s = c.scripts;
  // The values are bare names, without the leading slash or the .php ending, as the defaults in
  // ScriptNames show.
  app.add_option("--script-login", s.login)->capture_default_str();
  app.add_option("--script-register", s.registration)->capture_default_str();
  app.add_option("--script-database", s.dataBase)->capture_default_str();
  app.add_option("--script-ranking", s.ranking)->capture_default_str();
  app.add_option("--script-getip", s.getIp)->capture_default_str();
  app.add_option("--script-banlist", s.banList)->capture_default_str();
  app.add_option("--script-ban", s.ban)->capture_default_str();
  app.add_option("--script-reset-password", s.resetPassword)->capture_default_str();
  app.add_option("--script-change-password", s.changePassword)->capture_default_str();
  app.add_option("--script-request-user", s.requestUser)->capture_default_str();
  app.add_option("--script-support", s.support)->capture_default_str();

  auto& r = c.registration;
  // These booleans are options with a value, not flags: the default here is true, and
  // "--require-email-verification false" is how to turn it off. No option is added for
  // maxPasswordLength, which keeps its default of 128.
  app.add_option("--require-email-verification", r.requireEmailVerification)->capture_default_str();
  app.add_option("--allow-shared-email", r.allowSharedEmail)->capture_default_str();
  app.add_option("--initial-coins", r.initialCoins)->capture_default_str();
  app.add_option("--min-password-length", r.minPasswordLength)->capture_default_str();

  app.add_option("--mail-from", c.mail.from)->capture_default_str();
  app.add_option("--outbox", c.mail.outboxDir, "Folder for outgoing mail when no SMTP server is set")
      ->capture_default_str();
  app.add_option("--smtp-url", c.mail.smtpUrl, "smtp://host:port or smtps://host:port");
  app.add_option("--smtp-user", c.mail.smtpUser);
  app.add_option("--smtp-password-file", c.smtpPasswordFile,
                 std::string("File holding the SMTP password (else ") + kSmtpPasswordEnv + ")");
  app.add_option("--smtp-require-tls", c.mail.smtpRequireTls)->capture_default_str();

  // The cost is not checked while parsing, because whether a low value is allowed depends on
  // --allow-weak-hash-for-tests, which may come later on the command line. FinishConfig judges
  // both together.
  app.add_option("--hash-passes", c.hashPasses, "Argon2id passes")->capture_default_str();
  app.add_option("--hash-memory-kib", c.hashMemoryKiB, "Argon2id memory in KiB")->capture_default_str();
  app.add_option("--hash-threads", c.hashThreads, "Threads that hash passwords (0: one per core)")
      ->capture_default_str();
  app.add_option("--hash-queue", c.hashQueue,
                 "Requests waiting for the hash pool before more are refused as busy (0: 32 per hash thread)")
      ->capture_default_str();
  app.add_option_function<std::string>(
         "--hash-scheduling",
         [&c](const std::string& name) {
           // The membership check below runs before this callback, so unlisted names do not get
           // here. Keep that list in step with Parse: a name listed there but unknown to Parse
           // would be accepted and silently leave the policy as it was.
           c.hashScheduling.policy = HashScheduling::Parse(name).value_or(c.hashScheduling.policy);
         },
         "How the hash threads are scheduled: idle (only on CPU time the service's other threads "
         "leave), batch or normal (at --hash-nice below the service)")
      ->check(CLI::IsMember({"idle", "batch", "normal"}))
      ->default_str(HashScheduling::Name(c.hashScheduling.policy));
  // 19 is the highest niceness Linux knows, and a negative increment would put the hash threads
  // ahead of the rest of the service.
  app.add_option("--hash-nice", c.hashScheduling.nice,
                 "Niceness the hash threads add to the service's with --hash-scheduling batch or normal")
      ->check(CLI::Range(0, 19))
      ->capture_default_str();
  // The flag lowers no cost by itself; it only makes FinishConfig skip the minimum. The smaller
  // limit checked after that still applies.
  app.add_flag("--allow-weak-hash-for-tests", c.allowWeakHash,
               "Permit an Argon2id cost below 2 passes / 19 MiB (tests only)");

  app.add_option("--credential-cache-size", c.credentialCacheSize)->capture_default_str();
  AddDuration(app, "--credential-cache-ms", c.credentialCacheLifetime, "Lifetime of a cached verified credential");
  auto& t = c.throttle;
  app.add_option("--signin-free-failures-account", t.freeFailuresPerAccount,
                 "Failed sign-ins of one account from one address before its attempts from there "
                 "are slowed down")->capture_default_str();
  app.add_option("--signin-free-failures-account-wide", t.freeFailuresAccountWide,
                 "Failed sign-ins of one account from all addresses before every attempt on it is "
                 "slowed down")->capture_default_str();
  app.add_option("--signin-free-failures-address", t.freeFailuresPerAddress,
                 "Failed sign-ins per client address before attempts are slowed down")->capture_default_str();
  AddDuration(app, "--signin-first-wait-ms", t.firstWait, "First cool-down; doubles with each further failure");
  AddDuration(app, "--signin-max-wait-ms", t.maxWait, "Longest cool-down");
  AddDuration(app, "--signin-account-wide-max-wait-ms", t.accountWideMaxWait,
              "Longest cool-down of an account over all addresses");

  // One number sets both the per-address and the account-wide allowance of an account, so asking
  // from several addresses gains no extra mails: "--reset-mails-free 5" makes both 5. The
  // per-address limit over all accounts stays as MailPolicy set it. The callback refers to the
  // config's own policy, not to this lambda's parameter, and so remains valid after the lambda
  // returns.
  auto mailsFree = [&app](const std::string& name, ThrottlePolicy& policy, const std::string& help) {
    app.add_option_function<unsigned>(
           name, [&policy](unsigned v) { policy.freeFailuresPerAccount = policy.freeFailuresAccountWide = v; },
           help)
        ->default_str(std::to_string(policy.freeFailuresPerAccount));
  };
  mailsFree("--reset-mails-free", c.resetMails, "Reset mails per account before further ones are held back");
  mailsFree("--activation-mails-free", c.activationMails,
            "Activation mails per account before further ones are held back");
  // Counted in seconds, unlike the millisecond options above.
  AddDuration(app, "--reset-key-lifetime-s", c.resetKeyLifetime, "Validity of a mailed reset key");
  app.add_option("--reset-max-attempts", c.resetMaxAttempts)->capture_default_str();
  AddDuration(app, "--activation-lifetime-s", c.activationLifetime, "Validity of an activation link");
  app.add_option("--ranking-max", c.rankingMax, "Most ranking rows one request may ask for")->capture_default_str();
  AddDuration(app, "--recent-players-window-s", c.recentPlayersWindow,
              "Sign-ins within this window count as last players");
}

// Stops at the first problem. By then the config may be partly filled, so a caller that gets a
// non-empty text should not go on to use it.
std::string FinishConfig(ServiceConfig& c, bool needSecret) {
  // A configured file is binding: if it cannot be read, that is an error and not a reason to fall
  // back to the environment, which could hide a mistyped path behind an old value.
  if (!c.secretFile.empty()) {
    if (!ReadWholeFile(c.secretFile, c.secret)) return "cannot read the secret file";
  } else if (const char* env = std::getenv(kSecretEnv)) {
    c.secret = env;
  }
  // An empty file or a variable set to nothing counts as no secret. Callers that can do without
  // one pass needSecret as false.
  if (needSecret && c.secret.empty()) {
    return std::string("no shared secret: give --secret-file or set ") + kSecretEnv;
  }
  // Same order as for the secret, but a missing password is not an error.
  if (!c.smtpPasswordFile.empty()) {
    if (!ReadWholeFile(c.smtpPasswordFile, c.mail.smtpPassword)) return "cannot read the SMTP password file";
  } else if (const char* env = std::getenv(kSmtpPasswordEnv)) {
    c.mail.smtpPassword = env;
  }
  // The memory setting is in KiB and the minimum in bytes, hence the factor: the default 19 * 1024
  // = 19456 KiB becomes 19922944 bytes, exactly 19 MiB. The comparisons are strict, so a cost
  // equal to the minimum passes.
  if (!c.allowWeakHash && (c.hashPasses < PasswordHasher::kMinPasses ||
                           c.hashMemoryKiB * 1024 < PasswordHasher::kMinMemoryBytes)) {
    return "the password hash cost is below 2 passes / 19 MiB";
  }
  // Holds even with the weak-hash flag, because Argon2 needs at least one pass and 8 KiB of memory
  // per lane. With the flag, 1 pass and 8 KiB gets through.
  if (c.hashPasses < 1 || c.hashMemoryKiB < 8) return "the password hash cost is not usable";
  // Raised quietly instead of refused. The length is unsigned, so only 0 is affected, and it
  // becomes 1.
  if (c.registration.minPasswordLength < 1) c.registration.minPasswordLength = 1;
  if (c.rankingMax < 1) return "--ranking-max must be at least 1";
  if (c.resetMaxAttempts < 1) return "--reset-max-attempts must be at least 1";
  // The empty test must come first, since front() on an empty string is undefined. "/activate"
  // passes, "activate" is refused.
  if (c.activationPath.empty() || c.activationPath.front() != '/') return "--activation-path must start with /";
  return {};
}

}  // namespace account
