/*
 * Decides every account request and hands the rendered reply to a callback. Handle first tries a
 * request on the calling thread; if a step needs a password hash, HashingDeferred is thrown and
 * the whole request runs again on the hash pool. Attempt checks route, method, form and
 * credentials, then Dispatch picks the handler. Handlers share the storage, the credential cache
 * and the throttle. Since a request may run twice, a handler must store nothing before its first
 * hash or HashAhead call, and one that changes a password, ban or status drops the account from
 * the cache.
 */
#include "services/account-service/service.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>

namespace account {

using storage::Account;
using storage::Status;

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kMaxNameLength = 32;
constexpr std::size_t kMaxReasonLength = 256;
constexpr std::size_t kMaxTitleLength = 128;
constexpr std::size_t kMaxContentLength = 4000;
// One day in seconds, 86400. A save with more is refused, not cut down.
constexpr std::int64_t kMaxPlayTimePerSave = 24 * 3600;

// Reads a whole decimal number within min and max. Missing, empty or longer than 19 characters, a
// "+", a space or a lone "-" all give nullopt, so callers can pass Form::Get straight in and treat
// a missing field like a malformed one. Leading zeros are accepted.
std::optional<std::int64_t> ParseInt(const std::string* text, std::int64_t min, std::int64_t max) {
  if (!text || text->empty() || text->size() > 19) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if ((*text)[0] == '-') {
    negative = true;
    i = 1;
    if (text->size() == 1) return std::nullopt;
  }
  // Accumulated as a negative number, whose range holds every value including the minimum;
  // a digit that would leave the range refuses the text instead of overflowing.
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (; i < text->size(); ++i) {
    char c = (*text)[i];
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tests before multiplying, as signed overflow is undefined. With value -922337203685477580
    // the digit 8 still fits and gives the minimum, while 9 is refused.
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart: "9223372036854775808" arrives here and is refused.
    if (value == lowest) return std::nullopt;
    value = -value;
  }
  if (value < min || value > max) return std::nullopt;
  return value;
}

// Letters, digits, "_" and spaces, as the game's sign-up form allows.
bool NameCharactersOk(const std::string& name) {
  // An empty name passes, so the length has to be checked separately.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ' ';
  });
}

// Sizes are bytes, which equal characters here because only ASCII passes.
bool NameOk(const std::string& name, std::size_t min, std::size_t max) {
  return name.size() >= min && name.size() <= max && NameCharactersOk(name);
}

// Free text that goes into "|"-separated reply records: no separators, no control characters.
bool PlainText(const std::string* text, std::size_t max, bool allowLineBreaks) {
  // Refusing null here lets callers use the pointer once the check has passed.
  if (!text || text->empty() || text->size() > max) return false;
  // Read as unsigned, so bytes of UTF-8 text count as 128 and up; as negative chars they would
  // fall below 0x20 and be refused.
  for (unsigned char c : *text) {
    if (c == '|' || c == 0x7f) return false;
    if (c < 0x20 && !(allowLineBreaks && (c == '\n' || c == '\r' || c == '\t'))) return false;
  }
  return true;
}

// Covers ASCII only and does not depend on the locale, unlike std::isalpha.
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The e-mail form the game's sign-up form accepts: dot-separated atoms, "@", and at least two
// dot-separated labels that start with a letter and have no leading, trailing or double "-".
bool EmailOk(const std::string& email) {
  if (email.size() > 254) return false;
  auto at = email.find('@');
  // Splits at the first "@". A second one lands in the domain, where the label check refuses it.
  if (at == std::string::npos || at == 0) return false;
  std::string_view local(email.data(), at), domain(email.data() + at + 1, email.size() - at - 1);
  static const std::string_view atomChars = "-!#$%&'*+/=?^_{|}~";
  // Starting as if after a dot refuses a leading dot with the same test that refuses "a..b".
  bool lastWasDot = true;
  for (char c : local) {
    if (c == '.') {
      if (lastWasDot) return false;
      lastWasDot = true;
    } else if (IsAlpha(c) || IsDigit(c) || atomChars.find(c) != std::string_view::npos) {
      lastWasDot = false;
    } else {
      return false;
    }
  }
  // Still set here when the local part ends in a dot.
  if (lastWasDot) return false;
  std::size_t labels = 0;
  std::size_t start = 0;
  while (true) {
    auto dot = domain.find('.', start);
    std::string_view label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos
                                                                                 : dot - start);
    // An empty label comes from a missing domain, a double dot or a dot at the end; find and
    // substr accept a start equal to the size, so the last case is seen too.
    if (label.empty() || !IsAlpha(label.front())) return false;
    char prev = label.front();
    for (std::size_t i = 1; i < label.size(); ++i) {
      char c = label[i];
      if (c == '-') {
        if (prev == '-') return false;
      } else if (!IsAlpha(c) && !IsDigit(c)) {
        return false;
      }
      prev = c;
    }
    // The last character of the label is in prev, so this catches a trailing "-".
    if (prev == '-') return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // "localhost" has one label and is refused, "example.com" has two.
  return labels >= 2;
}

// Thrown where a request thread would have to hash; never escapes AccountService::Handle.
struct HashingDeferred {};
// Set while a request thread makes its first, hash-free attempt at a request.
thread_local bool hashingDeferred = false;

// The destructor clears the flag even when HashingDeferred unwinds the stack. Without that, the
// server thread would keep deferring in later work. It clears to false and does not restore an
// earlier value, so scopes must not be nested.
struct DeferHashingScope {
  DeferHashingScope() { hashingDeferred = true; }
  ~DeferHashingScope() { hashingDeferred = false; }
};

