// Storage of the account service: accounts, progress, bans, tickets, reset keys and activation
// tokens behind one thread-safe interface, with SQLite (embedded default) and PostgreSQL back ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace account::storage {

// Account role or ban state; the numbers are the ones that travel in replies.
enum class Status : std::int32_t { NormalUser = 0, Admin = 1, Moderator = 2, Banned = 3 };

bool IsStaff(Status status);
// Maps 0..3 to a Status; anything else gives nothing.
std::optional<Status> StatusFromInt(std::int64_t value);

// Longest value (in bytes) accepted per field. Texts are stored byte for byte (any bytes,
// NUL included); a longer value is refused with InvalidValue and nothing is written.
struct Limits {
  static constexpr std::size_t kLoginName = 64;
  static constexpr std::size_t kNickName = 64;
  static constexpr std::size_t kEmail = 254;
  static constexpr std::size_t kPasswordHash = 256;
  static constexpr std::size_t kAddress = 64;
  static constexpr std::size_t kFriends = 4096;
  static constexpr std::size_t kBanReason = 512;
  static constexpr std::size_t kBanAuthor = 64;
  static constexpr std::size_t kTicketTitle = 128;
  static constexpr std::size_t kTicketContent = 4096;
  static constexpr std::size_t kTicketReply = 4096;
  static constexpr std::size_t kTokenHash = 128;
};

// A database failure (connection lost, disk full, ...). The message is for the operator's log
// only; it must never reach a reply.
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value the storage refuses before touching the database (too long for its field).
class InvalidValue : public std::invalid_argument {
 public:
  InvalidValue(std::string field, std::size_t length, std::size_t limit);
  const std::string& Field() const { return field_; }

 private:
  std::string field_;
};

struct Account {
  std::int64_t id = 0;
  std::string loginName;
  std::string nickName;
  std::string email;         // empty when the account has none
  std::string passwordHash;  // encoded argon2id string, never a password
  Status status = Status::NormalUser;
  bool active = false;       // false until the e-mail address is verified
  std::string address;       // the address stored with the account (registration, then sign-ins)
  std::int64_t kills = 0;
  std::int64_t deaths = 0;
  std::int64_t score = 0;
  std::int64_t coins = 0;
  std::int64_t playTime = 0;   // seconds
  std::string friends;         // friend names separated by "/"
  std::int64_t createdAt = 0;  // unix seconds
  std::int64_t lastSignIn = 0; // unix seconds; 0 = never
};

struct NewAccount {
  std::string loginName;
  std::string nickName;
  std::string email;  // empty for none; an empty address never conflicts with another
  std::string passwordHash;
  std::string address;
  bool active = false;
  Status status = Status::NormalUser;
  std::int64_t kills = 0;
  std::int64_t deaths = 0;
  std::int64_t score = 0;
  std::int64_t coins = 0;
  // Also refuse a login or nick name equal to an existing one when ASCII letters are compared
  // without case (one player passing for another); look-ups stay byte for byte.
  bool namesDistinctIgnoringCase = false;
};

enum class CreateOutcome { Created, LoginTaken, EmailTaken, NickTaken };

enum class StatusChange { Changed, NoAccount, LastAdmin };

struct CreateResult {
  CreateOutcome outcome = CreateOutcome::Created;
  std::int64_t id = 0;  // set when created
};

struct RankingRow {
  std::string loginName;
  std::string nickName;
  std::int64_t kills = 0;
  std::int64_t deaths = 0;
  std::int64_t score = 0;
  Status status = Status::NormalUser;
};

struct Statistics {
  std::int64_t registered = 0;     // all accounts
  std::int64_t recentPlayers = 0;  // accounts signed in at or after the given moment
  std::int64_t banned = 0;         // accounts whose status is Banned
  std::int64_t totalPlayTime = 0;  // seconds, all accounts
};

struct Ban {
  std::int64_t id = 0;
  std::string loginName;  // empty for a ban of an address only
  std::string address;    // empty for a ban of an account only
  std::string reason;
  std::string bannedBy;
  std::int64_t createdAt = 0;
};

struct NewBan {
  std::string loginName;
  std::string address;
  std::string reason;
  std::string bannedBy;
};

enum class TicketState : std::int32_t { Open = 0, Replied = 1, Closed = 2 };

struct Ticket {
  std::int64_t id = 0;
  std::int64_t accountId = 0;
  std::string title;
  std::string content;
  std::string reply;      // empty while staff has not replied
  std::string repliedBy;  // login name of the staff member who replied
  TicketState state = TicketState::Open;
  std::int64_t createdAt = 0;
};

enum class ResetOutcome {
  Accepted,         // the key matched; it is gone now
  NoKey,            // no key stored for the account (never requested, or already used)
  Expired,          // the stored key has expired; it is gone now
  Wrong,            // a different key; one attempt counted
  TooManyAttempts,  // the attempt limit is reached; no key is accepted until a new one is stored
};

// Every operation may be called from any thread at the same time. Writes are durable when the
// call returns. Failures of the database throw StorageError; over-long values throw InvalidValue.
class Storage {
 public:
  virtual ~Storage() = default;

  // "sqlite" or "postgresql", for logs.
  virtual std::string_view BackendName() const = 0;
  virtual int SchemaVersion() = 0;

