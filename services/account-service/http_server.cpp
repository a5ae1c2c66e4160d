#include "services/account-service/http_server.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <fmt/format.h>

namespace account {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string Printable(std::string_view text, std::size_t max = 64) {
  std::string out;
  for (char c : text.substr(0, max)) {
    unsigned char u = static_cast<unsigned char>(c);
    out.push_back(u > 32 && u < 127 ? c : '?');
  }
  return out.empty() ? "-" : out;
}

std::string Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return std::string(text.substr(b, e - b));
}

std::string NormalAddress(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

bool IsQuietError(const beast::error_code& ec) {
  return ec == http::error::end_of_stream || ec == beast::error::timeout ||
         ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
         ec == asio::error::eof || ec == asio::error::broken_pipe ||
         ec == asio::ssl::error::stream_truncated;
}

// The origin-form ("/path?query") of a request target; an absolute-form target
// ("http://host/path?query", which a client must send to a proxy and a server must accept) loses
// its scheme and authority.
std::string_view OriginForm(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() >= scheme.size() && beast::iequals(target.substr(0, scheme.size()), scheme)) {
      auto end = target.find_first_of("/?#", scheme.size());
      if (end == std::string_view::npos) return "/";
      return target[end] == '/' ? target.substr(end) : std::string_view("/");
    }
  }
  return target;
}

struct SessionBase {
  virtual ~SessionBase() = default;
  virtual void CloseIfIdle() = 0;
  // Guarded by the server's registry mutex: the place in the list of idle connections.
  std::list<SessionBase*>::iterator idlePlace;
  bool listedIdle = false;
};

}  // namespace

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  ServerOptions options;
  RequestHandler handler;
  LogSink accessLog;

  // Declared before the io_context so that sessions destroyed with it can still unregister.
  std::mutex registryMutex;
  std::unordered_map<SessionBase*, std::weak_ptr<SessionBase>> sessions;
  // Connections waiting for their next request, the longest waiting first: at the connection
  // cap the first of them makes room for a new one.
  std::list<SessionBase*> idleOrder;
  std::size_t connectionCap = 0;
  // Connections taken in and not yet closed, counted from the accept on (a session registers a
  // moment later, on a request thread).
  std::size_t admitted = 0;
  static constexpr std::size_t kClosingHeadroom = 64;
  std::size_t descriptorLimit = 0;
  std::size_t peakSinceTrim = 0;
  std::atomic<bool> stopping{false};
  std::atomic<bool> destroying{false};

  std::optional<asio::ssl::context> tls;
  asio::io_context ioc;
  asio::strand<asio::io_context::executor_type> control{asio::make_strand(ioc)};
  // Accepting runs on a thread of its own. The socket layer keeps a small record per accepted
  // socket for reuse, made on the accepting thread: kept apart from the sessions, which the
  // request threads make, those records do not pin the sessions' freed memory after a flood.
  // (Declared after ioc: a pending accept holds a socket of ioc, so this side goes first.)
  asio::io_context acceptIoc{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> acceptWork;
  tcp::acceptor acceptor{acceptIoc};
  asio::signal_set signals{control};
  asio::steady_timer graceTimer{control};

  ~Impl() { destroying = true; }

  asio::steady_timer trimTimer{control};

  void Register(SessionBase* raw, std::weak_ptr<SessionBase> weak) {
    std::lock_guard lock(registryMutex);
    sessions.emplace(raw, std::move(weak));
    peakSinceTrim = std::max(peakSinceTrim, sessions.size());
  }

  void SetIdle(SessionBase* raw, bool idle) {
    std::lock_guard lock(registryMutex);
    if (idle && !raw->listedIdle) {
      raw->idlePlace = idleOrder.insert(idleOrder.end(), raw);
      raw->listedIdle = true;
    } else if (!idle && raw->listedIdle) {
      idleOrder.erase(raw->idlePlace);
      raw->listedIdle = false;
    }
  }

  enum class Room { Admit, Wait, Refuse };

  // At the cap, the oldest idle connection is closed for the new one. While closes or session
  // starts are still under way (a burst), the new one waits a moment; with every connection
  // busy with a request, it is refused.
  Room MakeRoom() {
    std::shared_ptr<SessionBase> oldest;
    {
      std::lock_guard lock(registryMutex);
      if (admitted < connectionCap) {
        ++admitted;
        return Room::Admit;
      }
      // The headroom below the descriptor limit holds the connections being closed.
      if (admitted >= connectionCap + kClosingHeadroom) return Room::Wait;
      if (idleOrder.empty()) return admitted > sessions.size() ? Room::Wait : Room::Refuse;
      ++admitted;
      SessionBase* raw = idleOrder.front();
      idleOrder.pop_front();
      raw->listedIdle = false;
      if (auto it = sessions.find(raw); it != sessions.end()) oldest = it->second.lock();
    }
    if (oldest) oldest->CloseIfIdle();
    return Room::Admit;
  }

  // After a flood, give the freed memory back to the system (the allocator keeps it otherwise).
  void TrimLater() {
    trimTimer.expires_after(std::chrono::seconds(5));
    trimTimer.async_wait([this](beast::error_code ec) {
      if (ec || stopping) return;
      std::size_t now, peak;
      {
        std::lock_guard lock(registryMutex);
        now = sessions.size();
        peak = peakSinceTrim;
        if (peak >= 256 && now <= peak / 2) peakSinceTrim = now;
      }
      if (peak >= 256 && now <= peak / 2) ::malloc_trim(0);
      TrimLater();
    });
  }

  void Unregister(SessionBase* raw) {
    bool lastOne = false;
    {
      std::lock_guard lock(registryMutex);
      if (raw->listedIdle) idleOrder.erase(raw->idlePlace);
      raw->listedIdle = false;
      sessions.erase(raw);
      --admitted;
      lastOne = sessions.empty();
    }
    if (lastOne && stopping && !destroying) {
      asio::post(control, [this] { graceTimer.cancel(); });
    }
  }

  void Accept();
  // Admits the accepted socket, waits a moment for room (up to about 100 ms; accepting pauses
  // meanwhile, the kernel's queue holds the next ones), or refuses it; then accepts the next.
  void TakeIn(std::shared_ptr<tcp::socket> socket, int waited);
  void Admit() {
    std::lock_guard lock(registryMutex);
    ++admitted;
  }
  void DoStop();
  void FinishStop();

  void Log(std::string_view method, std::string_view script, std::string_view outcome,
           unsigned status, std::chrono::steady_clock::duration took,
           const std::string& client) {
    if (!accessLog) return;
    double ms = std::chrono::duration<double, std::milli>(took).count();
    accessLog(fmt::format("{} {} {} {} {:.3f}ms {}", Printable(method, 16), Printable(script),
                          Printable(outcome, 48), status, ms, Printable(client)));
  }
};

