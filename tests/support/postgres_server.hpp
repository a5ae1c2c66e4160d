// A throwaway PostgreSQL server for tests and benchmarks: its own folder, its own cluster, a
// unix socket in that folder (or a free loopback port), stopped and removed at the end.
#pragma once

#include <string>

namespace test_support {

struct PostgresServerOptions {
  bool tcp = false;                 // also listen on 127.0.0.1 at a free port
  std::string sharedBuffers = "16MB";
  int maxConnections = 100;
  bool fsync = true;                // off only where a crash of the machine does not matter
};

class PostgresServer {
 public:
  // Starts the server; throws std::runtime_error (with the server's own log) when it cannot.
  explicit PostgresServer(const PostgresServerOptions& options = {});
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // libpq connection string of the database "postgres" as the superuser "postgres".
  std::string ConnectionString() const { return ConnectionString("postgres"); }
  std::string ConnectionString(const std::string& database) const;
  // Creates an empty database (name: letters, digits, "_") and returns its connection string.
  std::string CreateDatabase(const std::string& name);

  int Port() const { return port_; }
  const std::string& Folder() const { return folder_; }

  // Stops the server hard (as a crash would) and starts it again on the same data.
  void CrashAndRestart();

 private:
  void Start();
  void Stop(const char* mode);

  PostgresServerOptions options_;
  std::string folder_;
  std::string bin_;
  int port_ = 5432;
  bool running_ = false;
};

// Folder holding initdb and pg_ctl: $FIELDOPS_PG_BIN, else the newest /usr/lib/postgresql/*/bin.
std::string PostgresBinFolder();

}  // namespace test_support
