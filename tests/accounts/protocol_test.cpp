// The protocol pieces without a service: signatures, formats, integer reads, addresses, the
// request forms field by field, the reply readers and the settings file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "game/accounts/account_forms.hpp"
#include "game/accounts/protocol.hpp"
#include "platform/core/log.hpp"
#include "platform/framework/accounts/account_utils.hpp"
#include "services/account-service/crypto.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace account_requests;

// The game and the service each have their own signature code. They must agree byte for byte, or
// the service would refuse the requests the game signs.
TEST(AccountUtils, Md5AndSignatureMatchTheService) {
  EXPECT_EQ(framework::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(framework::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  const std::string secret = "s3cr\xc3\xa9t";
  // Besides plain text, the samples hold a two-byte letter, the three-byte euro sign and a byte
  // that is not valid UTF-8, because the two sides could easily differ in how they treat those.
  // The secret holds an accented letter as well.
  for (std::string text : {"abc", "ab\xc3\xa9", "\xe2\x82\xac uro", "stray\xff byte", "12"}) {
    EXPECT_EQ(framework::RequestSignature(text, secret), account::RequestSignature(text, secret)) << text;
  }
  // Shows the recipe: the secret is appended to the text and the MD5 is taken of both together.
  EXPECT_EQ(framework::RequestSignature("abc", "K"), framework::Md5Hex("abcK"));
  // An accented letter is signed as if a question mark stood in its place.
  EXPECT_EQ(framework::RequestSignature("ab\xc3\xa9", "K"), framework::Md5Hex("ab?K"));
}

// Seconds are cut off, not rounded, so 3599 gives 59 minutes. Hours do not roll over into days:
// 90061 seconds are 25 hours, 1 minute and 1 second, shown as "25h:01m". Hours widen to three
// digits at 100, and a negative time counts as zero.
TEST(AccountUtils, TimeFormat) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "00h:00m"}, {59, "00h:00m"}, {60, "00h:01m"}, {3599, "00h:59m"}, {3600, "01h:00m"},
      {86400 + 3600 + 60 + 1, "25h:01m"}, {360000, "100h:00m"}, {-5, "00h:00m"},
  };
  for (auto [seconds, text] : cases) EXPECT_EQ(framework::TimeFormat(seconds), text) << seconds;
}

// LenientInt turns unreadable text into 0 and leaves a warning; ParseInt returns an empty result
// instead, so its caller can tell a fault from a real zero.
TEST(AccountUtils, IntegerReads) {
  core::Log log;
  // The lowest value is written as a subtraction because 2147483648 on its own does not fit a
  // 32-bit integer.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"12", 12}, {"-7", -7}, {" 42 ", 42}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
  };
  for (auto [text, value] : cases) EXPECT_EQ(framework::LenientInt(text, log), value) << text;
  EXPECT_EQ(log.Count(core::LogLevel::Warning), 0u);
  // 2147483648 is one above the largest value and gives 0 like the other bad texts; it is neither
  // wrapped nor clamped.
  for (const char* bad : {"x", "", "12a", "2147483648", "1.5", "--1"}) {
    EXPECT_EQ(framework::LenientInt(bad, log), 0);
    EXPECT_TRUE(log.Contains(core::LogLevel::Warning, std::string("Can't parse this string: ") + bad)) << bad;
  }
  // The second argument decides whether surrounding spaces are accepted.
  EXPECT_FALSE(framework::ParseInt(" 7", false));
  EXPECT_EQ(framework::ParseInt(" 7", true), 7);
}

// Fifty keys form 1225 pairs, and eight places with up to 62 characters each make a chance repeat
// negligible, so a duplicate points to poor randomness.
TEST(AccountUtils, KeysAreRandomLettersAndDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string key = framework::MakeKey(8);
    ASSERT_EQ(key.size(), 8u);
    // The cast matters because isalnum is undefined for negative values, which a plain char may
    // hold.
    for (char c : key) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << key;
    seen.insert(key);
  }
  EXPECT_EQ(seen.size(), 50u);
}