namespace {

// Sessions live in pages of their own. From the general heap, a flood of connections leaves
// its freed sessions interleaved with the small records the socket layer keeps for reuse, and
// those pin nearly every page: the memory would never go back to the system after the flood.
template <class T>
struct PageAllocator {
  using value_type = T;
  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) {}
  static std::size_t Bytes(std::size_t n) {
    const std::size_t page = 4096;
    return (n * sizeof(T) + page - 1) / page * page;
  }
  T* allocate(std::size_t n) {
    void* p = ::mmap(nullptr, Bytes(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) { ::munmap(p, Bytes(n)); }
  template <class U>
  bool operator==(const PageAllocator<U>&) const { return true; }
};

template <bool Tls>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Tls>> {
 public:
  using Stream = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

  Session(HttpServer::Impl* server, tcp::socket&& socket)
      : server_(server),
        stream_(MakeStream(server, std::move(socket))),
        idleTimer_(beast::get_lowest_layer(stream_).get_executor()) {
    beast::error_code ec;
    auto endpoint = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
    peer_ = ec ? std::string("-") : NormalAddress(endpoint.address());
  }

  ~Session() override { server_->Unregister(this); }

  void Start() {
    server_->Register(this, this->weak_from_this());
    asio::dispatch(beast::get_lowest_layer(stream_).get_executor(),
                   [self = this->shared_from_this()] { self->Begin(); });
  }

  void CloseIfIdle() override {
    asio::post(beast::get_lowest_layer(stream_).get_executor(),
               [self = this->shared_from_this()] {
                 auto& socket = beast::get_lowest_layer(self->stream_).socket();
                 beast::error_code ec;
                 // Bytes already waiting are a request in flight: let it be answered.
                 if (self->idle_ && socket.available(ec) == 0) socket.close(ec);
               });
  }

 private:
  static Stream MakeStream(HttpServer::Impl* server, tcp::socket&& socket) {
    if constexpr (Tls) {
      return Stream(std::move(socket), *server->tls);
    } else {
      (void)server;
      return Stream(std::move(socket));
    }
  }

  const HttpLimits& Limits() const { return server_->options.limits; }

  void SetIdle(bool idle) {
    idle_ = idle;
    server_->SetIdle(this, idle);
  }

  void Begin() {
    if constexpr (Tls) {
      SetIdle(true);
      beast::get_lowest_layer(stream_).expires_after(Limits().transfer);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                self->SetIdle(false);
                                if (ec) return self->Close();
                                self->ReadNext();
                              });
    } else {
      ReadNext();
    }
  }

