/*
 * Launches the service binary as a child process, speaks HTTP or raw TCP to it, and collects the
 * logs, mails and exit status it leaves in a temporary folder. Start has to succeed before any
 * request, because it reads the port from the child's log and the request methods build their
 * target from it. A positive pid_ marks a child that has not been reaped yet; Stop and a failed
 * Start set it back to -1. The folder and database outlast a Stop, so one object can restart the
 * service on the same data.
 */
#include "service_fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "services/account-service/crypto.hpp"

namespace account_test {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text, which Start relies on while the child has not
// yet created its log.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// libcurl may deliver one reply in several pieces, so each is appended. Returning anything but the
// full byte count would make it abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct CurlInit {
  CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// A null body makes a GET, while a non-null one makes a POST even when empty. HTTP errors such as
// 404 still count as CURLE_OK and keep their status and body; only a failed transfer gives 0.
Reply Perform(const std::string& url, const std::string* body, const std::optional<Credentials>& creds,
              const std::string& source) {
  // A function-local static runs the global set-up once, before the first handle exists, even with
  // several threads calling.
  static CurlInit init;
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Both checks must be off for HTTPS: the test certificate is self-signed, and it names
  // "localhost" while the URLs say 127.0.0.1.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  // The "host!" prefix tells libcurl that this is an address or host name, not a network interface
  // name.
  const std::string interface = "host!" + source;
  if (!source.empty()) curl_easy_setopt(curl, CURLOPT_INTERFACE, interface.c_str());
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so body must live until the transfer ends. The explicit size
    // lets it contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  if (creds) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERNAME, creds->login.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, creds->password.c_str());
  }
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  } else {
    reply.status = 0;
  }
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace

std::string UrlEncode(const std::string& text) {
  std::string out;
  static const char* hex = "0123456789ABCDEF";
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127. For example, "a |" becomes
  // "a+%7C", as '|' is 0x7C.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Returns one part more than there are separators: "a||b" gives "a", "" and "b", and empty text
// gives one empty part, so element 0 always exists.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  parts.push_back(current);
  return parts;
}

std::string FindResetKey(const std::string& mail) {
  for (std::size_t at = mail.find("RQ-"); at != std::string::npos; at = mail.find("RQ-", at + 1)) {
    // A key is 11 characters, the 3 of the prefix plus 8 alphanumerics. If this match is too near
    // the end, later ones are too, so the search stops.
    if (at + 11 > mail.size()) break;
    std::string key = mail.substr(at, 11);
    if (std::all_of(key.begin() + 3, key.end(), [](unsigned char c) { return std::isalnum(c); })) return key;
  }
  return {};
}

std::string FindActivationPath(const std::string& mail) {
  auto scheme = mail.find("://");
  if (scheme == std::string::npos) return {};
  auto path = mail.find('/', scheme + 3);
  if (path == std::string::npos) return {};
  auto end = mail.find_first_of(" \r\n", path);
  return mail.substr(path, end == std::string::npos ? std::string::npos : end - path);
}

void WriteSelfSignedCertificate(const std::string& certFile, const std::string& keyFile) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("cannot make a key");
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Validity starts a minute in the past, so a small clock difference does not matter, and ends a
  // day (86400 s) from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                             -1, -1, 0);
  // Issuer equals subject and the key signs its own certificate, which makes it self-signed.
  // Signing comes last because the signature covers all the fields set above.
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  FILE* c = std::fopen(certFile.c_str(), "w");
  FILE* k = std::fopen(keyFile.c_str(), "w");
  bool ok = c && k && PEM_write_X509(c, cert) == 1 &&
            PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (c) std::fclose(c);
  if (k) std::fclose(k);
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) throw std::runtime_error("cannot write the certificate");
}

ServiceProcess::ServiceProcess(std::string database) : database_(std::move(database)) {
  std::random_device rd;
  // Process id plus a random number keeps the folders of parallel or repeated runs apart.
  std::string name = "account-service-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  dir_ = fs::temp_directory_path() / name;
  fs::create_directories(dir_);
  // The temporary stream closes at the end of the statement, so the secret is on disk before Start
  // can run the binary.
  std::ofstream(dir_ / "secret") << kSecret << "\n";
  if (database_.empty()) database_ = (dir_ / "accounts.db").string();
}