// An address is the host path, the script's name from the settings and ".php" joined as they
// stand. A malformed result causes a warning in the log.
TEST(AccountProtocol, ScriptAddresses) {
  framework::AccountServiceSettings s;
  core::Log log;
  s.PhpHostPath = "https://accounts.example/game/";
  EXPECT_EQ(GetURL(s, URLType::Login, log), "https://accounts.example/game/qv_Login.php");
  EXPECT_EQ(GetURL(s, URLType::Creator, log), "https://accounts.example/game/qv_DatabaseCreator.php");
  // A value outside the list of scripts falls back to the name "None" without a warning, since the
  // address itself is still well formed.
  EXPECT_EQ(GetURL(s, static_cast<URLType>(13), log), "https://accounts.example/game/None.php");
  EXPECT_EQ(log.Count(), 0u);
  // Without the final "/" the name is glued to the last segment; still well formed.
  s.PhpHostPath = "https://accounts.example/game";
  EXPECT_EQ(GetURL(s, URLType::Login, log), "https://accounts.example/gameqv_Login.php");
  EXPECT_EQ(log.Count(), 0u);
  // The faults are, in order: no address at all, a missing scheme, spaces in the host and an empty
  // host.
  for (const char* bad : {"", "accounts.example/", "https:// bad host/", "https:///x/"}) {
    s.PhpHostPath = bad;
    // Cleared for each address, so a warning left by the one before cannot satisfy the check.
    log.Clear();
    GetURL(s, URLType::Ranking, log);
    EXPECT_TRUE(log.Contains(core::LogLevel::Warning,
                             "URL is not well formed, please check if your php script have the same name and have "
                             "assign the host path."))
        << bad;
  }
}

