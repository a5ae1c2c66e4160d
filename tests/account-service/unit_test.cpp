// The pieces of the service that are plain functions: form decoding, signatures, password
// hashing, the hash pool, the credential cache, the sign-in throttle and the reply texts.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

#include <sodium.h>

#include "services/account-service/crypto.hpp"
#include "services/account-service/form.hpp"
#include "services/account-service/guards.hpp"
#include "services/account-service/hash_pool.hpp"
#include "services/account-service/replies.hpp"

namespace account {
namespace {

class Crypto : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitCrypto()); }
};

TEST(FormTest, DecodesPlusAndEscapes) {
  Form f = Form::Parse("name=a+b&reason=x%7Cy%26z&empty=&flag");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(*f.Get("name"), "a b");
  EXPECT_EQ(*f.Get("reason"), "x|y&z");
  EXPECT_EQ(*f.Get("empty"), "");
  EXPECT_EQ(*f.Get("flag"), "");
  EXPECT_EQ(f.Get("missing"), nullptr);
}

TEST(FormTest, RefusesBadBodies) {
  struct Case {
    const char* body;
    Form::Error error;
  } cases[] = {
      {"name=a&name=b", Form::Error::DuplicateField},
      {"name=%ZZ", Form::Error::Malformed},
      {"name=%C3%28", Form::Error::NotUtf8},        // broken two-byte sequence
      {"name=%ED%A0%80", Form::Error::NotUtf8},     // a surrogate
      {"name=%C0%AF", Form::Error::NotUtf8},        // overlong "/"
      {"a=1&b=2&c=3&d=4", Form::Error::TooManyFields},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Form::Parse(c.body, 3).error(), c.error) << c.body;
  }
  EXPECT_TRUE(Form::Parse("name=%C3%A9t%C3%A9").ok());  // valid UTF-8 passes
}

TEST_F(Crypto, SignatureAsTheGameComputesIt) {
  // Reference values: MD5 of the signed text followed by the secret, lowercase hex.
  EXPECT_EQ(RequestSignature("abc", "s3cret"), "ec8025dd99250eca4110fe9580781432");
  // A non-ASCII character is signed as if "?" stood in its place.
  EXPECT_EQ(RequestSignature("j\xC3\xA9", "se" "s3cret"), "3ab9da3ccd957db30f8b8da93019cf4a");
  EXPECT_EQ(RequestSignature("j?", "ses3cret"), "3ab9da3ccd957db30f8b8da93019cf4a");
  EXPECT_TRUE(SignatureMatches("abc", "s3cret", "ec8025dd99250eca4110fe9580781432"));
  EXPECT_FALSE(SignatureMatches("abc", "s3cret", "EC8025DD99250ECA4110FE9580781432"));
  EXPECT_FALSE(SignatureMatches("abd", "s3cret", "ec8025dd99250eca4110fe9580781432"));
  EXPECT_FALSE(SignatureMatches("abc", "s3cret", ""));
}

