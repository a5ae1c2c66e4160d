// PostgreSQL back end (libpq): a bounded pool of connections, prepared statements per
// connection, every value sent and received in binary form so that texts stay exact bytes.
#include "services/account-service/storage/detail/sql.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace account::storage {
namespace {

using detail::Param;
using detail::Rows;

// Type ids of the built-in types we send and read.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25,
              kVarchar = 1043;

// Folds big-endian bytes into one number: 01 02 gives 1 * 256 + 2 = 258. The cast to unsigned char
// matters, because a negative char would set all the higher bits.
std::uint64_t ReadBig(const char* data, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(data[i]);
  return value;
}

// One libpq session and the statements prepared on it. It does no locking of its own; a Lease
// gives it to one call at a time.
class PgConnection final : public detail::Connection {
 public:
  explicit PgConnection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      // libpq's message may name the host and user but never carries the password.
      const std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
      // The destructor does not run when a constructor throws, so the handle is closed here, after
      // its message was copied.
      PQfinish(conn_);
      conn_ = nullptr;
      throw StorageError("postgresql: cannot connect: " + message);
    }
    // Notices ("already exists, skipping") are not errors; keep them off stderr.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  ~PgConnection() override { PQfinish(conn_); }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  bool Healthy() const { return PQstatus(conn_) == CONNECTION_OK; }
  // Notices, without waiting, a connection the server closed while it sat in the pool (a
  // restart, an idle timeout): an idle session is never sent anything unasked, so anything
  // readable (a farewell error, the end of the stream) means it is gone.
  bool StillOpen() const {
    if (!Healthy()) return false;
    // With a timeout of 0, poll returns at once: 0 means nothing is pending, while both a readable
    // socket and a poll error make the connection count as gone.
    pollfd p{PQsocket(conn_), POLLIN, 0};
    return p.fd >= 0 && poll(&p, 1, 0) == 0;
  }
  // False while a transaction is open or failed; Release uses it to keep such a session out of the
  // pool.
  bool Idle() const { return PQtransactionStatus(conn_) == PQTRANS_IDLE; }

  // For the fixed transaction commands, which take no parameters and need no prepared statement.
  void Simple(const char* sql) {
    PGresult* result = PQexec(conn_, sql);
    Check(result);
    PQclear(result);
  }