// Changes ASCII letters only; bytes of other characters stay as they are.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// Members are built in the order the class declares them, so hasher_ has to come before
// dummyHash_, which uses it. The memory setting is in KiB and the hasher takes bytes: 65536
// becomes 67108864.
AccountService::AccountService(const ServiceConfig& config, storage::Storage& storage, Mailer& mailer,
                               ErrorLog errorLog)
    : config_(config),
      storage_(storage),
      mailer_(mailer),
      errorLog_(std::move(errorLog)),
      hasher_(config.hashPasses, config.hashMemoryKiB * 1024),
      dummyHash_([this] {
        // Made with the same cost settings as real hashes, so checking a password for an unknown
        // login takes as long as for a known one. The random text is not kept, so no password is
        // meant to match.
        std::string dummy = hasher_.Hash(RandomAlphanumeric(24));
        PasswordHasher::ReleaseThreadMemory();  // this thread hashes no more (the pool does)
        return dummy;
      }()),
      hashPool_(config.hashThreads, config.hashQueue, config.hashScheduling),
      cache_(config.credentialCacheSize, config.credentialCacheLifetime),
      throttle_(config.throttle),
      resetMails_(config.resetMails),
      activationMails_(config.activationMails) {
  const auto& s = config.scripts;
  std::pair<const std::string*, Script> table[] = {
      {&s.login, Script::Login},
      {&s.registration, Script::Register},
      {&s.dataBase, Script::DataBase},
      {&s.ranking, Script::Ranking},
      {&s.getIp, Script::GetIP},
      {&s.banList, Script::BanList},
      {&s.ban, Script::Ban},
      {&s.resetPassword, Script::ResetPassword},
      {&s.changePassword, Script::ChangePassword},
      {&s.requestUser, Script::RequestUser},
      {&s.support, Script::Support},
  };
  // A script configured as "login" is served at "/login.php". Names must differ, as a later entry
  // replaces an earlier one with the same path.
  for (auto& [name, script] : table) routes_["/" + *name + ".php"] = script;
  // Used as it stands, without ".php", so the setting has to begin with "/" to match a request
  // path.
  routes_[config.activationPath] = Script::Activate;
}

// Wall clock in whole seconds. Expiry times are stored, so they must still mean the same after a
// restart, which a steady clock does not offer.
std::int64_t AccountService::Now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Calls done once: here when no hash is needed, on the pool when one is, or here with a busy reply
// when the queue is full. The pool job holds this, so the service must outlive the queued jobs.
void AccountService::Handle(IncomingRequest in, ReplyCallback done) {
  try {
    DeferHashingScope scope;
    // The flag is set during this attempt, so it either finishes without hashing or throws before
    // a reply exists.
    return done(Attempt(in));
  } catch (const HashingDeferred&) {
  }
  // Attempt took the request by const reference, so it is still whole after the throw. The shared
  // pointer keeps copies of the job from copying the body.
  auto request = std::make_shared<IncomingRequest>(std::move(in));
  // Captures a copy of done, leaving the original for the busy reply below. On the pool thread the
  // flag is not set, so this second attempt hashes.
  auto job = [this, request, done]() mutable { done(Attempt(*request)); };
  // False means the job was not taken and will not answer, so the reply has to come from here.
  if (!hashPool_.TrySubmit(std::move(job))) {
    RenderedReply r = Render(Refusal::Busy);
    std::string logName = request->path.size() > 1 ? request->path.substr(1) : request->path;
    if (logName.ends_with(".php")) logName.resize(logName.size() - 4);
    done(OutgoingReply{r.status, std::move(r.body), std::move(r.contentType), std::move(logName),
                       std::move(r.logOutcome)});
  }
}

// Runs outside any DeferHashingScope, so hashing is waited for and the finished reply is returned.
OutgoingReply AccountService::HandleHere(const IncomingRequest& in) { return Attempt(in); }

// Checks run from cheap to costly, and each failure ends the request before storage is touched.
// HashingDeferred is the one exception passed on by design; other standard exceptions from the
// handlers become replies.
OutgoingReply AccountService::Attempt(const IncomingRequest& in) {
  auto reply = [](const Outcome& outcome, std::string script) {
    RenderedReply r = Render(outcome);
    return OutgoingReply{r.status, std::move(r.body), std::move(r.contentType), std::move(script),
                         std::move(r.logOutcome)};
  };
  auto route = routes_.find(in.path);
  // The log name stays empty, so unknown paths do not fill the access log with client text.
  if (route == routes_.end()) return reply(Refusal::UnknownScript, "");
  std::string logName = in.path.substr(1);
  // "/login.php" is logged as "login".
  if (logName.size() > 4 && logName.ends_with(".php")) logName.resize(logName.size() - 4);

  Request r;
  r.script = route->second;
  r.method = in.method;
  r.clientAddress = in.clientAddress;
  // GetIP takes GET and POST, Activate takes GET only since it is opened as a link, and the other
  // scripts take POST only. Other methods, HEAD included, get 405.
  bool getAllowed = r.script == Script::GetIP || r.script == Script::Activate;
  bool postAllowed = r.script != Script::Activate;
  if (!((in.method == "GET" && getAllowed) || (in.method == "POST" && postAllowed))) {
    return reply(Refusal::MethodNotAllowed, logName);
  }
  // A POST without a body may leave the content type out.
  if (in.method == "POST" && !in.body.empty() &&
      in.contentType != "application/x-www-form-urlencoded") {
    return reply(Refusal::UnsupportedMediaType, logName);
  }
  if (in.method == "POST") {
    r.form = Form::Parse(in.body);
  } else if (r.script == Script::Activate) {
    // The query is read for activation only. Other scripts take their fields from the body.
    r.form = Form::Parse(in.query);
  }
  if (!r.form.ok()) return reply(Refusal::BadRequest, logName);
  if (in.authorization) {
    r.credentials = ParseBasicAuthorization(*in.authorization);
    // A malformed header is refused even for scripts that need no credentials.
    if (!r.credentials) return reply(Refusal::BadCredentials, logName);
  }

  Outcome outcome = Refusal::Internal;
  try {
    outcome = Dispatch(r);
  } catch (const HashingDeferred&) {
    // Passed on to Handle, which repeats the request on the pool.
    throw;
  } catch (const storage::InvalidValue&) {
    // The request held a value storage does not accept. That is the client's error, so it is not
    // logged as a failure.
    outcome = Refusal::BadRequest;
  } catch (const storage::StorageError& e) {
    // The cause goes to the error log, while the client is told only that something failed.
    if (errorLog_) errorLog_(std::string("storage failure in ") + logName + ": " + e.what());
    outcome = Refusal::Internal;
  } catch (const std::exception& e) {
    if (errorLog_) errorLog_(std::string("failure in ") + logName + ": " + e.what());
    outcome = Refusal::Internal;
  }
  return reply(outcome, logName);
}

