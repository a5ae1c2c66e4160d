/*
 * Builds form bodies, checks UTF-8 and runs HTTP transfers with libcurl on one background thread
 * per Client. Send gives a request an id and queues it in Core; the thread sets up an easy handle,
 * drives it through the multi handle and completes the Response. A PendingRequest holds only a
 * weak reference to Core, so it may outlive the client. The queues and the stop flag pass between
 * threads under mutex_, while running_ belongs to the background thread until the destructor has
 * joined it.
 */
#include "platform/http/http_client.hpp"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/engine/engine.hpp"

namespace http {

// ---- forms and text ----

void Form::Encode(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The unsigned type matters: a negative char would give a negative index into kHex. For example
  // "a b&" becomes "a+b%26".
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

// Name and value are both encoded, so a "&" or "=" inside them cannot split a field: ("a", "1&2")
// gives "a=1%262".
Form& Form::Add(std::string_view name, std::string_view value) {
  if (count_ > 0) encoded_.push_back('&');
  Encode(name, encoded_);
  encoded_.push_back('=');
  Encode(value, encoded_);
  ++count_;
  return *this;
}

Form& Form::Add(std::string_view name, std::int64_t value) {
  // Digits are written backwards from the end. The longest value, the smallest int64, takes 20
  // characters: 19 digits and the sign.
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  // The negation is done unsigned because the smallest int64 has no positive counterpart; its
  // magnitude 9223372036854775808 fits only the unsigned type.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // The loop body runs at least once, so zero is written as "0".
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) *--p = '-';
  return Add(name, std::string_view(p, static_cast<std::size_t>(end - p)));
}

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t length;
  // The smallest code point that needs this length. It rejects overlong forms: C0 AF decodes to
  // 0x2F, which is below 0x80.
  std::uint32_t min;
  std::uint32_t cp;
  if ((c & 0xE0) == 0xC0) {
    length = 2, min = 0x80, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, min = 0x800, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this also keeps the reads below in
  // bounds.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Surrogates are refused too, so ED A0 80 (0xD800) is not valid here.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = Utf8SequenceAt(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = Utf8SequenceAt(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a good character after a broken sequence survives: E2 82 41
      // becomes two U+FFFD and then "A".
      ++i;
    } else {
      out.append(bytes.data() + i, n);
      i += n;
    }
  }
  return out;
}

std::string Response::Text() const { return SanitizeUtf8(data); }

Request Request::Get(std::string url) {
  Request r;
  r.method = Method::Get;
  r.url = std::move(url);
  return r;
}

Request Request::Post(std::string url, const Form& form) {
  Request r;
  r.method = Method::Post;
  r.url = std::move(url);
  r.body = form.Encoded();
  r.contentType = "application/x-www-form-urlencoded";
  return r;
}

// ---- the background thread ----

namespace detail {

// State of one request, owned first by incoming_ and then by running_. It is held by pointer
// because curl keeps addresses of the object, its error buffer and its request body, so it must
// not move during the transfer.
struct Transfer {
  std::uint64_t id = 0;
  Request request;
  engine::Completion<Response> completion;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  bool tooLarge = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (headers) curl_slist_free_all(headers);
    if (easy) curl_easy_cleanup(easy);
  }
};

