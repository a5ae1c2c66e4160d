// Asynchronous HTTP/1.1 server (Boost.Beast) with explicit limits, optional TLS and a graceful
// stop; it turns each request into an IncomingRequest and writes back the handler's reply.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace account {

struct HttpLimits {
  std::size_t headerBytes = 8 * 1024;  // request line plus all header lines
  std::size_t headerCount = 40;
  std::size_t bodyBytes = 16 * 1024;   // after chunked decoding
  std::chrono::milliseconds idle{15000};     // waiting for the next request on a kept-alive connection
  std::chrono::milliseconds transfer{30000}; // reading one request or writing one reply
};

struct ServerOptions {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 8080;  // 0 picks a free port (see HttpServer::Port)
  unsigned threads = 0;       // 0 means one per core
  HttpLimits limits;
  std::string tlsCertificateFile;  // both set: HTTPS only
  std::string tlsKeyFile;
  std::string trustedProxy;        // peer address whose X-Forwarded-For is believed
  std::chrono::milliseconds shutdownGrace{10000};
  // Open connections at most (0: as many as the descriptor limit allows, less a reserve). At
  // the cap, a new connection closes the one idle longest, or is refused at once with 503.
  std::size_t maxConnections = 0;
};

struct IncomingRequest {
  std::string method;       // "GET", "POST", ...
  std::string path;         // target without the query
  std::string query;        // text after "?", may be empty
  std::string contentType;  // lower-cased media type without parameters
  std::string body;
  std::optional<std::string> authorization;  // raw Authorization header
  std::string clientAddress;  // peer address, or the forwarded one from a trusted proxy
};

struct OutgoingReply {
  unsigned status = 200;
  std::string body;
  std::string contentType = "text/plain; charset=utf-8";
  // For the access log only: what was asked and how it ended. Never secrets.
  std::string logScript;
  std::string logOutcome;
};

// Called once per request on a server thread. It calls reply exactly once, at once or later from
// any thread: work that would hold a server thread up (password hashing) is handed elsewhere and
// answers from there, so the server threads stay free for everything else.
using ReplyCallback = std::function<void(OutgoingReply)>;
using RequestHandler = std::function<void(IncomingRequest, ReplyCallback)>;
using LogSink = std::function<void(const std::string& line)>;

class HttpServer {
 public:
  // Binds at once (throws std::runtime_error when it cannot), serves once Run is called.
  HttpServer(ServerOptions options, RequestHandler handler, LogSink accessLog);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t Port() const;
  // The connection cap in force and the descriptor limit it was kept below (raised at start).
  std::size_t ConnectionCap() const;
  std::size_t DescriptorLimit() const;

  // Serves on the configured threads until Stop() or, when handleSignals, SIGINT/SIGTERM.
  // Requests already being handled are finished and answered before it returns.
  void Run(bool handleSignals);
  // Safe from any thread.
  void Stop();

  struct Impl;  // public only so that the connection code in the .cpp can name it

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace account
