/*
 * Runs a private PostgreSQL cluster for the lifetime of one object. The constructor locates the
 * server programs, makes a folder under /tmp, fills it with initdb and starts the server through
 * pg_ctl; the destructor stops it and deletes the folder. The external programs go through Run,
 * which blocks until they exit and leaves their output in log files that the thrown errors quote.
 * Start and Stop keep running_ in step with the server, and clients reach it with the strings from
 * ConnectionString.
 */
#include "tests/support/postgres_server.hpp"

#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace test_support {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so building an error message from a log that
// was not written yet does not fail itself.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// initdb and pg_ctl refuse to run as root; as root they run as the "postgres" system user.
bool RunAsPostgres() { return geteuid() == 0; }

// Runs a program (no shell) with stdout and stderr appended to logPath; returns its exit code.
int Run(std::vector<std::string> args, const std::string& logPath, const std::string& cwd) {
  if (RunAsPostgres()) {
    // The "--" ends runuser's own options; what follows, such as "-D", belongs to the program
    // being run.
    args.insert(args.begin(), {"runuser", "-u", "postgres", "--"});
  }
  // Taken after the insert above, which may move the strings. The pointers stay good because args
  // is not changed again before execvp, which needs the closing null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Opened before runuser switches user, so the log is created with the caller's rights.
    // O_APPEND keeps the output of earlier runs, as start and stop share pg_ctl.log.
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
      close(log);
    }
    // With no terminal input to wait for, a program that asks a question reads end of file instead
    // of hanging the tests.
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice. 127 means the program could not be run, 126 that the
    // folder could not be entered.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal maps to 128 plus its number, as in a shell: signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Binding to port 0 makes the kernel choose a port, which getsockname then reads back. The socket
// is closed before returning because the server has to bind the port itself.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("cannot find a free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace

std::string PostgresBinFolder() {
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("FIELDOPS_PG_BIN"); env && *env) return env;
  std::vector<fs::path> found;
  std::error_code ec;
  // With the error code a missing directory yields an empty loop, so the caller gets the install
  // hint below rather than a filesystem error.
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    if (fs::exists(entry.path() / "bin" / "pg_ctl")) found.push_back(entry.path() / "bin");
  }
  if (found.empty()) {
    throw std::runtime_error(
        "PostgreSQL server programs not found under /usr/lib/postgresql (install the "
        "'postgresql' package, see scripts/setup.sh) or set FIELDOPS_PG_BIN");
  }
  // Compares version folders as numbers, since as text "9" would sort after "16". The names must
  // begin with a number or stoi throws.
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    return std::stoi(a.parent_path().filename().string()) <
           std::stoi(b.parent_path().filename().string());
  });
  return found.back().string();
}

PostgresServer::PostgresServer(const PostgresServerOptions& options) : options_(options) {
  // Looked up before the folder exists, so a failure here leaves nothing to remove.
  bin_ = PostgresBinFolder();
  // Short path: the socket path must stay under the 107-byte limit.
  std::string pattern = "/tmp/fo-pg-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  // The destructor does not run for a constructor that throws, so the handler at the end removes
  // the folder.
  try {
    if (RunAsPostgres()) {
      // mkdtemp makes the folder accessible to its owner alone, so as root it must change hands
      // before initdb runs as "postgres".
      const passwd* user = getpwnam("postgres");
      if (!user) throw std::runtime_error("no 'postgres' system user to run the server as");
      if (chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
        throw std::runtime_error("cannot hand " + folder_ + " to the postgres user");
      }
    }
    const std::string log = folder_ + "/initdb.log";
    const int rc = Run({bin_ + "/initdb", "-D", folder_ + "/data", "-A", "trust", "-U", "postgres",
                        "-E", "UTF8", "--no-sync", "--no-instructions"},
                       log, folder_);
    if (rc != 0) {
      throw std::runtime_error("initdb failed (exit " + std::to_string(rc) + "):\n" + ReadFile(log));
    }
    if (!options_.tcp) {
      // port_ keeps its default here and merely becomes part of the socket's file name.
      Start();  // the socket lives in our own folder: no other server can hold its name
    } else {
      // A free port can be taken by someone else before the server binds it: try a few.
      for (int attempt = 1;; ++attempt) {
        port_ = FreeLoopbackPort();
        try {
          Start();
          break;
        } catch (const std::runtime_error&) {
          // The first two failures lead to a new port; the third goes on to the outer handler.
          if (attempt == 3) throw;
        }
      }
    }
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    throw;
  }
}

PostgresServer::~PostgresServer() {
  // The data is about to be deleted, so a shutdown without a checkpoint is enough.
  if (running_) Stop("immediate");
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

void PostgresServer::Start() {
  // The empty quotes survive as an empty address list, which turns TCP off. The socket folder is
  // passed in both modes.
  std::string serverOptions = "-k " + folder_ + " -p " + std::to_string(port_) +
                              " -c listen_addresses=" + (options_.tcp ? "127.0.0.1" : "''") +
                              " -c shared_buffers=" + options_.sharedBuffers +
                              " -c max_connections=" + std::to_string(options_.maxConnections) +
                              " -c fsync=" + (options_.fsync ? "on" : "off");
  const std::string log = folder_ + "/server.log";
  // "-w" holds pg_ctl until the server accepts connections, for at most 120 seconds, so callers
  // may connect as soon as this returns.
  const int rc = Run({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-l", log, "-w", "-t", "120",
                      "-o", serverOptions, "start"},
                     folder_ + "/pg_ctl.log", folder_);
  if (rc != 0) {
    throw std::runtime_error("PostgreSQL did not start (pg_ctl exit " + std::to_string(rc) +
                             "):\n" + ReadFile(folder_ + "/pg_ctl.log") + ReadFile(log));
  }
  running_ = true;
}

// mode goes to pg_ctl's "-m"; "-w" waits for the shutdown before the data is reused or removed.
void PostgresServer::Stop(const char* mode) {
  Run({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-m", mode, "-w", "-t", "120", "stop"},
      folder_ + "/pg_ctl.log", folder_);
  running_ = false;
}

// An immediate stop leaves recovery from the write-ahead log to the next start. Port and folder
// stay the same, so connection strings handed out earlier still fit, but open connections are
// lost.
void PostgresServer::CrashAndRestart() {
  Stop("immediate");
  Start();
}

std::string PostgresServer::ConnectionString(const std::string& database) const {
  // libpq takes a host that begins with "/" as the folder of a unix socket.
  const std::string host = options_.tcp ? "127.0.0.1" : folder_;
  return "host=" + host + " port=" + std::to_string(port_) + " user=postgres dbname=" + database +
         " connect_timeout=30";
}

std::string PostgresServer::CreateDatabase(const std::string& name) {
  // The name goes into the SQL unquoted, where PostgreSQL folds capitals: "Orders" would create
  // "orders", and the returned string would then name a database that does not exist.
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
      })) {
    throw std::invalid_argument("database names are lower-case letters, digits and '_'");
  }
  PGconn* conn = PQconnectdb(ConnectionString().c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    // Copied first, because PQfinish frees the text; it is needed after a failed connect too.
    const std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("cannot connect to the test server: " + message);
  }
  PGresult* result = PQexec(conn, ("CREATE DATABASE " + name).c_str());
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  const std::string message = ok ? "" : PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(conn);
  if (!ok) throw std::runtime_error("CREATE DATABASE failed: " + message);
  return ConnectionString(name);
}

}  // namespace test_support
