// Attacks on the running service, each checked by what the other clients still get: floods of
// sign-ins and of connections, guesses that would lock the owner out, activation mail bombing
// and timing that tells which logins exist. (The full-size floods are benchmarks: bench/account/flood.sh.)
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "service_test_base.hpp"

namespace account_test {
namespace {

using Ms = std::chrono::duration<double, std::milli>;
using std::chrono::steady_clock;

// A hash of a few tens of milliseconds: long enough to tell a request that waited behind one
// from a request that did not, short enough for a small machine.
const std::vector<std::string> kSlowHash{"--hash-memory-kib", "32768", "--hash-passes", "2"};

std::vector<std::string> With(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

class Attacks : public ServiceTest {};

TEST_P(Attacks, SignInFloodIsBoundedAndOtherRequestsPassIt) {
  StartService(With(kSlowHash, {"--hash-threads", "1", "--hash-queue", "2"}));
  ASSERT_EQ(Register("flood", "pass12").body, "success");
  ASSERT_EQ(Register("saver", "pass12").body, "success");
  const Credentials saver{"saver", "pass12"};
  ASSERT_EQ(SaveProgress(saver, 1, 1, 1).body, "success");  // its credentials are cached now

  struct Answer {
    Reply reply;
    double ms;
  };
  constexpr int kFlooders = 8, kEach = 6;
  std::mutex mutex;
  std::vector<Answer> signIns;
  std::atomic<int> running{kFlooders};
  std::vector<std::thread> flooders;
  for (int t = 0; t < kFlooders; ++t) {
    flooders.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        auto start = steady_clock::now();
        Reply r = Login("flood", "pass12");
        Answer a{r, Ms(steady_clock::now() - start).count()};
        std::lock_guard lock(mutex);
        signIns.push_back(a);
      }
      --running;
    });
  }
  // Requests that need no hash, sent while the flood lasts.
  std::vector<double> cheap;
  int score = 2;
  while (running > 0) {
    auto start = steady_clock::now();
    Reply ip = svc().Get("/qv_GetIP.php");
    Reply save = SaveProgress(saver, score, 1, score);
    cheap.push_back(Ms(steady_clock::now() - start).count() / 2);
    EXPECT_EQ(ip.body, "127.0.0.1");
    EXPECT_EQ(save.body, "success");
    ++score;
  }
  for (auto& t : flooders) t.join();

  std::vector<double> served, refused;
  for (const auto& a : signIns) {
    if (a.reply.status == 503) {
      EXPECT_EQ(a.reply.body, "Refused: busy, try again");
      refused.push_back(a.ms);
    } else {
      EXPECT_EQ(a.reply.status, 200);
      EXPECT_EQ(a.reply.body.substr(0, 14), "success|flood|") << a.reply.body;
      served.push_back(a.ms);
    }
  }
  ASSERT_EQ(signIns.size(), std::size_t{kFlooders * kEach});
  // One hash thread and two places in its queue for eight clients: some wait, some are turned
  // away, and those are turned away at once rather than after a wait.
  ASSERT_FALSE(served.empty());
  ASSERT_FALSE(refused.empty());
  const double quickestSignIn = *std::min_element(served.begin(), served.end());
  EXPECT_LT(Median(refused), quickestSignIn);
  // Cheap requests never waited behind a hash: even the slowest took less than one sign-in.
  ASSERT_GE(cheap.size(), 3u);
  EXPECT_LT(*std::max_element(cheap.begin(), cheap.end()), quickestSignIn)
      << "median cheap " << Median(cheap) << " ms, quickest sign-in " << quickestSignIn << " ms";
  EXPECT_EQ(LoginRecord("saver", "pass12")[5], std::to_string(score - 1));  // every save landed
}