class Core {
 public:
  Core() {
    // curl's global set-up is done once per process, however many Cores are created.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    // Started last, when multi_ is set and every member is initialized, because Run uses them at
    // once.
    thread_ = std::thread([this] { Run(); });
  }
  ~Core() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    // After the join no other thread works on the queues, so the rest runs without the lock.
    thread_.join();
    // Whatever is left (never started, or still running) ends as aborted.
    for (auto& [id, t] : running_) {
      curl_multi_remove_handle(multi_, t->easy);
      Finish(*t, CURLE_ABORTED_BY_CALLBACK, true);
    }
    running_.clear();
    for (auto& t : incoming_) Finish(*t, CURLE_ABORTED_BY_CALLBACK, true);
    incoming_.clear();
    curl_multi_cleanup(multi_);
  }

  engine::Completion<Response> Add(std::uint64_t id, Request request) {
    auto t = std::make_unique<Transfer>();
    t->id = id;
    t->request = std::move(request);
    // The completion is copied before the transfer is queued; after that the background thread may
    // finish and destroy the transfer.
    engine::Completion<Response> completion = t->completion;
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(t));
      // Counted under the same lock that publishes the transfer, so Finish cannot subtract it
      // before it was added.
      ++active_;
    }
    curl_multi_wakeup(multi_);
    return completion;
  }

  // Only queues the id; the background thread ends the transfer and delivers the aborted Response.
  void Cancel(std::uint64_t id) {
    {
      std::lock_guard lock(mutex_);
      cancels_.push_back(id);
    }
    curl_multi_wakeup(multi_);
  }

  // Ids start at 1, which leaves 0 to mean "no request" in PendingRequest.
  std::uint64_t NextId() { return nextId_.fetch_add(1) + 1; }
  std::size_t Active() const { return active_.load(); }
  std::size_t Connections() const { return connections_.load(); }

 private:
  static size_t Write(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Covers replies that declare no length. With a cap of 100 and 90 bytes held, 10 more are
    // accepted and 11 fail the transfer.
    if (t.body.size() + n > t.request.maxResponseBytes) {
      t.tooLarge = true;
      return 0;  // fails the transfer with a write error
    }
    t.body.append(data, n);
    return n;
  }

  void Configure(Transfer& t) {
    const Request& r = t.request;
    CURL* e = t.easy = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    // Lets Run get from a finished easy handle back to its Transfer.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Core::Write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    // Keeps curl from using signals, which do not suit a process with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, r.verifyCertificates ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, r.verifyCertificates ? 2L : 0L);
    if (!r.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, r.caFile.c_str());
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeout.count()));
    // A declared length over the cap is refused before any byte is read.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.maxResponseBytes));
    if (r.auth) {
      curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
      curl_easy_setopt(e, CURLOPT_USERNAME, r.auth->user.c_str());
      curl_easy_setopt(e, CURLOPT_PASSWORD, r.auth->password.c_str());
    }
    if (r.method == Method::Post) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      // curl does not copy this body; it reads it from the Transfer's own request. The explicit
      // size lets the body contain zero bytes.
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.c_str());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      if (!r.contentType.empty()) {
        std::string header = "Content-Type: " + r.contentType;
        t.headers = curl_slist_append(t.headers, header.c_str());
      }
      // No "Expect: 100-continue" round trip for small forms.
      t.headers = curl_slist_append(t.headers, "Expect:");
      curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    } else {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
  }

  // Turns a transfer's outcome into its Response, once per transfer. The order of the cases
  // counts: an abort comes first, then the size cap, which curl may report as a plain write error.
  // The caller must have taken the easy handle off the multi handle.
  void Finish(Transfer& t, CURLcode code, bool aborted) {
    Response r;
    r.isDone = true;
    if (t.easy) {
      long status = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
      r.responseCode = status;
      long connects = 0;
      if (curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0)
        connections_.fetch_add(static_cast<std::size_t>(connects));
    }
    r.data = std::move(t.body);
    if (aborted) {
      r.aborted = true;
      r.isNetworkError = true;
      r.error = "Request aborted";
    } else if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      r.isNetworkError = true;
      r.error = "Reply too large (more than " + std::to_string(t.request.maxResponseBytes) + " bytes)";
      // The partial body is dropped here, while other failures keep the bytes that arrived.
      r.data.clear();
    } else if (code != CURLE_OK) {
      r.isNetworkError = true;
      r.error = curl_easy_strerror(code);
      // curl's detailed message is added only when there is one and it differs from the general
      // text.
      if (t.errorBuffer[0] != '\0' && r.error != t.errorBuffer) r.error += std::string(": ") + t.errorBuffer;
    } else if (r.responseCode >= 400) {
      r.isHttpError = true;
      // The prefix is fixed text, whatever protocol version was used: 404 gives "HTTP/1.1 404 Not
      // Found".
      r.error = "HTTP/1.1 " + std::to_string(r.responseCode) + " " + ReasonPhrase(r.responseCode);
    }
    t.completion.Complete(std::move(r));
    active_.fetch_sub(1);
  }

  static const char* ReasonPhrase(long status) {
    switch (status) {
      case 400: return "Bad Request";
      case 401: return "Unauthorized";
      case 403: return "Forbidden";
      case 404: return "Not Found";
      case 405: return "Method Not Allowed";
      case 408: return "Request Timeout";
      case 413: return "Payload Too Large";
      case 415: return "Unsupported Media Type";
      case 429: return "Too Many Requests";
      case 500: return "Internal Server Error";
      case 502: return "Bad Gateway";
      case 503: return "Service Unavailable";
      case 504: return "Gateway Timeout";
      // For example 418 gives "Client Error" and 507 gives "Server Error".
      default: return status >= 500 ? "Server Error" : "Client Error";
    }
  }

  // Each round takes the queued work, starts and cancels transfers, lets curl progress, delivers
  // what finished and then waits.
  void Run() {
    std::vector<std::unique_ptr<Transfer>> starting;
    std::vector<std::uint64_t> cancelling;
    while (true) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        // Swapping keeps the lock short: curl calls and completions run without it, so Add and
        // Cancel are not held up by them.
        starting.swap(incoming_);
        cancelling.swap(cancels_);
      }
      // Starts come before cancels, so a request sent and aborted within one round is already in
      // running_ when its cancel is handled.
      for (auto& t : starting) {
        Configure(*t);
        Transfer* raw = t.get();
        if (curl_multi_add_handle(multi_, raw->easy) != CURLM_OK) {
          Finish(*raw, CURLE_FAILED_INIT, false);
          continue;
        }
        running_.emplace(raw->id, std::move(t));
      }
      starting.clear();
      for (std::uint64_t id : cancelling) {
        auto it = running_.find(id);
        if (it == running_.end()) continue;  // finished already
        curl_multi_remove_handle(multi_, it->second->easy);
        Finish(*it->second, CURLE_ABORTED_BY_CALLBACK, true);
        running_.erase(it);
      }
      cancelling.clear();

      int stillRunning = 0;
      curl_multi_perform(multi_, &stillRunning);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        // Read before the handle is removed, because removal invalidates the message.
        CURLcode code = msg->data.result;
        curl_multi_remove_handle(multi_, msg->easy_handle);
        Finish(*t, code, false);
        running_.erase(t->id);
      }
      // Waits up to a second, less on socket activity or a wake-up. A wake-up sent before the wait
      // begins still ends it, so work queued in between is not delayed.
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Transfer>> incoming_;
  std::vector<std::uint64_t> cancels_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> running_;  // background thread only
  std::atomic<std::uint64_t> nextId_{0};
  std::atomic<std::size_t> active_{0};
  // A transfer on a reused connection adds nothing to this count.
  std::atomic<std::size_t> connections_{0};
};

}  // namespace detail

