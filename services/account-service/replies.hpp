// What a request handler decided, as values, and the one place where each becomes reply text.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "services/account-service/storage/storage.hpp"

namespace account {

// Marker words the game looks for in replies.
enum class Marker { Success, SuccessPlayTime, Saved, Updated, Yes, No, Empty, NoAccounts, NoTicket };

// The numeric error replies the game turns into messages (1 to 9).
enum class ErrorCode : int {
  UnknownUser = 1,
  WrongPassword = 2,
  LoginTaken = 3,
  InvalidEmail = 4,
  EmailTaken = 5,
  MailFailed = 6,
  NotActive = 7,
  UserNotFound = 8,
  NameEmailMismatch = 9,
};

enum class Refusal {
  BadRequest,       // missing, duplicated or malformed fields
  BadSignature,
  BadCredentials,   // missing or wrong Basic credentials, or they do not name the account acted on
  NotStaff,
  NotPermitted,     // staff, but not senior enough for this change
  Throttled,
  ResetKeyRefused,
  PasswordPolicy,
  NameRules,        // login or nick name holds characters outside the naming rules
  NameLength,       // login or nick name too short or too long
  NickTaken,        // the nick name is in use (ignoring case)
  UnbanFirst,       // a status change of a banned account
  LastAdmin,        // would leave no active administrator
  TicketAlreadyOpen,
  NoSuchTicket,
  SearchNotFound,
  UnknownScript,
  MethodNotAllowed,
  UnsupportedMediaType,
  Internal,
  Busy,             // the password hashing queue is full
};

struct SignInRecord { storage::Account account; };
struct RankingList { std::vector<storage::RankingRow> rows; };
struct BanListReply { std::vector<storage::Ban> bans; std::string requesterAddress; };
struct UserRecord { storage::Account account; };
struct StatisticsRecord { storage::Statistics statistics; };
struct TicketRecord { storage::Ticket ticket; };
struct OpenTicketList { std::vector<std::pair<storage::Ticket, std::string>> tickets; };  // with login
struct AddressReply { std::string address; };
struct ActivationPage { bool activated; };

using Outcome = std::variant<Marker, ErrorCode, Refusal, SignInRecord, RankingList, BanListReply,
                             UserRecord, StatisticsRecord, TicketRecord, OpenTicketList,
                             AddressReply, ActivationPage>;

struct RenderedReply {
  unsigned status = 200;
  std::string body;
  std::string contentType = "text/plain; charset=utf-8";
  std::string logOutcome;  // short name for the access log
};

RenderedReply Render(const Outcome& outcome);
// Text of a refusal; none of them contains a marker word (checked by the tests).
const char* RefusalText(Refusal refusal);

}  // namespace account