  Rows Query(const std::string& sql, std::initializer_list<Param> params) override {
    PGresult* result = Run(sql, params);
    Rows rows;
    const int count = PQntuples(result);
    const int columns = PQnfields(result);
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
      detail::Row row(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        // A NULL leaves the cell as monostate, which IntAt reads as 0 and TextAt as an empty text.
        if (PQgetisnull(result, r, c)) continue;
        const char* data = PQgetvalue(result, r, c);
        const int size = PQgetlength(result, r, c);
        switch (PQftype(result, c)) {
          case kInt8:
            row[c] = static_cast<std::int64_t>(ReadBig(data, 8));
            break;
          case kInt4:
            // The step through int32_t restores the sign: ff ff ff ff is read as 4294967295 and
            // becomes -1.
            row[c] = static_cast<std::int64_t>(static_cast<std::int32_t>(ReadBig(data, 4)));
            break;
          case kInt2:
            row[c] = static_cast<std::int64_t>(static_cast<std::int16_t>(ReadBig(data, 2)));
            break;
          case kBool:
            row[c] = std::int64_t{data[0] != 0};
            break;
          case kBytea:
          case kText:
          case kVarchar:
            row[c] = std::string(data, static_cast<std::size_t>(size));
            break;
          default:
            // Check frees only failed results, so a successful one has to be freed here before
            // throwing.
            PQclear(result);
            throw StorageError("postgresql: unexpected column type");
        }
      }
      rows.push_back(std::move(row));
    }
    PQclear(result);
    return rows;
  }

  std::int64_t Execute(const std::string& sql, std::initializer_list<Param> params) override {
    PGresult* result = Run(sql, params);
    // The count is a text inside the result and must be parsed before PQclear. It is empty for
    // commands that report no rows, such as CREATE TABLE, and then counts as 0.
    const char* tuples = PQcmdTuples(result);
    const std::int64_t changed = tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
    PQclear(result);
    return changed;
  }

 private:
  // Returns only for a successful result, which the caller must still clear. On failure it clears
  // the result itself and throws, so callers need no cleanup on that path.
  void Check(PGresult* result) {
    const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    const char* field = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string state = field ? field : "";
    const std::string message =
        result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
    PQclear(result);  // frees field too
    // Errors raised by libpq itself carry no SQLSTATE; they leave state empty and end as a plain
    // StorageError.
    if (state == "23505") {  // unique_violation
      throw detail::UniqueViolation("postgresql: " + message);
    }
    throw StorageError("postgresql: " + message);
  }

  // Prepares each distinct SQL text once per connection and executes it by name from then on. The
  // caller owns the returned result.
  PGresult* Run(const std::string& sql, std::initializer_list<Param> params) {
    const int count = static_cast<int>(params.size());
    auto found = prepared_.find(sql);
    if (found == prepared_.end()) {
      std::vector<Oid> types;
      for (const auto& p : params) {
        // The types are fixed when the text is first prepared, so later calls with the same SQL
        // must pass the same kinds of values. Type 0 leaves it to the server to infer the type of
        // a null.
        types.push_back(std::holds_alternative<std::int64_t>(p)      ? kInt8
                        : std::holds_alternative<std::string_view>(p) ? kBytea
                                                                      : 0);
      }
      // Names follow the size of the map: s0, s1, s2. An entry is added only after the server
      // accepted the statement, so a failed prepare leaves no stale name behind.
      std::string name(1, 's');
      name += std::to_string(prepared_.size());
      PGresult* result = PQprepare(conn_, name.c_str(), sql.c_str(), count, types.data());
      Check(result);
      PQclear(result);
      found = prepared_.emplace(sql, name).first;
    }
    // Sized up front because values points into these buffers; growing the vector later would
    // leave those pointers dangling.
    std::vector<std::array<char, 8>> numbers(params.size());
    std::vector<const char*> values(params.size());
    std::vector<int> lengths(params.size());
    std::vector<int> formats(params.size(), 1);
    std::size_t i = 0;
    for (const auto& p : params) {
      if (const auto* number = std::get_if<std::int64_t>(&p)) {
        auto bits = static_cast<std::uint64_t>(*number);
        // Writes the lowest byte last, the network order of a binary BIGINT: 258 becomes six zero
        // bytes, then 01 02. ReadBig is the reverse.
        for (int b = 7; b >= 0; --b) {
          numbers[i][static_cast<std::size_t>(b)] = static_cast<char>(bits & 0xff);
          bits >>= 8;
        }
        values[i] = numbers[i].data();
        lengths[i] = 8;
      } else if (const auto* text = std::get_if<std::string_view>(&p)) {
        // A null pointer would be sent as SQL NULL, and an empty string_view may hold one. The
        // literal keeps an empty text empty, as the NOT NULL columns require.
        values[i] = text->empty() ? "" : text->data();
        lengths[i] = static_cast<int>(text->size());
      } else {
        values[i] = nullptr;
      }
      ++i;
    }
    PGresult* result = PQexecPrepared(conn_, found->second.c_str(), count, values.data(),
                                      lengths.data(), formats.data(), 1);
    Check(result);
    return result;
  }

  PGconn* conn_;
  std::unordered_map<std::string, std::string> prepared_;
};

// Supplies SqlStorage with pooled connections and transactions. Calls may come from several
// threads: each leases its own connection, and mutex_ guards only the pool's bookkeeping.
class PostgresStorage final : public detail::SqlStorage {
 public:
  explicit PostgresStorage(const PostgresOptions& options) : options_(options) {
    // With a limit of 0, Acquire could never open a connection and would wait forever.
    if (options_.poolSize < 1) options_.poolSize = 1;
  }

