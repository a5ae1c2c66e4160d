// The account service: routes each HTTP request to the handler of its script and renders the
// handler's outcome. Handlers are functions of the parsed request and the storage.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "services/account-service/config.hpp"
#include "services/account-service/crypto.hpp"
#include "services/account-service/form.hpp"
#include "services/account-service/guards.hpp"
#include "services/account-service/hash_pool.hpp"
#include "services/account-service/http_server.hpp"
#include "services/account-service/mail.hpp"
#include "services/account-service/replies.hpp"
#include "services/account-service/storage/storage.hpp"

namespace account {

enum class Script {
  Login, Register, DataBase, Ranking, GetIP, BanList, Ban, ResetPassword, ChangePassword,
  RequestUser, Support, Activate,
};

// One request as the handlers see it.
struct Request {
  Script script;
  std::string method;
  Form form;
  std::optional<BasicCredentials> credentials;
  std::string clientAddress;
  std::string query;  // only the activation link uses it
};

class AccountService {
 public:
  // Operator log: storage failures and the like (never secrets, never passwords).
  using ErrorLog = std::function<void(const std::string&)>;

  AccountService(const ServiceConfig& config, storage::Storage& storage, Mailer& mailer,
                 ErrorLog errorLog);

  // Answers on the calling thread when the request needs no password hash; otherwise runs it on
  // the hash pool and answers from there, or refuses at once (503) when the pool's queue is full.
  void Handle(IncomingRequest request, ReplyCallback reply);
  // Answers on the calling thread, hashing there too (operator tools, tests).
  OutgoingReply HandleHere(const IncomingRequest& request);
  Outcome Dispatch(const Request& request);
  // Finishes the hashing already queued and stops the pool.
  void DrainHashing() { hashPool_.Drain(); }
  const HashPool& hashPool() const { return hashPool_; }

  // Creates or promotes a staff account (the operator's subcommand). Returns a message.
  std::string CreateOrPromote(const std::string& login, const std::string& nick,
                              const std::string& email, const std::string& password,
                              storage::Status status);

 private:
  Outcome Login(const Request& r);
  Outcome Register(const Request& r);
  Outcome DataBase(const Request& r);
  Outcome Ranking(const Request& r);
  Outcome BanList(const Request& r);
  Outcome Ban(const Request& r);
  Outcome ResetPassword(const Request& r);
  Outcome ChangePassword(const Request& r);
  Outcome RequestUser(const Request& r);
  Outcome Support(const Request& r);
  Outcome Activate(const Request& r);

  bool Signed(const Request& r, const std::string& signedText) const;
  // Valid Basic credentials of an active account, or the refusal to give.
  std::variant<storage::Account, Refusal> Authenticate(const Request& r);
  // Every password hash goes through these two (and HashAhead), so that a request thread never
  // hashes: there they abandon the attempt, and Handle runs the request again on the pool, where
  // the hash itself runs on a hash thread below the request threads' priority.
  // Handlers therefore change nothing before their first hash.
  std::string HashPassword(const std::string& password);
  bool CheckPassword(const std::string& stored, const std::string& password);
  // For paths that change something before they hash, or that may block (mail): moves the
  // request to the pool up front.
  void HashAhead() const;
  OutgoingReply Attempt(const IncomingRequest& request);
  bool PasswordAcceptable(const std::string& password) const;
  std::string SecretHash(std::string_view value) const;  // for stored keys and tokens
  std::string ActivationLink(const std::string& token) const;
  // Counts one mail against the account and the address; false when it is to be held back.
  static bool MailAllowed(SignInThrottle& limiter, const std::string& login, const std::string& address);
  bool SendActivation(const storage::Account& account, const std::string& address);
  std::int64_t Now() const;

  const ServiceConfig& config_;
  storage::Storage& storage_;
  Mailer& mailer_;
  ErrorLog errorLog_;
  PasswordHasher hasher_;
  // Unknown logins are checked against this, so that they cost as much as a wrong password.
  std::string dummyHash_;
  HashPool hashPool_;
  CredentialCache cache_;
  SignInThrottle throttle_;
  SignInThrottle resetMails_;  // counts reset mails sent, not failures
  SignInThrottle activationMails_;
  std::unordered_map<std::string, Script> routes_;
};

}  // namespace account