// Compares each encoded form as one whole string, so a missing, renamed, reordered or extra field
// fails. The signature is computed with the same helper and is covered by its own test above.
TEST(AccountProtocol, RequestFormsFieldByField) {
  const std::string k = "K";
  auto sig = [&](const std::string& t) { return framework::RequestSignature(t, k); };
  AccountCredentials c{"abc", "pw"};
  LoginUserInfo user;
  user.LoginName = "abc";
  user.Kills = 3;
  user.Deaths = 2;
  user.Score = 150;
  // The last two values are the switches for required mail verification and for allowing one
  // address on several accounts. The copy below flips both.
  Registration reg{"abc", "Nick", "secret1", "a@b.cd", "10.0.0.1", 25, true, false};
  Registration noMail = reg;
  noMail.requiredEmailVerification = false;
  noMail.canRegisterSameEmail = true;
  struct Case {
    const char* name;
    AccountRequest request;
    URLType script;
    std::string encoded;
    bool credentials;
  };
  // Look at what each hash signs, as it differs: registration signs name and password joined,
  // reset step 1 the e-mail, step 2 the name, a password change the id, and bans and tickets the
  // name they concern. The coins form puts the id 17 in "name" but signs the login name. In
  // registration, "emailVerification" is 0 when verification is required and 1 when it is not.
  const Case cases[] = {
      {"sign-in", SignIn("abc", "p w"), URLType::Login, "name=abc&password=p+w", false},
      {"register", Register(reg, k), URLType::Register,
       "name=abc&nick=Nick&password=secret1&kills=0&deaths=0&score=0&coins=25&email=a%40b.cd&multiemail=0&"
       "emailVerification=0&uIP=10.0.0.1&hash=" + sig("abcsecret1"), false},
      {"register without mail", Register(noMail, k), URLType::Register,
       "name=abc&nick=Nick&password=secret1&kills=0&deaths=0&score=0&coins=25&email=none&multiemail=1&"
       "emailVerification=1&uIP=10.0.0.1&hash=" + sig("abcsecret1"), false},
      {"progress", ProgressSave(user, c, k), URLType::DataBase,
       "kills=3&deaths=2&score=150&name=abc&typ=1&hash=" + sig("abc"), true},
      {"play time", PlayTimeSave(65, c, k), URLType::DataBase, "playTime=65&name=abc&typ=3&hash=" + sig("abc"), true},
      {"coins", CoinsSave(40, 17, c, k), URLType::DataBase, "coins=40&name=17&typ=6&hash=" + sig("abc"), true},
      {"ranking", Ranking(100), URLType::Ranking, "top=100", false},
      {"ban list", BanList(), URLType::BanList, "typ=0", false},
      {"ban list check", BanListCheck("abc"), URLType::BanList, "typ=1&name=abc", false},
      {"ban", BanUser("bad", "cheat ing", "1.2.3.4", c, k), URLType::Ban,
       "name=bad&reason=cheat+ing&myIP=1.2.3.4&mBy=Admin&type=1&hash=" + sig("bad"), true},
      {"unban", UnbanUser("bad", c, k), URLType::Ban, "name=bad&mBy=Admin&type=2&hash=" + sig("bad"), true},
      {"status", ChangeStatus("bad", LoginUserInfo::Status::Moderator, c, k), URLType::Ban,
       "name=bad&status=2&type=3&hash=" + sig("bad"), true},
      {"reset 1", ResetStep1("abc", "a@b.cd", "RQ-12345678", k), URLType::ResetPassword,
       "name=abc&email=a%40b.cd&key=RQ-12345678&step=1&hash=" + sig("a@b.cd"), false},
      {"reset 2", ResetStep2("abc", "newpw", "RQ-12345678", k), URLType::ResetPassword,
       "name=abc&password=newpw&key=RQ-12345678&step=2&hash=" + sig("abc"), false},
      {"change", PasswordChange(17, "old", "new", k), URLType::ChangePassword,
       "id=17&password=old&newpassword=new&hash=" + sig("17"), false},
      {"ban query", UserBanQuery("abc"), URLType::RequestUser, "typ=2&name=abc", false},
      {"search", UserSearch("bad", c), URLType::RequestUser, "name=bad&type=2", true},
      {"statistics", Statistics(), URLType::RequestUser, "type=3", false},
      {"ticket", TicketLookUp("Nick", c, k), URLType::Support, "hash=" + sig("Nick") + "&name=Nick&type=2", true},
      {"ticket submit", TicketSubmit("Nick", "T", "C", c, k), URLType::Support,
       "hash=" + sig("Nick") + "&name=Nick&title=T&content=C&type=1", true},
      {"ticket close", TicketClose("Nick", 9, c, k), URLType::Support, "hash=" + sig("Nick") + "&name=Nick&id=9&type=5",
       true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.request.script, t.script);
    EXPECT_EQ(t.request.form.Encoded(), t.encoded);
    // Checks just whether credentials are attached; they travel beside the form and not as fields
    // of it.
    EXPECT_EQ(t.request.credentials.has_value(), t.credentials);
    // No other value in the table begins with a capital K, so a match here could only be the
    // secret sent as a field.
    EXPECT_EQ(t.request.form.Encoded().find("=K"), std::string::npos);  // the secret never travels
  }
  // The address request is the one sent as a GET, and it has no form to encode.
  EXPECT_TRUE(PublicAddress().isGet);
  EXPECT_TRUE(PublicAddress().form.Empty());
}

// A reply that is a number, spaces around it allowed, is looked up as an error code, and an
// unknown code is named in the message. Other text is reported as unknown, except one starting
// with "Refused: ", which the service words itself and which is shown unchanged.
TEST(AccountProtocol, ErrorMessages) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "User with this name not exist"},
      {"3", "User with this name already exist"},
      {" 7 ", "Your account is not active yet, verify your email to active."},
      {"9", "User or email is not found, or they are not of the same account."},
      {"12", "Error code not define: 12"},
      {"0", "Error code not define: 0"},
      {"oops", "Unknown error: oops"},
      {"", "Unknown error: "},
      {"Refused: the reset key is wrong, used or out of date", "Refused: the reset key is wrong, used or out of date"},
  };
  for (auto [reply, message] : cases) EXPECT_EQ(ErrorMessage(reply), message) << reply;
}