  void ReadNext() {
    // While stopping, a request already (partly) here is still answered; a quiet connection is
    // closed at once.
    if (server_->stopping && !HasUnreadBytes()) return Close();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(Limits().headerBytes));
    parser_->body_limit(Limits().bodyBytes);
    started_ = std::chrono::steady_clock::now();
    if (buffer_.size() == 0 && !Tls) return WaitIdle();
    ReadHeader();
  }

  // Between requests: wait until the socket is readable without taking any bytes in, so that a
  // stop can tell a quiet connection from one whose next request has already arrived. (TLS may
  // hold bytes inside the stream, so TLS connections read at once instead.)
  void WaitIdle() {
    SetIdle(true);
    idleTimer_.expires_after(Limits().idle);
    idleTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (!ec && self->idle_) {
        beast::error_code ignored;
        beast::get_lowest_layer(self->stream_).socket().close(ignored);
      }
    });
    beast::get_lowest_layer(stream_).socket().async_wait(
        tcp::socket::wait_read, [self = this->shared_from_this()](beast::error_code ec) {
          self->SetIdle(false);
          self->idleTimer_.cancel();
          if (ec) return self->Close();
          self->started_ = std::chrono::steady_clock::now();
          self->ReadHeader();
        });
  }

  void ReadHeader() {
    SetIdle(Tls && buffer_.size() == 0);
    // A header arrives in one go from a real client; one trickled in is cut off at the idle time.
    beast::get_lowest_layer(stream_).expires_after(Limits().idle);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              self->OnHeader(ec);
                            });
  }

  void OnHeader(beast::error_code ec) {
    SetIdle(false);
    if (ec) {
      if (ec == http::error::header_limit) return Refuse(431, "header-too-large");
      // A Content-Length over the limit is caught while the header is parsed.
      if (ec == http::error::body_limit) return Refuse(413, "body-too-large");
      if (IsQuietError(ec)) return Close();
      return Refuse(400, "malformed");
    }
    started_ = std::chrono::steady_clock::now();
    auto& req = parser_->get();
    method_ = std::string(req.method_string());
    std::string_view target = OriginForm(req.target());
    script_ = std::string(target.substr(0, target.find('?')));

    std::size_t count = 0;
    for (auto it = req.begin(); it != req.end(); ++it) ++count;
    if (count > Limits().headerCount) return Refuse(431, "too-many-headers");
    // HTTP/1.1 requires exactly one Host; HTTP/1.0 knows no chunked bodies (a 1.0 peer or proxy
    // would read such a body differently than we do).
    if (req.version() >= 11 && req.count(http::field::host) != 1) return Refuse(400, "host");
    if (req.version() < 11 && req.find(http::field::transfer_encoding) != req.end()) {
      return Refuse(400, "chunked-http10");
    }

    for (auto& field : req) {
      if (field.name() == http::field::content_encoding &&
          !beast::iequals(Trim(field.value()), "identity")) {
        return Refuse(415, "compressed-body");
      }
    }
    auto te = req.find(http::field::transfer_encoding);
    if (te != req.end() && !beast::iequals(Trim(te->value()), "chunked")) {
      return Refuse(415, "transfer-encoding");
    }
    if (req.count(http::field::transfer_encoding) > 1) return Refuse(415, "transfer-encoding");
    if (auto length = parser_->content_length(); length && *length > Limits().bodyBytes) {
      return Refuse(413, "body-too-large");
    }

    beast::get_lowest_layer(stream_).expires_after(Limits().transfer);
    auto expect = req.find(http::field::expect);
    if (expect != req.end()) {
      if (!beast::iequals(Trim(expect->value()), "100-continue")) return Refuse(417, "expect");
      if (!parser_->is_done()) {
        continue_ = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                        req.version());
        return http::async_write(stream_, *continue_,
                                 [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                   if (ec) return self->Close();
                                   self->ReadBody();
                                 });
      }
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       self->OnBody(ec);
                     });
  }

  std::string ClientAddress(const http::request<http::string_body>& req) const {
    const std::string& proxy = server_->options.trustedProxy;
    if (proxy.empty() || peer_ != proxy) return peer_;
    std::string last;
    for (auto [it, end] = req.equal_range("X-Forwarded-For"); it != end; ++it) {
      last = std::string(it->value());
    }
    if (last.empty()) return peer_;
    auto comma = last.rfind(',');
    std::string candidate = Trim(comma == std::string::npos ? std::string_view(last)
                                                            : std::string_view(last).substr(comma + 1));
    beast::error_code ec;
    auto address = asio::ip::make_address(candidate, ec);
    return ec ? peer_ : NormalAddress(address);
  }

  void OnBody(beast::error_code ec) {
    if (ec) {
      if (ec == http::error::body_limit) return Refuse(413, "body-too-large");
      if (IsQuietError(ec)) return Close();
      return Refuse(400, "malformed");
    }
    auto& req = parser_->get();
    IncomingRequest in;
    in.method = method_;
    auto target = OriginForm(req.target());
    auto q = target.find('?');
    in.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) in.query = std::string(target.substr(q + 1));
    if (auto ct = req.find(http::field::content_type); ct != req.end()) {
      std::string_view value = ct->value();
      std::string type = Trim(value.substr(0, value.find(';')));
      for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      in.contentType = std::move(type);
    }
    if (req.count(http::field::authorization) == 1) {
      in.authorization = std::string(req[http::field::authorization]);
    } else if (req.count(http::field::authorization) > 1) {
      return Refuse(400, "duplicate-authorization");
    }
    in.body = std::move(req.body());
    in.clientAddress = ClientAddress(req);

    auto self = this->shared_from_this();
    const bool wantsKeepAlive = req.keep_alive();
    const unsigned version = req.version();
    // The reply may come from another thread; the guard keeps the server running until it has.
    auto done = [self, server = server_->shared_from_this(), guard = asio::make_work_guard(server_->ioc),
                 wantsKeepAlive, version](OutgoingReply reply) mutable {
      auto executor = beast::get_lowest_layer(self->stream_).get_executor();
      asio::dispatch(executor, [self, reply = std::move(reply), wantsKeepAlive, version]() mutable {
        // While stopping, a connection stays open only for a next request that has already arrived.
        bool keepAlive = wantsKeepAlive && (!self->server_->stopping || self->HasUnreadBytes());
        self->Respond(std::move(reply), keepAlive, version);
      });
      guard.reset();
    };
    try {
      server_->handler(std::move(in), std::move(done));
    } catch (...) {
      Respond(OutgoingReply{500, "Refused: internal error", "text/plain; charset=utf-8", "", "exception"},
              false, version);
    }
  }

  bool HasUnreadBytes() {
    beast::error_code ec;
    return buffer_.size() > 0 || beast::get_lowest_layer(stream_).socket().available(ec) > 0;
  }

  void Refuse(unsigned status, std::string outcome) {
    drainOnClose_ = true;  // the rest of the request may still be on its way
    OutgoingReply reply;
    reply.status = status;
    reply.body = "Refused: " + outcome;
    reply.logOutcome = std::move(outcome);
    Respond(std::move(reply), false, 11);
  }

  void Respond(OutgoingReply reply, bool keepAlive, unsigned version) {
    auto res = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(reply.status), version);
    res->set(http::field::content_type, reply.contentType);
    res->set(http::field::cache_control, "no-store");
    res->body() = std::move(reply.body);
    res->keep_alive(keepAlive);
    res->prepare_payload();
    server_->Log(method_.empty() ? "-" : method_,
                 reply.logScript.empty() ? script_ : reply.logScript,
                 reply.logOutcome.empty() ? std::to_string(reply.status) : reply.logOutcome,
                 reply.status, std::chrono::steady_clock::now() - started_, peer_);
    response_ = res;
    beast::get_lowest_layer(stream_).expires_after(Limits().transfer);
    http::async_write(stream_, *res,
                      [self = this->shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                        self->response_.reset();
                        if (ec || !keepAlive) return self->Close();
                        self->ReadNext();
                      });
  }

  void Close() {
    auto& lowest = beast::get_lowest_layer(stream_);
    if constexpr (Tls) {
      if (!closing_ && lowest.socket().is_open()) {
        closing_ = true;
        lowest.expires_after(std::chrono::seconds(2));
        return stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
          beast::error_code ignored;
          beast::get_lowest_layer(self->stream_).socket().close(ignored);
        });
      }
    }
    beast::error_code ignored;
    lowest.socket().shutdown(tcp::socket::shutdown_send, ignored);
    beast::error_code ec;
    bool unread = lowest.socket().available(ec) > 0;
    if ((drainOnClose_ || unread) && !closing_ && lowest.socket().is_open()) {
      // Read and drop what the client still sends for a moment: closing with unread bytes
      // makes the kernel reset the connection, which can discard a reply still on its way.
      closing_ = true;
      lowest.expires_after(std::chrono::seconds(1));
      scratch_ = std::make_unique<std::array<char, 4096>>();
      return Drain();
    }
    lowest.socket().close(ignored);
  }

  void Drain() {
    beast::get_lowest_layer(stream_).async_read_some(
        asio::buffer(*scratch_), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec || ++self->drained_ > 256) {
            beast::error_code ignored;
            beast::get_lowest_layer(self->stream_).socket().close(ignored);
            return;
          }
          self->Drain();
        });
  }

  HttpServer::Impl* server_;
  Stream stream_;
  asio::steady_timer idleTimer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<http::response<http::string_body>> response_;
  std::shared_ptr<http::response<http::empty_body>> continue_;
  std::string peer_;
  std::string method_;
  std::string script_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  bool idle_ = false;
  bool closing_ = false;
  bool drainOnClose_ = false;
  unsigned drained_ = 0;
  std::unique_ptr<std::array<char, 4096>> scratch_;  // only while draining
};

