// SQLite back end: one database file in WAL mode. Reads run on a pool of read-only connections;
// every write goes to one writer thread that commits the writes waiting at that moment in one
// transaction (each in its own savepoint), so one fsync covers many answered writes.
#include "services/account-service/storage/detail/sql.hpp"

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace account::storage {
namespace {

using detail::Param;
using detail::Rows;

class SqliteConnection final : public detail::Connection {
 public:
  SqliteConnection(const std::string& path, int busyTimeoutMs, bool readOnly) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close_v2(db_);
      db_ = nullptr;
      throw StorageError("cannot open database " + path + ": " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    if (readOnly) {
      Exec("PRAGMA query_only = ON");
    } else {
      Exec("PRAGMA journal_mode = WAL");
      // FULL: the WAL is synced at every commit, so a write that was answered survives a crash
      // of the machine as well as of the process.
      Exec("PRAGMA synchronous = FULL");
      Exec("PRAGMA foreign_keys = ON");
    }
  }

  ~SqliteConnection() override {
    for (auto& [sql, statement] : cache_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
  }

  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      Fail(message);
    }
  }

  bool InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

  Rows Query(const std::string& sql, std::initializer_list<Param> params) override {
    sqlite3_stmt* statement = Bind(sql, params);
    Rows rows;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      const int columns = sqlite3_column_count(statement);
      detail::Row row(static_cast<std::size_t>(columns));
      for (int i = 0; i < columns; ++i) {
        switch (sqlite3_column_type(statement, i)) {
          case SQLITE_INTEGER:
            row[i] = static_cast<std::int64_t>(sqlite3_column_int64(statement, i));
            break;
          case SQLITE_BLOB:
          case SQLITE_TEXT: {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, i));
            const int size = sqlite3_column_bytes(statement, i);
            row[i] = data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
            break;
          }
          case SQLITE_NULL:
            break;
          default:
            Finish(statement);
            throw StorageError("unexpected column type");
        }
      }
      rows.push_back(std::move(row));
    }
    Finish(statement, rc);
    return rows;
  }

  std::int64_t Execute(const std::string& sql, std::initializer_list<Param> params) override {
    sqlite3_stmt* statement = Bind(sql, params);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    Finish(statement, rc);
    return sqlite3_changes64(db_);
  }

 private:
  [[noreturn]] void Fail(const std::string& message, int code) const {
    if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) {
      throw detail::UniqueViolation("sqlite: " + message);
    }
    throw StorageError("sqlite: " + message);
  }
  [[noreturn]] void Fail(const std::string& message) const {
    Fail(message, sqlite3_extended_errcode(db_));
  }

  sqlite3_stmt* Bind(const std::string& sql, std::initializer_list<Param> params) {
    sqlite3_stmt*& statement = cache_[sql];
    if (!statement) {
      // Our statements number their placeholders $1..$n; SQLite's numbered form is ?1..?n.
      std::string text = sql;
      for (auto& ch : text) {
        if (ch == '$') ch = '?';
      }
      if (sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size() + 1),
                             SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        statement = nullptr;
        cache_.erase(sql);
        Fail(sqlite3_errmsg(db_));
      }
    }
    int index = 1;
    for (const auto& param : params) {
      int rc = SQLITE_OK;
      if (const auto* number = std::get_if<std::int64_t>(&param)) {
        rc = sqlite3_bind_int64(statement, index, *number);
      } else if (const auto* text = std::get_if<std::string_view>(&param)) {
        // Texts are stored as blobs: bytes in, the same bytes out, whatever they are.
        rc = text->empty() ? sqlite3_bind_zeroblob(statement, index, 0)
                           : sqlite3_bind_blob64(statement, index, text->data(), text->size(),
                                                 SQLITE_TRANSIENT);
      } else {
        rc = sqlite3_bind_null(statement, index);
      }
      if (rc != SQLITE_OK) {
        sqlite3_clear_bindings(statement);
        Fail(sqlite3_errmsg(db_));
      }
      ++index;
    }
    return statement;
  }

  void Finish(sqlite3_stmt* statement, int rc = SQLITE_DONE) {
    if (rc == SQLITE_DONE) {
      sqlite3_reset(statement);
      sqlite3_clear_bindings(statement);
      return;
    }
    const std::string message = sqlite3_errmsg(db_);
    const int code = sqlite3_extended_errcode(db_);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    Fail(message, code);
  }

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

