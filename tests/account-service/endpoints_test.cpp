// Every account request against the real service: success and refusal paths, error codes,
// signatures and credentials.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "service_test_base.hpp"

namespace account_test {
namespace {

// Marker words the game searches replies for; a refusal must contain none of them.
const char* kMarkers[] = {"success", "save", "update", "yes", "result", "empty", "009", "info", "reply"};

// Refusals are checked by absence, not by exact wording: the search is a plain case-sensitive
// substring match, so a marker inside a longer word counts too. A refusal text such as "not saved"
// would fail because it contains "save". New refusal wording therefore has to avoid these words
// anywhere in the body.
bool HasMarker(const std::string& text) {
  for (const char* m : kMarkers) {
    if (text.find(m) != std::string::npos) return true;
  }
  return false;
}

class Endpoints : public ServiceTest {
 protected:
  // A skip or a fatal failure inside the base SetUp only returns from that function, so this
  // override has to look for both itself before it starts a service. Tests in this suite therefore
  // begin with a service running on default options.
  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartService();
  }
};

// Covers the sign-in codes next to the accepted case: "1" for a login that does not exist, "2" for
// a wrong password. The second registration uses another password, so the "3" comes from the name
// alone.
TEST_P(Endpoints, RegistrationAndSignIn) {
  EXPECT_EQ(Register("alice", "secret1").body, "success");
  EXPECT_EQ(Register("alice", "secret2").body, "3");  // login taken
  EXPECT_EQ(Login("nobody", "secret1").body, "1");
  EXPECT_EQ(Login("alice", "wrong-pass").body, "2");

  // The record is addressed by position, so adding or moving a field in the service's reply breaks
  // these indexes and those in the other tests.
  auto f = LoginRecord("alice", "secret1");
  EXPECT_EQ(f[1], "alice");
  EXPECT_EQ(f[2], "aliceNick");
  EXPECT_EQ(f[3], "0");
  EXPECT_EQ(f[4], "0");
  EXPECT_EQ(f[5], "0");
  EXPECT_EQ(f[6], "0");
  EXPECT_EQ(f[7], "0");             // NormalUser
  EXPECT_GT(std::stoll(f[8]), 0);   // account id
  EXPECT_EQ(f[10], "100");          // the configured initial coins
  EXPECT_EQ(f[11], "127.0.0.1");    // the address the service saw
}

TEST_P(Endpoints, RegistrationRefusals) {
  // Posts the fields as given, with no credentials and no signing of its own, so each case
  // controls the exact form and hash that are sent.
  auto reg = [&](Fields fields) { return svc().Post("qv_Register", fields).body; };
  // The baseline form is valid as a whole, and each refusal below changes one thing in it. Its
  // signature covers the login name directly followed by the password, here "bobpass12"; the nick,
  // coins and e-mail are outside the signed text.
  Fields good{{"name", "bob"}, {"nick", "Bobby"}, {"password", "pass12"}, {"kills", "0"},
              {"deaths", "0"}, {"score", "0"}, {"coins", "100"}, {"email", "none"},
              {"multiemail", "0"}, {"emailVerification", "1"}, {"uIP", "1.2.3.4"},
              {"hash", svc().Sign("bobpass12")}};
  // Returns a changed copy and leaves the baseline alone. The hash is not recomputed, so a case
  // that changes the name or password must sign again if it wants to get past the signature check.
  auto with = [&](const std::string& key, const std::string& value) {
    Fields f = good;
    for (auto& [k, v] : f) {
      if (k == key) v = value;
    }
    return f;
  };
  EXPECT_FALSE(HasMarker(reg(with("hash", svc().Sign("bob")))));       // wrong signed text
  EXPECT_FALSE(HasMarker(reg(with("hash", "0123456789abcdef0123456789abcdef"))));
  EXPECT_FALSE(HasMarker(reg(with("password", "pas"))));                // the signature no longer matches
  // The password is replaced and the form signed again over "bobabc", so the signature is valid
  // and the refusal can only come from the three-character password.
  Fields shortPass = with("password", "abc");
  for (auto& [k, v] : shortPass) {
    if (k == "hash") v = svc().Sign("bobabc");
  }
  EXPECT_FALSE(HasMarker(reg(shortPass)));                               // under the minimum length
  // Signed again for the same reason: without a matching hash, the refusal would say nothing about
  // the separator. Replies join their fields with "|", so a name holding one would shift the
  // fields after it.
  Fields badName = with("name", "b|b");
  for (auto& [k, v] : badName) {
    if (k == "hash") v = svc().Sign("b|bpass12");
  }
  EXPECT_FALSE(HasMarker(reg(badName)));                                 // separator in a name
  // The e-mail is not part of the signed text, so the baseline hash still holds and the address
  // check answers with its own code.
  EXPECT_EQ(reg(with("email", "not-an-address")), "4");
  // The unchanged form succeeding here also proves that none of the refused attempts created the
  // account; otherwise the answer would be "3".
  EXPECT_EQ(reg(good), "success");
  EXPECT_EQ(Login("bob", "pass12").body.substr(0, 7), "success");

  // Names: the characters and the length are told apart; a name equal to one in use but for
  // the case of its letters is taken (one player passing for another), while sign-in compares
  // exactly.
  const std::string charset = "Refused: names may hold letters, digits, spaces and _ only";
  // The bounds are inclusive. The table tries one step outside them: 33 characters for both names,
  // 2 for the login and 0 for the nick.
  const std::string length = "Refused: a login name has 3 to 32 characters, a nick name 1 to 32";
  // The order of the rows matters. They rely on "bob" with the nick "Bobby" registered above, and
  // "bobcat" must be refused twice before the last row finally takes it, which shows that a nick
  // refusal does not reserve the login.
  struct NameCase {
    std::string name;
    std::string nick;
    std::string expected;
  } names[] = {
      {std::string(33, 'n'), "nick1", length},
      {"nn", "nick2", length},
      {"newname1", std::string(33, 'k'), length},
      {"newname2", "", length},
      {std::string(40, '|'), "nick3", charset},  // both wrong: the characters are named
      {"BOB", "nick4", "3"},
      {"Bob", "nick5", "3"},
      {"bobcat", "bobby", "Refused: that nick name is taken"},
      {"bobcat", "Bobby", "Refused: that nick name is taken"},
      {"bobcat", "Bobby2", "success"},
  };
  // Each row is signed over its own login plus the unchanged password, so that the name rules
  // decide the answer and not the signature.
  for (const auto& n : names) {
    Fields f = with("name", n.name);
    for (auto& [k, v] : f) {
      if (k == "nick") v = n.nick;
      if (k == "hash") v = svc().Sign(n.name + "pass12");
    }
    EXPECT_EQ(reg(f), n.expected) << n.name << " / " << n.nick;
  }
  // Uniqueness ignores case but lookup does not: "BOB" could not be registered, yet signing in
  // with it reports an unknown login. The prefix compared on the next line is 14 characters, 7 for
  // "success", 1 for the separator and 6 for "bobcat".
  EXPECT_EQ(Login("BOB", "pass12").body, "1");
  EXPECT_EQ(Login("bobcat", "pass12").body.substr(0, 14), "success|bobcat");
}

// The client names its own starting coins, and the service treats that as a request with an upper
// limit. 999999 is cut to the configured 100, while 7 is below the limit and kept.
TEST_P(Endpoints, CoinsAboveTheInitialAmountAreCapped) {
  Fields f{{"name", "rich"}, {"nick", "Rich"}, {"password", "pass12"}, {"coins", "999999"},
           {"email", "none"}, {"multiemail", "0"}, {"emailVerification", "1"},
           {"hash", svc().Sign("richpass12")}};
  ASSERT_EQ(svc().Post("qv_Register", f).body, "success");
  EXPECT_EQ(LoginRecord("rich", "pass12")[10], "100");
  // The form is reused by position: 0 is the name, 1 the nick, 3 the coins, and the hash is last.
  // Inserting a field into the list above would silently change which one these lines edit.
  f[0].second = "poor";
  f[1].second = "Poor";  // nick names are unique too
  f[3].second = "7";
  f.back().second = svc().Sign("poorpass12");
  ASSERT_EQ(svc().Post("qv_Register", f).body, "success");
  EXPECT_EQ(LoginRecord("poor", "pass12")[10], "7");
}

// Follows one account through the three kinds of update, then sends requests that must be turned
// down and compares the stored record again.
TEST_P(Endpoints, ProgressPlayTimeAndCoins) {
  ASSERT_EQ(Register("carol", "pass12").body, "success");
  auto rec = LoginRecord("carol", "pass12");
  Credentials creds{"carol", "pass12"};

  EXPECT_EQ(SaveProgress(creds, 5, 2, 300).body, "success");
  EXPECT_EQ(SaveProgress(creds, 7, 3, 450).body, "success");  // totals replace, not add
  // Play time is sent as an increment, unlike the kill, death and score totals: 60 and then 30
  // must read back as 90 in field 6. Its success reply also has its own text, "successpt".
  auto play = [&](const std::string& seconds) {
    return svc().Post("qv_DataBase", {{"playTime", seconds}, {"name", "carol"}, {"typ", "3"},
                                      {"hash", svc().Sign("carol")}}, creds);
  };
  EXPECT_EQ(play("60").body, "successpt");
  EXPECT_EQ(play("30").body, "successpt");  // added
  // Here the "name" field carries the numeric account id, while the signature still covers the
  // login of the caller. Passing the credentials in lets a case below pair one player's login with
  // another player's id.
  auto coins = [&](const std::string& id, const std::string& amount, const Credentials& c) {
    return svc().Post("qv_DataBase", {{"coins", amount}, {"name", id}, {"typ", "6"},
                                      {"hash", svc().Sign(c.login)}}, c);
  };
  EXPECT_EQ(coins(rec[8], "250", creds).body, "save");

  auto after = LoginRecord("carol", "pass12");
  EXPECT_EQ(after[3], "7");
  EXPECT_EQ(after[4], "3");
  EXPECT_EQ(after[5], "450");
  EXPECT_EQ(after[6], "90");
  EXPECT_EQ(after[10], "250");

  // Refusals: each leaves the totals alone.
  ASSERT_EQ(Register("dave", "pass34").body, "success");
  // A real second account is needed: with a made-up id or login, the cross-account cases could be
  // refused merely because nothing was found.
  auto daveId = LoginRecord("dave", "pass34")[8];
  Credentials wrongPass{"carol", "nope-nope"};
  Credentials dave{"dave", "pass34"};
  // The requests are sent while this array is being initialised, from top to bottom, so all of
  // them have finished before the first check. The label identifies the failing case in the
  // output.
  struct Case {
    const char* what;
    Reply reply;
  } cases[] = {
      {"no credentials", svc().Post("qv_DataBase", {{"kills", "1"}, {"deaths", "1"}, {"score", "1"},
                                                    {"name", "carol"}, {"typ", "1"},
                                                    {"hash", svc().Sign("carol")}})},
      {"wrong password", SaveProgress(wrongPass, 1, 1, 1)},
      {"credentials of another account",
       svc().Post("qv_DataBase", {{"kills", "1"}, {"deaths", "1"}, {"score", "1"}, {"name", "carol"},
                                  {"typ", "1"}, {"hash", svc().Sign("carol")}}, dave)},
      {"wrong hash", svc().Post("qv_DataBase", {{"kills", "1"}, {"deaths", "1"}, {"score", "1"},
                                                {"name", "carol"}, {"typ", "1"},
                                                {"hash", svc().Sign("dave")}}, creds)},
      {"negative kills", SaveProgress(creds, -1, 1, 1)},
      {"coins for another id", coins(daveId, "5", creds)},
      {"unknown typ", svc().Post("qv_DataBase", {{"name", "carol"}, {"typ", "9"},
                                                 {"hash", svc().Sign("carol")}}, creds)},
  };
  for (auto& c : cases) {
    EXPECT_FALSE(HasMarker(c.reply.body)) << c.what << ": " << c.reply.body;
  }
  // The refused forms carried kills of 1 and -1, so a 7 here means none of them was stored.
  // Sign-in still works as well, although one case used a wrong password for this account.
  auto unchanged = LoginRecord("carol", "pass12");
  EXPECT_EQ(unchanged[3], "7");
  EXPECT_EQ(unchanged[10], "250");
}

// An empty ranking has its own code, "009", so that request must come before any registration.
TEST_P(Endpoints, RankingIsBestFirst) {
  EXPECT_EQ(svc().Post("qv_Ranking", {{"top", "100"}}).body, "009");
  // Accounts are created neither in ascending nor descending order of score, and kills (0, 1, 2)
  // rank them differently from score. Sorting by creation or by kills would put "mid" or "low" in
  // the wrong place.
  const char* names[] = {"low", "high", "mid"};
  int scores[] = {10, 900, 300};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Register(names[i], "pass12").body, "success");
    ASSERT_EQ(SaveProgress({names[i], "pass12"}, i, 1, scores[i]).body, "success");
  }
  auto body = svc().Post("qv_Ranking", {{"top", "100"}}).body;
  auto lines = Split(body, '\n');
  ASSERT_EQ(lines.size(), 4u) << body;  // three rows and the final line break
  EXPECT_EQ(lines[0], "high|highNick|1|1|900|0");
  EXPECT_EQ(lines[1], "mid|midNick|2|1|300|0");
  EXPECT_EQ(lines[2], "low|lowNick|0|1|10|0");
  // The limit counts rows: two rows, each ending in a line break, split into two pieces plus an
  // empty last one. A limit that is not a number is refused.
  EXPECT_EQ(Split(svc().Post("qv_Ranking", {{"top", "2"}}).body, '\n').size(), 3u);
  EXPECT_FALSE(HasMarker(svc().Post("qv_Ranking", {{"top", "x"}}).body));
}