// For a connection already admitted (counted) by the server.
template <bool Tls>
void StartSession(HttpServer::Impl* server, tcp::socket&& socket) {
  std::shared_ptr<Session<Tls>> session;
  try {
    session = std::allocate_shared<Session<Tls>>(PageAllocator<Session<Tls>>(), server, std::move(socket));
  } catch (const std::bad_alloc&) {
    std::lock_guard lock(server->registryMutex);
    --server->admitted;  // the socket closes with the failed construction
    return;
  }
  session->Start();
}

}  // namespace

void HttpServer::Impl::Accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (!acceptor.is_open() || stopping) return;
      // Out of descriptors and the like: try again shortly rather than spinning.
      auto timer = std::make_shared<asio::steady_timer>(acceptIoc, std::chrono::milliseconds(50));
      timer->async_wait([this, timer](beast::error_code) {
        if (!stopping) Accept();
      });
      return;
    }
    TakeIn(std::make_shared<tcp::socket>(std::move(socket)), 0);
  });
}

void HttpServer::Impl::TakeIn(std::shared_ptr<tcp::socket> socket, int waited) {
  beast::error_code ignored;
  Room room = stopping ? Room::Refuse : MakeRoom();
  if (room == Room::Wait && waited < 50) {
    auto timer = std::make_shared<asio::steady_timer>(acceptIoc, std::chrono::milliseconds(2));
    timer->async_wait([this, timer, socket, waited](beast::error_code) { TakeIn(socket, waited + 1); });
    return;
  }
  if (room != Room::Admit) {
    // Refused at once, so that the client learns it now rather than after a time-out.
    static constexpr std::string_view busy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: 24\r\nConnection: close\r\n\r\nRefused: busy, try again";
    socket->non_blocking(true, ignored);
    socket->write_some(asio::buffer(busy), ignored);
    socket->close(ignored);
    return Accept();
  }
  socket->set_option(tcp::no_delay(true), ignored);
  asio::post(ioc, [this, socket]() mutable {
    if (tls) {
      StartSession<true>(this, std::move(*socket));
    } else {
      StartSession<false>(this, std::move(*socket));
    }
  });
  Accept();
}

