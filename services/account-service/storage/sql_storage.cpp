// Storage logic shared by the SQLite and PostgreSQL back ends.
#include "services/account-service/storage/detail/sql.hpp"

#include <chrono>

namespace account::storage::detail {
namespace {

// Keys for SerializeOn. PostgreSQL advisory locks share one key space per database, so the values
// must differ from each other and be the same in every process using it.
constexpr std::int64_t kSchemaLock = 0x46'4f'53'01;
constexpr std::int64_t kAccountLock = 0x46'4f'53'02;
constexpr std::int64_t kAdminLock = 0x46'4f'53'03;

// AccountFrom reads these columns by position, so the order here and the indexes there must change
// together.
const std::string kAccountColumns =
    "id, login_name, nick_name, email, password_hash, status, active, address, kills, deaths, "
    "score, coins, play_time, friends, created_at, last_sign_in";

// Read by position in TicketFrom, under the same rule.
const std::string kTicketColumns =
    "id, account_id, title, content, reply, replied_by, state, created_at";

// Whole seconds of the system clock, the unit of the created_at columns.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Counts bytes, not characters, and lets a value of exactly the limit pass. Callers run it before
// opening a transaction, so an oversized value never reaches the database.
void Check(std::string_view field, std::string_view value, std::size_t limit) {
  if (value.size() > limit) throw InvalidValue(std::string(field), value.size(), limit);
}

Status StatusOf(std::int64_t value) {
  // Rows only ever hold 0..3; anything else would be a damaged row and reads as a normal user.
  return StatusFromInt(value).value_or(Status::NormalUser);
}

// Expects a row selected with kAccountColumns; a shorter row makes IntAt or TextAt throw.
Account AccountFrom(const Row& row) {
  Account a;
  a.id = IntAt(row, 0);
  a.loginName = TextAt(row, 1);
  a.nickName = TextAt(row, 2);
  a.email = TextAt(row, 3);
  a.passwordHash = TextAt(row, 4);
  a.status = StatusOf(IntAt(row, 5));
  a.active = IntAt(row, 6) != 0;
  a.address = TextAt(row, 7);
  a.kills = IntAt(row, 8);
  a.deaths = IntAt(row, 9);
  a.score = IntAt(row, 10);
  a.coins = IntAt(row, 11);
  a.playTime = IntAt(row, 12);
  a.friends = TextAt(row, 13);
  a.createdAt = IntAt(row, 14);
  a.lastSignIn = IntAt(row, 15);
  return a;
}

Ticket TicketFrom(const Row& row) {
  Ticket t;
  t.id = IntAt(row, 0);
  t.accountId = IntAt(row, 1);
  t.title = TextAt(row, 2);
  t.content = TextAt(row, 3);
  t.reply = TextAt(row, 4);
  t.repliedBy = TextAt(row, 5);
  const auto state = IntAt(row, 6);
  // Stored states are 1 for replied and 2 for closed; 0, or any other value, reads as open.
  t.state = state == 1 ? TicketState::Replied : state == 2 ? TicketState::Closed : TicketState::Open;
  t.createdAt = IntAt(row, 7);
  return t;
}

// Hashes are compared without an early exit so timing tells nothing about the stored value.
bool SameBytes(std::string_view a, std::string_view b) {
  // Only a difference in length returns early; it shows nothing about the content.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Each differing pair leaves a bit set in diff: 0x61 ^ 0x63 is 0x02, and no later byte can clear
  // it.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// Marks the cached ranking stale once the write in its scope has returned (committed or not).
struct RankingChange {
  explicit RankingChange(SqlStorage& s) : storage(s) {}
  // Methods declare this object before their write, so it is destroyed after the commit. Moving
  // the generation on earlier would let a reader cache the old list under the new number. A write
  // that failed or changed nothing only costs one extra query.
  ~RankingChange() { storage.rankingGeneration_.fetch_add(1); }
  SqlStorage& storage;
};

// Reads NULL as 0, but throws on a missing column or a text, so that a query out of step with its
// reader fails instead of yielding wrong data.
std::int64_t IntAt(const Row& row, std::size_t column) {
  if (column >= row.size()) throw StorageError("result has no column " + std::to_string(column));
  const Cell& cell = row[column];
  if (const auto* value = std::get_if<std::int64_t>(&cell)) return *value;
  if (std::holds_alternative<std::monostate>(cell)) return 0;
  throw StorageError("column " + std::to_string(column) + " is not an integer");
}

// The counterpart of IntAt: NULL reads as an empty text, and an integer is refused rather than
// converted.
std::string TextAt(const Row& row, std::size_t column) {
  if (column >= row.size()) throw StorageError("result has no column " + std::to_string(column));
  const Cell& cell = row[column];
  if (const auto* value = std::get_if<std::string>(&cell)) return *value;
  if (std::holds_alternative<std::monostate>(cell)) return {};
  throw StorageError("column " + std::to_string(column) + " is not a text");
}

// Brings the schema up to the last entry's version. All pending steps share this one Write, so a
// failure in a later one also undoes the earlier ones.
void SqlStorage::Migrate(const std::vector<Migration>& migrations) {
  const int latest = migrations.empty() ? 0 : migrations.back().version;
  Write([&](Connection& c) {
    // Taken before anything else, so that two services starting together do not both migrate: the
    // second waits, then reads the version the first one committed.
    SerializeOn(c, kSchemaLock);
    c.Execute("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)", {});
    const auto rows = c.Query("SELECT CAST(COALESCE(MAX(version), 0) AS BIGINT) FROM schema_version", {});
    const auto current = rows.empty() ? 0 : IntAt(rows[0], 0);
    // Stops an older service from working on tables whose layout it does not know.
    if (current > latest) {
      throw StorageError("database schema version " + std::to_string(current) +
                         " is newer than this service knows (" + std::to_string(latest) + ")");
    }
    for (const auto& m : migrations) {
      // With version 1 stored and entries 1, 2 and 3, the first is skipped, the other two run, and
      // the table ends up holding 3.
      if (m.version <= current) continue;
      for (const auto& statement : m.statements) c.Execute(statement, {});
      // Replacing the row keeps a single version in the table; both statements commit together
      // with the migration they record.
      c.Execute("DELETE FROM schema_version", {});
      c.Execute("INSERT INTO schema_version (version) VALUES ($1)", {std::int64_t{m.version}});
    }
  });
}

// Needs the table that Migrate creates; an empty table counts as version 0.
int SqlStorage::SchemaVersion() {
  int version = 0;
  Read([&](Connection& c) {
    const auto rows = c.Query("SELECT CAST(COALESCE(MAX(version), 0) AS BIGINT) FROM schema_version", {});
    version = rows.empty() ? 0 : static_cast<int>(IntAt(rows[0], 0));
  });
  return version;
}

// Runs the checks and the insert in one serialized transaction. When several values are taken, the
// order of the checks decides the answer: login name, then nick name, then e-mail.
CreateResult SqlStorage::CreateAccount(const NewAccount& a, bool uniqueEmail) {
  Check("login name", a.loginName, Limits::kLoginName);
  Check("nick name", a.nickName, Limits::kNickName);
  Check("e-mail", a.email, Limits::kEmail);
  Check("password hash", a.passwordHash, Limits::kPasswordHash);
  Check("address", a.address, Limits::kAddress);
  CreateResult result;
  // A new account may be active and start with a score, so it can appear in the ranking at once.
  RankingChange change(*this);
  try {
    Write([&](Connection& c) {
      // In the PostgreSQL schema only the login name has a unique constraint. For nick names and
      // e-mails this lock is what stops two registrations from both passing the checks and both
      // inserting.
      SerializeOn(c, kAccountLock);
      if (!c.Query("SELECT id FROM accounts WHERE login_name = $1", {a.loginName}).empty()) {
        result.outcome = CreateOutcome::LoginTaken;
        return;
      }
      // Without this flag, nick names are not compared at all and login names only byte for byte.
      // With it, Bob is refused once bob exists.
      if (a.namesDistinctIgnoringCase) {
        const std::string login = Folded("login_name"), nick = Folded("nick_name"), param = Folded("$1");
        // Column and parameter go through the same folding, so ASCII case is ignored on both
        // sides.
        if (!c.Query("SELECT id FROM accounts WHERE " + login + " = " + param + " LIMIT 1", {a.loginName}).empty()) {
          result.outcome = CreateOutcome::LoginTaken;
          return;
        }
        if (!c.Query("SELECT id FROM accounts WHERE " + nick + " = " + param + " LIMIT 1", {a.nickName}).empty()) {
          result.outcome = CreateOutcome::NickTaken;
          return;
        }
      }
      // An empty e-mail never conflicts, so any number of accounts may go without one.
      if (uniqueEmail && !a.email.empty() &&
          !c.Query("SELECT id FROM accounts WHERE email = $1", {a.email}).empty()) {
        result.outcome = CreateOutcome::EmailTaken;
        return;
      }
      // Play time and last sign-in start at 0, the latter meaning never signed in, which
      // GetStatistics relies on. RETURNING gives the new id without a second query.
      const auto rows = c.Query(
          "INSERT INTO accounts (login_name, nick_name, email, password_hash, status, active, "
          "address, kills, deaths, score, coins, play_time, friends, created_at, last_sign_in) "
          "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, 0, $12, $13, 0) RETURNING id",
          {a.loginName, a.nickName, a.email, a.passwordHash,
           std::int64_t{static_cast<std::int32_t>(a.status)}, std::int64_t{a.active ? 1 : 0},
           a.address, a.kills, a.deaths, a.score, a.coins, std::string_view{}, Now()});
      // Set before the commit; if that fails, the exception leaves the method and the caller never
      // sees this result.
      result.outcome = CreateOutcome::Created;
      result.id = IntAt(rows.at(0), 0);
    });
  } catch (const UniqueViolation&) {
    // Another process created the same login name between our check and insert.
    result = CreateResult{CreateOutcome::LoginTaken, 0};
  }
  return result;
}

// The condition becomes part of the SQL text, so it must be a constant from this code; outside
// input goes only into value. Nick names and e-mails can repeat, and the lowest id then wins.
std::optional<Account> SqlStorage::FindOne(const std::string& where, std::string_view value) {
  std::optional<Account> found;
  Read([&](Connection& c) {
    const auto rows = c.Query(
        "SELECT " + kAccountColumns + " FROM accounts WHERE " + where + " ORDER BY id LIMIT 1",
        {value});
    if (!rows.empty()) found = AccountFrom(rows[0]);
  });
  return found;
}

std::optional<Account> SqlStorage::FindById(std::int64_t id) {
  std::optional<Account> found;
  Read([&](Connection& c) {
    const auto rows = c.Query("SELECT " + kAccountColumns + " FROM accounts WHERE id = $1", {id});
    if (!rows.empty()) found = AccountFrom(rows[0]);
  });
  return found;
}

std::optional<Account> SqlStorage::FindByLogin(std::string_view loginName) {
  // CreateAccount refuses longer names, so no row can match and the query is spared. The e-mail
  // and nick name lookups do the same.
  if (loginName.size() > Limits::kLoginName) return std::nullopt;
  return FindOne("login_name = $1", loginName);
}

std::optional<Account> SqlStorage::FindByEmail(std::string_view email) {
  // Accounts without an e-mail store an empty one; searching for it would return an unrelated
  // account.
  if (email.empty() || email.size() > Limits::kEmail) return std::nullopt;
  return FindOne("email = $1", email);
}

std::optional<Account> SqlStorage::FindByNick(std::string_view nickName) {
  if (nickName.size() > Limits::kNickName) return std::nullopt;
  return FindOne("nick_name = $1", nickName);
}

namespace {
// One UPDATE of one account; true when the account exists.
bool UpdateOne(Connection& c, const std::string& sql, std::initializer_list<Param> params) {
  // The count covers matched rows, so setting a value the row already holds still returns true.
  return c.Execute(sql, params) > 0;
}
}  // namespace

bool SqlStorage::SetPasswordHash(std::int64_t id, std::string_view passwordHash) {
  Check("password hash", passwordHash, Limits::kPasswordHash);
  bool done = false;
  // A single UPDATE is atomic by itself, so the cheaper WriteStatement is enough here and in the
  // similar setters below.
  WriteStatement([&](Connection& c) {
    done = UpdateOne(c, "UPDATE accounts SET password_hash = $1 WHERE id = $2", {passwordHash, id});
  });
  return done;
}

bool SqlStorage::SetActive(std::int64_t id, bool active) {
  bool done = false;
  // Only active accounts are ranked, so switching this flag adds or removes a row of the list.
  RankingChange change(*this);
  WriteStatement([&](Connection& c) {
    done = UpdateOne(c, "UPDATE accounts SET active = $1 WHERE id = $2",
                     {std::int64_t{active ? 1 : 0}, id});
  });
  return done;
}

// Sets the status without conditions; SetStatusKeepingAnAdmin is the variant that refuses to
// demote the last active admin.
bool SqlStorage::SetStatus(std::int64_t id, Status status) {
  bool done = false;
  // The ranking shows the status and leaves out status 3, so the cached list may be outdated
  // either way.
  RankingChange change(*this);
  WriteStatement([&](Connection& c) {
    done = UpdateOne(c, "UPDATE accounts SET status = $1 WHERE id = $2",
                     {std::int64_t{static_cast<std::int32_t>(status)}, id});
  });
  return done;
}

// Changes the status unless that would leave no active admin. The result starts as NoAccount and
// keeps that value when the id is unknown.
StatusChange SqlStorage::SetStatusKeepingAnAdmin(std::int64_t id, Status status) {
  auto result = StatusChange::NoAccount;
  RankingChange change(*this);
  Write([&](Connection& c) {
    // With two admins demoted at the same time, each transaction would still see the other one as
    // admin, and both would pass. Row locks alone do not help, as each locks a different row.
    SerializeOn(c, kAdminLock);
    const auto rows = c.Query(std::string("SELECT status, active FROM accounts WHERE id = $1") + LockRowsClause(), {id});
    if (rows.empty()) return;
    const bool activeAdmin = IntAt(rows[0], 0) == static_cast<std::int64_t>(Status::Admin) && IntAt(rows[0], 1) != 0;
    // Only taking the role from an active admin can lower the number of active admins, so other
    // changes skip the count.
    if (activeAdmin && status != Status::Admin) {
      const auto others = c.Query(
          "SELECT CAST(COUNT(*) AS BIGINT) FROM accounts WHERE status = $1 AND active = 1 AND id <> $2",
          {std::int64_t{static_cast<std::int32_t>(Status::Admin)}, id});
      // No other active admin is left, so the transaction ends without an update.
      if (IntAt(others.at(0), 0) == 0) {
        result = StatusChange::LastAdmin;
        return;
      }
    }
    c.Execute("UPDATE accounts SET status = $1 WHERE id = $2",
              {std::int64_t{static_cast<std::int32_t>(status)}, id});
    result = StatusChange::Changed;
  });
  return result;
}

bool SqlStorage::SetFriends(std::int64_t id, std::string_view friends) {
  Check("friends", friends, Limits::kFriends);
  bool done = false;
  WriteStatement([&](Connection& c) {
    done = UpdateOne(c, "UPDATE accounts SET friends = $1 WHERE id = $2", {friends, id});
  });
  return done;
}

// Stores the address and the time in one statement, so they always belong to the same sign-in.
// Neither is part of the ranking, so the cache stays valid.
bool SqlStorage::RecordSignIn(std::int64_t id, std::string_view address, std::int64_t now) {
  Check("address", address, Limits::kAddress);
  bool done = false;
  WriteStatement([&](Connection& c) {
    done = UpdateOne(c, "UPDATE accounts SET address = $1, last_sign_in = $2 WHERE id = $3",
                     {address, now, id});
  });
  return done;
}

// Takes totals, not increments: of two calls for the same account, the later one replaces the
// numbers of the earlier.
bool SqlStorage::SaveProgress(std::int64_t id, std::int64_t kills, std::int64_t deaths,
                              std::int64_t score) {
  bool done = false;
  RankingChange change(*this);
  WriteStatement([&](Connection& c) {
    done = UpdateOne(c, "UPDATE accounts SET kills = $1, deaths = $2, score = $3 WHERE id = $4",
                     {kills, deaths, score, id});
  });
  return done;
}

bool SqlStorage::SetCoins(std::int64_t id, std::int64_t coins) {
  bool done = false;
  WriteStatement([&](Connection& c) {
    done = UpdateOne(c, "UPDATE accounts SET coins = $1 WHERE id = $2", {coins, id});
  });
  return done;
}

// The database does the addition, so parallel calls add up: 100 with 30 and 20 becomes 150 in
// either order, where reading and writing back could lose one.
bool SqlStorage::AddPlayTime(std::int64_t id, std::int64_t seconds) {
  bool done = false;
  WriteStatement([&](Connection& c) {
    done = UpdateOne(c, "UPDATE accounts SET play_time = play_time + $1 WHERE id = $2",
                     {seconds, id});
  });
  return done;
}

// Serves from the cached list if it is current and long enough, else queries and replaces it.
// rankingMutex_ is not held during the query, so several threads may query at once.
std::vector<RankingRow> SqlStorage::Ranking(std::int64_t limit) {
  if (limit <= 0) return {};
  // The generation and the time are both read before the query. Read afterwards, they could label
  // an old list as current or stretch its one second.
  const auto generation = rankingGeneration_.load();
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(rankingMutex_);
    const auto& c = ranking_;
    // A longer list holds every shorter one as its first rows; a list shorter than its limit
    // holds every ranked account.
    if (c.rows && c.generation == generation && now - c.at < std::chrono::seconds(1) &&
        (limit <= c.limit || static_cast<std::int64_t>(c.rows->size()) < c.limit)) {
      // A list of 50 rows fetched with limit 100 is complete, so a request for 200 gets all 50,
      // and a request for 10 gets the first 10.
      const auto n = std::min<std::size_t>(c.rows->size(), static_cast<std::size_t>(limit));
      return std::vector<RankingRow>(c.rows->begin(), c.rows->begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  auto list = std::make_shared<std::vector<RankingRow>>();
  Read([&](Connection& c) {
    // Filter and order match the partial ranking index of the PostgreSQL schema; changing one
    // without the other loses the index. The id breaks ties, so equal scores keep a stable order.
    const auto rows = c.Query(
        "SELECT login_name, nick_name, kills, deaths, score, status FROM accounts "
        "WHERE active = 1 AND status <> 3 ORDER BY score DESC, kills DESC, id ASC LIMIT $1",
        {limit});
    list->reserve(rows.size());
    for (const auto& row : rows) {
      list->push_back(RankingRow{TextAt(row, 0), TextAt(row, 1), IntAt(row, 2), IntAt(row, 3),
                                 IntAt(row, 4), StatusOf(IntAt(row, 5))});
    }
  });
  {
    std::lock_guard lock(rankingMutex_);
    // Stored under the generation seen before the query: a write committed meanwhile has
    // already moved the generation on, so this list is never served after it.
    ranking_ = RankingCache{generation, limit, now, list};
  }
  // The caller gets a copy, as the cache goes on sharing the list with other threads.
  return *list;
}

// Gathers account count, recent sign-ins, accounts with status 3 and total play time in one query,
// so the numbers describe the same moment.
Statistics SqlStorage::GetStatistics(std::int64_t recentSince) {
  Statistics s;
  Read([&](Connection& c) {
    // SUM over an empty table is NULL, which COALESCE turns into 0. The last cast is essential:
    // PostgreSQL sums BIGINT columns as NUMERIC, a type that PgConnection::Query rejects.
    const auto rows = c.Query(
        "SELECT CAST(COUNT(*) AS BIGINT), "
        "CAST(COALESCE(SUM(CASE WHEN last_sign_in > 0 AND last_sign_in >= $1 THEN 1 ELSE 0 END), 0) AS BIGINT), "
        "CAST(COALESCE(SUM(CASE WHEN status = 3 THEN 1 ELSE 0 END), 0) AS BIGINT), "
        "CAST(COALESCE(SUM(play_time), 0) AS BIGINT) FROM accounts",
        {recentSince});
    const auto& row = rows.at(0);
    s = Statistics{IntAt(row, 0), IntAt(row, 1), IntAt(row, 2), IntAt(row, 3)};
  });
  return s;
}

// Records the ban and marks the account in one transaction, so neither can exist without the other
// after a failure.
std::int64_t SqlStorage::AddBan(const NewBan& ban) {
  Check("login name", ban.loginName, Limits::kLoginName);
  Check("address", ban.address, Limits::kAddress);
  Check("ban reason", ban.reason, Limits::kBanReason);
  Check("ban author", ban.bannedBy, Limits::kBanAuthor);
  std::int64_t id = 0;
  RankingChange change(*this);
  Write([&](Connection& c) {
    const auto rows = c.Query(
        "INSERT INTO bans (login_name, address, reason, banned_by, created_at) "
        "VALUES ($1, $2, $3, $4, $5) RETURNING id",
        {ban.loginName, ban.address, ban.reason, ban.bannedBy, Now()});
    id = IntAt(rows.at(0), 0);
    // A ban on an address alone has no login name and changes no account. A name without an
    // account matches no row here, but its ban is still recorded.
    if (!ban.loginName.empty()) {
      c.Execute("UPDATE accounts SET status = 3 WHERE login_name = $1", {ban.loginName});
    }
  });
  return id;
}

bool SqlStorage::RemoveBans(std::string_view loginName) {
  // Bans on an address alone are stored with an empty login name, so an empty argument would
  // delete all of them at once.
  if (loginName.empty() || loginName.size() > Limits::kLoginName) return false;
  bool changed = false;
  RankingChange change(*this);
  Write([&](Connection& c) {
    const auto removed = c.Execute("DELETE FROM bans WHERE login_name = $1", {loginName});
    // The status held before the ban is not stored, so every unbanned account returns to status 0.
    // The condition leaves accounts that were not banned as they are.
    const auto restored =
        c.Execute("UPDATE accounts SET status = 0 WHERE login_name = $1 AND status = 3", {loginName});
    // Either half is enough: a ban may exist without an account, and an account may have status 3
    // without a ban row, for example through SetStatus.
    changed = removed + restored > 0;
  });
  return changed;
}

std::vector<Ban> SqlStorage::ListBans() {
  std::vector<Ban> list;
  Read([&](Connection& c) {
    const auto rows = c.Query(
        "SELECT id, login_name, address, reason, banned_by, created_at FROM bans ORDER BY id", {});
    list.reserve(rows.size());
    for (const auto& row : rows) {
      list.push_back(Ban{IntAt(row, 0), TextAt(row, 1), TextAt(row, 2), TextAt(row, 3),
                         TextAt(row, 4), IntAt(row, 5)});
    }
  });
  return list;
}

// An account counts as banned through a row in bans or through its own status; the second query
// runs only if the first finds nothing.
bool SqlStorage::IsLoginBanned(std::string_view loginName) {
  if (loginName.empty() || loginName.size() > Limits::kLoginName) return false;
  bool banned = false;
  Read([&](Connection& c) {
    banned =
        !c.Query("SELECT 1 FROM bans WHERE login_name = $1 LIMIT 1", {loginName}).empty() ||
        !c.Query("SELECT 1 FROM accounts WHERE login_name = $1 AND status = 3", {loginName}).empty();
  });
  return banned;
}

bool SqlStorage::IsAddressBanned(std::string_view address) {
  // Bans without an address store an empty one, so an empty argument would match them and report a
  // ban.
  if (address.empty() || address.size() > Limits::kAddress) return false;
  bool banned = false;
  Read([&](Connection& c) {
    banned = !c.Query("SELECT 1 FROM bans WHERE address = $1 LIMIT 1", {address}).empty();
  });
  return banned;
}

// Adds the ticket in state 0 without looking for an earlier open one; a caller that wants one
// ticket per account has to ask OpenTicket first.
std::int64_t SqlStorage::SubmitTicket(std::int64_t accountId, std::string_view title,
                                      std::string_view content) {
  Check("ticket title", title, Limits::kTicketTitle);
  Check("ticket content", content, Limits::kTicketContent);
  std::int64_t id = 0;
  WriteStatement([&](Connection& c) {
    // The fourth parameter fills both reply and replied_by, which start empty. Query is used
    // although this is an insert, because RETURNING yields a row.
    const auto rows = c.Query(
        "INSERT INTO tickets (account_id, title, content, reply, replied_by, state, created_at) "
        "VALUES ($1, $2, $3, $4, $4, 0, $5) RETURNING id",
        {accountId, title, content, std::string_view{}, Now()});
    id = IntAt(rows.at(0), 0);
  });
  return id;
}

// Finds the newest ticket that is not closed, so one that has been answered still counts.
std::optional<Ticket> SqlStorage::OpenTicket(std::int64_t accountId) {
  std::optional<Ticket> found;
  Read([&](Connection& c) {
    const auto rows = c.Query("SELECT " + kTicketColumns +
                                  " FROM tickets WHERE account_id = $1 AND state <> 2 "
                                  "ORDER BY id DESC LIMIT 1",
                              {accountId});
    if (!rows.empty()) found = TicketFrom(rows[0]);
  });
  return found;
}

// Returns the oldest tickets first, answered ones included, until they are closed.
std::vector<Ticket> SqlStorage::ListOpenTickets(std::int64_t limit) {
  std::vector<Ticket> list;
  if (limit <= 0) return list;
  Read([&](Connection& c) {
    const auto rows = c.Query(
        "SELECT " + kTicketColumns + " FROM tickets WHERE state <> 2 ORDER BY id LIMIT $1",
        {limit});
    for (const auto& row : rows) list.push_back(TicketFrom(row));
  });
  return list;
}

// A second reply replaces the first one. The result is false for an unknown ticket and for a
// closed one, which is not reopened.
bool SqlStorage::ReplyTicket(std::int64_t ticketId, std::string_view reply,
                             std::string_view repliedBy) {
  Check("ticket reply", reply, Limits::kTicketReply);
  Check("login name", repliedBy, Limits::kLoginName);
  bool done = false;
  WriteStatement([&](Connection& c) {
    done = c.Execute("UPDATE tickets SET reply = $1, replied_by = $2, state = 1 "
                     "WHERE id = $3 AND state <> 2",
                     {reply, repliedBy, ticketId}) > 0;
  });
  return done;
}

bool SqlStorage::CloseTicket(std::int64_t ticketId, std::int64_t accountId) {
  bool done = false;
  WriteStatement([&](Connection& c) {
    // Matching the account as well keeps one account from closing the ticket of another; that case
    // returns false, like an unknown id.
    done = c.Execute("UPDATE tickets SET state = 2 WHERE id = $1 AND account_id = $2 AND state <> 2",
                     {ticketId, accountId}) > 0;
  });
  return done;
}

// An account has at most one reset key: a new one overwrites the old, which stops working, and
// starts again with no failed attempts.
void SqlStorage::StoreResetKey(std::int64_t accountId, std::string_view keyHash,
                               std::int64_t expiresAt) {
  Check("key hash", keyHash, Limits::kTokenHash);
  WriteStatement([&](Connection& c) {
    c.Execute(
        "INSERT INTO reset_keys (account_id, key_hash, expires_at, attempts) VALUES ($1, $2, $3, 0) "
        "ON CONFLICT (account_id) DO UPDATE SET key_hash = excluded.key_hash, "
        "expires_at = excluded.expires_at, attempts = 0",
        {accountId, keyHash, expiresAt});
  });
}

// Checks a key and uses it up in one transaction. Each outcome returns normally instead of
// throwing, because an exception would roll back the delete or the attempt count.
ResetOutcome SqlStorage::ConsumeResetKey(std::int64_t accountId, std::string_view keyHash,
                                         std::int64_t now, int maxAttempts) {
  ResetOutcome outcome = ResetOutcome::NoKey;
  Write([&](Connection& c) {
    // The row lock makes parallel attempts wait for each other; otherwise several guesses could
    // read the same count and get past the limit.
    const auto rows = c.Query(std::string("SELECT key_hash, expires_at, attempts FROM reset_keys "
                                          "WHERE account_id = $1") + LockRowsClause(),
                              {accountId});
    if (rows.empty()) {
      outcome = ResetOutcome::NoKey;
      return;
    }
    const auto stored = TextAt(rows[0], 0);
    const auto expiresAt = IntAt(rows[0], 1);
    const auto attempts = IntAt(rows[0], 2);
    // The key is already invalid in the second it expires: with expiresAt equal to now, it is
    // refused and removed.
    if (expiresAt <= now) {
      c.Execute("DELETE FROM reset_keys WHERE account_id = $1", {accountId});
      outcome = ResetOutcome::Expired;
    } else if (attempts >= maxAttempts) {
      // The row stays, so the refusal holds until the key expires or is replaced. With maxAttempts
      // 5, five wrong keys bring the count to 5, and a sixth call fails even with the right key.
      outcome = ResetOutcome::TooManyAttempts;
    } else if (SameBytes(stored, keyHash)) {
      // Deleting the key on success makes it usable only once.
      c.Execute("DELETE FROM reset_keys WHERE account_id = $1", {accountId});
      outcome = ResetOutcome::Accepted;
    } else {
      c.Execute("UPDATE reset_keys SET attempts = attempts + 1 WHERE account_id = $1", {accountId});
      outcome = ResetOutcome::Wrong;
    }
  });
  return outcome;
}

// As with reset keys, there is one token per account, and storing a new one makes the earlier one
// useless.
void SqlStorage::StoreActivationToken(std::int64_t accountId, std::string_view tokenHash,
                                      std::int64_t expiresAt) {
  Check("token hash", tokenHash, Limits::kTokenHash);
  WriteStatement([&](Connection& c) {
    c.Execute(
        "INSERT INTO activation_tokens (account_id, token_hash, expires_at) VALUES ($1, $2, $3) "
        "ON CONFLICT (account_id) DO UPDATE SET token_hash = excluded.token_hash, "
        "expires_at = excluded.expires_at",
        {accountId, tokenHash, expiresAt});
  });
}

// Activates the account the token belongs to and returns its id. An unknown or expired token, or
// an account that no longer exists, gives nullopt.
std::optional<std::int64_t> SqlStorage::ConsumeActivationToken(std::string_view tokenHash,
                                                               std::int64_t now) {
  if (tokenHash.empty() || tokenHash.size() > Limits::kTokenHash) return std::nullopt;
  std::optional<std::int64_t> activated;
  RankingChange change(*this);
  Write([&](Connection& c) {
    const auto rows = c.Query(std::string("SELECT account_id, expires_at FROM activation_tokens "
                                          "WHERE token_hash = $1") + LockRowsClause(),
                              {tokenHash});
    if (rows.empty()) return;
    const auto accountId = IntAt(rows[0], 0);
    // The token is deleted before its expiry is looked at, so an expired one is cleared too. The
    // return below still commits that delete.
    c.Execute("DELETE FROM activation_tokens WHERE account_id = $1", {accountId});
    if (IntAt(rows[0], 1) <= now) return;
    // The id is reported only if the update found the account.
    if (c.Execute("UPDATE accounts SET active = 1 WHERE id = $1", {accountId}) > 0) {
      activated = accountId;
    }
  });
  return activated;
}

}  // namespace account::storage::detail
