/*
 * Builds the requests for the account service, sends them, and reads the text replies. A builder
 * fills an AccountRequest with a script, ordered form fields and, where needed, a signature and
 * credentials; SendAccountRequest then turns it into an HTTP request with the address from GetURL.
 * Record replies hold fields separated by '|', which SplitFields cuts into views before the
 * readers copy them into structs. A reply that does not fit gives no record or is skipped, and
 * ErrorMessage words a refusal for the status line. Nothing here keeps state between calls.
 */
#include "game/accounts/protocol.hpp"

#include "game/accounts/account_texts.hpp"
#include "platform/core/log.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/accounts/account_utils.hpp"

std::string ScriptName(const framework::AccountServiceSettings& s, URLType type) {
  switch (type) {
    case URLType::Login: return s.LoginPhp;
    case URLType::Register: return s.RegisterPhp;
    case URLType::DataBase: return s.DataBasePhp;
    case URLType::Ranking: return s.RankingPhp;
    case URLType::GetIP: return s.GetIpPhp;
    case URLType::BanList: return s.BanListPhp;
    case URLType::Ban: return s.BanPhp;
    case URLType::ResetPassword: return s.ResetPassword;
    case URLType::ChangePassword: return s.ChangePassword;
    case URLType::RequestUser: return s.RequestUser;
    case URLType::Support: return s.SupportPhp;
    case URLType::Creator: return s.DataBaseCreator;
    case URLType::Clans: return s.ClanPhp;
  }
  return "None";
}

std::string GetURL(const framework::AccountServiceSettings& settings, URLType type, core::Log& log) {
  std::string url = settings.ScriptAddress(ScriptName(settings, type));
  // Only a warning: the address is still returned, so a bad host setting shows up in the log
  // before the request itself fails.
  if (!framework::IsWellFormedAbsoluteUri(url)) log.Warning(qv_AccountTexts::MalformedUrl);
  return url;
}

namespace account_requests {

using framework::RequestSignature;

namespace {
// Leaves isGet false and the credentials empty, so a builder sets only what differs from an
// unauthenticated POST.
AccountRequest Make(URLType script) {
  AccountRequest r;
  r.script = script;
  return r;
}
std::string Joined(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a).append(b);
  return s;
}
}  // namespace

AccountRequest SignIn(std::string_view name, std::string_view password) {
  auto r = Make(URLType::Login);
  r.form.Add("name", name).Add("password", password);
  return r;
}

// The signature covers the name directly followed by the password, with no separator: "bob" and
// "pw1" are signed as "bobpw1".
AccountRequest Register(const Registration& g, std::string_view secret) {
  auto r = Make(URLType::Register);
  // The address is sent only when verification is on and one was given; otherwise the field
  // carries the word "none".
  const bool sendEmail = g.requiredEmailVerification && !g.email.empty();
  // New accounts start with zero totals, but with the configured coins. Note that
  // "emailVerification" is inverted: 0 means that verification is required, 1 that it is not.
  r.form.Add("name", g.name)
      .Add("nick", g.nick)
      .Add("password", g.password)
      .Add("kills", 0)
      .Add("deaths", 0)
      .Add("score", 0)
      .Add("coins", g.coins)
      .Add("email", sendEmail ? std::string_view(g.email) : std::string_view("none"))
      .Add("multiemail", g.canRegisterSameEmail ? 1 : 0)
      .Add("emailVerification", g.requiredEmailVerification ? 0 : 1)
      .Add("uIP", g.ip)
      .Add("hash", RequestSignature(Joined(g.name, g.password), secret));
  return r;
}

// The counters come from the user record, while the name and the signature come from the
// credentials, so both arguments must describe the same account.
AccountRequest ProgressSave(const LoginUserInfo& user, const AccountCredentials& c, std::string_view secret) {
  auto r = Make(URLType::DataBase);
  user.AddData(r.form);
  // On the DataBase script "typ" selects the operation: 1 saves progress, 3 play time and 6 coins.
  r.form.Add("name", c.LoginName).Add("typ", 1).Add("hash", RequestSignature(c.LoginName, secret));
  r.credentials = c;
  return r;
}