void HttpServer::Impl::DoStop() {
  if (stopping.exchange(true)) return;
  // The acceptor belongs to the accepting thread; the server keeps running until it is done.
  asio::post(acceptIoc, [this, hold = asio::make_work_guard(ioc)]() mutable {
    beast::error_code ignored;
    // Connections that the kernel has completed but we have not accepted yet are taken in, so
    // that requests already sent on them are answered rather than reset.
    acceptor.non_blocking(true, ignored);
    for (int i = 0; i < 4096; ++i) {
      tcp::socket socket(asio::make_strand(ioc));
      beast::error_code ec;
      acceptor.accept(socket, ec);
      if (ec) break;
      socket.set_option(tcp::no_delay(true), ec);
      Admit();
      asio::post(ioc, [this, socket = std::move(socket)]() mutable {
        if (tls) {
          StartSession<true>(this, std::move(socket));
        } else {
          StartSession<false>(this, std::move(socket));
        }
      });
    }
    acceptor.close(ignored);
    acceptWork.reset();
    asio::post(control, [this, hold = std::move(hold)] { FinishStop(); });
  });
}

void HttpServer::Impl::FinishStop() {
  beast::error_code ignored;
  signals.cancel(ignored);
  trimTimer.cancel();
  std::vector<std::shared_ptr<SessionBase>> live;
  {
    std::lock_guard lock(registryMutex);
    for (auto& [raw, weak] : sessions) {
      if (auto s = weak.lock()) live.push_back(std::move(s));
    }
  }
  if (live.empty()) return;
  for (auto& s : live) s->CloseIfIdle();
  graceTimer.expires_after(options.shutdownGrace);
  graceTimer.async_wait([this](beast::error_code ec) {
    if (!ec) ioc.stop();  // requests still running after the grace period are abandoned
  });
}