TEST_P(Attacks, UnknownLoginsCostAsMuchAsWrongPasswords) {
  StartService(With(kSlowHash, {"--signin-free-failures-account", "1000", "--signin-free-failures-address",
                                "1000", "--signin-free-failures-account-wide", "1000"}));
  ASSERT_EQ(Register("known", "pass12").body, "success");
  struct Probe {
    const char* what;
    std::function<Reply(const std::string& login)> send;
  } probes[] = {
      {"basic credentials", [&](const std::string& login) { return SaveProgress({login, "wrong-pw"}, 1, 1, 1); }},
      {"sign-in", [&](const std::string& login) { return Login(login, "wrong-pw"); }},
  };
  for (const auto& probe : probes) {
    std::vector<double> unknown, wrong;
    for (int i = 0; i < 7; ++i) {
      for (bool known : {false, true}) {
        auto start = steady_clock::now();
        Reply r = probe.send(known ? "known" : "ghost" + std::to_string(i));
        (known ? wrong : unknown).push_back(Ms(steady_clock::now() - start).count());
        EXPECT_EQ(r.body.find("success"), std::string::npos) << probe.what << ": " << r.body;
      }
    }
    // Both pay one hash of the same cost; without the dummy hash an unknown login took about
    // 2 % of a wrong password's time.
    EXPECT_GT(Median(unknown), 0.6 * Median(wrong))
        << probe.what << ": unknown " << Median(unknown) << " ms, wrong password " << Median(wrong) << " ms";
  }
}

TEST_P(Attacks, GuessesFromOneAddressDoNotLockTheOwnerOut) {
  StartService({"--signin-free-failures-account", "2", "--signin-first-wait-ms", "60000",
                "--signin-free-failures-account-wide", "6", "--signin-account-wide-max-wait-ms", "1500"});
  ASSERT_EQ(Register("owner", "rightpw").body, "success");
  // A stranger guesses from 127.0.0.2 until he is cooled down there.
  svc().UseSourceAddress("127.0.0.2");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Login("owner", "guess" + std::to_string(i)).body, "2");
  EXPECT_EQ(Login("owner", "rightpw").status, 429) << "the guesser stays slowed down, even with the right password";
  EXPECT_EQ(SaveProgress({"owner", "rightpw"}, 1, 1, 1).status, 429);
  // The owner, from his own address, is not.
  svc().UseSourceAddress("127.0.0.1");
  EXPECT_EQ(LoginRecord("owner", "rightpw")[1], "owner");
  EXPECT_EQ(SaveProgress({"owner", "rightpw"}, 1, 1, 1).body, "success");
  svc().UseSourceAddress("127.0.0.2");
  EXPECT_EQ(Login("owner", "rightpw").status, 429) << "the owner's success does not free the guesser";

  // Guesses spread over many addresses meet the account-wide ceiling, whose wait is short.
  for (int a = 3; a <= 9; ++a) {
    svc().UseSourceAddress("127.0.0." + std::to_string(a));
    EXPECT_EQ(Login("owner", "spread").body, "2") << a;
  }
  svc().UseSourceAddress("127.0.0.1");
  EXPECT_EQ(Login("owner", "rightpw").status, 429);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_EQ(LoginRecord("owner", "rightpw")[1], "owner");
}

TEST_P(Attacks, RepeatedRegistrationsSendAFewActivationMails) {
  StartService({"--require-email-verification", "true", "--activation-mails-free", "3"});
  auto registration = [&](const std::string& name, const std::string& email) {
    return svc().Post("qv_Register", {{"name", name}, {"nick", name + "N"}, {"password", "pass12"},
                                      {"email", email}, {"multiemail", "0"}, {"emailVerification", "1"},
                                      {"hash", svc().Sign(name + "pass12")}});
  };
  // One inactive account registered again and again: every reply reads as before.
  for (int i = 0; i < 12; ++i) {
    Reply r = registration("victim", "victim@example.com");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "success") << i;
  }
  auto mails = svc().Mails();
  EXPECT_EQ(mails.size(), 3u);
  // The last mail that went out still activates the account.
  ASSERT_FALSE(mails.empty());
  EXPECT_EQ(svc().Get(FindActivationPath(mails.back())).status, 200);
  EXPECT_EQ(LoginRecord("victim", "pass12")[1], "victim");

  // Many accounts from one address: that address gets its share (10 mails), others are not
  // held back by it.
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(registration("bulk" + std::to_string(i), "bulk" + std::to_string(i) + "@example.com").body, "success");
  }
  // The address had ten mails counted, four of them for the victim (the held one counts), so
  // six of these fourteen went out.
  EXPECT_EQ(svc().Mails().size(), 3u + 6u);
  svc().UseSourceAddress("127.0.0.2");
  const auto before = svc().Mails().size();
  EXPECT_EQ(registration("elsewhere", "elsewhere@example.com").body, "success");
  EXPECT_EQ(svc().Mails().size(), before + 1);
}