// ---- handles and the client ----

PendingRequest::PendingRequest(PendingRequest&& other) noexcept
    : core_(std::move(other.core_)), id_(std::exchange(other.id_, 0)), completion_(other.completion_) {}

PendingRequest& PendingRequest::operator=(PendingRequest&& other) noexcept {
  if (this != &other) {
    // The request held so far is aborted before it is replaced. The source's id becomes 0, so its
    // destructor does not cancel the transfer that moved here.
    Abort();
    core_ = std::move(other.core_);
    id_ = std::exchange(other.id_, 0);
    completion_ = other.completion_;
  }
  return *this;
}

PendingRequest::~PendingRequest() { Abort(); }

void PendingRequest::Abort() {
  if (id_ == 0) return;
  if (!completion_.IsDone()) {
    if (auto core = core_.lock()) core->Cancel(id_);
  }
  // A second Abort does nothing. completion_ is kept, so the result can still be read or awaited
  // through this handle.
  id_ = 0;
  core_.reset();
}

Client::Client() : core_(std::make_shared<detail::Core>()) {}
Client::~Client() = default;

namespace {
struct ClientSlot {
  std::unique_ptr<Client> client;
};
}  // namespace

Client& Client::Of(engine::Engine& engine) {
  auto& slot = engine.Context<ClientSlot>();
  if (!slot.client) slot.client = std::make_unique<Client>();
  return *slot.client;
}

PendingRequest Client::Send(Request request) {
  std::uint64_t id = core_->NextId();
  auto completion = core_->Add(id, std::move(request));
  // The caller must keep this handle: if it is discarded, its destructor aborts the transfer at
  // once.
  return PendingRequest(core_, id, std::move(completion));
}

std::size_t Client::ActiveTransfers() const { return core_->Active(); }
std::size_t Client::ConnectionsOpened() const { return core_->Connections(); }

}  // namespace http