  std::string_view BackendName() const override { return "postgresql"; }

  void Start() { Migrate(Migrations()); }

 protected:
  // The work may run twice, so it must not leave partial output behind when its query fails. The
  // callers fill their results only after Query has returned.
  void Read(const Work& work) override {
    Lease lease(*this);
    try {
      work(*lease.connection);
    } catch (const StorageError&) {
      // A read is safe to repeat: once, on a fresh connection, if this one broke under it.
      if (lease.connection->Healthy()) throw;
      lease.Renew();
      work(*lease.connection);
    }
  }

  // Unlike Read, a failed write is not repeated: if the connection breaks during COMMIT, the
  // client cannot tell whether the transaction took effect.
  void Write(const Work& work) override {
    Lease lease(*this);
    auto& c = *lease.connection;
    c.Simple("BEGIN");
    try {
      work(c);
      c.Simple("COMMIT");
    } catch (...) {
      if (c.Healthy()) {
        // A failing ROLLBACK must not hide the original error. The session is then not idle or not
        // healthy, and Release drops it.
        try {
          c.Simple("ROLLBACK");
        } catch (...) {
        }
      }
      throw;
    }
  }

  void WriteStatement(const Work& work) override {
    Lease lease(*this);
    work(*lease.connection);  // autocommit: one round trip, durable once answered
  }

  void SerializeOn(detail::Connection& c, std::int64_t key) override {
    // The lock belongs to the transaction and ends with its COMMIT or ROLLBACK. Execute is used
    // because the function returns void, a column type Query would reject.
    c.Execute("SELECT pg_advisory_xact_lock($1)", {key});
  }
  const char* LockRowsClause() const override { return " FOR UPDATE"; }
  // The escape encoding keeps ASCII as it is and spells every other byte in ASCII, so lower()
  // changes exactly the ASCII letters whatever the server's locale.
  std::string Folded(const std::string& expression) const override {
    // Must stay the same expression as in the indexes of migration 3, or PostgreSQL cannot use
    // them. For example, Bob becomes bob, while a byte C9 becomes \311 and stays so.
    return "lower(encode(" + expression + ", 'escape'))";
  }

 private:
  // A pooled connection for the duration of one call; a broken one is not given back.
  struct Lease {
    explicit Lease(PostgresStorage& owner) : owner(owner), connection(owner.Acquire()) {}
    ~Lease() {
      if (held) owner.Release(std::move(connection));
    }
    // Gives the broken connection up and takes another one.
    void Renew() {
      // Cleared first: if Acquire throws, the destructor must not release a second time and lower
      // open_ twice.
      held = false;
      owner.Release(std::move(connection));
      connection = owner.Acquire();
      held = true;
    }
    bool held = true;
    PostgresStorage& owner;
    std::unique_ptr<PgConnection> connection;
  };