class SqliteStorage final : public detail::SqlStorage {
 public:
  explicit SqliteStorage(const SqliteOptions& options)
      : options_(options),
        writer_(std::make_unique<SqliteConnection>(options.path, options.busyTimeoutMs, false)),
        thread_([this] { WriterLoop(); }) {}

  ~SqliteStorage() override {
    {
      std::lock_guard lock(queueMutex_);
      stopping_ = true;
    }
    queueReady_.notify_all();
    thread_.join();
  }

  std::string_view BackendName() const override { return "sqlite"; }

  void Start() { Migrate(Migrations()); }

 protected:
  void Read(const Work& work) override {
    std::unique_ptr<SqliteConnection> connection;
    {
      std::lock_guard lock(readersMutex_);
      if (!readers_.empty()) {
        connection = std::move(readers_.back());
        readers_.pop_back();
      }
    }
    if (!connection) {
      connection = std::make_unique<SqliteConnection>(options_.path, options_.busyTimeoutMs, true);
    }
    work(*connection);  // a failure drops the connection; a fresh one replaces it on demand
    std::lock_guard lock(readersMutex_);
    readers_.push_back(std::move(connection));
  }

  void Write(const Work& work) override {
    Job job{&work, {}};
    auto done = job.done.get_future();
    {
      std::lock_guard lock(queueMutex_);
      queue_.push_back(&job);
    }
    queueReady_.notify_one();
    done.get();
  }

  void SerializeOn(detail::Connection&, std::int64_t) override {}  // one writer already
  const char* LockRowsClause() const override { return ""; }
  // Without ICU, SQLite's lower() changes ASCII letters only; a BLOB is read as text first.
  std::string Folded(const std::string& expression) const override { return "lower(" + expression + ")"; }

 private:
  struct Job {
    const Work* work;
    std::promise<void> done;
  };