AccountRequest PlayTimeSave(std::int32_t seconds, const AccountCredentials& c, std::string_view secret) {
  auto r = Make(URLType::DataBase);
  r.form.Add("playTime", seconds).Add("name", c.LoginName).Add("typ", 3).Add("hash", RequestSignature(c.LoginName, secret));
  r.credentials = c;
  return r;
}

AccountRequest CoinsSave(std::int32_t balance, std::int32_t accountId, const AccountCredentials& c,
                         std::string_view secret) {
  auto r = Make(URLType::DataBase);
  // Sends the balance itself, not a difference.
  r.form.Add("coins", balance).Add("name", accountId).Add("typ", 6).Add("hash", RequestSignature(c.LoginName, secret));
  r.credentials = c;
  return r;
}

AccountRequest Ranking(std::int32_t top) {
  auto r = Make(URLType::Ranking);
  r.form.Add("top", top);
  return r;
}

AccountRequest PublicAddress() {
  auto r = Make(URLType::GetIP);
  r.isGet = true;
  return r;
}

AccountRequest BanList() {
  auto r = Make(URLType::BanList);
  r.form.Add("typ", "0");
  return r;
}

AccountRequest BanListCheck(std::string_view loginName) {
  auto r = Make(URLType::BanList);
  r.form.Add("typ", 1).Add("name", loginName);
  return r;
}

// The form name and the signature concern the account to be banned; the credentials are those of
// the sender. "type" selects the operation on this script: 1 bans, 2 lifts a ban and 3 changes the
// status.
AccountRequest BanUser(std::string_view loginName, std::string_view reason, std::string_view address,
                       const AccountCredentials& c, std::string_view secret) {
  auto r = Make(URLType::Ban);
  r.form.Add("name", loginName)
      .Add("reason", reason)
      .Add("myIP", address)
      .Add("mBy", "Admin")
      .Add("type", 1)
      .Add("hash", RequestSignature(loginName, secret));
  r.credentials = c;
  return r;
}

AccountRequest UnbanUser(std::string_view loginName, const AccountCredentials& c, std::string_view secret) {
  auto r = Make(URLType::Ban);
  r.form.Add("name", loginName).Add("mBy", "Admin").Add("type", 2).Add("hash", RequestSignature(loginName, secret));
  r.credentials = c;
  return r;
}

AccountRequest ChangeStatus(std::string_view loginName, LoginUserInfo::Status status, const AccountCredentials& c,
                            std::string_view secret) {
  auto r = Make(URLType::Ban);
  // The status travels as its enum number, for example 2 for Moderator, so the enum values are
  // part of the protocol.
  r.form.Add("name", loginName)
      .Add("status", static_cast<std::int32_t>(status))
      .Add("type", 3)
      .Add("hash", RequestSignature(loginName, secret));
  r.credentials = c;
  return r;
}

AccountRequest ResetStep1(std::string_view name, std::string_view email, std::string_view key,
                          std::string_view secret) {
  auto r = Make(URLType::ResetPassword);
  // This step signs the email address, whereas step 2 signs the login name; the two digests are
  // not interchangeable.
  r.form.Add("name", name).Add("email", email).Add("key", key).Add("step", 1).Add("hash", RequestSignature(email, secret));
  return r;
}

AccountRequest ResetStep2(std::string_view name, std::string_view password, std::string_view key,
                          std::string_view secret) {
  auto r = Make(URLType::ResetPassword);
  r.form.Add("name", name).Add("password", password).Add("key", key).Add("step", 2).Add("hash", RequestSignature(name, secret));
  return r;
}

AccountRequest PasswordChange(std::int32_t accountId, std::string_view password, std::string_view newPassword,
                              std::string_view secret) {
  auto r = Make(URLType::ChangePassword);
  // The id is signed as decimal text, so account 42 signs "42".
  r.form.Add("id", accountId)
      .Add("password", password)
      .Add("newpassword", newPassword)
      .Add("hash", RequestSignature(std::to_string(accountId), secret));
  return r;
}

AccountRequest UserBanQuery(std::string_view loginName) {
  auto r = Make(URLType::RequestUser);
  // The selector is spelled "typ" here but "type" in UserSearch. Both send 2 and a name to the
  // same script, so the spellings must not be unified on this side alone.
  r.form.Add("typ", 2).Add("name", loginName);
  return r;
}

