// Operating the service: mail by SMTP, the access log, idle connections and config files.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "service_test_base.hpp"

namespace account_test {
namespace {

// A minimal SMTP receiver on a free loopback port: enough of the protocol for libcurl to hand
// over a message, which it keeps. Held, it greets a client only once released (a slow server).
class FakeSmtp {
 public:
  // Binding with port 0 lets the kernel pick a free port, and getsockname reads back which one it
  // chose. The thread starts last, once the socket is listening and the members it uses are
  // initialised. A client that connects before the first accept waits in the listen backlog
  // instead of being refused.
  explicit FakeSmtp(bool held = false) : held_(held) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Release comes first because Session may be blocked on held_, and the join would then never
  // return. Shutting the listener down wakes a poll in Serve, whose loop then sees done_. A
  // session still open delays the join until its client quits, disconnects or stays silent for ten
  // seconds.
  ~FakeSmtp() {
    Release();
    done_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  int port() const { return port_; }
  // Returns a copy made under the lock, so a test can inspect it while the server thread goes on
  // appending.
  std::vector<std::string> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // True once a client has connected (and, while held, waits for the greeting).
  bool WaitForClient(std::chrono::seconds timeout) {
    // The predicate covers a client that connected before this call: connected_ is never reset, so
    // the wait then returns at once.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return connected_; });
  }
  void Release() {
    {
      // The flag changes under the mutex, so Session cannot check held_, miss the notification and
      // then sleep for good.
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }

 private:
  void Serve() {
    // Clients are served one after another on this thread; a second one stays in the backlog until
    // Session returns. The 100 ms poll limit bounds how long an idle loop takes to notice done_.
    while (!done_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      Session(fd);
      ::close(fd);
    }
  }
  static void Send(int fd, const std::string& text) {
    // MSG_NOSIGNAL turns a write to a client that has gone into an error return; a SIGPIPE would
    // end the whole test program.
    [[maybe_unused]] auto n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  }
  void Session(int fd) {
    {
      std::unique_lock lock(mutex_);
      connected_ = true;
      changed_.notify_all();
      // The wait gives up the mutex, so Messages, WaitForClient and Release can run meanwhile.
      // Once released, the server stays released, and later clients are greeted at once.
      changed_.wait(lock, [this] { return !held_; });
    }
    Send(fd, "220 fake ESMTP\r\n");
    std::string buffer, envelope;
    bool inData = false;
    char chunk[4096];
    while (true) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return;
      auto n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      // TCP keeps no message boundaries: one recv may bring half a line or several. Bytes gather
      // here and the inner loop takes off what is complete, leaving the rest for the next read.
      buffer.append(chunk, static_cast<std::size_t>(n));
      while (true) {
        if (inData) {
          // A line holding a single dot ends the message. For "Hi\r\n.\r\n" the find gives 2, "Hi"
          // is kept after the envelope lines, and 2 + 5 bytes are removed, so parsing resumes at
          // the next command.
          auto end = buffer.find("\r\n.\r\n");
          if (end == std::string::npos) break;
          {
            std::lock_guard lock(mutex_);
            // The message is stored before "250 queued" goes out. A client that has seen the
            // acceptance can therefore rely on Messages() already including it.
            messages_.push_back(envelope + buffer.substr(0, end));
          }
          buffer.erase(0, end + 5);
          inData = false;
          Send(fd, "250 queued\r\n");
          continue;
        }
        auto eol = buffer.find("\r\n");
        if (eol == std::string::npos) break;
        std::string line = buffer.substr(0, eol);
        buffer.erase(0, eol + 2);
        if (line.rfind("EHLO", 0) == 0 || line.rfind("HELO", 0) == 0) {
          // A single plain 250 line advertises no extensions, STARTTLS among them, so a client
          // that insists on TLS could not continue. The tests that send mail here pass
          // --smtp-require-tls false.
          Send(fd, "250 fake\r\n");
        } else if (line.rfind("MAIL FROM", 0) == 0 || line.rfind("RCPT TO", 0) == 0) {
          // Sender and recipient are kept as raw command lines ahead of the message text, which
          // lets a test check the envelope as well as the content.
          envelope += line + "\n";
          Send(fd, "250 ok\r\n");
        } else if (line == "DATA") {
          inData = true;
          Send(fd, "354 go on\r\n");
        } else if (line == "QUIT") {
          Send(fd, "221 bye\r\n");
          return;
        } else {
          Send(fd, "250 ok\r\n");
        }
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_;
  bool connected_ = false;
  std::vector<std::string> messages_;
};

// Adds nothing to the base fixture; each test here calls StartService itself, because the options
// are what it is testing.
class Operations : public ServiceTest {};

TEST_P(Operations, MailGoesOutBySmtpWhenConfigured) {
  FakeSmtp smtp;
  StartService({"--smtp-url", "smtp://127.0.0.1:" + std::to_string(smtp.port()), "--smtp-require-tls",
                "false", "--mail-from", "accounts@game.test", "--require-email-verification", "true"});
  ASSERT_EQ(Register("quinn", "pass12", "quinn@example.com").body, "success");
  // Reading without a wait works only if the mail is handed over before the registration is
  // answered, so this also checks that order.
  auto messages = smtp.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("RCPT TO:<quinn@example.com>"), std::string::npos);
  EXPECT_NE(messages[0].find("MAIL FROM:<accounts@game.test>"), std::string::npos);
  std::string path = FindActivationPath(messages[0]);
  ASSERT_FALSE(path.empty()) << messages[0];
  EXPECT_TRUE(svc().Mails().empty());  // nothing in the outbox
  // Opening the mailed link activates the account, and the sign-in that follows shows that it took
  // effect.
  EXPECT_EQ(svc().Get(path).status, 200);
  EXPECT_EQ(LoginRecord("quinn", "pass12")[1], "quinn");
}

TEST_P(Operations, ASlowMailServerHoldsUpOnlyTheRequestThatMails) {
  FakeSmtp smtp(true);
  // With one request thread, a handler that blocked on the mail server would leave nobody to
  // answer the second request below.
  StartService({"--threads", "1", "--hash-threads", "1", "--smtp-url",
                "smtp://127.0.0.1:" + std::to_string(smtp.port()), "--smtp-require-tls", "false"});
  ASSERT_EQ(Register("uma", "pass12", "uma@example.com").body, "success");  // sends no mail
  auto reset = std::async(std::launch::async, [&] {
    return svc().Post("qv_ResetPassword", {{"name", "uma"}, {"email", "uma@example.com"}, {"key", "RQ-CLIENT01"},
                                           {"step", "1"}, {"hash", svc().Sign("uma@example.com")}});
  });
  ASSERT_TRUE(smtp.WaitForClient(std::chrono::seconds(20)));
  // The service now waits for the mail server's greeting; its only request thread is free.
  std::string ip = svc().Raw("GET /qv_GetIP.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                             std::chrono::seconds(5));
  EXPECT_NE(ip.find("\r\n\r\n127.0.0.1"), std::string::npos) << ip;
  // A zero wait only asks whether the result is ready. Timeout proves the reset was still pending
  // when the other request had been answered.
  EXPECT_EQ(reset.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  smtp.Release();
  EXPECT_EQ(reset.get().body, "success");
  EXPECT_EQ(smtp.Messages().size(), 1u);
}

// Scheduling policy and niceness of each thread of a process, from /proc.
std::vector<std::pair<int, int>> ThreadScheduling(int pid) {
  std::vector<std::pair<int, int>> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the thread name in parentheses and may itself hold spaces or a ')', so
    // the split starts after the last ')'. Field 3 lands at index 0, hence field N at N - 3: 41
    // becomes 38 and 19 becomes 16.
    auto fields = Split(stat.substr(stat.rfind(')') + 2), ' ');  // from field 3, the state
    if (fields.size() < 39) continue;
    threads.emplace_back(std::stoi(fields[38]), std::stoi(fields[16]));  // fields 41 and 19
  }
  return threads;
}

TEST_P(Operations, HashThreadsRunAtTheConfiguredScheduling) {
  // The expected niceness is relative to this value and capped at 19, the kernel's maximum: own 0
  // with --hash-nice 5 gives 5, own 17 gives 19.
  const int own = ::getpriority(PRIO_PROCESS, 0);  // the service starts at the test's niceness
  struct Case {
    std::vector<std::string> options;
    int policy, nice;
    const char* logged;
  } cases[] = {
      {{}, SCHED_IDLE, own, "3 hash threads (idle scheduling)"},
      {{"--hash-scheduling", "batch", "--hash-nice", "5"}, SCHED_BATCH, std::min(19, own + 5),
       "3 hash threads (batch scheduling)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    std::vector<std::string> options{"--hash-threads", "3"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    StartService(options);
    int lowered = 0, others = 0;
    for (auto [policy, nice] : ThreadScheduling(svc().pid())) {
      // Both values must match for a thread to count as lowered. Anything else has to be an
      // ordinary thread at the starting niceness, so a half-applied setting fails the checks
      // below.
      if (policy == c.policy && nice == c.nice) {
        ++lowered;
      } else {
        EXPECT_EQ(policy, SCHED_OTHER);
        EXPECT_EQ(nice, own);
        ++others;
      }
    }
    EXPECT_EQ(lowered, 3);
    EXPECT_GE(others, 7);  // accepting, request and job threads
    EXPECT_EQ(Login("nobody", "pass12").body, "1");  // the dummy hash, on the pool
    svc().Stop();
    EXPECT_NE(svc().Stdout().find(c.logged), std::string::npos) << svc().Stdout();
    EXPECT_EQ(svc().Stderr().find("could not be scheduled"), std::string::npos) << svc().Stderr();
  }
}

TEST_P(Operations, UnreachableSmtpServerAnswersCode6) {
  int port;
  {
    FakeSmtp gone;  // a port that was free a moment ago and is closed now
    // The port is read while the server lives; leaving the block closes the listener, and a later
    // connection is refused.
    port = gone.port();
  }
  StartService({"--smtp-url", "smtp://127.0.0.1:" + std::to_string(port), "--smtp-require-tls", "false",
                "--require-email-verification", "true"});
  EXPECT_EQ(Register("rita", "pass12", "rita@example.com").body, "6");
}

TEST_P(Operations, OneLogLinePerRequestWithoutSecrets) {
  StartService();
  ASSERT_EQ(Register("sam", "topsecretpw").body, "success");
  EXPECT_EQ(Login("sam", "wrongsecretpw").body, "2");
  EXPECT_EQ(svc().Post("qv_Ranking", {{"top", "5"}}).body.substr(0, 3), "sam");
  svc().Stop();
  auto log = svc().Stdout();
  auto lines = Split(log, '\n');
  int requestLines = 0;
  for (auto& line : lines) {
    // Only POST lines are counted, so start-up messages and other requests do not disturb the
    // total of three.
    if (line.rfind("POST ", 0) == 0) ++requestLines;
  }
  EXPECT_EQ(requestLines, 3) << log;
  EXPECT_NE(log.find("POST qv_Register success 200 "), std::string::npos) << log;
  // The log names the outcome, not the reply itself: the body "2" of the failed sign-in shows up
  // as "code-2".
  EXPECT_NE(log.find("POST qv_Login code-2 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("POST qv_Ranking ranking 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("ms 127.0.0.1"), std::string::npos);
  for (const char* secret : {"topsecretpw", "wrongsecretpw", ServiceProcess::kSecret}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(svc().Stderr().find(secret), std::string::npos) << secret;
  }
}

TEST_P(Operations, IdleConnectionsAreClosed) {
  StartService({"--idle-timeout-ms", "300"});
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(svc().port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Half a request line, then silence.
  ASSERT_GT(::send(fd, "POST /qv_Log", 12, MSG_NOSIGNAL), 0);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1);  // woken by the close, long before the generous limit
  char c;
  // An orderly close reads as 0 and a reset as -1, and both pass. A byte of reply would give 1 and
  // fail.
  EXPECT_LE(::recv(fd, &c, 1, 0), 0);
  ::close(fd);
  EXPECT_EQ(svc().Get("/qv_GetIP.php").body, "127.0.0.1");
}

TEST_P(Operations, StorageFailuresStayOutOfReplies) {
  if (GetParam() != "sqlite") GTEST_SKIP() << "uses an outside SQLite lock";
  StartService();
  ASSERT_EQ(Register("vic", "pass12").body, "success");
  ASSERT_EQ(SaveProgress({"vic", "pass12"}, 1, 1, 1).body, "success");
  // Another process holds the write lock longer than the service waits for it.
  std::string command = "sqlite3 '" + svc().database() + "' > /dev/null 2>&1";
  FILE* holder = ::popen(command.c_str(), "w");
  ASSERT_NE(holder, nullptr);
  // BEGIN EXCLUSIVE takes the lock at once instead of at the first write, and the short busy
  // timeout lets the shell wait briefly if the service is using the file.
  std::fputs("PRAGMA busy_timeout=100;\nBEGIN EXCLUSIVE;\nUPDATE accounts SET score = score;\n", holder);
  // Without the flush the statements would sit in the stdio buffer and no lock would be held
  // during the save below.
  std::fflush(holder);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Reply failed = SaveProgress({"vic", "pass12"}, 2, 2, 2);
  std::fputs("ROLLBACK;\n.quit\n", holder);
  ::pclose(holder);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "Refused: internal error");
  EXPECT_NE(svc().Stderr().find("storage failure in qv_DataBase"), std::string::npos) << svc().Stderr();
  EXPECT_EQ(SaveProgress({"vic", "pass12"}, 3, 3, 3).body, "success");  // and it carries on
  // Saved totals replace the stored ones, so the result is 3 and not 1 + 3.
  EXPECT_EQ(LoginRecord("vic", "pass12")[3], "3");
}

TEST_P(Operations, OptionsFromAConfigFile) {
  auto file = (svc().dir() / "service.ini").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the service reads it.
  std::ofstream(file) << "script-ranking = \"top_players\"\nranking-max = 1\n";
  StartService({"--config", file});
  ASSERT_EQ(Register("tess", "pass12").body, "success");
  // A second account is needed for the cap to show: the request asks for five rows, two exist and
  // one may come back.
  ASSERT_EQ(Register("uma", "pass12").body, "success");
  EXPECT_EQ(svc().Post("qv_Ranking", {{"top", "5"}}).status, 404);
  EXPECT_EQ(svc().Post("top_players", {{"top", "5"}}).body, "tess|tessNick|0|0|0|0\n");  // one row at most
}

INSTANTIATE_TEST_SUITE_P(Backends, Operations, ::testing::Values("sqlite", "postgres"), BackendName);

}  // namespace
}  // namespace account_test