Outcome AccountService::Dispatch(const Request& r) {
  switch (r.script) {
    case Script::Login: return Login(r);
    case Script::Register: return Register(r);
    case Script::DataBase: return DataBase(r);
    case Script::Ranking: return Ranking(r);
    // Needs no form, signature or credentials; it returns the address the server determined.
    case Script::GetIP: return AddressReply{r.clientAddress};
    case Script::BanList: return BanList(r);
    case Script::Ban: return Ban(r);
    case Script::ResetPassword: return ResetPassword(r);
    case Script::ChangePassword: return ChangePassword(r);
    case Script::RequestUser: return RequestUser(r);
    case Script::Support: return Support(r);
    case Script::Activate: return Activate(r);
  }
  return Refusal::Internal;
}

// False when "hash" is missing. Which fields make up the signed text differs by request, so each
// handler passes its own.
bool AccountService::Signed(const Request& r, const std::string& signedText) const {
  const std::string* hash = r.form.Get("hash");
  return hash && SignatureMatches(signedText, config_.secret, *hash);
}

// HashAhead comes first, so on a request thread this throws instead of hashing. RunHash has to
// finish the work before it returns, because the lambda writes to a local variable.
std::string AccountService::HashPassword(const std::string& password) {
  HashAhead();
  std::string hash;
  hashPool_.RunHash([&] { hash = hasher_.Hash(password); });
  return hash;
}

bool AccountService::CheckPassword(const std::string& stored, const std::string& password) {
  HashAhead();
  bool matches = false;
  hashPool_.RunHash([&] { matches = hasher_.Verify(stored, password); });
  return matches;
}

// The barrier between the two attempts. Handlers also call it directly before slow or one-time
// steps that are not hashes themselves.
void AccountService::HashAhead() const {
  if (hashingDeferred) throw HashingDeferred{};
}

// Counts bytes, so a letter outside ASCII counts more than once.
bool AccountService::PasswordAcceptable(const std::string& password) const {
  return password.size() >= config_.registration.minPasswordLength &&
         password.size() <= config_.registration.maxPasswordLength;
}

// Storage receives only this keyed hash of a token or reset key, not the value itself. The added
// label makes the key differ from the one used for request signatures. A changed secret makes
// outstanding tokens and keys unusable.
std::string AccountService::SecretHash(std::string_view value) const {
  return KeyedHashHex(config_.secret + "\x01stored-keys", value);
}

// Gives the account behind the Basic credentials, or the refusal to send back. A cache hit avoids
// hashing and lets the request finish on the server thread; a miss goes through throttle, lookup
// and hash.
std::variant<Account, Refusal> AccountService::Authenticate(const Request& r) {
  if (!r.credentials) return Refusal::BadCredentials;
  const auto& c = *r.credentials;
  // Oversized values stop here, before they cost a lookup or a hash.
  if (c.login.empty() || c.login.size() > storage::Limits::kLoginName ||
      c.password.size() > config_.registration.maxPasswordLength) {
    return Refusal::BadCredentials;
  }
  if (auto id = cache_.Find(c.login, c.password)) {
    auto account = storage_.FindById(*id);
    // The cache supplies only an id. Reading the account again makes a changed status count at
    // once, and an account that is gone, renamed or inactive falls through to the full check.
    if (account && account->loginName == c.login && account->active) return *account;
  }
  if (throttle_.WaitBefore(c.login, r.clientAddress).count() > 0) return Refusal::Throttled;
  auto account = storage_.FindByLogin(c.login);
  if (!account) {
    CheckPassword(dummyHash_, c.password);  // as slow as a wrong password
    // No account stands behind this login, so the failure is recorded without a name.
    throttle_.Failed("", r.clientAddress);
    return Refusal::BadCredentials;
  }
  if (!CheckPassword(account->passwordHash, c.password)) {
    throttle_.Failed(c.login, r.clientAddress);
    return Refusal::BadCredentials;
  }
  throttle_.Succeeded(c.login, r.clientAddress);
  // Checked after the password, and answered like a wrong one, so the reply does not reveal that
  // the account is inactive.
  if (!account->active) return Refusal::BadCredentials;
  // Only an active account with a proven password gets into the cache.
  cache_.Remember(c.login, c.password, account->id);
  return *account;
}