// The client connects over loopback, so that is the address the service must report back.
TEST_P(Endpoints, PublicAddress) {
  Reply r = svc().Get("/qv_GetIP.php");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "127.0.0.1");
}

// The steps build on each other: bans, roles and the number of administrators carry over from one
// check to the next, so moving a line can change the answers that follow it.
TEST_P(Endpoints, BansByStaffAndSelf) {
  for (auto name : {"admin1", "mod1", "user1", "user2", "user3"}) {
    ASSERT_EQ(Register(name, "pass12").body, "success");
    LoginRecord(name, "pass12");  // stores the address
  }
  MakeStaff("admin1", "admin");
  MakeStaff("mod1", "moderator");
  Credentials admin{"admin1", "pass12"}, mod{"mod1", "pass12"}, user1{"user1", "pass12"};
  auto ban = [&](const std::string& name, const Credentials& who) {
    return svc().Post("qv_Ban", {{"name", name}, {"reason", "cheating"}, {"myIP", "9.9.9.9"},
                                 {"mBy", "Admin"}, {"type", "1"}, {"hash", svc().Sign(name)}}, who);
  };
  auto unban = [&](const std::string& name, const Credentials& who) {
    return svc().Post("qv_Ban", {{"name", name}, {"mBy", "Admin"}, {"type", "2"},
                                 {"hash", svc().Sign(name)}}, who);
  };
  // Type 3 sets the role by number. The checks below show 0 for a normal user, 1 for an
  // administrator and 2 for a moderator, matching field 7 of the sign-in record.
  auto status = [&](const std::string& name, const std::string& value, const Credentials& who) {
    return svc().Post("qv_Ban", {{"name", name}, {"status", value}, {"type", "3"},
                                 {"hash", svc().Sign(name)}}, who);
  };
  // Needs no credentials; it answers "yes" or "no" for a single name instead of returning the
  // list.
  auto listCheck = [&](const std::string& name) {
    return svc().Post("qv_BanList", {{"typ", "1"}, {"name", name}}).body;
  };

  // Has to run before the first ban, since "empty" is the reply for a list without entries.
  EXPECT_EQ(svc().Post("qv_BanList", {{"typ", "0"}}).body, "empty");
  EXPECT_FALSE(HasMarker(ban("user2", user1).body));  // a normal user banning someone else
  EXPECT_FALSE(HasMarker(ban("user2", {"admin1", "wrong-pw"}).body));
  EXPECT_FALSE(HasMarker(svc().Post("qv_Ban", {{"name", "user2"}, {"reason", "x"}, {"mBy", "Admin"},
                                                {"type", "1"}, {"hash", svc().Sign("user3")}},
                                    admin).body));  // signature over another name
  // None of the three refused attempts may have left a ban behind.
  EXPECT_NE(listCheck("user2"), "yes");

  EXPECT_EQ(ban("user1", user1).body, "success");  // self-ban admitted
  EXPECT_EQ(listCheck("user1"), "yes");
  EXPECT_EQ(ban("user2", mod).body, "success");
  EXPECT_EQ(listCheck("user2"), "yes");
  // The same question can be asked through a second script, and both must agree on who is banned.
  EXPECT_EQ(svc().Post("qv_RequestUser", {{"typ", "2"}, {"name", "user2"}}).body, "yes");
  EXPECT_EQ(svc().Post("qv_RequestUser", {{"typ", "2"}, {"name", "user3"}}).body, "no");
  // The administrator has the right to ban, so "1" here means the target does not exist.
  EXPECT_EQ(ban("nobody", admin).body, "1");

  // The list shows every ban but only the requester's own address (all are 127.0.0.1 here).
  auto list = svc().Post("qv_BanList", {{"typ", "0"}}).body;
  auto lines = Split(list, '\n');
  // The first line is the "result" header and the bans follow in the order they were made. The
  // final line break adds an empty piece, hence a lower bound instead of an exact count.
  ASSERT_GE(lines.size(), 3u) << list;
  EXPECT_NE(lines[0].find("result"), std::string::npos);
  EXPECT_EQ(lines[1], "user1|cheating|127.0.0.1|Admin");
  EXPECT_EQ(lines[2], "user2|cheating|127.0.0.1|Admin");

  // Staff-only actions.
  EXPECT_FALSE(HasMarker(unban("user2", {"user3", "pass12"}).body));
  EXPECT_EQ(unban("user2", mod).body, "success");
  EXPECT_EQ(listCheck("user2"), "no");
  EXPECT_FALSE(HasMarker(status("user3", "2", {"user3", "pass12"}).body));
  // user3 is a moderator from here on. The later refusal to make this account an administrator
  // therefore concerns the rights of the caller, mod1.
  EXPECT_EQ(status("user3", "2", admin).body, "update");
  EXPECT_EQ(LoginRecord("user3", "pass12")[7], "2");
  EXPECT_FALSE(HasMarker(status("user3", "1", mod).body));   // moderators cannot grant Admin
  EXPECT_FALSE(HasMarker(ban("admin1", mod).body));          // nor ban an administrator
  // user1 is still under the self-ban, and neither staff role may change the status of a banned
  // account. Lifting the ban has to come first.
  EXPECT_EQ(status("user1", "0", admin).body, "Refused: lift the ban before changing the status");
  EXPECT_EQ(status("user1", "0", mod).body, "Refused: lift the ban before changing the status");
  EXPECT_FALSE(HasMarker(status("user3", "7", admin).body));

  // The last active administrator cannot give the role up, by a status change or a self-ban.
  const std::string last = "Refused: the last active administrator cannot be demoted";
  // At this point mod1 and user3 are moderators, so admin1 is the only administrator. Demotion to
  // either lower role and a self-ban must all fail, and the two checks after them confirm that
  // nothing was changed.
  EXPECT_EQ(status("admin1", "0", admin).body, last);
  EXPECT_EQ(status("admin1", "2", admin).body, last);
  EXPECT_EQ(ban("admin1", admin).body, last);
  EXPECT_EQ(listCheck("admin1"), "no");
  EXPECT_EQ(LoginRecord("admin1", "pass12")[7], "1");
  // The rule protects the count, not a particular account: once user3 is promoted, admin1 may step
  // down, and the same refusal then applies to user3.
  EXPECT_EQ(status("user3", "1", admin).body, "update");  // a second administrator
  EXPECT_EQ(status("admin1", "0", admin).body, "update");
  EXPECT_EQ(LoginRecord("admin1", "pass12")[7], "0");
  EXPECT_EQ(status("user3", "0", {"user3", "pass12"}).body, last);
}

