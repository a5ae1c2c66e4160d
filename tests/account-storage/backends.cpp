/*
 * Ties the storage tests to two real databases: a SQLite file in a temporary folder and a private
 * PostgreSQL server. Open gives tests the storage under test, while Raw goes around it on a
 * connection of its own, made and closed within the call, so a check sees what has reached the
 * database. IntegrityCheck and HasIndex are built on Raw and compare or discard its single text
 * result. Both Open and Raw take their target from Database, which keeps them on the same data.
 */
#include "tests/account-storage/backends.hpp"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <stdexcept>

namespace account_storage_tests {

SqliteBackend::SqliteBackend() = default;

std::string SqliteBackend::Database() const { return dir.File("accounts.db"); }

std::unique_ptr<Storage> SqliteBackend::Open() const { return OpenSqlite({Database()}); }

std::string SqliteBackend::Raw(const std::string& sql) const {
  sqlite3* db = nullptr;
  if (sqlite3_open(Database().c_str(), &db) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it has to be closed as well;
    // closing a null handle does nothing.
    sqlite3_close(db);
    throw std::runtime_error("cannot open the test database");
  }
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* statement = nullptr;
  std::string first;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db);
    sqlite3_close(db);
    throw std::runtime_error("raw sql failed: " + message);
  }
  // One step is enough: a statement without results runs to its end here, and for a query only the
  // first row is wanted.
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
    first = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  // The message is copied before finalize and close, since its text belongs to the connection.
  const std::string message = sqlite3_errmsg(db);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error("raw sql failed: " + message);
  return first;
}

std::string SqliteBackend::IntegrityCheck() const { return Raw("PRAGMA integrity_check"); }

bool SqliteBackend::HasIndex(const std::string& name) const {
  return Raw("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = '" + name + "'") == "1";
}

PostgresBackend::PostgresBackend() : server(std::make_unique<test_support::PostgresServer>()) {}

std::string PostgresBackend::Database() const { return server->ConnectionString(); }

std::unique_ptr<Storage> PostgresBackend::Open() const { return OpenPostgres({Database()}); }

std::string PostgresBackend::Raw(const std::string& sql) const {
  PGconn* conn = PQconnectdb(Database().c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    const std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("cannot connect: " + message);
  }
  PGresult* result = PQexec(conn, sql.c_str());
  const auto status = PQresultStatus(result);
  std::string first;
  if (status == PGRES_TUPLES_OK && PQntuples(result) > 0 && !PQgetisnull(result, 0, 0)) {
    first = PQgetvalue(result, 0, 0);
  }
  // Status, value and message are all taken before PQclear, which frees the memory they point
  // into.
  const std::string message = PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(conn);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    throw std::runtime_error("raw sql failed: " + message);
  }
  return first;
}

std::string PostgresBackend::IntegrityCheck() const {
  // Reading every table end to end fails on damaged pages; "ok" when all of them read back.
  Raw("SELECT count(*) FROM accounts");
  // The counts are thrown away; what matters is that Raw throws when a read fails.
  Raw("SELECT count(*) FROM bans");
  Raw("SELECT count(*) FROM tickets");
  return "ok";
}

}  // namespace account_storage_tests

namespace account_storage_tests {
bool PostgresBackend::HasIndex(const std::string& name) const {
  return Raw("SELECT count(*) FROM pg_indexes WHERE indexname = '" + name + "'") == "1";
}
}  // namespace account_storage_tests