// Reads the twelve fields of a sign-in reply in their fixed order, separated by "|".
TEST(AccountProtocol, SignInRecord) {
  auto u = ParseSignInRecord("success|abc|Nick|3|2|150|3661|2|17|ann//bob|40|10.0.0.9");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->LoginName, "abc");
  EXPECT_EQ(u->NickName, "Nick");
  EXPECT_EQ(u->Kills, 3);
  EXPECT_EQ(u->Deaths, 2);
  EXPECT_EQ(u->Score, 150);
  EXPECT_EQ(u->PlayTime, 3661);
  EXPECT_EQ(u->UserStatus, LoginUserInfo::Status::Moderator);
  EXPECT_EQ(u->ID, 17);
  // Friends are split at each "/", and the empty name between two of them is kept, so "ann//bob"
  // gives three entries.
  EXPECT_EQ(u->FriendList, (std::vector<std::string>{"ann", "", "bob"}));
  EXPECT_EQ(u->Coins, 40);
  EXPECT_EQ(u->SavedIP, "10.0.0.9");
  // The last field fills SavedIP; the current IP is not part of the record and stays empty until
  // the game sets it.
  EXPECT_EQ(u->IP, "");
  // One unreadable number rejects the whole record, unlike the ranking reader, which puts 0 in its
  // place. The last two replies are an error code and a refusal, which must not pass as records.
  for (const char* bad : {"success|abc|Nick|3|2|150|3661|2|17||40",        // eleven fields
                          "success|abc|Nick|x|2|150|3661|2|17||40|ip",     // kills not a number
                          "success|abc|Nick|3|2|150|3661|2| 17||40|ip",    // strict: no spaces
                          "2", "Refused: busy, try again"}) {
    EXPECT_FALSE(ParseSignInRecord(bad)) << bad;
  }
}

// Covers the readers of the other replies. They skip or reject input of the wrong shape, while a
// bad number in a well-shaped ranking row costs that number alone.
TEST(AccountProtocol, ListsAndRecords) {
  core::Log log;
  // The second row has "x" for its kills, so it is kept with 0 kills and a warning is logged.
  auto rows = ParseRankingList("a|A|10|2|500|1\nb|B|x|3|400|0\n", log);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].NickName, "A");
  EXPECT_EQ(rows[0].UserStatus, LoginUserInfo::Status::Admin);
  EXPECT_EQ(rows[1].Kills, 0);
  EXPECT_TRUE(log.Contains(core::LogLevel::Warning, "Can't parse this string: x"));
  // A row with five fields instead of six is dropped, and so is the blank line after it.
  EXPECT_TRUE(ParseRankingList("a|A|1|2|3\n\n", log).empty());

  auto bans = ParseBanList("result\nbad|cheating||Admin\n");
  ASSERT_EQ(bans.size(), 1u);
  EXPECT_EQ(bans[0].User, "bad");
  EXPECT_EQ(bans[0].Reason, "cheating");
  EXPECT_EQ(bans[0].IP, "");  // a ban by name only
  EXPECT_EQ(bans[0].BannedBy, "Admin");
  EXPECT_TRUE(ParseBanList("empty").empty());
  EXPECT_TRUE(ParseBanList("bad|cheating|1.2.3.4|Admin\n").empty());  // no "result" at all
  // The three-field row is dropped, while the one ending in "|" counts as four fields with an
  // empty last one and is kept.
  EXPECT_EQ(ParseBanList("result\nx|y|z\nbad|r|ip|\n").size(), 1u);

  // The order differs from the sign-in record: here the IP, status and play time follow the score,
  // and the nickname comes last.
  auto user = ParseUserRecord("success|abc|3|2|150|10.0.0.9|3|3661|Nick", log);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->IP, "10.0.0.9");
  EXPECT_EQ(user->UserStatus, LoginUserInfo::Status::Banned);
  EXPECT_EQ(user->PlayTime, 3661);
  EXPECT_EQ(user->NickName, "Nick");
  EXPECT_FALSE(ParseUserRecord("User not found", log));
  EXPECT_FALSE(ParseUserRecord("success|abc|3", log));

  // The three counts stay text, as they are just displayed; the play time is read as a number so
  // that it can be formatted.
  auto stats = ParseStatistics("info|250|12|3|90061", log);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->Players, "250");
  EXPECT_EQ(stats->LastPlayers, "12");
  EXPECT_EQ(stats->BanPlayers, "3");
  EXPECT_EQ(framework::TimeFormat(stats->PlayTimeSeconds), "25h:01m");
  EXPECT_FALSE(ParseStatistics("nope|1|2|3|4", log));

  // An empty third field means that no reply has been written yet; the ticket is still valid.
  auto ticket = ParseTicketRecord("reply|my message||5", log);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->Message, "my message");
  EXPECT_EQ(ticket->Reply, "");
  EXPECT_EQ(ticket->Id, 5);
  EXPECT_FALSE(ParseTicketRecord("none", log));
}