// Checks the password by hash every time and does not ask the cache, but fills it at the end for
// the saves that follow.
Outcome AccountService::Login(const Request& r) {
  const std::string* name = r.form.Get("name");
  const std::string* password = r.form.Get("password");
  if (!name || !password || name->size() > storage::Limits::kLoginName ||
      password->size() > config_.registration.maxPasswordLength) {
    return Refusal::BadRequest;
  }
  // Comes before the lookup and hash, so a throttled caller costs little.
  if (throttle_.WaitBefore(*name, r.clientAddress).count() > 0) return Refusal::Throttled;
  auto account = storage_.FindByLogin(*name);
  if (!account) {
    CheckPassword(dummyHash_, *password);  // as slow as a wrong password
    throttle_.Failed("", r.clientAddress);
    return ErrorCode::UnknownUser;
  }
  if (!CheckPassword(account->passwordHash, *password)) {
    throttle_.Failed(*name, r.clientAddress);
    return ErrorCode::WrongPassword;
  }
  throttle_.Succeeded(*name, r.clientAddress);
  // Only someone who knows the password learns that the account is waiting for activation.
  if (!account->active) return ErrorCode::NotActive;
  // The plain password is at hand here, so a hash made with older cost settings can be replaced
  // without asking the user.
  if (hasher_.NeedsRehash(account->passwordHash)) {
    storage_.SetPasswordHash(account->id, HashPassword(*password));
  }
  std::int64_t now = Now();
  storage_.RecordSignIn(account->id, r.clientAddress, now);
  // The account was read before RecordSignIn, so the copy is brought up to date by hand for the
  // reply.
  account->address = r.clientAddress;
  account->lastSignIn = now;
  cache_.Remember(*name, *password, account->id);
  return SignInRecord{*account};
}

