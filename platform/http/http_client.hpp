// HTTP client of one Engine (libcurl): form POST and GET, Basic authentication, HTTPS with
// certificate checks on by default, time-outs and a cap on the reply size. Transfers run on one
// background thread per Engine through one multi handle, so connections are reused; a task
// awaits the request's completion and resumes on the game thread.
//
//   auto request = http::Client::Of(engine).Send(http::Request::Post(url, form));
//   http::Response reply = co_await request.Completion();
//
// Keep the PendingRequest in the task (a named local): when the task stops (its component is
// disabled or destroyed) the handle ends with it and aborts the transfer; nothing is delivered
// into the component afterwards.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/task.hpp"

namespace engine {
class Engine;
}

namespace http {

// Fields of an "application/x-www-form-urlencoded" body, kept in the order added.
class Form {
 public:
  Form& Add(std::string_view name, std::string_view value);
  Form& Add(std::string_view name, const char* value) { return Add(name, std::string_view(value)); }
  Form& Add(std::string_view name, const std::string& value) { return Add(name, std::string_view(value)); }
  // Integers are written in decimal.
  Form& Add(std::string_view name, std::int64_t value);
  Form& Add(std::string_view name, int value) { return Add(name, static_cast<std::int64_t>(value)); }

  const std::string& Encoded() const { return encoded_; }
  std::size_t FieldCount() const { return count_; }
  bool Empty() const { return count_ == 0; }
  void Clear() {
    encoded_.clear();
    count_ = 0;
  }

  // Appends the form encoding of text: unreserved characters stay, a space becomes "+", every
  // other byte "%XX".
  static void Encode(std::string_view text, std::string& out);

 private:
  std::string encoded_;
  std::size_t count_ = 0;
};

enum class Method { Get, Post };

struct BasicAuth {
  std::string user;
  std::string password;
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::string body;         // POST only
  std::string contentType;  // POST only; set by Post(url, form)
  std::optional<BasicAuth> auth;
  // Whole transfer, and connecting; zero means no limit.
  std::chrono::milliseconds timeout{30000};
  std::chrono::milliseconds connectTimeout{10000};
  // HTTPS: the peer's certificate and host name are checked unless this is turned off.
  bool verifyCertificates = true;
  std::string caFile;  // extra trusted certificates (PEM); empty: the system's store
  // A reply body larger than this fails the request instead of growing without bound.
  std::size_t maxResponseBytes = std::size_t{1} << 20;

  static Request Get(std::string url);
  static Request Post(std::string url, const Form& form);
};

struct Response {
  bool isDone = false;
  long responseCode = 0;  // HTTP status; 0 when no reply arrived
  std::string data;       // the reply body as received (bytes)
  std::string error;      // empty on success
  // No usable reply: connection, TLS, time-out, truncated or oversized body, abort.
  bool isNetworkError = false;
  // A reply with a status of 400 or above (its body is still in data).
  bool isHttpError = false;
  bool aborted = false;

  // The body as UTF-8 text; each invalid byte sequence becomes U+FFFD, so screens never show
  // broken bytes.
  std::string Text() const;
  // Either kind of failure.
  bool Failed() const { return isNetworkError || isHttpError; }
};

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);

namespace detail {
class Core;
}

// One request in flight. Move-only; destroying it (or Abort) cancels a running transfer.
class PendingRequest {
 public:
  PendingRequest() = default;
  PendingRequest(PendingRequest&& other) noexcept;
  PendingRequest& operator=(PendingRequest&& other) noexcept;
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  ~PendingRequest();

  // What a task awaits; it delivers the Response (an aborted request delivers one too).
  engine::Completion<Response> Completion() const { return completion_; }
  bool IsDone() const { return completion_.IsDone(); }
  Response Result() const { return completion_.Get(); }
  bool IsValid() const { return id_ != 0; }
  // Stops the transfer; the completion delivers an aborted network error unless it is done.
  void Abort();

 private:
  friend class Client;
  PendingRequest(std::weak_ptr<detail::Core> core, std::uint64_t id, engine::Completion<Response> c)
      : core_(std::move(core)), id_(id), completion_(std::move(c)) {}
  std::weak_ptr<detail::Core> core_;
  std::uint64_t id_ = 0;
  engine::Completion<Response> completion_;
};

class Client {
 public:
  Client();
  ~Client();  // aborts every transfer and joins the thread
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The client of this Engine (created on first use, ends with the Engine).
  static Client& Of(engine::Engine& engine);

  // Starts the transfer at once on the background thread.
  PendingRequest Send(Request request);
  // Transfers started and not yet finished or aborted.
  std::size_t ActiveTransfers() const;
  // Connections the multi handle opened so far (reuse keeps this low).
  std::size_t ConnectionsOpened() const;

 private:
  std::shared_ptr<detail::Core> core_;
};

}  // namespace http