  static std::vector<detail::Migration> Migrations() {
    return {
        {1,
         {
             "CREATE TABLE accounts ("
             " id INTEGER PRIMARY KEY AUTOINCREMENT,"
             " login_name BLOB NOT NULL UNIQUE, nick_name BLOB NOT NULL, email BLOB NOT NULL,"
             " password_hash BLOB NOT NULL, status INTEGER NOT NULL, active INTEGER NOT NULL,"
             " address BLOB NOT NULL, kills INTEGER NOT NULL, deaths INTEGER NOT NULL,"
             " score INTEGER NOT NULL, coins INTEGER NOT NULL, play_time INTEGER NOT NULL,"
             " friends BLOB NOT NULL, created_at INTEGER NOT NULL, last_sign_in INTEGER NOT NULL)",
             "CREATE INDEX accounts_email ON accounts (email)",
             "CREATE INDEX accounts_nick ON accounts (nick_name)",
             "CREATE INDEX accounts_ranking ON accounts (score DESC, kills DESC, id)"
             " WHERE active = 1 AND status <> 3",
             "CREATE TABLE bans ("
             " id INTEGER PRIMARY KEY AUTOINCREMENT, login_name BLOB NOT NULL,"
             " address BLOB NOT NULL, reason BLOB NOT NULL, banned_by BLOB NOT NULL,"
             " created_at INTEGER NOT NULL)",
             "CREATE INDEX bans_login ON bans (login_name)",
             "CREATE INDEX bans_address ON bans (address)",
             "CREATE TABLE tickets ("
             " id INTEGER PRIMARY KEY AUTOINCREMENT,"
             " account_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,"
             " title BLOB NOT NULL, content BLOB NOT NULL, reply BLOB NOT NULL,"
             " replied_by BLOB NOT NULL, state INTEGER NOT NULL, created_at INTEGER NOT NULL)",
             "CREATE INDEX tickets_account ON tickets (account_id, state)",
             "CREATE TABLE reset_keys ("
             " account_id INTEGER PRIMARY KEY REFERENCES accounts (id) ON DELETE CASCADE,"
             " key_hash BLOB NOT NULL, expires_at INTEGER NOT NULL, attempts INTEGER NOT NULL)",
             "CREATE TABLE activation_tokens ("
             " account_id INTEGER PRIMARY KEY REFERENCES accounts (id) ON DELETE CASCADE,"
             " token_hash BLOB NOT NULL UNIQUE, expires_at INTEGER NOT NULL)",
         }},
        // The ranking index also holds every column the ranking shows, so the top N is read
        // from the index alone.
        {2,
         {
             "DROP INDEX accounts_ranking",
             "CREATE INDEX accounts_ranking_covering ON accounts"
             " (score DESC, kills DESC, id, login_name, nick_name, deaths, status)"
             " WHERE active = 1 AND status <> 3",
         }},
        // Login and nick names compared without case at registration.
        {3,
         {
             "CREATE INDEX IF NOT EXISTS accounts_login_folded ON accounts (lower(login_name))",
             "CREATE INDEX IF NOT EXISTS accounts_nick_folded ON accounts (lower(nick_name))",
         }},
    };
  }

  void WriterLoop() {
    for (;;) {
      std::deque<Job*> batch;
      {
        std::unique_lock lock(queueMutex_);
        queueReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, nothing left
        batch.swap(queue_);
      }
      RunBatch(batch);
    }
  }

  void RunBatch(std::deque<Job*>& batch) {
    std::vector<std::exception_ptr> errors(batch.size());
    std::exception_ptr batchError;
    try {
      writer_->Exec("BEGIN IMMEDIATE");
      for (std::size_t i = 0; i < batch.size(); ++i) {
        writer_->Exec("SAVEPOINT job");
        try {
          (*batch[i]->work)(*writer_);
          writer_->Exec("RELEASE job");
        } catch (...) {
          errors[i] = std::current_exception();
          // SQLite may already have rolled the whole transaction back (disk full, I/O error):
          // then the earlier jobs of the batch are lost too and all of them fail.
          if (!writer_->InTransaction()) throw;
          writer_->Exec("ROLLBACK TO job");
          writer_->Exec("RELEASE job");
        }
      }
      writer_->Exec("COMMIT");
    } catch (...) {
      batchError = std::current_exception();
      if (writer_->InTransaction()) {
        try {
          writer_->Exec("ROLLBACK");
        } catch (...) {
        }
      }
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (batchError) {
        batch[i]->done.set_exception(errors[i] ? errors[i] : batchError);
      } else if (errors[i]) {
        batch[i]->done.set_exception(errors[i]);
      } else {
        batch[i]->done.set_value();
      }
    }
  }

  SqliteOptions options_;
  std::mutex readersMutex_;
  std::vector<std::unique_ptr<SqliteConnection>> readers_;
  std::unique_ptr<SqliteConnection> writer_;
  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Job*> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Storage> OpenSqlite(const SqliteOptions& options) {
  static std::once_flag configured;
  std::call_once(configured, [] {
    // Memory statistics take one process-wide lock on every allocation, which serialises the
    // reader threads. This only works before SQLite's first use in the process; if some other
    // part of the program used it earlier, the call fails harmlessly and the statistics stay on.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  });
  auto storage = std::make_unique<SqliteStorage>(options);
  storage->Start();
  return storage;
}

}  // namespace account::storage