TEST_P(Endpoints, BanListShowsOnlyTheRequestersOwnAddress) {
  // A ban recorded for another address is listed with an empty address field.
  svc().Stop();
  StartService({"--trusted-proxy", "127.0.0.1"});
  ASSERT_EQ(Register("target", "pass12").body, "success");
  ASSERT_EQ(Register("boss", "pass12").body, "success");
  MakeStaff("boss");
  std::string body = "name=target&password=pass12";
  std::string ok = "POST /qv_Login.php HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 203.0.113.9\r\n"
                   "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  ASSERT_NE(svc().Raw(ok).find("success|target"), std::string::npos);
  ASSERT_EQ(svc().Post("qv_Ban", {{"name", "target"}, {"reason", "spam"}, {"mBy", "Admin"},
                                  {"type", "1"}, {"hash", svc().Sign("target")}},
                       Credentials{"boss", "pass12"}).body, "success");
  EXPECT_EQ(svc().Post("qv_BanList", {{"typ", "0"}}).body, "result\ntarget|spam||Admin\n");
  std::string list = "typ=0";
  // The same list requested from the banned address shows it. The fixed Content-Length of 5 is the
  // size of "typ=0" and must change with that text.
  std::string asTarget = "POST /qv_BanList.php HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 203.0.113.9\r\n"
                         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n"
                         "Connection: close\r\n\r\n" + list;
  EXPECT_NE(svc().Raw(asTarget).find("result\ntarget|spam|203.0.113.9|Admin\n"), std::string::npos);
}