TEST_F(Crypto, PasswordHashesAreSaltedArgon2id) {
  PasswordHasher hasher(1, 64 * 1024);
  std::string a = hasher.Hash("hunter22");
  std::string b = hasher.Hash("hunter22");
  EXPECT_NE(a, b);  // a fresh salt each time
  EXPECT_EQ(a.rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(hasher.Verify(a, "hunter22"));
  EXPECT_FALSE(hasher.Verify(a, "hunter23"));
  EXPECT_FALSE(hasher.Verify("", "hunter22"));
  EXPECT_FALSE(hasher.NeedsRehash(a));
  EXPECT_TRUE(PasswordHasher(2, 128 * 1024).NeedsRehash(a));
}

TEST_F(Crypto, HashesInteroperateWithLibsodium) {
  // Stored hashes were written by libsodium; they must verify here, and ours there. Both at a
  // small cost and at the service's default one.
  struct Cost {
    unsigned long long passes;
    std::size_t bytes;
  } costs[] = {{1, 64 * 1024}, {3, 256 * 1024}, {PasswordHasher::kMinPasses, PasswordHasher::kMinMemoryBytes}};
  for (const auto& c : costs) {
    PasswordHasher hasher(c.passes, c.bytes);
    char sodium[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str_alg(sodium, "hunter22", 8, c.passes, c.bytes, crypto_pwhash_ALG_ARGON2ID13), 0);
    EXPECT_TRUE(hasher.Verify(sodium, "hunter22")) << sodium;
    EXPECT_FALSE(hasher.Verify(sodium, "hunter23")) << sodium;
    EXPECT_FALSE(hasher.NeedsRehash(sodium)) << sodium;

    std::string ours = hasher.Hash("hunter22");
    EXPECT_EQ(crypto_pwhash_str_verify(ours.c_str(), "hunter22", 8), 0) << ours;
    EXPECT_NE(crypto_pwhash_str_verify(ours.c_str(), "hunter2", 7), 0) << ours;
    EXPECT_EQ(crypto_pwhash_str_needs_rehash(ours.c_str(), c.passes, c.bytes), 0) << ours;
    // The same text layout as libsodium's, field for field.
    const std::string theirs = sodium;
    EXPECT_EQ(ours.substr(0, ours.find("p=1$") + 4), theirs.substr(0, theirs.find("p=1$") + 4));
    EXPECT_EQ(ours.size(), std::strlen(sodium));
  }
  // Older argon2i strings verify too (libsodium accepted them).
  char argon2i[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str_alg(argon2i, "hunter22", 8, 3, 64 * 1024, crypto_pwhash_ALG_ARGON2I13), 0);
  PasswordHasher hasher(1, 64 * 1024);
  EXPECT_TRUE(hasher.Verify(argon2i, "hunter22"));
  EXPECT_TRUE(hasher.NeedsRehash(argon2i));
}

TEST_F(Crypto, DamagedHashTextsNeverVerify) {
  PasswordHasher hasher(1, 64 * 1024);
  const std::string good = hasher.Hash("pw");
  ASSERT_TRUE(hasher.Verify(good, "pw"));
  const auto cut = good.rfind('$');
  const std::string damaged[] = {
      good.substr(0, cut),                                  // no hash field
      good.substr(0, cut + 1),                              // empty hash field
      good + "$",                                           // a field too many
      "$argon2d$" + good.substr(10),                        // another variant
      std::string(good).replace(good.find("m="), 2, "m=-"),  // signed number
      std::string(good).replace(good.find("p=1"), 3, "p=0"),
      std::string(good).replace(good.find("t=1"), 3, "t=01"),
      std::string(good).replace(good.find("m="), 2, "m=99999999999"),
      std::string(good).replace(cut + 1, 1, "*"),            // not base64
      "$argon2id$v=19$m=4194304,t=1,p=1" + good.substr(good.find('$', 20)),  // 4 GiB: refused, not allocated
      "",
  };
  for (const auto& text : damaged) {
    EXPECT_FALSE(hasher.Verify(text, "pw")) << text;
    EXPECT_TRUE(hasher.NeedsRehash(text)) << text;
  }
}

TEST(HashPoolTest, QueueIsBoundedAndDrainFinishesQueuedWork) {
  HashPool pool(1, 2);
  EXPECT_EQ(pool.hashThreads(), 1u);
  EXPECT_EQ(pool.capacity(), 2u);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<unsigned> busy{0};
  std::atomic<int> ran{0};
  for (unsigned i = 0; i < pool.jobThreads(); ++i) {
    ASSERT_TRUE(pool.TrySubmit([&] {
      ++busy;
      released.wait();
      ++ran;
    }));
  }
  while (busy < pool.jobThreads()) std::this_thread::yield();  // every job thread is busy now
  EXPECT_TRUE(pool.TrySubmit([&] { ++ran; }));
  EXPECT_TRUE(pool.TrySubmit([&] { throw std::runtime_error("a failing job"); }));
  EXPECT_FALSE(pool.TrySubmit([&] { ++ran; })) << "a full queue refuses at once";
  release.set_value();
  pool.Drain();
  EXPECT_EQ(ran.load(), static_cast<int>(pool.jobThreads()) + 1);
  EXPECT_FALSE(pool.TrySubmit([&] { ++ran; })) << "a drained pool takes nothing";

  HashPool sized(3, 0);
  EXPECT_EQ(sized.hashThreads(), 3u);
  EXPECT_EQ(sized.capacity(), 96u);  // the default: 32 per hash thread
}

// Where a job's hash runs and how that thread is scheduled, seen from inside.
struct ThreadSeen {
  std::thread::id id;
  int policy = -1;
  int nice = 0;

  static ThreadSeen Here() {
    ThreadSeen seen{std::this_thread::get_id(), ::sched_getscheduler(0), 0};
    errno = 0;
    seen.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    return seen;
  }
};

TEST(HashPoolTest, HashesRunOnTheirOwnThreadsBelowTheJobs) {
  const ThreadSeen test = ThreadSeen::Here();
  using P = HashScheduling::Policy;
  struct Case {
    HashScheduling scheduling;
    int policy;
    int nice;  // expected of the hash thread; the job thread keeps the test's
  } cases[] = {
      {{P::Idle, 10}, SCHED_IDLE, test.nice},
      {{P::Batch, 7}, SCHED_BATCH, std::min(19, test.nice + 7)},
      {{P::Normal, 25}, SCHED_OTHER, 19},
      {{P::Normal, 0}, SCHED_OTHER, test.nice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(HashScheduling::Name(c.scheduling.policy)) + " nice " +
                 std::to_string(c.scheduling.nice));
    HashPool pool(2, 0, c.scheduling);
    ASSERT_EQ(pool.schedulingError(), 0) << std::strerror(pool.schedulingError());
    std::promise<std::pair<ThreadSeen, ThreadSeen>> seen;
    std::promise<std::string> failure;
    ASSERT_TRUE(pool.TrySubmit([&] {
      ThreadSeen job = ThreadSeen::Here(), hash;
      pool.RunHash([&] { hash = ThreadSeen::Here(); });
      seen.set_value({job, hash});
      try {
        pool.RunHash([] { throw std::runtime_error("out of hash memory"); });
        failure.set_value("");
      } catch (const std::runtime_error& e) {
        failure.set_value(e.what());
      }
    }));
    auto [job, hash] = seen.get_future().get();
    EXPECT_EQ(job.policy, SCHED_OTHER);
    EXPECT_EQ(job.nice, test.nice);
    EXPECT_NE(hash.id, job.id);
    EXPECT_EQ(hash.policy, c.policy);
    EXPECT_EQ(hash.nice, c.nice);
    EXPECT_EQ(failure.get_future().get(), "out of hash memory") << "a hash's failure reaches its job";
  }

  // Off the pool's jobs (operator tools, start-up) a hash runs where it is asked for.
  HashPool pool(1, 0);
  ThreadSeen here;
  pool.RunHash([&] { here = ThreadSeen::Here(); });
  EXPECT_EQ(here.id, test.id);
  EXPECT_EQ(here.policy, test.policy);
}

TEST_F(Crypto, ResetKeysAndBasicCredentials) {
  std::string k1 = NewResetKey(), k2 = NewResetKey();
  ASSERT_EQ(k1.size(), 11u);
  EXPECT_EQ(k1.substr(0, 3), "RQ-");
  EXPECT_NE(k1, k2);
  for (char c : k1.substr(3)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));

  auto creds = ParseBasicAuthorization("Basic YWxpY2U6cGE6c3M=");  // alice:pa:ss
  ASSERT_TRUE(creds);
  EXPECT_EQ(creds->login, "alice");
  EXPECT_EQ(creds->password, "pa:ss");
  EXPECT_FALSE(ParseBasicAuthorization("Bearer YWxpY2U6cGFzcw=="));
  EXPECT_FALSE(ParseBasicAuthorization("Basic !!!"));
  EXPECT_FALSE(ParseBasicAuthorization("Basic YWxpY2U="));  // no colon
}

