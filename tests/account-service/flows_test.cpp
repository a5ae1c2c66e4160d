// Multi-step flows and operating options: password reset, e-mail verification, mail failures,
// the sign-in slow-down, configurable script names, HTTPS and the create-admin subcommand.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "service_test_base.hpp"

namespace account_test {
namespace {

// Starts nothing on its own: these tests need their own options, and some must put files in place
// before the service comes up.
class Flows : public ServiceTest {};

// Step 1 asks for a reset mail and is signed over the e-mail address. The key field is filled in
// because the form has one, but the key that counts is the one in the mail.
Reply ResetStep1(ServiceProcess& s, const std::string& name, const std::string& email,
                 const std::string& clientKey = "RQ-CLIENT01") {
  return s.Post("qv_ResetPassword", {{"name", name}, {"email", email}, {"key", clientKey},
                                     {"step", "1"}, {"hash", s.Sign(email)}});
}

// Step 2 sets the new password and is signed over the login, unlike step 1. The key must be the
// one taken from the mail.
Reply ResetStep2(ServiceProcess& s, const std::string& name, const std::string& password,
                 const std::string& key) {
  return s.Post("qv_ResetPassword", {{"name", name}, {"password", password}, {"key", key},
                                     {"step", "2"}, {"hash", s.Sign(name)}});
}

TEST_P(Flows, ResetWithTheServiceMadeKey) {
  StartService();
  ASSERT_EQ(Register("gina", "firstpw", "gina@example.com").body, "success");
  ASSERT_EQ(SaveProgress({"gina", "firstpw"}, 1, 1, 1).body, "success");  // caches the credentials

  // A wrong address and an unknown login give the same code, so the reply does not reveal whether
  // an account exists.
  EXPECT_EQ(ResetStep1(svc(), "gina", "other@example.com").body, "9");
  EXPECT_EQ(ResetStep1(svc(), "nobody", "gina@example.com").body, "9");
  // Signed over the login instead of the address, which is the text for step 2, so step 1 must
  // turn it down. After these three attempts the outbox still has to be empty.
  EXPECT_FALSE(svc().Post("qv_ResetPassword", {{"name", "gina"}, {"email", "gina@example.com"},
                                               {"key", "RQ-AAAAAAAA"}, {"step", "1"},
                                               {"hash", svc().Sign("gina")}}).body.find("success") !=
               std::string::npos);
  EXPECT_TRUE(svc().Mails().empty());

  // The address is compared without regard to case. Two requests in a row are needed to show that
  // each gets its own key and that the later one replaces the earlier.
  ASSERT_EQ(ResetStep1(svc(), "gina", "GINA@example.com").body, "success");
  ASSERT_EQ(ResetStep1(svc(), "gina", "gina@example.com").body, "success");
  auto mails = svc().Mails();
  ASSERT_EQ(mails.size(), 2u);
  std::string first = FindResetKey(mails[0]), second = FindResetKey(mails[1]);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_NE(first, "RQ-CLIENT01");  // the client's key is ignored
  EXPECT_NE(mails[1].find("To: gina@example.com"), std::string::npos);

  // The order matters: the wrong keys are tried while the second is still valid, and neither
  // attempt may spoil it.
  EXPECT_NE(ResetStep2(svc(), "gina", "newpass1", "RQ-CLIENT01").body, "success");
  EXPECT_NE(ResetStep2(svc(), "gina", "newpass1", first).body, "success");  // replaced by the second
  EXPECT_EQ(ResetStep2(svc(), "gina", "newpass1", second).body, "success");
  EXPECT_NE(ResetStep2(svc(), "gina", "newpass2", second).body, "success");  // used up
  EXPECT_EQ(Login("gina", "firstpw").body, "2");
  EXPECT_EQ(LoginRecord("gina", "newpass1")[1], "gina");
  EXPECT_EQ(SaveProgress({"gina", "firstpw"}, 2, 2, 2).body.find("success"), std::string::npos);
}

TEST_P(Flows, ResetKeyAttemptLimitAndExpiry) {
  StartService({"--reset-max-attempts", "3", "--reset-key-lifetime-s", "1"});
  ASSERT_EQ(Register("hal", "firstpw", "hal@example.com").body, "success");

  ASSERT_EQ(ResetStep1(svc(), "hal", "hal@example.com").body, "success");
  std::string key = FindResetKey(svc().Mails().back());
  // Waits 2.5 seconds against a lifetime of one second, so the key has expired even if the clock
  // is only compared in whole seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_NE(ResetStep2(svc(), "hal", "newpass1", key).body, "success");  // out of date

  ASSERT_EQ(svc().Stop(), 0);
  // Restarted without the short lifetime so that expiry cannot hide the attempt limit. The account
  // and the earlier mail survive the restart, which is why the outbox count below is four.
  StartService({"--reset-max-attempts", "3"});
  ASSERT_EQ(ResetStep1(svc(), "hal", "hal@example.com").body, "success");
  key = FindResetKey(svc().Mails().back());
  ASSERT_EQ(ResetStep1(svc(), "hal", "hal@example.com").body, "success");
  ASSERT_EQ(ResetStep1(svc(), "hal", "hal@example.com").body, "success");
  auto heldBack = ResetStep1(svc(), "hal", "hal@example.com");  // a fourth mail in a row
  EXPECT_EQ(heldBack.status, 429);
  EXPECT_EQ(svc().Mails().size(), 4u);  // one before the restart, three after
  // The key has to come from the newest mail, since each request replaces the one before. Three
  // wrong guesses then reach the configured limit, and even the correct key is refused.
  key = FindResetKey(svc().Mails().back());
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(ResetStep2(svc(), "hal", "newpass1", "RQ-WRONG00" + std::to_string(i)).body, "success");
  }
  EXPECT_NE(ResetStep2(svc(), "hal", "newpass1", key).body, "success");  // dropped at the limit
  EXPECT_EQ(LoginRecord("hal", "firstpw")[1], "hal");
}

TEST_P(Flows, EmailVerificationPolicy) {
  StartService({"--require-email-verification", "true", "--public-url", "https://accounts.test/"});
  auto reg = [&](const std::string& name, const std::string& email, const char* verification,
                 const char* multi) {
    return svc().Post("qv_Register", {{"name", name}, {"nick", name + "N"}, {"password", "pass12"},
                                      {"kills", "0"}, {"deaths", "0"}, {"score", "0"},
                                      {"coins", "0"}, {"email", email}, {"multiemail", multi},
                                      {"emailVerification", verification}, {"uIP", ""},
                                      {"hash", svc().Sign(name + "pass12")}}).body;
  };
  // "none" is accepted as an address elsewhere, but not under this policy: it gets "4", the code
  // for an unusable address.
  EXPECT_EQ(reg("ivan", "none", "1", "0"), "4");  // the service requires an address
  // The client asks for no verification; the service's policy wins.
  EXPECT_EQ(reg("ivan", "ivan@example.com", "1", "0"), "success");
  EXPECT_EQ(Login("ivan", "pass12").body, "7");
  // The client sets its own flag for shared addresses, and the service still answers "5". Neither
  // refused registration may send mail, so exactly one is expected below.
  EXPECT_EQ(reg("ivan2", "ivan@example.com", "0", "1"), "5");  // shared addresses are not allowed

  auto mails = svc().Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("https://accounts.test/activate?token="), std::string::npos);
  std::string path = FindActivationPath(mails[0]);
  ASSERT_FALSE(path.empty());
  // An unknown token is rejected and must not affect the real one, which is used next. Until then,
  // sign-in answers "7".
  EXPECT_EQ(svc().Get("/activate?token=0000").status, 400);
  Reply page = svc().Get(path);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("active"), std::string::npos);
  EXPECT_EQ(LoginRecord("ivan", "pass12")[1], "ivan");
  EXPECT_EQ(svc().Get(path).status, 400);  // used up
}