HttpServer::HttpServer(ServerOptions options, RequestHandler handler, LogSink accessLog)
    : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
  impl_->accessLog = std::move(accessLog);
  auto& o = impl_->options;
  if (o.tlsCertificateFile.empty() != o.tlsKeyFile.empty()) {
    throw std::runtime_error("TLS needs both a certificate file and a key file");
  }
  if (!o.tlsCertificateFile.empty()) {
    impl_->tls.emplace(asio::ssl::context::tls_server);
    auto& ctx = *impl_->tls;
    ctx.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                    asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    try {
      ctx.use_certificate_chain_file(o.tlsCertificateFile);
      ctx.use_private_key_file(o.tlsKeyFile, asio::ssl::context::pem);
    } catch (const std::exception&) {
      throw std::runtime_error("cannot load the TLS certificate or key");
    }
  }
  // Every connection is a descriptor: take the whole allowance, and keep the cap below it with
  // room for the database, mail, logs and connections being closed.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    if (files.rlim_cur < files.rlim_max) {
      rlimit raised = files;
      raised.rlim_cur = files.rlim_max;
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
    }
  }
  const std::size_t limit = files.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : files.rlim_cur;
  // The reserve holds the closing headroom and the descriptors of storage, mail and logs.
  const std::size_t usable = limit > 512 ? limit - 256 : limit / 2;
  impl_->descriptorLimit = limit;
  impl_->connectionCap = std::max<std::size_t>(1, o.maxConnections ? std::min(o.maxConnections, usable) : usable);

  beast::error_code ec;
  auto address = asio::ip::make_address(o.bindAddress, ec);
  if (ec) throw std::runtime_error("bad bind address: " + o.bindAddress);
  tcp::endpoint endpoint(address, o.port);
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("cannot listen on " + o.bindAddress + ":" + std::to_string(o.port) +
                                   ": " + ec.message());
}

HttpServer::~HttpServer() = default;

std::size_t HttpServer::ConnectionCap() const { return impl_->connectionCap; }
std::size_t HttpServer::DescriptorLimit() const { return impl_->descriptorLimit; }

std::uint16_t HttpServer::Port() const {
  beast::error_code ec;
  auto endpoint = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void HttpServer::Run(bool handleSignals) {
  auto* impl = impl_.get();
  if (handleSignals) {
    impl->signals.add(SIGINT);
    impl->signals.add(SIGTERM);
    impl->signals.async_wait([impl](beast::error_code ec, int) {
      if (!ec) impl->DoStop();
    });
  }
  impl->acceptWork.emplace(impl->acceptIoc.get_executor());
  std::thread acceptThread([impl] { impl->acceptIoc.run(); });
  asio::post(impl->acceptIoc, [impl] { impl->Accept(); });
  asio::post(impl->control, [impl] { impl->TrimLater(); });
  unsigned threads = impl->options.threads ? impl->options.threads
                                           : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([impl] { impl->ioc.run(); });
  impl->ioc.run();
  for (auto& t : pool) t.join();
  // The accept side runs out: its acceptor closed (already, after a stop), every pending
  // completion run, so that none outlives the sockets' io_context.
  asio::post(impl->acceptIoc, [impl] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    impl->acceptWork.reset();
  });
  acceptThread.join();
}

void HttpServer::Stop() {
  auto* impl = impl_.get();
  asio::post(impl->control, [impl] { impl->DoStop(); });
}

}  // namespace account