TEST_P(Endpoints, UserSearchNeedsStaff) {
  ASSERT_EQ(Register("boss", "pass12").body, "success");
  ASSERT_EQ(Register("pleb", "pass12").body, "success");
  LoginRecord("pleb", "pass12");
  MakeStaff("boss", "moderator");
  // This script reads two differently spelled fields: "type" 2 is the staff search, while "typ" 2,
  // used in the ban test, is the public ban question. The optional credentials allow a call with
  // none at all.
  auto search = [&](const std::string& name, std::optional<Credentials> who) {
    return svc().Post("qv_RequestUser", {{"name", name}, {"type", "2"}}, who).body;
  };
  EXPECT_FALSE(HasMarker(search("pleb", std::nullopt)));
  EXPECT_FALSE(HasMarker(search("pleb", Credentials{"pleb", "pass12"})));
  // "pleb" signed in above, so there is an address to show. The nick comes last, after the numeric
  // fields.
  EXPECT_EQ(search("pleb", Credentials{"boss", "pass12"}), "success|pleb|0|0|0|127.0.0.1|0|0|plebNick");
  EXPECT_EQ(search("ghost", Credentials{"boss", "pass12"}), "User not found");
}

// Builds known totals and reads them back in one line: three accounts give the leading 3, one
// self-ban gives the 1, and the reported play time of 3661 comes last. An extra registration or
// ban here would change the expected text.
TEST_P(Endpoints, Statistics) {
  for (auto name : {"st1", "st2", "st3"}) ASSERT_EQ(Register(name, "pass12").body, "success");
  LoginRecord("st1", "pass12");
  LoginRecord("st2", "pass12");
  Credentials st1{"st1", "pass12"};
  ASSERT_EQ(svc().Post("qv_DataBase", {{"playTime", "3661"}, {"name", "st1"}, {"typ", "3"},
                                       {"hash", svc().Sign("st1")}}, st1).body, "successpt");
  ASSERT_EQ(svc().Post("qv_Ban", {{"name", "st1"}, {"reason", "me"}, {"mBy", "Admin"}, {"type", "1"},
                                  {"hash", svc().Sign("st1")}}, st1).body, "success");
  EXPECT_EQ(svc().Post("qv_RequestUser", {{"type", "3"}}).body, "info|3|2|1|3661");
}