TEST_P(Flows, MailThatCannotBeSentAnswersCode6) {
  // The outbox path is a plain file, so no mail can be written.
  std::ofstream(svc().dir() / "blocked") << "x";
  StartService({"--outbox", (svc().dir() / "blocked").string(), "--require-email-verification", "true"});
  EXPECT_EQ(Register("jill", "pass12", "jill@example.com").body, "6");
  ASSERT_EQ(svc().Stop(), 0);
  // Restarted without required verification, so "kim" can register although no mail can go out.
  // The reset request is then the first step that really needs one, and it reports the same code.
  StartService({"--outbox", (svc().dir() / "blocked").string()});
  ASSERT_EQ(Register("kim", "pass12", "kim@example.com").body, "success");
  EXPECT_EQ(ResetStep1(svc(), "kim", "kim@example.com").body, "6");
}

TEST_P(Flows, RepeatedFailedSignInsAreSlowedDown) {
  // Two failures are free and the third starts a wait of 1500 ms. That third attempt still answers
  // "2"; only the next one is held back.
  StartService({"--signin-free-failures-account", "2", "--signin-first-wait-ms", "1500"});
  ASSERT_EQ(Register("lou", "rightpw").body, "success");
  ASSERT_EQ(Register("max", "rightpw").body, "success");
  EXPECT_EQ(Login("lou", "wrong1").body, "2");
  EXPECT_EQ(Login("lou", "wrong2").body, "2");
  EXPECT_EQ(Login("lou", "wrong3").body, "2");  // past the free failures: a cool-down starts
  // During the wait even the right password is refused, with status 429 in place of a normal code.
  // Requests that carry credentials are held back too, so they are no way around the wait.
  Reply blocked = Login("lou", "rightpw");
  EXPECT_EQ(blocked.status, 429);
  EXPECT_EQ(blocked.body.find("success"), std::string::npos);
  EXPECT_EQ(SaveProgress({"lou", "rightpw"}, 1, 1, 1).status, 429);
  EXPECT_EQ(LoginRecord("max", "rightpw")[1], "max");  // other accounts are unaffected
  // One second longer than the wait, to allow for a slow machine.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(LoginRecord("lou", "rightpw")[1], "lou");
}