TEST(AccountProtocol, LoginUserInfoOperations) {
  LoginUserInfo u;
  u.SetFriends("");
  EXPECT_TRUE(u.FriendList.empty());
  u.SetFriends("a/b");
  u.SetFriends("");  // an empty line leaves the list as it was
  EXPECT_EQ(u.FriendList, (std::vector<std::string>{"a", "b"}));
  u.SetFriends("/x/");
  EXPECT_EQ(u.FriendList, (std::vector<std::string>{"", "x", ""}));
  // The arguments are score, kills and deaths, and each call adds to the totals: score 10 + 5 =
  // 15, kills 2 + 1 = 3, deaths 1 + 0 = 1.
  u.SetNewData(10, 2, 1);
  u.SetNewData(5, 1, 0);
  http::Form form;
  EXPECT_EQ(u.AddData(form).Encoded(), "kills=3&deaths=1&score=15");
  EXPECT_EQ(StatusName(LoginUserInfo::Status::Moderator), "Moderator");
  // A status without a name is shown as its number.
  EXPECT_EQ(StatusName(static_cast<LoginUserInfo::Status>(7)), "7");
}

// Gives each test its own temporary folder and log, so files and messages of one test cannot reach
// another.
class SettingsFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    // The stream is a temporary that closes at the end of this statement, so the text is fully on
    // disk before the path is returned. Writing to the same name again replaces the old content.
    std::ofstream(dir_.File(name)) << text;
    return dir_.File(name);
  }
  test_support::TempDir dir_{"account-settings"};
  core::Log log_;
};

TEST_F(SettingsFile, ReadsFieldsAndTheSecretFromItsFile) {
  // The settings name this file without a folder, and it is found beside the settings file. Its
  // final line break is not part of the secret.
  Write("secret.txt", "the-secret\n");
  auto file = Write("a.json", R"({"PhpHostPath": "http://127.0.0.1:9/", "CheckBanEach": 3, "DetectBan": false,
                                  "UserNameFilters": ["bad"], "SecretFile": "secret.txt", "RequestTimeout": 2.5})");
  framework::AccountServiceSettings s;
  ASSERT_TRUE(framework::AccountServiceSettings::Read(file, log_, s));
  EXPECT_EQ(s.PhpHostPath, "http://127.0.0.1:9/");
  EXPECT_EQ(s.CheckBanEach, 3);
  EXPECT_FALSE(s.DetectBan);
  EXPECT_EQ(s.UserNameFilters, std::vector<std::string>{"bad"});
  EXPECT_EQ(s.SecretKey(), "the-secret");
  EXPECT_EQ(s.LoginPhp, "qv_Login");  // defaults stay
  // The timeout is given in seconds and may have a fraction; requests carry it in milliseconds, so
  // 2.5 becomes 2500.
  EXPECT_EQ(s.MakeRequest("http://x/", nullptr).timeout.count(), 2500);
  // Goes through the whole log because the secret must not appear in any message, whatever its
  // level.
  for (const auto& entry : log_.Entries()) EXPECT_EQ(entry.message.find("the-secret"), std::string::npos);
}