TEST_P(Endpoints, ChangePassword) {
  ASSERT_EQ(Register("erin", "oldpass").body, "success");
  auto id = LoginRecord("erin", "oldpass")[8];
  Credentials old{"erin", "oldpass"};
  ASSERT_EQ(SaveProgress(old, 1, 1, 1).body, "success");  // the credentials are now cached
  // The account is named by its id, and the signature covers that id instead of the login. The
  // current password travels in the form, so no separate credentials are sent.
  auto change = [&](const std::string& idText, const std::string& current, const std::string& next,
                    const std::string& signedId) {
    return svc().Post("qv_ChangePassword", {{"id", idText}, {"password", current},
                                            {"newpassword", next}, {"hash", svc().Sign(signedId)}}).body;
  };
  // The failing attempts come first and must leave the old password in force, since the successful
  // change depends on it. "2" is a wrong current password and "1" an unknown id.
  EXPECT_EQ(change(id, "badpass", "newpass", id), "2");
  EXPECT_EQ(change("999999", "oldpass", "newpass", "999999"), "1");
  EXPECT_FALSE(HasMarker(change(id, "oldpass", "newpass", id + "0")));  // signed over another id
  EXPECT_FALSE(HasMarker(change(id, "oldpass", "n", id)));
  EXPECT_EQ(change(id, "oldpass", "newpass", id), "success");
  EXPECT_EQ(Login("erin", "oldpass").body, "2");
  EXPECT_FALSE(HasMarker(SaveProgress(old, 2, 2, 2).body));  // the cached entry was dropped
  // The new password works at once, so dropping the cached entry does not lock the account out.
  EXPECT_EQ(SaveProgress({"erin", "newpass"}, 2, 2, 2).body, "success");
}

