// The pieces of the service that are plain functions: form decoding, signatures, password
// hashing, the credential cache, the sign-in throttle and the reply texts.
#include <gtest/gtest.h>

#include <thread>

#include "services/account-service/crypto.hpp"
#include "services/account-service/form.hpp"
#include "services/account-service/guards.hpp"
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
  policy.firstWait = std::chrono::seconds(10);
  SignInThrottle throttle(policy);
  throttle.Failed("acct", "1.1.1.1");
  throttle.Failed("acct", "1.1.1.1");
  EXPECT_EQ(throttle.WaitBefore("acct", "1.1.1.1").count(), 0);
  throttle.Failed("acct", "1.1.1.1");
  auto first = throttle.WaitBefore("acct", "2.2.2.2");
  EXPECT_GT(first, std::chrono::seconds(5));
  throttle.Failed("acct", "1.1.1.1");
  EXPECT_GT(throttle.WaitBefore("acct", "2.2.2.2"), std::chrono::seconds(15));  // doubled
  EXPECT_EQ(throttle.WaitBefore("other", "2.2.2.2").count(), 0);
  throttle.Succeeded("acct");
  EXPECT_EQ(throttle.WaitBefore("acct", "2.2.2.2").count(), 0);

  policy.freeFailuresPerAddress = 1;
  SignInThrottle byAddress(policy);
  byAddress.Failed("x", "3.3.3.3");
  byAddress.Failed("y", "3.3.3.3");
  EXPECT_GT(byAddress.WaitBefore("z", "3.3.3.3").count(), 0);
}

TEST(RepliesTest, RefusalsCarryNoMarkerWord) {
  const char* markers[] = {"success", "save", "update", "yes", "result", "empty", "009", "info", "reply"};
  for (int i = 0; i <= static_cast<int>(Refusal::Internal); ++i) {
    auto text = Render(static_cast<Refusal>(i)).body;
    for (const char* m : markers) EXPECT_EQ(text.find(m), std::string::npos) << text << " has " << m;
  }
  EXPECT_EQ(Render(ErrorCode::NotActive).body, "7");
  EXPECT_EQ(Render(Marker::SuccessPlayTime).body, "successpt");
}

}  // namespace
}  // namespace account
