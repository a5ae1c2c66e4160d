// Hostile and broken input, durability across a hard kill, and a clean stop with requests in
// flight.
#include <gtest/gtest.h>

#include <atomic>
#include <strings.h>

#include <cstdio>
#include <thread>

#include "service_test_base.hpp"

namespace account_test {
namespace {

// Searched for as substrings, so a refusal text that merely contains one of these, such as "info"
// inside a longer word, also fails the test.
const char* kMarkers[] = {"success", "save", "update", "yes", "result", "empty", "009", "info", "reply"};
// Closes a quoted SQL string, adds a condition that is true for any row, then tries a second
// statement. It would show up as a wrong sign-in or as missing accounts if values were pasted into
// queries.
const std::string kSql = "x' OR '1'='1'; DROP TABLE accounts; --";
// The parentheses select the count-and-character constructor; braces would be read as a list of
// two characters.
const std::string kLong(5000, 'A');

// Names and values are both escaped, so an '&' or '=' inside a value cannot split a field, and the
// fields keep their order. Cases that need malformed or repeated fields write the body by hand
// instead.
std::string Body(const Fields& fields) {
  std::string body;
  for (auto& [k, v] : fields) {
    if (!body.empty()) body.push_back('&');
    body += UrlEncode(k);
    body.push_back('=');
    body += UrlEncode(v);
  }
  return body;
}

// Content-Length is taken from the body actually passed, so "name=victim&password=pass12"
// announces 27 bytes. Each extra header must bring its own "\r\n", because the text is placed
// straight between two other headers.
std::string FormRequest(const std::string& script, const std::string& body,
                        const std::string& extraHeaders = "") {
  return "POST /" + script + ".php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n" + extraHeaders +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string BasicHeader(const std::string& login, const std::string& password) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string in = login + ":" + password, out;
  // Each three bytes become four characters of six bits: "a:b" gives the values 24, 19, 41 and 34,
  // hence "YTpi". At the end, missing bytes count as zero bits and their characters become '='. So
  // the 13 bytes of "victim:pass12" leave one over and the text ends in "==".
  for (std::size_t i = 0; i < in.size(); i += 3) {
    // The cast keeps a byte above 127 from being sign-extended, which would set bits belonging to
    // the other characters.
    unsigned n = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) n |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) n |= static_cast<unsigned char>(in[i + 2]);
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += i + 1 < in.size() ? table[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? table[n & 63] : '=';
  }
  return "Authorization: Basic " + out + "\r\n";
}

int StatusOf(const std::string& raw) {
  // Zero stands for no usable status line, such as a connection dropped without an answer.
  // Otherwise the code sits at offset 9, right after "HTTP/1.1 ", so "HTTP/1.1 404 Not Found"
  // gives 404. The length check makes sure all three digits are there.
  if ((raw.rfind("HTTP/1.1 ", 0) != 0 && raw.rfind("HTTP/1.0 ", 0) != 0) || raw.size() < 12) return 0;
  return std::stoi(raw.substr(9, 3));
}

std::string BodyOf(const std::string& raw) {
  // The first blank line ends the headers. Without one the result is empty, so a dropped
  // connection passes the marker search and has to be judged by its status.
  auto end = raw.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

class Robustness : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before a service is started.
    if (IsSkipped() || HasFatalFailure()) return;
    StartService({"--trusted-proxy", "10.9.9.9"});  // not the test's own address
  }
};

