// Shared parts of the storage: status helpers, value checks and the back-end choice.
#include "services/account-service/storage/storage.hpp"

#include <string>

namespace account::storage {

bool IsStaff(Status status) { return status == Status::Admin || status == Status::Moderator; }

std::optional<Status> StatusFromInt(std::int64_t value) {
  // The bounds are the lowest and highest Status numbers, so 3 gives Banned and 4 gives nothing; a
  // new Status needs the upper one raised.
  if (value < 0 || value > 3) return std::nullopt;
  return static_cast<Status>(value);
}

// The base class is initialised before field_, so the message copies the name before it is moved
// from.
InvalidValue::InvalidValue(std::string field, std::size_t length, std::size_t limit)
    : std::invalid_argument(field + " is " + std::to_string(length) + " bytes, at most " +
                            std::to_string(limit) + " allowed"),
      field_(std::move(field)) {}

std::unique_ptr<Storage> Open(const std::string& database) {
  // rfind from position 0 tests only the prefix; the keywords match anywhere, as libpq takes them
  // in any order.
  const bool postgres = database.rfind("postgresql://", 0) == 0 ||
                        database.rfind("postgres://", 0) == 0 ||
                        database.find("host=") != std::string::npos ||
                        database.find("dbname=") != std::string::npos;
  if (postgres) return OpenPostgres(PostgresOptions{database});
  // busyTimeoutMs keeps its default of 5000.
  return OpenSqlite(SqliteOptions{database});
}

}  // namespace account::storage
