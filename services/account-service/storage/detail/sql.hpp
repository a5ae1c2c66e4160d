// The SQL both back ends share: a minimal connection interface (statements with $1..$n
// placeholders, bytes and 64-bit integers only) and the storage logic written once on top of it.
#pragma once

#include "services/account-service/storage/storage.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace account::storage::detail {

using Param = std::variant<std::monostate, std::int64_t, std::string_view>;
using Cell = std::variant<std::monostate, std::int64_t, std::string>;
using Row = std::vector<Cell>;
using Rows = std::vector<Row>;

// A unique constraint refused the statement (told apart so that races map to "taken").
class UniqueViolation : public StorageError {
 public:
  using StorageError::StorageError;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // One statement; texts travel as bytes, never inside the SQL text.
  virtual Rows Query(const std::string& sql, std::initializer_list<Param> params) = 0;
  // One statement; returns the number of rows it changed.
  virtual std::int64_t Execute(const std::string& sql, std::initializer_list<Param> params) = 0;
};

std::int64_t IntAt(const Row& row, std::size_t column);
std::string TextAt(const Row& row, std::size_t column);

struct Migration {
  int version;
  std::vector<std::string> statements;
};

// Storage written against Connection; a back end supplies connections and transactions.
class SqlStorage : public Storage {
 public:
  int SchemaVersion() override;

  CreateResult CreateAccount(const NewAccount& account, bool uniqueEmail) override;
  std::optional<Account> FindById(std::int64_t id) override;
  std::optional<Account> FindByLogin(std::string_view loginName) override;
  std::optional<Account> FindByEmail(std::string_view email) override;
  std::optional<Account> FindByNick(std::string_view nickName) override;
  bool SetPasswordHash(std::int64_t id, std::string_view passwordHash) override;
  bool SetActive(std::int64_t id, bool active) override;
  bool SetStatus(std::int64_t id, Status status) override;
  StatusChange SetStatusKeepingAnAdmin(std::int64_t id, Status status) override;
  bool SetFriends(std::int64_t id, std::string_view friends) override;
  bool RecordSignIn(std::int64_t id, std::string_view address, std::int64_t now) override;

  bool SaveProgress(std::int64_t id, std::int64_t kills, std::int64_t deaths,
                    std::int64_t score) override;
  bool SetCoins(std::int64_t id, std::int64_t coins) override;
  bool AddPlayTime(std::int64_t id, std::int64_t seconds) override;

  std::vector<RankingRow> Ranking(std::int64_t limit) override;
  Statistics GetStatistics(std::int64_t recentSince) override;

  std::int64_t AddBan(const NewBan& ban) override;
  bool RemoveBans(std::string_view loginName) override;
  std::vector<Ban> ListBans() override;
  bool IsLoginBanned(std::string_view loginName) override;
  bool IsAddressBanned(std::string_view address) override;

  std::int64_t SubmitTicket(std::int64_t accountId, std::string_view title,
                            std::string_view content) override;
  std::optional<Ticket> OpenTicket(std::int64_t accountId) override;
  std::vector<Ticket> ListOpenTickets(std::int64_t limit) override;
  bool ReplyTicket(std::int64_t ticketId, std::string_view reply,
                   std::string_view repliedBy) override;
  bool CloseTicket(std::int64_t ticketId, std::int64_t accountId) override;

  void StoreResetKey(std::int64_t accountId, std::string_view keyHash,
                     std::int64_t expiresAt) override;
  ResetOutcome ConsumeResetKey(std::int64_t accountId, std::string_view keyHash, std::int64_t now,
                               int maxAttempts) override;

  void StoreActivationToken(std::int64_t accountId, std::string_view tokenHash,
                            std::int64_t expiresAt) override;
  std::optional<std::int64_t> ConsumeActivationToken(std::string_view tokenHash,
                                                     std::int64_t now) override;

 protected:
  using Work = std::function<void(Connection&)>;
  // Runs read-only work on some connection.
  virtual void Read(const Work& work) = 0;
  // Runs work inside a transaction; returns once it is committed (durable), rethrows its failure.
  virtual void Write(const Work& work) = 0;
  // Work made of a single statement: it needs no explicit transaction of its own.
  virtual void WriteStatement(const Work& work) { Write(work); }
  // Inside a Write: waits until no other Write holding the same key is running, so that
  // check-then-insert steps cannot interleave (a no-op where writes are serial anyway).
  virtual void SerializeOn(Connection& connection, std::int64_t key) = 0;
  // Appended to a SELECT inside a Write that later updates the rows it read.
  virtual const char* LockRowsClause() const = 0;
  // The expression giving a text column (or parameter) with ASCII letters in lower case; the
  // schema indexes it for login and nick names.
  virtual std::string Folded(const std::string& expression) const = 0;

  // Applies the migrations newer than the stored version, in one transaction each.
  void Migrate(const std::vector<Migration>& migrations);

 private:
  std::optional<Account> FindOne(const std::string& where, std::string_view value);

  // The ranking is read far more often than it changes: the last list is kept and served
  // until a write that can change it commits (generation), or for a second at most (writes
  // by another process).
  struct RankingCache {
    std::uint64_t generation = 0;
    std::int64_t limit = 0;
    std::chrono::steady_clock::time_point at;
    std::shared_ptr<const std::vector<RankingRow>> rows;
  };
  friend struct RankingChange;
  std::atomic<std::uint64_t> rankingGeneration_{1};
  std::mutex rankingMutex_;
  RankingCache ranking_;
};

}  // namespace account::storage::detail