// The child is killed before its folder is removed, so it cannot write there meanwhile. The
// error_code overload keeps remove_all from throwing out of a destructor.
ServiceProcess::~ServiceProcess() {
  if (pid_ > 0) Stop(true);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// The first element serves as both the path to execute and argv[0]. Port 0 lets the system pick a
// free port, which Start then reads from the log.
std::vector<std::string> ServiceProcess::BaseArgs() const {
  return {ACCOUNT_SERVICE_BINARY,
          "--bind", "127.0.0.1",
          "--port", "0",
          "--threads", "4",
          "--database", database_,
          "--secret-file", (dir_ / "secret").string(),
          "--outbox", outbox().string(),
          "--allow-weak-hash-for-tests",
          "--hash-passes", "1",
          "--hash-memory-kib", "64",
          "--require-email-verification", "false",
          "--initial-coins", "100"};
}

void ServiceProcess::Start(std::vector<std::string> extra) {
  if (pid_ > 0) throw std::runtime_error("already running");
  auto args = BaseArgs();
  args.insert(args.end(), extra.begin(), extra.end());
  // Each start gets its own numbered pair of logs, so a restart does not overwrite the output of
  // the run before.
  ++starts_;
  fs::path out = dir_ / ("stdout-" + std::to_string(starts_) + ".log");
  fs::path err = dir_ / ("stderr-" + std::to_string(starts_) + ".log");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  pid_ = pid;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = ReadFile(out);
    auto at = text.find("listening on ");
    auto colon = at == std::string::npos ? std::string::npos : text.find(':', at);
    if (colon != std::string::npos && text.find(' ', colon) != std::string::npos) {
      port_ = std::stoi(text.substr(colon + 1));
      return;
    }
    int status = 0;
    // This call has already reaped the child, so pid_ is cleared to keep Stop from signalling an
    // id the system may reuse.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("account-service exited at start: " + ReadFile(err));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop(true);
  throw std::runtime_error("account-service did not start listening");
}

// Returns the raw wait status, to be decoded with WIFEXITED and WEXITSTATUS, or -1 when there is
// no child. The wait has no time limit.
int ServiceProcess::Stop(bool kill) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, kill ? SIGKILL : SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

// Does not add BaseArgs, so the caller passes every option, and leaves pid_ alone, so it can run
// beside a started service. Gives 127 when the binary cannot be executed and -1 when a signal
// ended it.
int ServiceProcess::RunOnce(const std::vector<std::string>& extra, const std::string& stdinText,
                            std::string* output) {
  std::vector<std::string> args{ACCOUNT_SERVICE_BINARY};
  args.insert(args.end(), extra.begin(), extra.end());
  int in[2];
  if (::pipe(in) != 0) return -1;
  fs::path out = dir_ / "once.log";
  pid_t pid = ::fork();
  // The child closes its copy of the pipe's write end; otherwise it would never see the end of its
  // own standard input.
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[1]);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, 1);
    ::dup2(o, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  if (!stdinText.empty()) {
    [[maybe_unused]] auto n = ::write(in[1], stdinText.data(), stdinText.size());
  }
  ::close(in[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (output) *output = ReadFile(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> ServiceProcess::Mails() const {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(outbox(), ec)) {
    if (entry.path().extension() == ".eml") files.push_back(entry.path());
  }
  // Directory order is unspecified, so the mails are ordered by file name. A missing outbox gives
  // an empty list through ec.
  std::sort(files.begin(), files.end());
  std::vector<std::string> mails;
  for (auto& f : files) mails.push_back(ReadFile(f));
  return mails;
}

std::string ServiceProcess::Stdout() const {
  std::string all;
  for (int i = 1; i <= starts_; ++i) all += ReadFile(dir_ / ("stdout-" + std::to_string(i) + ".log"));
  return all;
}

std::string ServiceProcess::Stderr() const {
  std::string all;
  for (int i = 1; i <= starts_; ++i) all += ReadFile(dir_ / ("stderr-" + std::to_string(i) + ".log"));
  return all;
}

Reply ServiceProcess::Post(const std::string& script, const Fields& fields,
                           const std::optional<Credentials>& credentials) const {
  std::string body;
  // Fields keep their order and duplicates: {"name", "a b"} and {"typ", "1"} become
  // "name=a+b&typ=1".
  for (auto& [k, v] : fields) {
    if (!body.empty()) body.push_back('&');
    body += UrlEncode(k) + "=" + UrlEncode(v);
  }
  return Perform(scheme_ + "://127.0.0.1:" + std::to_string(port_) + "/" + script + ".php", &body, credentials, source_);
}

// pathAndQuery follows the port directly, so it must start with "/" and already be encoded.
Reply ServiceProcess::Get(const std::string& pathAndQuery) const {
  return Perform(scheme_ + "://127.0.0.1:" + std::to_string(port_) + pathAndQuery, nullptr, std::nullopt, source_);
}

// Speaks plain TCP whatever UseTls or UseSourceAddress chose. The caller owns the returned socket
// until RawReceive closes it.
int ServiceProcess::RawSend(const std::string& bytes) const {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into an error instead of a SIGPIPE that would end the test process.
    auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may close early on a refused request
    sent += static_cast<std::size_t>(n);
  }
  return fd;
}

std::string ServiceProcess::RawReceive(int fd, std::chrono::milliseconds timeout) {
  if (fd < 0) return {};
  std::string received;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now()).count());
    // The time left is recomputed each round, so the time-out covers the whole read. It is raised
    // to at least 1 because a negative value would make poll wait forever.
    if (::poll(&p, 1, std::max(left, 1)) <= 0) break;
    char buf[4096];
    auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    received.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return received;
}

std::string ServiceProcess::Raw(const std::string& bytes, std::chrono::milliseconds timeout) const {
  return RawReceive(RawSend(bytes), timeout);
}

// Uses the same secret the constructor wrote to the service's secret file, so both sides compute
// the same signature.
std::string ServiceProcess::Sign(const std::string& text) const {
  return account::RequestSignature(text, kSecret);
}

}  // namespace account_test