TEST_P(Endpoints, SupportTickets) {
  ASSERT_EQ(Register("fay", "pass12", "none", "Fay").body, "success");
  ASSERT_EQ(Register("staff", "pass12", "none", "Staffer").body, "success");
  MakeStaff("staff");
  Credentials fay{"fay", "pass12"}, staff{"staff", "pass12"};
  // Support requests are signed over the nick, not the login, and the credentials must belong to
  // the account with that nick. The helper adds the hash in front and the name at the end, leaving
  // the cases to list only what differs.
  auto support = [&](Fields fields, const std::string& nick, const Credentials& c) {
    fields.insert(fields.begin(), {"hash", svc().Sign(nick)});
    fields.emplace_back("name", nick);
    return svc().Post("qv_Support", fields, c).body;
  };
  EXPECT_EQ(support({{"type", "2"}}, "Fay", fay), "none");
  EXPECT_FALSE(HasMarker(support({{"type", "2"}}, "Staffer", fay)));  // someone else's nick
  EXPECT_EQ(support({{"title", "Lost coins"}, {"content", "My coins vanished yesterday."}, {"type", "1"}},
                    "Fay", fay), "success");
  // A player can have one open ticket at a time. This form is otherwise complete, so the open
  // ticket is what stops it.
  EXPECT_FALSE(HasMarker(support({{"title", "Again"}, {"content", "Second open ticket here."},
                                  {"type", "1"}}, "Fay", fay)));
  // The player's view is "reply", the message, the staff answer and the ticket id. The answer is
  // an empty field until staff write one, so the count stays at four.
  auto record = Split(support({{"type", "2"}}, "Fay", fay), '|');
  ASSERT_EQ(record.size(), 4u);
  EXPECT_EQ(record[0], "reply");
  EXPECT_EQ(record[1], "My coins vanished yesterday.");
  EXPECT_EQ(record[2], "");
  const std::string id = record[3];

  // Answering is reserved for staff, even on the player's own ticket. The listing that follows
  // identifies the author by login, "fay", although the requests use nicks.
  EXPECT_FALSE(HasMarker(support({{"id", id}, {"reply", "x"}, {"type", "4"}}, "Fay", fay)));
  auto listing = support({{"type", "3"}}, "Staffer", staff);
  EXPECT_NE(listing.find(id + "|fay|Lost coins|My coins vanished yesterday.|"), std::string::npos) << listing;
  EXPECT_EQ(support({{"id", id}, {"reply", "Refunded."}, {"type", "4"}}, "Staffer", staff), "success");
  EXPECT_EQ(support({{"type", "2"}}, "Fay", fay), "reply|My coins vanished yesterday.|Refunded.|" + id);

  // Staff may answer a ticket but not close it; closing is left to its owner. A second close is
  // refused, and afterwards the player is back to "none".
  EXPECT_FALSE(HasMarker(support({{"id", id}, {"type", "5"}}, "Staffer", staff)));  // not theirs
  EXPECT_EQ(support({{"id", id}, {"type", "5"}}, "Fay", fay), "success");
  EXPECT_FALSE(HasMarker(support({{"id", id}, {"type", "5"}}, "Fay", fay)));
  EXPECT_EQ(support({{"type", "2"}}, "Fay", fay), "none");
}