TEST_F(SettingsFile, SecretFromTheEnvironment) {
  auto file = Write("b.json", R"({"PhpHostPath": "http://127.0.0.1:9/"})");
  ::setenv(framework::kAccountSecretEnv, "from-env", 1);
  framework::AccountServiceSettings s;
  ASSERT_TRUE(framework::AccountServiceSettings::Read(file, log_, s));
  ::unsetenv(framework::kAccountSecretEnv);
  // The variable is already removed here, so the value must have been taken over during Read.
  EXPECT_EQ(s.SecretKey(), "from-env");
  framework::AccountServiceSettings none;
  // A missing secret does not make the read fail: the settings load with an empty one and the log
  // says so.
  ASSERT_TRUE(framework::AccountServiceSettings::Read(file, log_, none));
  EXPECT_EQ(none.SecretKey(), "");
  EXPECT_TRUE(log_.ContainsFragment("Account service secret is not configured"));
}

// Each faulty file must make Read return false, name the file and the fault in the log, and leave
// the given settings as they were.
TEST_F(SettingsFile, FaultsNameFileAndFieldAndChangeNothing) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The table covers a wrong type, a number out of range, an unknown name, a secret written
  // straight into the settings, a secret file that is missing, a wrong outer shape and broken
  // JSON.
  const Case cases[] = {
      {R"({"LoginPhp": 3})", "field 'LoginPhp': expected a text"},
      {R"({"CheckBanEach": 0})", "field 'CheckBanEach': expected a whole number above 0"},
      {R"({"Colour": "red"})", "unknown field 'Colour'"},
      {R"({"SecretKey": "abc"})", "field 'SecretKey' is not read from files"},
      {R"({"SecretFile": "missing.txt"})", "field 'SecretFile': cannot read"},
      {R"([1, 2])", "expected an object of settings"},
      {R"({"PhpHostPath": )", "not valid JSON"},
  };
  for (const Case& c : cases) {
    auto file = Write("bad.json", c.text);
    framework::AccountServiceSettings s;
    // A value set beforehand would reveal a failed read that had overwritten or reset the
    // settings.
    s.PhpHostPath = "kept";
    log_.Clear();
    EXPECT_FALSE(framework::AccountServiceSettings::Read(file, log_, s)) << c.text;
    EXPECT_EQ(s.PhpHostPath, "kept");
    EXPECT_TRUE(log_.ContainsFragment(c.message)) << c.text;
    EXPECT_TRUE(log_.ContainsFragment(file)) << c.text;
  }
}

// Loads the real settings file, so a slip in its syntax or field names fails here and not first in
// the game.
TEST(AccountSettingsContent, TheShippedFileLoads) {
  core::Log log;
  framework::AccountServiceSettings s;
  ASSERT_TRUE(framework::AccountServiceSettings::Read(framework::AccountServiceSettings::DefaultFile(), log, s));
  EXPECT_EQ(s.UserNameFilters.size(), 18u);
  // RegistrationChecksRunBeforeAnythingIsSent expects the number 5 in its message about short
  // passwords, so changing this value affects that test too.
  EXPECT_EQ(s.MinPasswordLenght, 5);
  EXPECT_EQ(s.CheckBanEach, 10);
  EXPECT_TRUE(s.VerifyCertificates);
  EXPECT_EQ(s.PhpHostPath.rfind("https://", 0), 0u);
}

}  // namespace