AccountRequest UserSearch(std::string_view loginName, const AccountCredentials& staff) {
  auto r = Make(URLType::RequestUser);
  r.form.Add("name", loginName).Add("type", 2);
  r.credentials = staff;
  return r;
}

AccountRequest Statistics() {
  auto r = Make(URLType::RequestUser);
  r.form.Add("type", "3");
  return r;
}

// Ticket requests are signed with the nickname, not with the login name used for progress saves.
// Their "type" is 1 to submit, 2 to look up and 5 to close.
AccountRequest TicketLookUp(std::string_view nickName, const AccountCredentials& c, std::string_view secret) {
  auto r = Make(URLType::Support);
  r.form.Add("hash", RequestSignature(nickName, secret)).Add("name", nickName).Add("type", 2);
  r.credentials = c;
  return r;
}

AccountRequest TicketSubmit(std::string_view nickName, std::string_view title, std::string_view content,
                            const AccountCredentials& c, std::string_view secret) {
  auto r = Make(URLType::Support);
  r.form.Add("hash", RequestSignature(nickName, secret))
      .Add("name", nickName)
      .Add("title", title)
      .Add("content", content)
      .Add("type", 1);
  r.credentials = c;
  return r;
}

AccountRequest TicketClose(std::string_view nickName, std::int32_t ticketId, const AccountCredentials& c,
                           std::string_view secret) {
  auto r = Make(URLType::Support);
  r.form.Add("hash", RequestSignature(nickName, secret)).Add("name", nickName).Add("id", ticketId).Add("type", 5);
  r.credentials = c;
  return r;
}

}  // namespace account_requests

http::PendingRequest SendAccountRequest(engine::Engine& engine, const framework::AccountServiceSettings& settings,
                                        const AccountRequest& request) {
  std::string url = GetURL(settings, request.script, engine.Log());
  // A null form marks the GET request, which has no fields to send.
  http::Request r = settings.MakeRequest(std::move(url), request.isGet ? nullptr : &request.form);
  // Requests built without credentials, such as sign-in and registration, go out with no
  // authentication set here.
  if (request.credentials)
    r.auth = http::BasicAuth{request.credentials->LoginName, request.credentials->AccessToken};
  return http::Client::Of(engine).Send(std::move(r));
}

