/*
 * Answers HTTP requests from scripts, with one accept thread and one thread per connection.
 * AcceptLoop hands each accepted socket to Serve, which reads requests from it one after another,
 * records each in requests_ and passes it to Reply; Reply's result decides whether the connection
 * stays open for another request. The test thread reads the recorded requests and the counters
 * while these threads run, so requests_ is guarded by mutex_ and the counters are atomic. Shutdown
 * has a fixed order: stop accepting, wake the connection threads, then join them.
 */
#include "script_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace http_test {

namespace {

// send may take only part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a write to a closed connection into a false result; otherwise SIGPIPE could end the test
// process.
bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The length is written as given and not checked against a body, which is what lets some replies
// declare more or less than they send.
std::string Head(int status, const std::string& reason, std::size_t length, const std::string& extra = {}) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: text/plain\r\n" +
         "Content-Length: " + std::to_string(length) + "\r\n" + extra + "\r\n";
}

}  // namespace

ScriptServer::ScriptServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
  addr.sin_port = 0;
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listenFd_, 64);
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because the thread uses listenFd_ as soon as it runs.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

ScriptServer::~ScriptServer() {
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  // Once this thread is joined nothing adds to connections_ any more, so the last loop can walk it
  // without the lock.
  acceptThread_.join();
  ::close(listenFd_);
  {
    // The shutdown wakes threads blocked in recv. The lock must be gone before the joins, since
    // Serve takes mutex_ to record a request and would otherwise deadlock.
    std::lock_guard lock(mutex_);
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : connections_) t.join();
}

std::string ScriptServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<SeenRequest> ScriptServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ScriptServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms limit makes the loop look at stopping_ again even when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    // Counted before the serving thread starts, so a client that has its reply is already in the
    // count.
    ++accepted_;
    std::lock_guard lock(mutex_);
    openFds_.push_back(fd);
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

bool ScriptServer::WaitForPeerClose(int fd, int milliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      char c;
      // MSG_PEEK leaves data in the socket, so bytes sent by the peer are not lost; only an end of
      // stream or an error counts as closed.
      if (::recv(fd, &c, 1, MSG_PEEK) <= 0) return true;
    }
  }
  return false;
}

void ScriptServer::Serve(int fd) {
  // Lives across requests: bytes that arrive beyond one request are the start of the next.
  std::string buffer;
  while (!stopping_) {
    // Read one request: head, then the body by Content-Length.
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      char chunk[4096];
      auto n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        ::close(fd);
        return;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    SeenRequest request;
    std::string head = buffer.substr(0, headEnd);
    buffer.erase(0, headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    // For "GET /ok HTTP/1.1" the spaces are at 3 and 7, so the method is the first 3 characters
    // and the path is the 3 characters from 4, "/ok".
    auto sp1 = first.find(' ');
    auto sp2 = first.find(' ', sp1 + 1);
    request.method = first.substr(0, sp1);
    request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
      std::size_t end = head.find("\r\n", at);
      // The last header line has no line break of its own, as the head was cut before the blank
      // line.
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(at, end - at);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // A repeated header keeps its last value.
        request.headers[Lower(line.substr(0, colon))] = value;
      }
      at = end + 2;
    }
    std::size_t length = 0;
    if (auto it = request.headers.find("content-length"); it != request.headers.end())
      length = std::stoul(it->second);
    while (buffer.size() < length) {
      char chunk[4096];
      auto n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        ::close(fd);
        return;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);
    {
      // Recorded before the reply goes out, so a client holding its reply can count on finding the
      // request in Requests().
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    if (!Reply(fd, request)) break;
  }
  ::close(fd);
}

bool ScriptServer::Reply(int fd, const SeenRequest& r) {
  // The query is ignored, so "/truncated?x=qv_Login.php" is the truncated reply too.
  const std::string p = r.path.substr(0, r.path.find('?'));
  if (p == "/ok") {
    SendAll(fd, Head(200, "OK", 5) + "hello");
    return true;
  }
  // A plain GET without these headers comes back as "GET\n-\n-\n".
  if (p == "/echo") {
    auto header = [&](const char* name) {
      auto it = r.headers.find(name);
      return it == r.headers.end() ? std::string("-") : it->second;
    };
    std::string body = r.method + "\n" + header("content-type") + "\n" + header("authorization") +
                       "\n" + r.body;
    SendAll(fd, Head(200, "OK", body.size()) + body);
    return true;
  }
  if (p == "/busy") {
    std::string body = "Refused: busy, try again";
    SendAll(fd, Head(503, "Service Unavailable", body.size()) + body);
    return true;
  }
  if (p == "/missing") {
    SendAll(fd, Head(404, "Not Found", 9) + "Not found");
    return true;
  }
  if (p == "/truncated") {
    // Declares 100 bytes, sends 10 and closes.
    SendAll(fd, Head(200, "OK", 100) + "success|ab");
    return false;
  }
  if (p == "/length-too-short") {
    // Declares 7 bytes and sends more: the client must take exactly the declared 7.
    SendAll(fd, Head(200, "OK", 7) + "success|extra bytes beyond the length");
    // Closing keeps the surplus bytes from standing in front of a later reply on the same
    // connection.
    return false;
  }
  if (p == "/non-utf8") {
    // Holds bytes that never occur in UTF-8, one valid two-byte character, and a lead byte cut off
    // at the end.
    std::string body = "success|\xff\xfe|caf\xc3\xa9|\xc3";
    SendAll(fd, Head(200, "OK", body.size()) + body);
    return true;
  }
  if (p == "/huge-declared") {
    // Declares 64 MiB but sends only 64 KiB before closing.
    SendAll(fd, Head(200, "OK", std::size_t{64} << 20));
    SendAll(fd, std::string(1 << 16, 'x'));
    return false;
  }
  if (p == "/huge-chunked") {
    if (!SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return false;
    std::string chunk(1 << 16, 'y');
    char size[16];
    // The chunk size goes out in hex, here 10000 for 65536 bytes; 64 such chunks make 4 MiB. A
    // failed send ends the loop early, when the client has hung up.
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    for (int i = 0; i < 64; ++i)
      if (!SendAll(fd, size + chunk + "\r\n")) return false;
    SendAll(fd, "0\r\n\r\n");
    return false;
  }
  if (p == "/slow") {
    // Headers at once, then the body is held back until the client gives up.
    SendAll(fd, Head(200, "OK", 5));
    if (WaitForPeerClose(fd, 20000)) ++droppedByPeer_;
    return false;
  }
  // Like /slow, but not even the headers are sent.
  if (p == "/silent") {
    if (WaitForPeerClose(fd, 20000)) ++droppedByPeer_;
    return false;
  }
  if (p == "/close") return false;
  if (p == "/garbage") {
    SendAll(fd, "this is not HTTP at all\r\n\r\n");
    return false;
  }
  // Any other path gets a 404 with an empty body, unlike /missing, which has one.
  SendAll(fd, Head(404, "Not Found", 0));
  return true;
}

}  // namespace http_test