TEST_P(Flows, ScriptNamesAreConfigurable) {
  StartService({"--script-login", "auth_v2", "--script-getip", "whoami"});
  ASSERT_EQ(Register("nia", "pass12").body, "success");
  // A renamed script replaces its default name, so the old one is gone. Scripts without an option
  // keep theirs, which is why the registration above still works.
  EXPECT_EQ(svc().Post("qv_Login", {{"name", "nia"}, {"password", "pass12"}}).status, 404);
  EXPECT_EQ(svc().Post("auth_v2", {{"name", "nia"}, {"password", "pass12"}}).body.substr(0, 8), "success|");
  EXPECT_EQ(svc().Get("/whoami.php").body, "127.0.0.1");
}

TEST_P(Flows, ServesHttpsWithACertificate) {
  auto cert = (svc().dir() / "cert.pem").string(), key = (svc().dir() / "key.pem").string();
  WriteSelfSignedCertificate(cert, key);
  StartService({"--tls-cert", cert, "--tls-key", key});
  // Switches the client only; the service already speaks TLS from its start options. Switching
  // back below sends plain HTTP to the same port, which must not yield the address.
  svc().UseTls(true);
  EXPECT_EQ(svc().Get("/qv_GetIP.php").body, "127.0.0.1");
  ASSERT_EQ(Register("ola", "pass12").body, "success");
  EXPECT_EQ(LoginRecord("ola", "pass12")[1], "ola");
  svc().UseTls(false);
  EXPECT_NE(svc().Get("/qv_GetIP.php").body, "127.0.0.1");  // plain HTTP is not served there
}

TEST_P(Flows, CreateAdminSubcommand) {
  auto pwFile = (svc().dir() / "admin-pw").string();
  std::ofstream(pwFile) << "rootpass1\n";
  std::vector<std::string> cost{"--allow-weak-hash-for-tests", "--hash-passes", "1", "--hash-memory-kib", "64"};
  // Each call runs the program once against the test's own database. The database option goes in
  // front and the cheap hash settings at the end; the result is the exit code with the captured
  // output.
  auto run = [&](std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {"--database", svc().database()});
    args.insert(args.end(), cost.begin(), cost.end());
    std::string out;
    int code = svc().RunOnce(args, input, &out);
    return std::make_pair(code, out);
  };
  // The password comes from a file here and from standard input in the next call. Both end in a
  // line break, which must not become part of the password, as the sign-ins below confirm. Without
  // a role option the account becomes an administrator.
  EXPECT_EQ(run({"create-admin", "--login", "root", "--password-file", pwFile}).first, 0);
  EXPECT_EQ(run({"create-admin", "--login", "mody", "--role", "moderator"}, "modpass1\n").first, 0);
  EXPECT_NE(run({"create-admin", "--login", "x|y", "--password-file", pwFile}).first, 0);
  EXPECT_NE(run({"create-admin", "--login", "newbie"}).first, 0);  // a new account needs a password
  StartService();
  EXPECT_EQ(LoginRecord("root", "rootpass1")[7], "1");
  EXPECT_EQ(LoginRecord("mody", "modpass1")[7], "2");
  ASSERT_EQ(Register("pat", "pass12").body, "success");
  // Runs while the service is up, and the new role shows at the next sign-in. An existing account
  // needs no password, and its old one stays valid.
  EXPECT_EQ(run({"create-admin", "--login", "pat", "--role", "moderator"}).first, 0);  // promote
  EXPECT_EQ(LoginRecord("pat", "pass12")[7], "2");
}

TEST_P(Flows, RefusesToStartWithoutSecretOrWithAWeakHash) {
  std::string out;
  // Without a secret there is nothing to check signatures with, so the program must exit with an
  // error that names what is lacking.
  EXPECT_NE(svc().RunOnce({"--database", svc().database(), "--port", "0"}, "", &out), 0);
  EXPECT_NE(out.find("secret"), std::string::npos);
  auto secret = (svc().dir() / "secret").string();
  // One hash pass is the setting used in the create-admin test, but here the flag that permits
  // weak hashes is left out. The message must mention the cost, which tells this refusal apart
  // from the one above.
  EXPECT_NE(svc().RunOnce({"--database", svc().database(), "--secret-file", secret, "--hash-passes", "1"},
                          "", &out), 0);
  EXPECT_NE(out.find("cost"), std::string::npos);
}

// Both databases go through every flow, including the restarts that rely on stored data.
INSTANTIATE_TEST_SUITE_P(Backends, Flows, ::testing::Values("sqlite", "postgres"), BackendName);

}  // namespace
}  // namespace account_test