int OpenDescriptors(int pid) {
  int count = 0;
  for (auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// True when the server has ended a connection on which we never sent anything: it closed it,
// or refused it with a reply (either makes the socket readable).
bool EndedByServer(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

TEST_P(Attacks, ConnectionFloodIsCappedAndOthersAreServed) {
  constexpr int kCap = 64, kFlood = 400;
  StartService({"--max-connections", std::to_string(kCap), "--idle-timeout-ms", "60000"});
  ASSERT_EQ(Register("busy", "pass12").body, "success");
  const int baseline = OpenDescriptors(svc().pid());
  const std::string half = "POST /qv_Login.php HTTP/1.1\r\nHost: x\r\n";
  const std::string form = "name=busy&password=pass12";
  const std::string rest = "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                           std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form;
  // A client in the middle of its request is not idle, and is never the one closed.
  int midway = svc().RawSend(half);
  ASSERT_GE(midway, 0);

  std::vector<int> flood;
  for (int i = 0; i < kFlood; ++i) {
    flood.push_back(svc().RawSend(""));
    ASSERT_GE(flood.back(), 0) << i;
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(svc().Get("/qv_GetIP.php").body, "127.0.0.1") << i;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(OpenDescriptors(svc().pid()), baseline + kCap + 64) << "the cap holds the descriptors";
  int closed = 0;
  for (int fd : flood) closed += EndedByServer(fd) ? 1 : 0;
  EXPECT_GE(closed, kFlood - kCap - 64) << "the oldest idle connections made room (or the newest were refused)";
  // The oldest go first: the first ones are all gone, the last ones nearly all stay.
  int firstEnded = 0, lastEnded = 0;
  for (int i = 0; i < 32; ++i) {
    firstEnded += EndedByServer(flood[static_cast<std::size_t>(i)]) ? 1 : 0;
    lastEnded += EndedByServer(flood[flood.size() - 1 - static_cast<std::size_t>(i)]) ? 1 : 0;
  }
  EXPECT_GE(firstEnded, 28);  // sessions start on several threads: the order is nearly exact
  EXPECT_LE(lastEnded, 8);
  ASSERT_GT(::send(midway, rest.data(), rest.size(), MSG_NOSIGNAL), 0);
  EXPECT_NE(ServiceProcess::RawReceive(midway).find("success|busy|"), std::string::npos);
  for (int fd : flood) ::close(fd);

  // With every place taken by a request under way, a new connection is refused at once.
  std::vector<int> working;
  for (int i = 0; i < kCap + 70; ++i) {
    working.push_back(svc().RawSend(half));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto start = steady_clock::now();
  std::string refused = ServiceProcess::RawReceive(svc().RawSend(""), std::chrono::seconds(5));
  EXPECT_LT(Ms(steady_clock::now() - start).count(), 4000.0) << "not left to time out";
  EXPECT_EQ(refused.substr(0, 12), "HTTP/1.1 503") << refused;
  EXPECT_NE(refused.find("Refused: busy, try again"), std::string::npos) << refused;
  for (int fd : working) ::close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(svc().Get("/qv_GetIP.php").body, "127.0.0.1");
}

INSTANTIATE_TEST_SUITE_P(Backends, Attacks, ::testing::Values("sqlite", "postgres"), BackendName);

}  // namespace
}  // namespace account_test