TEST_P(Endpoints, LargeFormsWithExpectContinue) {
  // curl asks "Expect: 100-continue" for bodies over 1 KiB; the service must answer it.
  ASSERT_EQ(Register("wordy", "pass12", "none", "Wordy").body, "success");
  Credentials wordy{"wordy", "pass12"};
  // 3500 characters put the form well above the 1 KiB mark. Reading the ticket back and comparing
  // the whole text shows that nothing was cut or altered on the way.
  std::string content(3500, 'w');
  ASSERT_EQ(svc().Post("qv_Support", {{"hash", svc().Sign("Wordy")}, {"name", "Wordy"}, {"title", "Long"},
                                      {"content", content}, {"type", "1"}}, wordy).body, "success");
  auto record = Split(svc().Post("qv_Support", {{"hash", svc().Sign("Wordy")}, {"name", "Wordy"},
                                                {"type", "2"}}, wordy).body, '|');
  ASSERT_EQ(record.size(), 4u);
  EXPECT_EQ(record[1], content);
}

// Eight threads send overlapping saves to one account and then compete for one login. No save may
// be lost to a conflict, and the uniqueness of names has to hold under simultaneous registrations.
TEST_P(Endpoints, OverlappingRequestsOfOneKind) {
  ASSERT_EQ(Register("busy", "pass12").body, "success");
  Credentials busy{"busy", "pass12"};
  // The threads only count outcomes, and the checks run after the join. Every thread updates these
  // counters, so they have to be atomic.
  std::atomic<int> saves{0}, registrations{0}, taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop variable moves on while the thread
    // runs; everything else is shared by reference and outlives the join.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        if (SaveProgress(busy, t, i, t * 100 + i).body == "success") ++saves;
      }
      // Everyone races for the same name; exactly one wins.
      auto body = Register("contested", "pass" + std::to_string(t) + "xx").body;
      if (body == "success") ++registrations;
      if (body == "3") ++taken;
    });
  }
  for (auto& th : threads) th.join();
  // Eight threads with ten saves each make 80. Of the eight registrations one succeeds, and the
  // other seven must get the ordinary "3" and not some database error.
  EXPECT_EQ(saves, 80);
  EXPECT_EQ(registrations, 1);
  EXPECT_EQ(taken, 7);
}

// Separates an unknown script (404) from a known one called with the wrong method (405). The
// address script accepts both GET and POST.
TEST_P(Endpoints, UnknownScriptsAndMethods) {
  EXPECT_EQ(svc().Post("qv_Nothing", {{"a", "b"}}).status, 404);
  EXPECT_EQ(svc().Get("/qv_Login.php").status, 405);
  EXPECT_EQ(svc().Post("qv_DatabaseCreator", {}).status, 404);
  EXPECT_EQ(svc().Post("qv_GetIP", {}).body, "127.0.0.1");
}

// Runs every test above once per database, so a new test must hold on both. The parameter is the
// backend's name, and BackendName turns it into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Backends, Endpoints, ::testing::Values("sqlite", "postgres"), BackendName);

}  // namespace
}  // namespace account_test