// Without a configured public URL, the link uses the address and port the server listens on, which
// helps only clients that can reach that address.
std::string AccountService::ActivationLink(const std::string& token) const {
  std::string base = config_.publicUrl;
  if (base.empty()) {
    bool tls = !config_.server.tlsCertificateFile.empty();
    base = fmt::format("{}://{}:{}", tls ? "https" : "http", config_.server.bindAddress,
                       config_.server.port);
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The path brings its own leading slash, which is why the slashes at the end of the base were
  // removed.
  return base + config_.activationPath + "?token=" + token;
}

// Uses a sign-in throttle as a mail counter by recording each mail as a failure. If waiting starts
// at the fourth failure, three mails go out and the fourth is held.
bool AccountService::MailAllowed(SignInThrottle& limiter, const std::string& login,
                                 const std::string& address) {
  // The first few mails go out; the one past the limit starts the cool-down and is held too.
  if (limiter.WaitBefore(login, address).count() > 0) return false;
  // Counted before sending, so a mail that fails to go out uses up the share as well.
  limiter.Failed(login, address);
  return limiter.WaitBefore(login, address).count() == 0;
}

// Returns false only when the mailer fails; a mail held back counts as sent.
bool AccountService::SendActivation(const Account& account, const std::string& address) {
  // Held back when the account or address had its share; the reply stays the same, so that it
  // tells a bomber nothing.
  if (!MailAllowed(activationMails_, account.loginName, address)) return true;
  std::string token = NewToken();
  // Stored before the mail goes out, so the link works as soon as it arrives. Only the mail holds
  // the token itself.
  storage_.StoreActivationToken(account.id, SecretHash(token),
                                Now() + config_.activationLifetime.count());
  Mail mail;
  mail.to = account.email;
  mail.subject = "Activate your account";
  mail.body = fmt::format(
      "Hello {},\r\n\r\nopen this link to activate your account:\r\n{}\r\n\r\n"
      "If you did not register, ignore this mail.\r\n",
      account.nickName, ActivationLink(token));
  return mailer_.Send(mail);
}

// Checks the fields first, then the signature, the naming rules and the policy, and touches
// storage last. The account is created only after its password was hashed, so the deferred first
// attempt leaves nothing behind.
Outcome AccountService::Register(const Request& r) {
  const std::string* name = r.form.Get("name");
  const std::string* nick = r.form.Get("nick");
  const std::string* password = r.form.Get("password");
  const std::string* emailField = r.form.Get("email");
  if (!name || !nick || !password || !emailField) return Refusal::BadRequest;
  // The signed text is the login name followed directly by the password.
  if (!Signed(r, *name + *password)) return Refusal::BadSignature;
  if (!NameCharactersOk(*name) || !NameCharactersOk(*nick)) return Refusal::NameRules;
  if (!NameOk(*name, 3, kMaxNameLength) || !NameOk(*nick, 1, kMaxNameLength)) return Refusal::NameLength;
  if (!PasswordAcceptable(*password)) return Refusal::PasswordPolicy;
  for (const char* counter : {"kills", "deaths", "score"}) {
    // Counters are checked for form only. They are not copied into the new account.
    if (r.form.Has(counter) && !ParseInt(r.form.Get(counter), 0, kInt32Max)) return Refusal::BadRequest;
  }
  std::int64_t coins = config_.registration.initialCoins;
  if (r.form.Has("coins")) {
    auto asked = ParseInt(r.form.Get("coins"), std::numeric_limits<std::int32_t>::min(), kInt32Max);
    if (!asked) return Refusal::BadRequest;
    // A client may ask for fewer coins but not for more: with 100 initial coins, 500 becomes 100,
    // 30 stays 30 and -50 becomes 0.
    coins = std::clamp<std::int64_t>(*asked, 0, config_.registration.initialCoins);
  }
  const std::string* multi = r.form.Get("multiemail");
  const std::string* verification = r.form.Get("emailVerification");
  // In emailVerification it is "0" that asks for verification; "1" or a missing field leaves the
  // service's own setting in force.
  if ((multi && *multi != "0" && *multi != "1") ||
      (verification && *verification != "0" && *verification != "1")) {
    return Refusal::BadRequest;
  }
  // The client's flags may only make the service's policy stricter, never looser.
  bool requireVerification =
      config_.registration.requireEmailVerification || (verification && *verification == "0");
  // Sharing an address needs both the service's permission and the client's "1".
  bool allowShared = config_.registration.allowSharedEmail && multi && *multi == "1";

  // The word "none" counts as no address, like an empty field.
  bool hasEmail = !emailField->empty() && *emailField != "none";
  // Stored in lower case, so later comparisons and the uniqueness check ignore case.
  std::string email = hasEmail ? Lower(*emailField) : std::string();
  if (hasEmail && !EmailOk(email)) return ErrorCode::InvalidEmail;
  if (requireVerification && !hasEmail) return ErrorCode::InvalidEmail;

  if (auto existing = storage_.FindByLogin(*name)) {
    // A repeated registration of a still inactive account sends a fresh activation mail.
    if (!existing->active && requireVerification && existing->email == email &&
        CheckPassword(existing->passwordHash, *password)) {
      // Reached only with the same address and the right password, so a stranger cannot trigger
      // mails for a waiting account.
      return SendActivation(*existing, r.clientAddress) ? Outcome(Marker::Success) : Outcome(ErrorCode::MailFailed);
    }
    return ErrorCode::LoginTaken;
  }

  storage::NewAccount account;
  account.loginName = *name;
  account.nickName = *nick;
  account.email = email;
  account.passwordHash = HashPassword(*password);
  account.address = r.clientAddress;
  account.active = !requireVerification;
  account.coins = coins;
  account.namesDistinctIgnoringCase = true;
  // Storage checks the login again, because two registrations can both pass the lookup above
  // before either is stored.
  auto created = storage_.CreateAccount(account, !allowShared);
  if (created.outcome == storage::CreateOutcome::LoginTaken) return ErrorCode::LoginTaken;
  if (created.outcome == storage::CreateOutcome::NickTaken) return Refusal::NickTaken;
  if (created.outcome == storage::CreateOutcome::EmailTaken) return ErrorCode::EmailTaken;
  if (requireVerification) {
    auto stored = storage_.FindById(created.id);
    // The account stays when the mail fails. Registering again with the same data then takes the
    // branch above and sends a new link.
    if (!stored || !SendActivation(*stored, r.clientAddress)) return ErrorCode::MailFailed;
  }
  return Marker::Success;
}

// Saves progress (1), play time (3) or coins (6). Numbers are parsed before Authenticate, so a
// malformed save costs no hash, and the credentials must belong to the account being saved.
Outcome AccountService::DataBase(const Request& r) {
  const std::string* typ = r.form.Get("typ");
  const std::string* name = r.form.Get("name");
  if (!typ || !name || !r.form.Has("hash")) return Refusal::BadRequest;
  if (*typ != "1" && *typ != "3" && *typ != "6") return Refusal::BadRequest;
  // The coins save carries the account id in "name" and signs the login name of the credentials.
  if (*typ == "6" && !r.credentials) return Refusal::BadCredentials;
  // Credentials are known to be present for type 6, so reading them here is valid.
  const std::string& signedName = *typ == "6" ? r.credentials->login : *name;
  if (!Signed(r, signedName)) return Refusal::BadSignature;

  if (*typ == "1") {
    auto kills = ParseInt(r.form.Get("kills"), 0, kInt32Max);
    auto deaths = ParseInt(r.form.Get("deaths"), 0, kInt32Max);
    auto score = ParseInt(r.form.Get("score"), 0, kInt32Max);
    if (!kills || !deaths || !score) return Refusal::BadRequest;
    auto auth = Authenticate(r);
    if (auto* refusal = std::get_if<Refusal>(&auth)) return *refusal;
    const auto& account = std::get<Account>(auth);
    // The signature covers only the name, so this check is what ties the save to the signed-in
    // account.
    if (account.loginName != *name) return Refusal::BadCredentials;
    if (!storage_.SaveProgress(account.id, *kills, *deaths, *score)) return ErrorCode::UserNotFound;
    return Marker::Success;
  }
  if (*typ == "3") {
    auto seconds = ParseInt(r.form.Get("playTime"), 0, kMaxPlayTimePerSave);
    if (!seconds) return Refusal::BadRequest;
    auto auth = Authenticate(r);
    if (auto* refusal = std::get_if<Refusal>(&auth)) return *refusal;
    const auto& account = std::get<Account>(auth);
    if (account.loginName != *name) return Refusal::BadCredentials;
    // The game reads the total as a 32-bit number.
    std::int64_t add = std::min(*seconds, std::max<std::int64_t>(0, kInt32Max - account.playTime));
    // With a stored total of 2147483600 and 100 seconds sent, only 47 are added. A total already
    // at the limit gets 0, and the save still succeeds.
    if (!storage_.AddPlayTime(account.id, add)) return ErrorCode::UserNotFound;
    return Marker::SuccessPlayTime;
  }
  auto coins = ParseInt(r.form.Get("coins"), 0, kInt32Max);
  auto id = ParseInt(name, 1, std::numeric_limits<std::int64_t>::max());
  if (!coins || !id) return Refusal::BadRequest;
  auto auth = Authenticate(r);
  if (auto* refusal = std::get_if<Refusal>(&auth)) return *refusal;
  const auto& account = std::get<Account>(auth);
  // Here "name" is the id, so ids are compared instead of login names.
  if (account.id != *id) return Refusal::BadCredentials;
  if (!storage_.SetCoins(account.id, *coins)) return ErrorCode::UserNotFound;
  return Marker::Saved;
}

Outcome AccountService::Ranking(const Request& r) {
  auto top = ParseInt(r.form.Get("top"), 1, std::numeric_limits<std::int64_t>::max());
  if (!top) return Refusal::BadRequest;
  // A larger number is cut to the configured maximum: 500 with a maximum of 100 returns at most
  // 100 rows.
  return RankingList{storage_.Ranking(std::min(*top, config_.rankingMax))};
}

// Needs neither signature nor credentials. The caller's address goes along so that Render can show
// back only entries matching it.
Outcome AccountService::BanList(const Request& r) {
  const std::string* typ = r.form.Get("typ");
  if (!typ) return Refusal::BadRequest;
  if (*typ == "0") return BanListReply{storage_.ListBans(), r.clientAddress};
  if (*typ == "1") {
    const std::string* name = r.form.Get("name");
    if (!name || name->size() > storage::Limits::kLoginName) return Refusal::BadRequest;
    return storage_.IsLoginBanned(*name) ? Marker::Yes : Marker::No;
  }
  return Refusal::BadRequest;
}

// Bans (1), unbans (2) or sets the status (3). Form and signature come first, then the caller's
// identity, and then the rights, which depend on both the caller and the target.
Outcome AccountService::Ban(const Request& r) {
  const std::string* type = r.form.Get("type");
  const std::string* name = r.form.Get("name");
  if (!type || !name || !r.form.Has("hash")) return Refusal::BadRequest;
  if (*type != "1" && *type != "2" && *type != "3") return Refusal::BadRequest;
  if (name->size() > storage::Limits::kLoginName) return Refusal::BadRequest;
  const std::string* reason = r.form.Get("reason");
  const std::string* bannedBy = r.form.Get("mBy");
  std::optional<std::int64_t> newStatus;
  if (*type == "1") {
    // After this check the reason is known to be present, which the ban entry below relies on.
    if (!PlainText(reason, kMaxReasonLength, false)) return Refusal::BadRequest;
    if (bannedBy && !PlainText(bannedBy, kMaxNameLength, false)) return Refusal::BadRequest;
  } else if (*type == "3") {
    // Banning goes through the ban request, so that it leaves a ban entry and a reason.
    newStatus = ParseInt(r.form.Get("status"), 0, 2);
    if (!newStatus) return Refusal::BadRequest;
  }
  if (!Signed(r, *name)) return Refusal::BadSignature;
  auto auth = Authenticate(r);
  if (auto* refusal = std::get_if<Refusal>(&auth)) return *refusal;
  const auto& actor = std::get<Account>(auth);
  bool staff = storage::IsStaff(actor.status);
  bool self = actor.loginName == *name;
  // Players without staff rights may ban themselves and nothing else.
  if (!staff && !(self && *type == "1")) return Refusal::NotStaff;

  auto target = self ? std::optional<Account>(actor) : storage_.FindByLogin(*name);
  if (!target) return ErrorCode::UnknownUser;
  // Marks a target that only another administrator may touch. It stays false for oneself, so the
  // self case needs its own checks below.
  bool adminOnly = !self && target->status == Status::Admin;

  if (*type == "1") {
    if (adminOnly && actor.status != Status::Admin) return Refusal::NotPermitted;
    // An administrator banning himself gives the status up first, unless he is the last one.
    if (self && target->status == Status::Admin &&
        storage_.SetStatusKeepingAnAdmin(target->id, Status::Banned) == storage::StatusChange::LastAdmin) {
      return Refusal::LastAdmin;
    }
    // A second ban of the same login adds no entry but still reports success.
    if (!storage_.IsLoginBanned(target->loginName)) {
      // The ban covers the account and the address stored with it (set at its last sign-in),
      // not an address named by the request.
      storage_.AddBan(storage::NewBan{target->loginName, target->address, *reason,
                                      bannedBy ? *bannedBy : std::string("Admin")});
    }
    // Forces the next request with remembered credentials through the full check.
    cache_.Forget(target->id);
    return Marker::Success;
  }
  if (*type == "2") {
    storage_.RemoveBans(target->loginName);
    cache_.Forget(target->id);
    return Marker::Success;
  }
  // Two rules in one: only an administrator may change another administrator, and only an
  // administrator may appoint one. The second half also stops a moderator from raising himself.
  if ((adminOnly || *newStatus == static_cast<std::int64_t>(Status::Admin)) &&
      actor.status != Status::Admin) {
    return Refusal::NotPermitted;
  }
  if (target->status == Status::Banned) return Refusal::UnbanFirst;
  // The check for the last administrator is part of the storage call, so no separate count made
  // here can go stale before the change.
  switch (storage_.SetStatusKeepingAnAdmin(target->id, static_cast<Status>(*newStatus))) {
    case storage::StatusChange::Changed: break;
    case storage::StatusChange::NoAccount: return ErrorCode::UnknownUser;
    case storage::StatusChange::LastAdmin: return Refusal::LastAdmin;
  }
  cache_.Forget(target->id);
  return Marker::Updated;
}

// Step 1 mails a key, step 2 trades it for a new password. Both call HashAhead before they change
// anything, so the repeated attempt does not send a second mail or find its key already used.
Outcome AccountService::ResetPassword(const Request& r) {
  const std::string* step = r.form.Get("step");
  const std::string* name = r.form.Get("name");
  if (!step || !name || !r.form.Has("hash") || name->size() > storage::Limits::kLoginName) {
    return Refusal::BadRequest;
  }
  if (*step == "1") {
    // The "key" field of this step is ignored: the service makes the key and mails it.
    const std::string* email = r.form.Get("email");
    if (!email || email->size() > storage::Limits::kEmail) return Refusal::BadRequest;
    if (!Signed(r, *email)) return Refusal::BadSignature;
    HashAhead();  // sending the mail may take long (SMTP): not on a request thread
    auto account = storage_.FindByLogin(*name);
    // An unknown login, an account without an address and a wrong address get the same answer.
    if (!account || account->email.empty() || account->email != Lower(*email)) {
      return ErrorCode::NameEmailMismatch;
    }
    // Counted only after name and address matched, so wrong guesses do not use up the owner's
    // share.
    if (!MailAllowed(resetMails_, account->loginName, r.clientAddress)) return Refusal::Throttled;
    std::string key = NewResetKey();
    storage_.StoreResetKey(account->id, SecretHash(key), Now() + config_.resetKeyLifetime.count());
    Mail mail;
    mail.to = account->email;
    mail.subject = "Your password reset key";
    // Minutes are rounded down but never shown as 0: 1800 seconds give 30, 90 give 1, and 30 also
    // give 1.
    mail.body = fmt::format(
        "Hello {},\r\n\r\nyour password reset key is: {}\r\n\r\nIt is valid for {} minutes and "
        "can be used once. If you did not ask for it, ignore this mail.\r\n",
        account->nickName, key, std::max<std::int64_t>(1, config_.resetKeyLifetime.count() / 60));
    if (!mailer_.Send(mail)) return ErrorCode::MailFailed;
    return Marker::Success;
  }
  if (*step == "2") {
    const std::string* password = r.form.Get("password");
    const std::string* key = r.form.Get("key");
    if (!password || !key) return Refusal::BadRequest;
    if (!Signed(r, *name)) return Refusal::BadSignature;
    HashAhead();  // the key is used up before the new password is hashed
    auto account = storage_.FindByLogin(*name);
    if (!account) return ErrorCode::UnknownUser;
    // Checked before the key is used, so a password that breaks the policy does not cost the user
    // the key.
    if (!PasswordAcceptable(*password)) return Refusal::PasswordPolicy;
    if (key->empty() || key->size() > 64) return Refusal::ResetKeyRefused;
    auto result = storage_.ConsumeResetKey(account->id, SecretHash(*key), Now(), config_.resetMaxAttempts);
    // Every reason for refusing a key gives the same reply.
    if (result != storage::ResetOutcome::Accepted) return Refusal::ResetKeyRefused;
    storage_.SetPasswordHash(account->id, HashPassword(*password));
    cache_.Forget(account->id);
    // Clears earlier failures, so the owner can sign in with the new password without waiting.
    throttle_.Succeeded(account->loginName);
    return Marker::Success;
  }
  return Refusal::BadRequest;
}

// The old password in the form proves who is asking, so no Basic credentials are needed. The
// account comes from the signed id, and failures count in the same throttle as sign-ins.
Outcome AccountService::ChangePassword(const Request& r) {
  const std::string* idText = r.form.Get("id");
  const std::string* password = r.form.Get("password");
  const std::string* newPassword = r.form.Get("newpassword");
  if (!idText || !password || !newPassword || !r.form.Has("hash")) return Refusal::BadRequest;
  if (password->size() > config_.registration.maxPasswordLength) return Refusal::BadRequest;
  if (!Signed(r, *idText)) return Refusal::BadSignature;
  auto id = ParseInt(idText, 1, std::numeric_limits<std::int64_t>::max());
  if (!id) return Refusal::BadRequest;
  auto account = storage_.FindById(*id);
  if (!account) return ErrorCode::UnknownUser;
  if (throttle_.WaitBefore(account->loginName, r.clientAddress).count() > 0) return Refusal::Throttled;
  if (!CheckPassword(account->passwordHash, *password)) {
    throttle_.Failed(account->loginName, r.clientAddress);
    return ErrorCode::WrongPassword;
  }
  throttle_.Succeeded(account->loginName, r.clientAddress);
  // The policy reply is given only after the old password was right.
  if (!PasswordAcceptable(*newPassword)) return Refusal::PasswordPolicy;
  storage_.SetPasswordHash(account->id, HashPassword(*newPassword));
  // Without this, the old password would still be accepted from the cache.
  cache_.Forget(account->id);
  return Marker::Success;
}

// The form uses two similar fields: "typ" asks whether a login is banned, "type" asks for
// statistics or a search. When "typ" is present, "type" is not looked at.
Outcome AccountService::RequestUser(const Request& r) {
  if (const std::string* typ = r.form.Get("typ")) {
    if (*typ != "2") return Refusal::BadRequest;
    const std::string* name = r.form.Get("name");
    if (!name || name->size() > storage::Limits::kLoginName) return Refusal::BadRequest;
    return storage_.IsLoginBanned(*name) ? Marker::Yes : Marker::No;
  }
  const std::string* type = r.form.Get("type");
  if (!type) return Refusal::BadRequest;
  if (*type == "3") {
    // Passes the start of the window as a time: players seen since now minus the configured span
    // count as recent.
    return StatisticsRecord{storage_.GetStatistics(Now() - config_.recentPlayersWindow.count())};
  }
  if (*type == "2") {
    // The record carries an address, so only staff may search.
    const std::string* name = r.form.Get("name");
    if (!name || name->size() > storage::Limits::kLoginName) return Refusal::BadRequest;
    auto auth = Authenticate(r);
    if (auto* refusal = std::get_if<Refusal>(&auth)) return *refusal;
    // Comes before the lookup, so others cannot learn which logins exist.
    if (!storage::IsStaff(std::get<Account>(auth).status)) return Refusal::NotStaff;
    auto account = storage_.FindByLogin(*name);
    if (!account) return Refusal::SearchNotFound;
    return UserRecord{*account};
  }
  return Refusal::BadRequest;
}

// Players submit (1), read (2) and close (5) a ticket; staff list (3) and answer (4) them. Fields
// needed by a type are checked up front, so the later dereferences are valid.
Outcome AccountService::Support(const Request& r) {
  const std::string* type = r.form.Get("type");
  const std::string* name = r.form.Get("name");
  if (!type || !name || !r.form.Has("hash")) return Refusal::BadRequest;
  if (*type != "1" && *type != "2" && *type != "3" && *type != "4" && *type != "5") {
    return Refusal::BadRequest;
  }
  const std::string* title = r.form.Get("title");
  const std::string* content = r.form.Get("content");
  const std::string* replyText = r.form.Get("reply");
  std::optional<std::int64_t> ticketId;
  if (*type == "1" && (!PlainText(title, kMaxTitleLength, false) ||
                       !PlainText(content, kMaxContentLength, true))) {
    return Refusal::BadRequest;
  }
  if (*type == "4" && !PlainText(replyText, kMaxContentLength, true)) return Refusal::BadRequest;
  if (*type == "4" || *type == "5") {
    ticketId = ParseInt(r.form.Get("id"), 1, std::numeric_limits<std::int64_t>::max());
    if (!ticketId) return Refusal::BadRequest;
  }
  if (!Signed(r, *name)) return Refusal::BadSignature;
  auto auth = Authenticate(r);
  if (auto* refusal = std::get_if<Refusal>(&auth)) return *refusal;
  const auto& account = std::get<Account>(auth);
  // This request names the account by its nick name, not by its login name.
  if (account.nickName != *name) return Refusal::BadCredentials;

  if (*type == "2") {
    auto ticket = storage_.OpenTicket(account.id);
    if (!ticket) return Marker::NoTicket;
    return TicketRecord{*ticket};
  }
  if (*type == "1") {
    // Keeps a player to one open ticket; a new one has to wait until the old one is closed.
    if (storage_.OpenTicket(account.id)) return Refusal::TicketAlreadyOpen;
    storage_.SubmitTicket(account.id, *title, *content);
    return Marker::Success;
  }
  if (*type == "5") {
    // The caller's id goes along with the ticket id, so storage can match the ticket to its owner.
    return storage_.CloseTicket(*ticketId, account.id) ? Outcome(Marker::Success)
                                                       : Outcome(Refusal::NoSuchTicket);
  }
  // Staff side: list open tickets (3) and reply to one (4).
  if (!storage::IsStaff(account.status)) return Refusal::NotStaff;
  if (*type == "3") {
    OpenTicketList list;
    // At most 100 tickets are listed, each with its own lookup of the owner. If the owner is gone,
    // the login stays empty and the ticket is still shown.
    for (auto& ticket : storage_.ListOpenTickets(100)) {
      auto owner = storage_.FindById(ticket.accountId);
      list.tickets.emplace_back(ticket, owner ? owner->loginName : std::string());
    }
    return list;
  }
  return storage_.ReplyTicket(*ticketId, *replyText, account.loginName) ? Outcome(Marker::Success)
                                                                         : Outcome(Refusal::NoSuchTicket);
}

// Works without signature or credentials: holding the token is the proof. It is hashed before the
// lookup, as storage knows only the hash, and missing, oversized or unknown tokens all lead to the
// same page.
Outcome AccountService::Activate(const Request& r) {
  const std::string* token = r.form.Get("token");
  if (!token || token->empty() || token->size() > 128) return ActivationPage{false};
  auto id = storage_.ConsumeActivationToken(SecretHash(*token), Now());
  if (!id) return ActivationPage{false};
  return ActivationPage{true};
}

// Returns a text for the operator, which begins with "created " or "promoted " only on success.
// Runs outside a request, so hashing is waited for. For an existing account, the nick name and
// address are checked but not stored.
std::string AccountService::CreateOrPromote(const std::string& login, const std::string& nick,
                                            const std::string& email, const std::string& password,
                                            Status status) {
  if (!NameOk(login, 3, kMaxNameLength)) return "the login name must be 3 to 32 letters, digits, _ or spaces";
  std::string nickName = nick.empty() ? login : nick;
  if (!NameOk(nickName, 1, kMaxNameLength)) return "the nick name must be 1 to 32 letters, digits, _ or spaces";
  if (!email.empty() && !EmailOk(Lower(email))) return "the e-mail address is not valid";
  if (!password.empty() && !PasswordAcceptable(password)) return "the password is too short or too long";
  if (auto existing = storage_.FindByLogin(login)) {
    // An empty password leaves the present one in place.
    if (!password.empty()) storage_.SetPasswordHash(existing->id, HashPassword(password));
    storage_.SetActive(existing->id, true);
    // Old ban entries go too, or the account would have its new status and still be listed as
    // banned.
    if (existing->status == Status::Banned) storage_.RemoveBans(login);
    storage_.SetStatus(existing->id, status);
    cache_.Forget(existing->id);
    return "promoted " + login;
  }
  // Tested only now, as promoting an existing account needs no password.
  if (password.empty()) return "a new account needs a password";
  storage::NewAccount account;
  account.loginName = login;
  account.nickName = nickName;
  account.email = Lower(email);
  account.passwordHash = HashPassword(password);
  account.active = true;
  account.status = status;
  auto created = storage_.CreateAccount(account, !config_.registration.allowSharedEmail);
  if (created.outcome == storage::CreateOutcome::EmailTaken) return "the e-mail address is taken";
  if (created.outcome == storage::CreateOutcome::LoginTaken) return "the login name is taken";
  return "created " + login;
}

}  // namespace account