// The parts are views into the given text, so that text must outlive them. There is always at
// least one part, even for empty text, which is why the readers may look at the first field; "a|"
// gives "a" and "".
std::vector<std::string_view> SplitFields(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::optional<std::int32_t> ErrorCodeOf(std::string_view reply) { return framework::ParseInt(reply, true); }

std::string ErrorMessage(std::string_view reply) {
  if (auto code = ErrorCodeOf(reply)) {
    // Codes count from 1 and the table from 0, so code 3 reads entry 2. Codes such as 0 or 10 get
    // the undefined code message instead of reading outside the table.
    if (*code >= 1 && *code <= 9) return qv_AccountTexts::ErrorCodes[static_cast<std::size_t>(*code - 1)];
    return std::string(qv_AccountTexts::ErrorCodeNotDefined) + std::string(reply);
  }
  // The service words its other refusals for players ("Refused: the reset key is wrong, ...").
  if (reply.starts_with("Refused: ")) return std::string(reply);
  return std::string(qv_AccountTexts::UnknownError) + std::string(reply);
}

// Strict reading matters here because the result becomes the signed-in user: one unreadable number
// rejects the whole record instead of leaving a zero in its place.
std::optional<LoginUserInfo> ParseSignInRecord(std::string_view reply) {
  auto f = SplitFields(reply, '|');
  // The size is checked before any index is used, as the code reads up to field 11. Extra fields
  // are accepted and ignored.
  if (f.size() < 12 || !HasMarker(f[0], "success")) return std::nullopt;
  LoginUserInfo u;
  std::optional<std::int32_t> ints[7];
  // Field numbers of, in order, kills, deaths, score, play time, status, id and coins. Field 9 is
  // skipped because it holds the friends, so coins are the seventh integer but sit in field 10.
  // The assignments below depend on this order.
  const std::size_t positions[7] = {3, 4, 5, 6, 7, 8, 10};
  for (int i = 0; i < 7; ++i) {
    ints[i] = framework::ParseInt(f[positions[i]], false);
    if (!ints[i]) return std::nullopt;
  }
  u.LoginName = f[1];
  u.NickName = f[2];
  u.Kills = *ints[0];
  u.Deaths = *ints[1];
  u.Score = *ints[2];
  u.PlayTime = *ints[3];
  // The number is not checked against the enum; an unlisted value is kept and does not count as
  // staff.
  u.UserStatus = static_cast<LoginUserInfo::Status>(*ints[4]);
  u.ID = *ints[5];
  u.SetFriends(f[9]);
  u.Coins = *ints[6];
  u.SavedIP = f[11];
  return u;
}

std::vector<LoginUserInfo> ParseRankingList(std::string_view reply, core::Log& log) {
  std::vector<LoginUserInfo> rows;
  for (std::string_view line : SplitFields(reply, '\n')) {
    // A reply ending in a newline yields an empty last part, which is not a row.
    if (line.empty()) continue;
    auto f = SplitFields(line, '|');
    if (f.size() < 6) continue;
    LoginUserInfo u;
    u.LoginName = f[0];
    u.NickName = f[1];
    // A lenient read always yields a number, so a malformed counter does not drop the row from the
    // list.
    u.Kills = framework::LenientInt(f[2], log);
    u.Deaths = framework::LenientInt(f[3], log);
    u.Score = framework::LenientInt(f[4], log);
    u.UserStatus = static_cast<LoginUserInfo::Status>(framework::LenientInt(f[5], log));
    rows.push_back(std::move(u));
  }
  return rows;
}

std::vector<BanUserInfo> ParseBanList(std::string_view reply) {
  std::vector<BanUserInfo> bans;
  // A reply without the marker, such as an error text, is treated as holding no bans.
  if (!HasMarker(reply, "result")) return bans;
  for (std::string_view line : SplitFields(reply, '\n')) {
    // The header is a line of its own; an entry whose name or reason holds the word is a ban.
    if (line.empty() || (HasMarker(line, "result") && line.find('|') == std::string_view::npos)) continue;
    auto f = SplitFields(line, '|');
    if (f.size() < 4) continue;
    // The fields fill the struct in its declaration order: user, reason, address, banned by. The
    // fourth always replaces the default "None", even when it is empty.
    bans.push_back(BanUserInfo{std::string(f[0]), std::string(f[1]), std::string(f[2]), std::string(f[3])});
  }
  return bans;
}

// The layout differs from the sign-in record: the nickname comes last, in field 8, and the address
// goes into IP, not SavedIP. The id, coins and friends are not part of the reply and keep their
// defaults.
std::optional<LoginUserInfo> ParseUserRecord(std::string_view reply, core::Log& log) {
  auto f = SplitFields(reply, '|');
  if (f.size() < 9 || !HasMarker(f[0], "success")) return std::nullopt;
  LoginUserInfo u;
  u.LoginName = f[1];
  u.Kills = framework::LenientInt(f[2], log);
  u.Deaths = framework::LenientInt(f[3], log);
  u.Score = framework::LenientInt(f[4], log);
  u.IP = f[5];
  u.UserStatus = static_cast<LoginUserInfo::Status>(framework::LenientInt(f[6], log));
  u.PlayTime = framework::LenientInt(f[7], log);
  u.NickName = f[8];
  return u;
}

std::optional<StatisticsRecord> ParseStatistics(std::string_view reply, core::Log& log) {
  auto f = SplitFields(reply, '|');
  if (f.size() < 5 || !HasMarker(f[0], "info")) return std::nullopt;
  // Only the play time becomes a number; the three player counts stay text.
  return StatisticsRecord{std::string(f[1]), std::string(f[2]), std::string(f[3]), framework::LenientInt(f[4], log)};
}

// For "reply|Help||7" the message is "Help", the answer is empty and the id is 7; the empty part
// is kept, so the id stays in field 3.
std::optional<TicketRecord> ParseTicketRecord(std::string_view reply, core::Log& log) {
  auto f = SplitFields(reply, '|');
  if (f.size() < 4 || !HasMarker(f[0], "reply")) return std::nullopt;
  return TicketRecord{std::string(f[1]), std::string(f[2]), framework::LenientInt(f[3], log)};
}