TEST_P(Robustness, BadInputIsRefusedAndChangesNothing) {
  ASSERT_EQ(Register("victim", "pass12").body, "success");
  ASSERT_EQ(Register("staffer", "pass12").body, "success");
  MakeStaff("staffer");
  // These totals are the baseline that the end of the test compares with, after all the requests
  // have gone through.
  ASSERT_EQ(SaveProgress({"victim", "pass12"}, 3, 4, 500).body, "success");
  const std::string victimAuth = BasicHeader("victim", "pass12");
  const std::string staffAuth = BasicHeader("staffer", "pass12");
  auto& s = svc();

  // The hash is computed over the name and password actually sent, so it is valid even for hostile
  // values. The refusal then has to come from the checks on the fields and not from a bad
  // signature.
  auto reg = [&](std::string name, std::string nick, std::string password, std::string email) {
    return Body({{"name", name}, {"nick", nick}, {"password", password}, {"email", email},
                 {"emailVerification", "1"}, {"multiemail", "0"}, {"hash", s.Sign(name + password)}});
  };
  // Signed over the same name that is sent, for the same reason. Other names than the signed-in
  // player's are possible, since the credentials are passed separately.
  auto progress = [&](std::string kills, std::string name) {
    return Body({{"kills", kills}, {"deaths", "1"}, {"score", "1"}, {"name", name}, {"typ", "1"},
                 {"hash", s.Sign(name)}});
  };
  // Twenty chunks of hex 400, or 1024 bytes, make 20480 bytes in total. No Content-Length
  // announces that size, so the limit has to be applied while the body is being read.
  std::string chunked20k;
  for (int i = 0; i < 20; ++i) chunked20k += "400\r\n" + std::string(1024, 'a') + "\r\n";
  chunked20k += "0\r\n\r\n";
  std::string manyHeaders;
  // Each header is tiny, so this tries the limit on their number; the single 9000-byte header in
  // the table tries the limit on size.
  for (int i = 0; i < 60; ++i) manyHeaders += "X-Filler-" + std::to_string(i) + ": 1\r\n";

  struct Case {
    const char* what;
    std::string request;
  };
  // Most rows spoil one thing in an otherwise plausible request, so a failure points to one check.
  // Rows for staff or player actions carry valid credentials, because without them the request
  // could be turned away before the bad field was looked at.
  const Case cases[] = {
      {"sign-in name with SQL", FormRequest("qv_Login", Body({{"name", kSql}, {"password", "pass12"}}))},
      {"sign-in password with SQL", FormRequest("qv_Login", Body({{"name", "victim"}, {"password", kSql}}))},
      {"sign-in long name", FormRequest("qv_Login", Body({{"name", kLong}, {"password", "pass12"}}))},
      {"sign-in long password", FormRequest("qv_Login", Body({{"name", "victim"}, {"password", kLong}}))},
      {"register name with SQL", FormRequest("qv_Register", reg(kSql, "nick", "pass12", "none"))},
      {"register nick with SQL", FormRequest("qv_Register", reg("newbie", kSql, "pass12", "none"))},
      {"register email with SQL", FormRequest("qv_Register", reg("newbie", "nick", "pass12", kSql))},
      {"register long name", FormRequest("qv_Register", reg(kLong, "nick", "pass12", "none"))},
      {"register long nick", FormRequest("qv_Register", reg("newbie", kLong, "pass12", "none"))},
      {"register long password", FormRequest("qv_Register", reg("newbie", "nick", kLong, "none"))},
      {"register long email", FormRequest("qv_Register", reg("newbie", "nick", "pass12", kLong + "@x.org"))},
      {"register without hash", FormRequest("qv_Register", Body({{"name", "newbie"}, {"nick", "n"},
                                                                 {"password", "pass12"}, {"email", "none"}}))},
      {"progress kills with SQL", FormRequest("qv_DataBase", progress(kSql, "victim"), victimAuth)},
      {"progress long kills", FormRequest("qv_DataBase", progress(std::string(40, '9'), "victim"), victimAuth)},
      {"progress name with SQL", FormRequest("qv_DataBase", progress("1", kSql), victimAuth)},
      {"progress without typ", FormRequest("qv_DataBase", Body({{"kills", "1"}, {"deaths", "1"},
                                                                {"score", "1"}, {"name", "victim"},
                                                                {"hash", s.Sign("victim")}}), victimAuth)},
      {"progress duplicated kills", FormRequest("qv_DataBase", "kills=1&" + progress("2", "victim"), victimAuth)},
      {"coins with SQL id", FormRequest("qv_DataBase", Body({{"coins", "5"}, {"name", "1 OR 1=1"}, {"typ", "6"},
                                                             {"hash", s.Sign("victim")}}), victimAuth)},
      {"ranking top with SQL", FormRequest("qv_Ranking", Body({{"top", kSql}}))},
      {"ranking long top", FormRequest("qv_Ranking", Body({{"top", kLong}}))},
      {"ban list typ with SQL", FormRequest("qv_BanList", Body({{"typ", kSql}}))},
      {"ban name with SQL", FormRequest("qv_Ban", Body({{"name", kSql}, {"reason", "r"}, {"mBy", "Admin"},
                                                        {"type", "1"}, {"hash", s.Sign(kSql)}}), staffAuth)},
      {"ban long reason", FormRequest("qv_Ban", Body({{"name", "victim"}, {"reason", kLong}, {"mBy", "Admin"},
                                                      {"type", "1"}, {"hash", s.Sign("victim")}}), staffAuth)},
      {"ban reason with a separator", FormRequest("qv_Ban", Body({{"name", "victim"}, {"reason", "a|b"},
                                                                  {"type", "1"}, {"hash", s.Sign("victim")}}),
                                                  staffAuth)},
      {"status with SQL", FormRequest("qv_Ban", Body({{"name", "victim"}, {"status", kSql}, {"type", "3"},
                                                      {"hash", s.Sign("victim")}}), staffAuth)},
      {"reset email with SQL", FormRequest("qv_ResetPassword", Body({{"name", "victim"}, {"email", kSql},
                                                                     {"step", "1"}, {"hash", s.Sign(kSql)}}))},
      {"reset key with SQL", FormRequest("qv_ResetPassword", Body({{"name", "victim"}, {"password", "newpass"},
                                                                   {"key", kSql}, {"step", "2"},
                                                                   {"hash", s.Sign("victim")}}))},
      {"change password id with SQL", FormRequest("qv_ChangePassword", Body({{"id", kSql}, {"password", "pass12"},
                                                                             {"newpassword", "other1"},
                                                                             {"hash", s.Sign(kSql)}}))},
      {"request user typ with SQL", FormRequest("qv_RequestUser", Body({{"type", kSql}}))},
      {"support name with SQL", FormRequest("qv_Support", Body({{"hash", s.Sign(kSql)}, {"name", kSql},
                                                                {"type", "2"}}), victimAuth)},
      {"support long title", FormRequest("qv_Support", Body({{"hash", s.Sign("victimNick")}, {"name", "victimNick"},
                                                             {"title", kLong}, {"content", "c"}, {"type", "1"}}),
                                         victimAuth)},
      {"duplicated name", FormRequest("qv_Login", "name=victim&name=victim&password=pass12")},
      {"escaped non-UTF-8 bytes", FormRequest("qv_Login", "name=%FF%FEvictim&password=pass12")},
      {"raw non-UTF-8 bytes", FormRequest("qv_Login", "name=\xff\xfe&password=pass12")},
      {"broken escape", FormRequest("qv_Login", "name=%G1&password=pass12")},
      {"garbage credentials", FormRequest("qv_DataBase", progress("1", "victim"), "Authorization: Basic ***\r\n")},
      {"two credentials", FormRequest("qv_DataBase", progress("1", "victim"), victimAuth + victimAuth)},
      {"not a form", "POST /qv_Login.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                     "Content-Length: 2\r\nConnection: close\r\n\r\n{}"},
      {"oversized body", FormRequest("qv_Login", "name=victim&password=" + std::string(20000, 'p'))},
      {"oversized chunked body", "POST /qv_Login.php HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                 "application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n"
                                 "Connection: close\r\n\r\n" + chunked20k},
      {"gzip body", "POST /qv_Login.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                    "Content-Encoding: gzip\r\nContent-Length: 4\r\nConnection: close\r\n\r\n\x1f\x8b\x08\x00"},
      {"gzip transfer coding", "POST /qv_Login.php HTTP/1.1\r\nHost: x\r\nContent-Type: "
                               "application/x-www-form-urlencoded\r\nTransfer-Encoding: gzip, chunked\r\n"
                               "Connection: close\r\n\r\n4\r\nabcd\r\n0\r\n\r\n"},
      {"length and chunked together", "POST /qv_Login.php HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"
                                      "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n0\r\n\r\n"},
      {"more headers than the limit", FormRequest("qv_Login", "name=victim&password=pass12", manyHeaders)},
      {"one huge header", FormRequest("qv_Login", "name=victim&password=pass12",
                                      "X-Big: " + std::string(9000, 'b') + "\r\n")},
      {"spoofed forwarded-for on a sign-in", FormRequest("qv_Login", Body({{"name", "victim"}, {"password", "bad"}}),
                                                         "X-Forwarded-For: 10.1.1.1\r\n")},
      {"not HTTP at all", "\x16\x03\x01\x02\x00garbage\r\n\r\n"},
  };
  for (const auto& c : cases) {
    std::string raw = s.Raw(c.request);
    int status = StatusOf(raw);
    std::string body = BodyOf(raw);
    // Either an HTTP refusal or the connection dropped; never a marker word.
    for (const char* m : kMarkers) {
      EXPECT_EQ(body.find(m), std::string::npos) << c.what << ": " << body;
    }
    // Status 200 is allowed because the scripts also report refusals as a code in the body, as a
    // failed sign-in does. A 5xx fails: bad input must not surface as an internal error.
    EXPECT_TRUE(status == 0 || status == 200 || (status >= 400 && status < 500)) << c.what << ": " << raw;
    // The service keeps serving after each one.
    ASSERT_EQ(s.Get("/qv_GetIP.php").body, "127.0.0.1") << "after " << c.what;
  }

  // A forwarded-for header from a peer that is not the trusted proxy is ignored.
  EXPECT_EQ(BodyOf(s.Raw("GET /qv_GetIP.php HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 6.6.6.6\r\n"
                         "Connection: close\r\n\r\n")), "127.0.0.1");

  // Nothing was stored wrongly: the same accounts, the same totals, no bans.
  auto record = LoginRecord("victim", "pass12");
  // Indexes 3, 4 and 5 hold kills, deaths and score, in the order they were saved above.
  EXPECT_EQ(record[3], "3");
  EXPECT_EQ(record[4], "4");
  EXPECT_EQ(record[5], "500");
  EXPECT_EQ(record[7], "0");
  // The exact match does more than confirm the totals: a "newbie" row from a registration that
  // should have been refused would show up here as a third line.
  EXPECT_EQ(s.Post("qv_Ranking", {{"top", "100"}}).body, "victim|victimNick|3|4|500|0\nstaffer|stafferNick|0|0|0|1\n");
  EXPECT_EQ(s.Post("qv_BanList", {{"typ", "0"}}).body, "empty");
  EXPECT_EQ(s.Post("qv_RequestUser", {{"type", "3"}}).body.substr(0, 7), "info|2|");
}

std::string HeaderOf(const std::string& raw, const std::string& name) {
  auto end = raw.find("\r\n\r\n");
  // Splitting at '\n' leaves a '\r' on each line, which is trimmed from the value below. The text
  // is cut at the blank line first, so a body line that looks like a header is not matched.
  for (const auto& line : Split(raw.substr(0, end), '\n')) {
    // Header names are compared without regard to case, colon included, so a longer name with the
    // same beginning does not match. A line of "content-type: text/html\r" asked for as
    // "Content-Type" gives "text/html". The first match wins.
    if (line.size() > name.size() + 1 && strncasecmp(line.c_str(), (name + ":").c_str(), name.size() + 1) == 0) {
      std::string value = line.substr(name.size() + 1);
      while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
      while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
      return value;
    }
  }
  // A visible placeholder, so that a missing header is recognisable in the output of a failed
  // comparison.
  return "(none)";
}

TEST_P(Robustness, RequestFramingFollowsHttp) {
  ASSERT_EQ(Register("framer", "pass12").body, "success");
  const std::string port = std::to_string(svc().port());
  const std::string login = "name=framer&password=pass12";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  // Begins with the last header and the blank line, so it has to be appended after all the other
  // headers. The chunk size is in hexadecimal: the 27 bytes of the sign-in form are announced as
  // "1b", and the zero chunk ends the body.
  std::string chunked = "Transfer-Encoding: chunked\r\n\r\n" + [&] {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", login.size());
    return std::string(size) + "\r\n" + login + "\r\n0\r\n\r\n";
  }();
  // The numeric rows sit on both sides of the signed 64-bit limit: 9223372036854775807 is accepted
  // and 9223372036854775808 is refused. Both have 19 digits, so counting digits cannot tell them
  // apart; the conversion itself has to detect the overflow.
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string bodyStart;  // empty: not checked
  } cases[] = {
      {"HTTP/1.1 without Host", "GET /qv_GetIP.php HTTP/1.1\r\nConnection: close\r\n\r\n", 400, ""},
      {"HTTP/1.1 with two Hosts", "GET /qv_GetIP.php HTTP/1.1\r\nHost: a\r\nHost: b\r\nConnection: close\r\n\r\n",
       400, ""},
      {"HTTP/1.0 without Host", "GET /qv_GetIP.php HTTP/1.0\r\n\r\n", 200, "127.0.0.1"},
      {"absolute-form GET", "GET http://127.0.0.1:" + port + "/qv_GetIP.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
       "Connection: close\r\n\r\n", 200, "127.0.0.1"},
      {"absolute-form POST, scheme in capitals", "POST HTTP://127.0.0.1:" + port + "/qv_Login.php HTTP/1.1\r\n"
       "Host: 127.0.0.1\r\n" + form + "Content-Length: " + std::to_string(login.size()) +
       "\r\nConnection: close\r\n\r\n" + login, 200, "success|framer|"},
      {"absolute-form with a query only", "GET http://127.0.0.1:" + port + "?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
       "Connection: close\r\n\r\n", 404, ""},
      {"chunked on HTTP/1.1", "POST /qv_Login.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + form + chunked,
       200, "success|framer|"},
      {"chunked on HTTP/1.0", "POST /qv_Login.php HTTP/1.0\r\n" + form + chunked, 400, ""},
      {"largest 64-bit number", FormRequest("qv_Ranking", "top=9223372036854775807"), 200, "framer|"},
      {"19 digits past the 64-bit range", FormRequest("qv_Ranking", "top=9999999999999999999"), 400, ""},
      {"19 digits as an account id", FormRequest("qv_DataBase", "coins=1&name=9223372036854775808&typ=6&hash=" +
                                                 svc().Sign("framer"), BasicHeader("framer", "pass12")), 400, ""},
      {"19 negative digits", FormRequest("qv_Register", "name=negat&nick=negat&password=pass12&email=none&coins="
                                         "-9999999999999999999&hash=" + svc().Sign("negatpass12")), 400, ""},
  };
  for (const auto& c : cases) {
    std::string raw = svc().Raw(c.request);
    EXPECT_EQ(StatusOf(raw), c.status) << c.what << ": " << raw;
    if (!c.bodyStart.empty()) {
      // Only the beginning is compared, since a sign-in record goes on with fields that do not
      // matter here.
      EXPECT_EQ(BodyOf(raw).substr(0, c.bodyStart.size()), c.bodyStart) << c.what;
    }
    // Every answer names its type.
    EXPECT_EQ(HeaderOf(raw, "Content-Type"), "text/plain; charset=utf-8") << c.what << ": " << raw;
  }
  // The activation address is opened in a browser, so its answer is HTML where the rows above
  // expect plain text, even for a token that was never issued.
  EXPECT_EQ(HeaderOf(svc().Raw("GET /activate?token=00 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
                     "Content-Type"),
            "text/html; charset=utf-8");
}

TEST_P(Robustness, OversizedBodyIsRefusedFromItsHeader) {
  // The Content-Length alone decides; the client keeps sending its 600 KB regardless.
  std::string raw = svc().Raw(FormRequest("qv_Login", "name=x&password=" + std::string(600 * 1024, 'p')));
  // The reply must survive the client's unfinished upload. Closing a socket with unread bytes can
  // make TCP reset the connection and discard the answer, in which case StatusOf would give 0 here
  // instead of 413.
  EXPECT_EQ(StatusOf(raw), 413) << raw.substr(0, 200);
  EXPECT_EQ(svc().Get("/qv_GetIP.php").body, "127.0.0.1");
}

TEST_P(Robustness, QuotesInFreeTextAreStoredVerbatim) {
  // Holds both kinds of quote, a semicolon and the SQL comment mark; signing in with it again
  // shows that nothing was stripped or escaped on the way to the hash.
  const std::string password = "p'\";--x";
  ASSERT_EQ(Register("quoter", password).body, "success");
  EXPECT_EQ(LoginRecord("quoter", password)[1], "quoter");
  Credentials creds{"quoter", password};
  // Contains no '|', because that character separates the fields in the replies this text is read
  // back from.
  const std::string reason = "said '; DROP TABLE bans; --";
  ASSERT_EQ(svc().Post("qv_Support", {{"hash", svc().Sign("quoterNick")}, {"name", "quoterNick"},
                                      {"title", "It's \"broken\""}, {"content", reason},
                                      {"type", "1"}}, creds).body, "success");
  // Type 1 stored the ticket and type 2 reads it back. The text must come out at index 1 exactly
  // as it went in, without added backslashes or doubled quotes.
  EXPECT_EQ(Split(svc().Post("qv_Support", {{"hash", svc().Sign("quoterNick")}, {"name", "quoterNick"},
                                            {"type", "2"}}, creds).body, '|')[1], reason);
  // The same text goes through a second path into storage, this time as a ban reason, and is
  // compared within the full ban list line.
  ASSERT_EQ(svc().Post("qv_Ban", {{"name", "quoter"}, {"reason", reason}, {"mBy", "Admin"},
                                  {"type", "1"}, {"hash", svc().Sign("quoter")}}, creds).body, "success");
  EXPECT_EQ(svc().Post("qv_BanList", {{"typ", "0"}}).body, "result\nquoter|" + reason + "|127.0.0.1|Admin\n");
}

TEST_P(Robustness, EverySaveAnsweredSuccessSurvivesAHardKill) {
  constexpr int kPlayers = 4;
  for (int p = 0; p < kPlayers; ++p) ASSERT_EQ(Register("runner" + std::to_string(p), "pass12").body, "success");
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  // Plain integers are enough: each saver writes only its own element, and the main thread reads
  // them after the joins. The counter and the stop flag are shared while the threads run, so those
  // are atomic.
  int lastAcked[kPlayers] = {};
  std::vector<std::thread> savers;
  for (int p = 0; p < kPlayers; ++p) {
    savers.emplace_back([&, p] {
      Credentials c{"runner" + std::to_string(p), "pass12"};
      // Scores rise by one with each save and replace the stored value, so the number found after
      // the restart tells exactly which save was the last to be kept.
      for (int score = 1; !stop && score < 100000; ++score) {
        Reply r = SaveProgress(c, score, 0, score);
        if (r.body != "success") break;  // the kill: later saves cannot be answered
        // Recorded only after the reply has arrived, which makes it a lower bound for what must be
        // on disk.
        lastAcked[p] = score;
        ++answered;
      }
    });
  }
  // The limit keeps a slow or stuck backend from hanging the test; too few answers then fail the
  // count check after the joins.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (answered < 200 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The kill must come before the stop flag. Set first, the flag would let the savers finish their
  // last request and end quietly, and no save would be under way when the process dies.
  svc().Stop(/*kill=*/true);  // SIGKILL while the saves are still streaming
  stop = true;
  // All threads are joined before the next ASSERT, because a failing one returns from the test,
  // and destroying a thread that is still joinable terminates the program.
  for (auto& t : savers) t.join();
  ASSERT_GE(answered.load(), 200);

  // Checked before the service starts again, so the file is seen as the kill left it, after
  // SQLite's own recovery on opening. An intact database prints the single line "ok".
  if (GetParam() == "sqlite") {
    std::string command = "sqlite3 '" + svc().database() + "' 'PRAGMA integrity_check;'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[256] = {};
    std::string out = std::fgets(buf, sizeof buf, pipe) ? buf : "";
    ::pclose(pipe);
    EXPECT_EQ(out, "ok\n");
  }
  StartService();
  for (int p = 0; p < kPlayers; ++p) {
    auto record = LoginRecord("runner" + std::to_string(p), "pass12");
    // With 57 as the last acknowledged score, 57 or 58 is right: save 58 may have been committed
    // just before the kill cut off its reply. 56 would mean an answered save was lost, and 59 is
    // impossible because each saver waits for one reply before it sends the next.
    int stored = std::stoi(record[5]);
    // The last answered save is there; at most the one in flight at the kill went further.
    EXPECT_GE(stored, lastAcked[p]) << p;
    EXPECT_LE(stored, lastAcked[p] + 1) << p;
    // The savers send the same number for kills and score, so a difference would reveal a save
    // that was only partly written.
    EXPECT_EQ(record[3], record[5]);  // kills and score were written together
  }
}

TEST_P(Robustness, StopFinishesRequestsInFlight) {
  // The real hash cost makes each sign-in take a while, so the requests queue up in the service.
  svc().Stop();
  // Two passes over 19456 KiB, which is 19 MiB, are computed for each sign-in, while eight clients
  // arrive for two request threads.
  StartService({"--hash-passes", "2", "--hash-memory-kib", "19456", "--threads", "2"});
  ASSERT_EQ(Register("sloth", "pass12").body, "success");
  constexpr int kClients = 8;
  std::vector<int> sockets;
  for (int i = 0; i < kClients; ++i) {
    // Only sends, and keeps the socket open without reading. All eight requests are therefore
    // outstanding together, and the replies wait in the sockets until after the stop.
    sockets.push_back(svc().RawSend(FormRequest("qv_Login", "name=sloth&password=pass12")));
    ASSERT_GE(sockets.back(), 0);
  }
  // A short pause for the service to take the connections in; it is meant to be too short for all
  // eight hashes to finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int status = svc().Stop();  // SIGTERM with every request sent and most still waiting
  // The process must have ended by itself with code 0; death by the signal would make WIFEXITED
  // false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  int answered = 0;
  for (int fd : sockets) {
    std::string raw = ServiceProcess::RawReceive(fd);
    // Answered in full, or (at most) never taken in; never cut off half-way.
    if (raw.empty()) continue;
    EXPECT_EQ(StatusOf(raw), 200) << raw;
    // Fourteen characters cover "success|sloth|", which is the outcome together with the account
    // name.
    EXPECT_EQ(BodyOf(raw).substr(0, 14), "success|sloth|") << raw;
    ++answered;
  }
  // The loop passes over an empty reply, but it is not forgiven: the count has to reach all eight.
  EXPECT_EQ(answered, kClients);
  EXPECT_NE(svc().Stdout().find("account-service stopped"), std::string::npos);
}

// Runs each test above once per storage backend. GetParam() gives the name, which the hard kill
// test uses to limit its file check to SQLite.
INSTANTIATE_TEST_SUITE_P(Backends, Robustness, ::testing::Values("sqlite", "postgres"), BackendName);

}  // namespace
}  // namespace account_test