  // --- accounts ---
  // Login names are unique (compared byte for byte). With uniqueEmail, a non-empty e-mail already
  // held by another account refuses the creation; the check and the insert are one atomic step.
  virtual CreateResult CreateAccount(const NewAccount& account, bool uniqueEmail) = 0;
  virtual std::optional<Account> FindById(std::int64_t id) = 0;
  virtual std::optional<Account> FindByLogin(std::string_view loginName) = 0;
  // The first account (lowest id) with that e-mail / nick name.
  virtual std::optional<Account> FindByEmail(std::string_view email) = 0;
  virtual std::optional<Account> FindByNick(std::string_view nickName) = 0;
  // Each returns false when no account has that id.
  virtual bool SetPasswordHash(std::int64_t id, std::string_view passwordHash) = 0;
  virtual bool SetActive(std::int64_t id, bool active) = 0;
  virtual bool SetStatus(std::int64_t id, Status status) = 0;
  // As SetStatus, but refuses (LastAdmin) to take the Admin status from the last active
  // administrator; the check and the change are one atomic step against other such calls.
  virtual StatusChange SetStatusKeepingAnAdmin(std::int64_t id, Status status) = 0;
  virtual bool SetFriends(std::int64_t id, std::string_view friends) = 0;
  // A successful sign-in: stores the client's address and the moment (for the recent count).
  virtual bool RecordSignIn(std::int64_t id, std::string_view address, std::int64_t now) = 0;

  // --- progress ---
  // Replaces the totals with the client's totals.
  virtual bool SaveProgress(std::int64_t id, std::int64_t kills, std::int64_t deaths,
                            std::int64_t score) = 0;
  virtual bool SetCoins(std::int64_t id, std::int64_t coins) = 0;
  // Adds to the play time (seconds).
  virtual bool AddPlayTime(std::int64_t id, std::int64_t seconds) = 0;

  // --- ranking and statistics ---
  // Active accounts that are not banned, best first: score, then kills (both descending), then
  // the older account. limit <= 0 gives an empty list.
  virtual std::vector<RankingRow> Ranking(std::int64_t limit) = 0;
  virtual Statistics GetStatistics(std::int64_t recentSince) = 0;

  // --- bans ---
  // Records a ban; when loginName names an account, its status becomes Banned in the same step.
  virtual std::int64_t AddBan(const NewBan& ban) = 0;
  // Lifts every ban of that login name; a Banned account becomes NormalUser. Returns whether a
  // ban row was removed or the status changed.
  virtual bool RemoveBans(std::string_view loginName) = 0;
  // Oldest first.
  virtual std::vector<Ban> ListBans() = 0;
  // A ban row with that login name exists, or the account's status is Banned.
  virtual bool IsLoginBanned(std::string_view loginName) = 0;
  // A ban row with that (non-empty) address exists.
  virtual bool IsAddressBanned(std::string_view address) = 0;

  // --- support tickets ---
  virtual std::int64_t SubmitTicket(std::int64_t accountId, std::string_view title,
                                    std::string_view content) = 0;
  // The account's newest ticket that is not closed.
  virtual std::optional<Ticket> OpenTicket(std::int64_t accountId) = 0;
  // Tickets not closed, oldest first (for staff tools).
  virtual std::vector<Ticket> ListOpenTickets(std::int64_t limit) = 0;
  // Staff reply: the ticket becomes Replied. False when the ticket is missing or closed.
  virtual bool ReplyTicket(std::int64_t ticketId, std::string_view reply,
                           std::string_view repliedBy) = 0;
  // Closes the ticket only when it belongs to accountId and is not closed yet.
  virtual bool CloseTicket(std::int64_t ticketId, std::int64_t accountId) = 0;

  // --- password reset keys (only a hash of the key is stored) ---
  // Replaces any earlier key of the account; the attempt count starts at 0.
  virtual void StoreResetKey(std::int64_t accountId, std::string_view keyHash,
                             std::int64_t expiresAt) = 0;
  // Checks a key atomically: an accepted key is used up, so two concurrent calls with the right
  // key give one Accepted. A wrong key counts an attempt; once maxAttempts wrong keys were
  // given, even the right key is refused (TooManyAttempts) until StoreResetKey replaces it.
  virtual ResetOutcome ConsumeResetKey(std::int64_t accountId, std::string_view keyHash,
                                       std::int64_t now, int maxAttempts) = 0;

  // --- e-mail activation tokens (only a hash of the token is stored) ---
  // Replaces any earlier token of the account.
  virtual void StoreActivationToken(std::int64_t accountId, std::string_view tokenHash,
                                    std::int64_t expiresAt) = 0;
  // A valid token activates its account and is used up; returns that account's id.
  virtual std::optional<std::int64_t> ConsumeActivationToken(std::string_view tokenHash,
                                                             std::int64_t now) = 0;
};

struct SqliteOptions {
  std::string path;              // the database file; created when missing
  int busyTimeoutMs = 5000;      // how long a connection waits for a lock before failing
};

struct PostgresOptions {
  std::string connection;  // libpq connection string or URI
  int poolSize = 16;       // connections kept open at most
};

// Both open (and create or migrate) the schema; they throw StorageError when that fails.
std::unique_ptr<Storage> OpenSqlite(const SqliteOptions& options);
std::unique_ptr<Storage> OpenPostgres(const PostgresOptions& options);
// "postgresql://...", "postgres://..." or a string with "host=" / "dbname=" opens PostgreSQL;
// anything else is a SQLite file path.
std::unique_ptr<Storage> Open(const std::string& database);

}  // namespace account::storage
