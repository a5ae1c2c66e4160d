// What crosses the wire to the account service: script selection (`URLType`), every request the
// game sends with its fields in order, signature and credentials, the transport failure tests,
// the error code messages and the readers of the reply records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/accounts/login_user_info.hpp"
#include "platform/framework/accounts/account_settings.hpp"
#include "platform/http/http_client.hpp"

namespace core {
class Log;
}
namespace engine {
class Engine;
}

enum class URLType : std::int32_t {
  Login = 0,
  Register = 1,
  DataBase = 2,
  Ranking = 3,
  GetIP = 4,
  BanList = 5,
  Ban = 6,
  ResetPassword = 7,
  ChangePassword = 8,
  RequestUser = 9,
  Support = 10,
  Creator = 11,
  Clans = 12,
};

// The script name the settings hold for the type; "None" for a value outside the table.
std::string ScriptName(const framework::AccountServiceSettings& settings, URLType type);
// "{0}{1}.php" with the host path and script name; a result that is not a well-formed absolute
// address is logged (and used all the same).
std::string GetURL(const framework::AccountServiceSettings& settings, URLType type, core::Log& log);

// The signed-in user's login name and access token, sent as HTTP Basic authentication.
struct AccountCredentials {
  std::string LoginName;
  std::string AccessToken;
};

// One request, ready to send.
struct AccountRequest {
  URLType script = URLType::Login;
  bool isGet = false;  // the public address request alone
  http::Form form;
  std::optional<AccountCredentials> credentials;
};

// Every request of the game, fields in the order the service reads them. `secret` signs the
// request where it is signed; it goes into the "hash" field only as part of the digest.
namespace account_requests {
AccountRequest SignIn(std::string_view name, std::string_view password);
struct Registration {
  std::string name, nick, password, email, ip;
  std::int32_t coins = 0;
  bool requiredEmailVerification = true;
  bool canRegisterSameEmail = false;
};
AccountRequest Register(const Registration& r, std::string_view secret);
AccountRequest ProgressSave(const LoginUserInfo& user, const AccountCredentials& c, std::string_view secret);
AccountRequest PlayTimeSave(std::int32_t seconds, const AccountCredentials& c, std::string_view secret);
// "name" carries the account id; the signature covers the login name.
AccountRequest CoinsSave(std::int32_t balance, std::int32_t accountId, const AccountCredentials& c,
                         std::string_view secret);
AccountRequest Ranking(std::int32_t top);
AccountRequest PublicAddress();
AccountRequest BanList();
AccountRequest BanListCheck(std::string_view loginName);
AccountRequest BanUser(std::string_view loginName, std::string_view reason, std::string_view address,
                       const AccountCredentials& c, std::string_view secret);
AccountRequest UnbanUser(std::string_view loginName, const AccountCredentials& c, std::string_view secret);
AccountRequest ChangeStatus(std::string_view loginName, LoginUserInfo::Status status,
                            const AccountCredentials& c, std::string_view secret);
AccountRequest ResetStep1(std::string_view name, std::string_view email, std::string_view key,
                          std::string_view secret);
AccountRequest ResetStep2(std::string_view name, std::string_view password, std::string_view key,
                          std::string_view secret);
AccountRequest PasswordChange(std::int32_t accountId, std::string_view password, std::string_view newPassword,
                              std::string_view secret);
AccountRequest UserBanQuery(std::string_view loginName);
// The service answers a search to staff credentials only.
AccountRequest UserSearch(std::string_view loginName, const AccountCredentials& staff);
AccountRequest Statistics();
AccountRequest TicketLookUp(std::string_view nickName, const AccountCredentials& c, std::string_view secret);
AccountRequest TicketSubmit(std::string_view nickName, std::string_view title, std::string_view content,
                            const AccountCredentials& c, std::string_view secret);
AccountRequest TicketClose(std::string_view nickName, std::int32_t ticketId, const AccountCredentials& c,
                           std::string_view secret);
}  // namespace account_requests

// Sends the request to its script with the settings' transport options (time-out, certificates,
// reply cap). Keep the handle in the waiting task.
http::PendingRequest SendAccountRequest(engine::Engine& engine, const framework::AccountServiceSettings& settings,
                                        const AccountRequest& request);

// The full test: any reported error, an HTTP error status included.
inline bool FullTestFailed(const http::Response& r) { return r.isNetworkError || r.isHttpError; }
// The network test: network errors only; an HTTP error page is read as a reply.
inline bool NetworkTestFailed(const http::Response& r) { return r.isNetworkError; }

inline bool HasMarker(std::string_view reply, std::string_view marker) {
  return reply.find(marker) != std::string_view::npos;
}

// Splits at every separator, keeping empty parts; nothing is trimmed.
std::vector<std::string_view> SplitFields(std::string_view text, char separator);

// The status line message for a refusal: the error code table for an integer reply (white space
// around it allowed), "Error code not define: " for other integers, the service's own refusal
// text ("Refused: ...") as it stands, else "Unknown error: " and the reply.
std::string ErrorMessage(std::string_view reply);
// The integer of an error reply, when the reply is one.
std::optional<std::int32_t> ErrorCodeOf(std::string_view reply);

// Sign-in record: 12 fields, integers read strictly. None when the reply is not a success record
// or a field cannot be read.
std::optional<LoginUserInfo> ParseSignInRecord(std::string_view reply);
// Ranking list rows (login, nick, kills, deaths, score, status), integers read leniently; empty
// lines and lines of fewer than six fields skipped.
std::vector<LoginUserInfo> ParseRankingList(std::string_view reply, core::Log& log);

struct BanUserInfo {
  std::string User;
  std::string Reason;
  std::string IP;
  std::string BannedBy = "None";
};
// Ban list entries: header lines (holding "result" without a field separator) and empty lines
// skipped, lines of fewer than four fields skipped. An entry without an address is a ban by name only. Empty when the reply holds no
// "result" at all.
std::vector<BanUserInfo> ParseBanList(std::string_view reply);

// User record (search): login, kills, deaths, score, address, status, play time, nick; integers
// read leniently. None without "success" in field 0 or with fewer than nine fields.
std::optional<LoginUserInfo> ParseUserRecord(std::string_view reply, core::Log& log);

struct StatisticsRecord {
  std::string Players;      // as received
  std::string LastPlayers;  // as received
  std::string BanPlayers;   // as received
  std::int32_t PlayTimeSeconds = 0;
};
// None without "info" in field 0 or with fewer than five fields.
std::optional<StatisticsRecord> ParseStatistics(std::string_view reply, core::Log& log);

struct TicketRecord {
  std::string Message;
  std::string Reply;  // empty while staff have not answered
  std::int32_t Id = 0;
};
// None when the user has no open ticket (no "reply" in field 0) or the record is short.
std::optional<TicketRecord> ParseTicketRecord(std::string_view reply, core::Log& log);