TEST_F(Crypto, CredentialCacheIsBoundedAndForgets) {
  CredentialCache cache(2, std::chrono::minutes(1));
  cache.Remember("a", "pw", 1);
  cache.Remember("b", "pw", 2);
  EXPECT_EQ(cache.Find("a", "pw"), 1);       // "a" is now the most recent
  EXPECT_FALSE(cache.Find("a", "other"));
  EXPECT_FALSE(cache.Find("ap", "w"));       // the split between login and password matters
  cache.Remember("c", "pw", 3);              // evicts "b", the least recently used
  EXPECT_FALSE(cache.Find("b", "pw"));
  EXPECT_EQ(cache.size(), 2u);
  cache.Forget(1);
  EXPECT_FALSE(cache.Find("a", "pw"));
  EXPECT_EQ(cache.Find("c", "pw"), 3);

  CredentialCache brief(10, std::chrono::milliseconds(30));
  brief.Remember("a", "pw", 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_FALSE(brief.Find("a", "pw"));
}

TEST(ThrottleTest, CoolDownGrowsPastTheFreeFailures) {
  ThrottlePolicy policy;
  policy.freeFailuresPerAccount = 2;
  policy.freeFailuresPerAddress = 100;
  policy.freeFailuresAccountWide = 100;
  policy.firstWait = std::chrono::seconds(10);
  SignInThrottle throttle(policy);
  throttle.Failed("acct", "1.1.1.1");
  throttle.Failed("acct", "1.1.1.1");
  EXPECT_EQ(throttle.WaitBefore("acct", "1.1.1.1").count(), 0);
  throttle.Failed("acct", "1.1.1.1");
  auto first = throttle.WaitBefore("acct", "1.1.1.1");
  EXPECT_GT(first, std::chrono::seconds(5));
  throttle.Failed("acct", "1.1.1.1");
  EXPECT_GT(throttle.WaitBefore("acct", "1.1.1.1"), std::chrono::seconds(15));  // doubled
  // The stranger's guesses slow the stranger only: the owner elsewhere, and other accounts
  // from the stranger's address, go ahead.
  EXPECT_EQ(throttle.WaitBefore("acct", "2.2.2.2").count(), 0);
  EXPECT_EQ(throttle.WaitBefore("other", "1.1.1.1").count(), 0);
  throttle.Succeeded("acct", "2.2.2.2");  // the owner's success does not clear the stranger's
  EXPECT_GT(throttle.WaitBefore("acct", "1.1.1.1").count(), 0);
  throttle.Succeeded("acct");  // a new password clears every address of the account
  EXPECT_EQ(throttle.WaitBefore("acct", "1.1.1.1").count(), 0);

  policy.freeFailuresPerAddress = 1;
  SignInThrottle byAddress(policy);
  byAddress.Failed("x", "3.3.3.3");
  byAddress.Failed("y", "3.3.3.3");
  EXPECT_GT(byAddress.WaitBefore("z", "3.3.3.3").count(), 0);
  EXPECT_GT(byAddress.WaitBefore("", "3.3.3.3").count(), 0);
}

TEST(ThrottleTest, AccountWideCeilingIsHighAndShort) {
  ThrottlePolicy policy;
  policy.freeFailuresPerAccount = 5;
  policy.freeFailuresAccountWide = 10;
  policy.firstWait = std::chrono::seconds(10);
  policy.accountWideMaxWait = std::chrono::milliseconds(50);
  SignInThrottle throttle(policy);
  // One guess from each of many addresses: no pair and no address reaches its limit.
  for (int i = 0; i < 10; ++i) throttle.Failed("acct", "10.0.0." + std::to_string(i));
  EXPECT_EQ(throttle.WaitBefore("acct", "10.9.9.9").count(), 0);
  throttle.Failed("acct", "10.0.0.10");
  auto wait = throttle.WaitBefore("acct", "10.9.9.9");
  EXPECT_GT(wait.count(), 0);
  EXPECT_LE(wait, std::chrono::milliseconds(51));  // capped short, not the 10 s first wait
  EXPECT_EQ(throttle.WaitBefore("other", "10.9.9.9").count(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_EQ(throttle.WaitBefore("acct", "10.9.9.9").count(), 0);
  // A success clears the account-wide count with the owner's own pair.
  for (int i = 0; i < 10; ++i) throttle.Failed("acct", "10.1.0." + std::to_string(i));
  throttle.Succeeded("acct", "10.9.9.9");
  throttle.Failed("acct", "10.2.0.1");
  EXPECT_EQ(throttle.WaitBefore("acct", "10.9.9.9").count(), 0);
}

TEST(RepliesTest, RefusalsCarryNoMarkerWord) {
  const char* markers[] = {"success", "save", "update", "yes", "result", "empty", "009", "info", "reply"};
  for (int i = 0; i <= static_cast<int>(Refusal::Busy); ++i) {
    auto text = Render(static_cast<Refusal>(i)).body;
    for (const char* m : markers) EXPECT_EQ(text.find(m), std::string::npos) << text << " has " << m;
  }
  EXPECT_EQ(Render(ErrorCode::NotActive).body, "7");
  EXPECT_EQ(Render(Marker::SuccessPlayTime).body, "successpt");
}

}  // namespace
}  // namespace account