  // Takes the most recently returned live connection, else opens a new one below the limit, else
  // waits for a Release.
  std::unique_ptr<PgConnection> Acquire() {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (!idle_.empty()) {
        auto c = std::move(idle_.back());
        idle_.pop_back();
        if (c->StillOpen()) return c;
        // The dead connection gives its place back, so that the check below can allow a
        // replacement.
        --open_;
      }
      if (open_ < options_.poolSize) break;
      available_.wait(lock);
    }
    // The place is reserved before unlocking, so that threads connecting at the same time cannot
    // exceed the limit. The slow connect then runs without blocking the pool.
    ++open_;
    lock.unlock();
    try {
      return std::make_unique<PgConnection>(options_.connection);
    } catch (...) {
      lock.lock();
      --open_;
      // The reserved place is free again, and a waiting thread may try its own connection.
      available_.notify_one();
      throw;
    }
  }

  void Release(std::unique_ptr<PgConnection> c) {
    std::lock_guard lock(mutex_);
    // A session still inside a transaction would carry its locks and uncommitted changes into the
    // next call, so it is closed instead of pooled.
    if (c && c->Healthy() && c->Idle()) {
      idle_.push_back(std::move(c));
    } else {
      --open_;
    }
    // Needed in both cases: a waiter can take the returned connection or open one in the freed
    // place.
    available_.notify_one();
  }

  static std::vector<detail::Migration> Migrations() {
    // Versions must ascend, since Migrate takes the last as the newest. Databases already at a
    // version skip its statements, so schema changes belong in a new entry. Each string holds one
    // command, because a prepared statement cannot hold several.
    return {
        {1,
         {
             "CREATE TABLE accounts ("
             " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
             " login_name BYTEA NOT NULL UNIQUE, nick_name BYTEA NOT NULL, email BYTEA NOT NULL,"
             " password_hash BYTEA NOT NULL, status BIGINT NOT NULL, active BIGINT NOT NULL,"
             " address BYTEA NOT NULL, kills BIGINT NOT NULL, deaths BIGINT NOT NULL,"
             " score BIGINT NOT NULL, coins BIGINT NOT NULL, play_time BIGINT NOT NULL,"
             " friends BYTEA NOT NULL, created_at BIGINT NOT NULL, last_sign_in BIGINT NOT NULL)",
             "CREATE INDEX accounts_email ON accounts (email)",
             "CREATE INDEX accounts_nick ON accounts (nick_name)",
             "CREATE INDEX accounts_ranking ON accounts (score DESC, kills DESC, id)"
             " WHERE active = 1 AND status <> 3",
             "CREATE TABLE bans ("
             " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, login_name BYTEA NOT NULL,"
             " address BYTEA NOT NULL, reason BYTEA NOT NULL, banned_by BYTEA NOT NULL,"
             " created_at BIGINT NOT NULL)",
             "CREATE INDEX bans_login ON bans (login_name)",
             "CREATE INDEX bans_address ON bans (address)",
             "CREATE TABLE tickets ("
             " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
             " account_id BIGINT NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,"
             " title BYTEA NOT NULL, content BYTEA NOT NULL, reply BYTEA NOT NULL,"
             " replied_by BYTEA NOT NULL, state BIGINT NOT NULL, created_at BIGINT NOT NULL)",
             "CREATE INDEX tickets_account ON tickets (account_id, state)",
             "CREATE TABLE reset_keys ("
             " account_id BIGINT PRIMARY KEY REFERENCES accounts (id) ON DELETE CASCADE,"
             " key_hash BYTEA NOT NULL, expires_at BIGINT NOT NULL, attempts BIGINT NOT NULL)",
             "CREATE TABLE activation_tokens ("
             " account_id BIGINT PRIMARY KEY REFERENCES accounts (id) ON DELETE CASCADE,"
             " token_hash BYTEA NOT NULL UNIQUE, expires_at BIGINT NOT NULL)",
         }},
        // The ranking index also holds every column the ranking shows (index-only scans).
        {2,
         {
             "DROP INDEX accounts_ranking",
             "CREATE INDEX accounts_ranking_covering ON accounts (score DESC, kills DESC, id)"
             " INCLUDE (login_name, nick_name, deaths, status) WHERE active = 1 AND status <> 3",
         }},
        // Login and nick names compared without case at registration.
        {3,
         {
             "CREATE INDEX IF NOT EXISTS accounts_login_folded ON accounts ((lower(encode(login_name, 'escape'))))",
             "CREATE INDEX IF NOT EXISTS accounts_nick_folded ON accounts ((lower(encode(nick_name, 'escape'))))",
         }},
    };
  }

  PostgresOptions options_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<PgConnection>> idle_;
  // Counts idle, leased and still connecting connections together; kept at or below poolSize.
  int open_ = 0;
};

}  // namespace

// Returns only once the schema is up to date; a failed connection or migration throws, and no
// storage is handed out.
std::unique_ptr<Storage> OpenPostgres(const PostgresOptions& options) {
  auto storage = std::make_unique<PostgresStorage>(options);
  storage->Start();
  return storage;
}

}  // namespace account::storage
