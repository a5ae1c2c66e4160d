/*
 * Turns each Outcome into a status, a body, a content type and a short name for the access log.
 * Render visits the variant with one lambda per alternative; the small tables above it supply the
 * words and status codes. Most results go out with status 200, as the client reads the outcome
 * from the body. Records are joined with "|" and read by position, so the order of the fields is
 * part of the protocol, and values are not escaped here.
 */
#include "services/account-service/replies.hpp"

#include <fmt/format.h>

namespace account {

namespace {

// Joins several lambdas into one callable whose overloads std::visit chooses between. An
// alternative of Outcome that no lambda accepts is a compile error, so a new one cannot be
// forgotten.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Lets Overload{...} deduce its types from the lambdas, which have no names to write down.
template <class... F>
Overload(F...) -> Overload<F...>;

// These words are matched by the client, so changing one changes the protocol. They also serve as
// the log names of marker replies.
const char* MarkerText(Marker marker) {
  switch (marker) {
    case Marker::Success: return "success";
    case Marker::SuccessPlayTime: return "successpt";
    case Marker::Saved: return "save";
    case Marker::Updated: return "update";
    case Marker::Yes: return "yes";
    case Marker::No: return "no";
    case Marker::Empty: return "empty";
    case Marker::NoAccounts: return "009";
    case Marker::NoTicket: return "none";
  }
  // Reached only by a value outside the enum. The switch has no default, so that compilers can
  // warn about an enumerator without a case.
  return "no";
}

// A refusal added to the enum without a case here goes out as 200, so one that should be an HTTP
// error needs its own line.
unsigned RefusalStatus(Refusal refusal) {
  switch (refusal) {
    case Refusal::BadRequest: return 400;
    case Refusal::Throttled: return 429;
    case Refusal::UnknownScript: return 404;
    case Refusal::MethodNotAllowed: return 405;
    case Refusal::UnsupportedMediaType: return 415;
    case Refusal::Internal: return 500;
    case Refusal::Busy: return 503;
    default: return 200;  // a policy answer the game shows or logs as text
  }
}

// Names for the access log, where Render puts "refused-" in front: Throttled is logged as
// "refused-throttled".
const char* RefusalName(Refusal refusal) {
  switch (refusal) {
    case Refusal::BadRequest: return "bad-request";
    case Refusal::BadSignature: return "bad-signature";
    case Refusal::BadCredentials: return "bad-credentials";
    case Refusal::NotStaff: return "not-staff";
    case Refusal::NotPermitted: return "not-permitted";
    case Refusal::Throttled: return "throttled";
    case Refusal::ResetKeyRefused: return "reset-key-refused";
    case Refusal::PasswordPolicy: return "password-policy";
    case Refusal::NameRules: return "name-rules";
    case Refusal::NameLength: return "name-length";
    case Refusal::NickTaken: return "nick-taken";
    case Refusal::UnbanFirst: return "unban-first";
    case Refusal::LastAdmin: return "last-admin";
    case Refusal::TicketAlreadyOpen: return "ticket-already-open";
    case Refusal::NoSuchTicket: return "no-such-ticket";
    case Refusal::SearchNotFound: return "search-not-found";
    case Refusal::UnknownScript: return "unknown-script";
    case Refusal::MethodNotAllowed: return "method-not-allowed";
    case Refusal::UnsupportedMediaType: return "unsupported-media-type";
    case Refusal::Internal: return "internal";
    case Refusal::Busy: return "busy";
  }
  return "refused";
}

// Every reply names its type; an empty header leaves clients guessing (and sniffing).
const std::string kPlainText = "text/plain; charset=utf-8";

// Overloads by type, so that a status can be written like any other number; a scoped enum does not
// convert to one by itself.
std::string Field(std::int64_t value) { return std::to_string(value); }
std::string Field(storage::Status status) { return std::to_string(static_cast<int>(status)); }

}  // namespace

// The text becomes the whole body of the reply. A new text must stay free of the marker words, or
// the client would take the refusal for a result.
const char* RefusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::BadRequest: return "Refused: the request is malformed";
    case Refusal::BadSignature: return "Refused: the request signature does not match";
    case Refusal::BadCredentials: return "Refused: wrong login name or password";
    case Refusal::NotStaff: return "Refused: staff credentials are required";
    case Refusal::NotPermitted: return "Refused: only an administrator may do that";
    case Refusal::Throttled: return "Refused: too many failed sign-ins, try again later";
    case Refusal::ResetKeyRefused: return "Refused: the reset key is wrong, used or out of date";
    case Refusal::PasswordPolicy: return "Refused: the password is too short or too long";
    case Refusal::NameRules: return "Refused: names may hold letters, digits, spaces and _ only";
    case Refusal::NameLength: return "Refused: a login name has 3 to 32 characters, a nick name 1 to 32";
    case Refusal::NickTaken: return "Refused: that nick name is taken";
    case Refusal::UnbanFirst: return "Refused: lift the ban before changing the status";
    case Refusal::LastAdmin: return "Refused: the last active administrator cannot be demoted";
    case Refusal::TicketAlreadyOpen: return "Refused: you already have an open ticket";
    case Refusal::NoSuchTicket: return "Refused: no such open ticket";
    case Refusal::SearchNotFound: return "User not found";
    case Refusal::UnknownScript: return "Not found";
    case Refusal::MethodNotAllowed: return "Method not allowed";
    case Refusal::UnsupportedMediaType: return "Refused: only form bodies are accepted";
    case Refusal::Internal: return "Refused: internal error";
    case Refusal::Busy: return "Refused: busy, try again";
  }
  return "Refused";
}

// Does no storage access and keeps no state, so it may run on any thread. The alternatives are
// scoped enums and structs, which do not convert into each other, so each value reaches exactly
// its own lambda.
RenderedReply Render(const Outcome& outcome) {
  return std::visit(
      Overload{
          [](Marker m) { return RenderedReply{200, MarkerText(m), kPlainText, MarkerText(m)}; },
          [](ErrorCode c) {
            // The number alone is the body: WrongPassword gives "2" with status 200 and is logged
            // as "code-2".
            auto text = std::to_string(static_cast<int>(c));
            return RenderedReply{200, text, kPlainText, "code-" + text};
          },
          [](Refusal r) {
            return RenderedReply{RefusalStatus(r), RefusalText(r), kPlainText,
                                 std::string("refused-") + RefusalName(r)};
          },
          [](const SignInRecord& r) {
            // Eleven values follow the marker, with the address last. An empty value still keeps
            // its place between two separators, so that the later ones do not shift.
            const auto& a = r.account;
            return RenderedReply{
                200,
                fmt::format("success|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", a.loginName, a.nickName,
                            Field(a.kills), Field(a.deaths), Field(a.score), Field(a.playTime),
                            Field(a.status), Field(a.id), a.friends, Field(a.coins), a.address),
                kPlainText, "success"};
          },
          [](const RankingList& r) {
            // The same text as Marker::NoAccounts, so an empty ranking does not look like an empty
            // body.
            if (r.rows.empty()) return RenderedReply{200, "009", kPlainText, "009"};
            std::string body;
            for (const auto& row : r.rows) {
              // One line for each row, ending in a line break: 5 kills, 2 deaths and a score of 40
              // give "anna|Ann|5|2|40|" and then the status number.
              body += fmt::format("{}|{}|{}|{}|{}|{}\n", row.loginName, row.nickName,
                                  Field(row.kills), Field(row.deaths), Field(row.score),
                                  Field(row.status));
            }
            return RenderedReply{200, std::move(body), kPlainText, "ranking"};
          },
          [](const BanListReply& r) {
            if (r.bans.empty()) return RenderedReply{200, "empty", kPlainText, "empty"};
            // This first line tells a list from the bare "empty" above.
            std::string body = "result\n";
            for (const auto& ban : r.bans) {
              // Only the requester's own address is shown back; other addresses stay private.
              const std::string& address =
                  (!ban.address.empty() && ban.address == r.requesterAddress) ? ban.address
                                                                              : std::string();
              // A hidden address leaves its field empty but in place, as in "bob|spam||Admin".
              body += fmt::format("{}|{}|{}|{}\n", ban.loginName, ban.reason, address, ban.bannedBy);
            }
            return RenderedReply{200, std::move(body), kPlainText, "result"};
          },
          [](const UserRecord& r) {
            // Starts with "success" like the sign-in record but has eight values in another order:
            // the address stands in the middle and the nick name comes last.
            const auto& a = r.account;
            return RenderedReply{200,
                                 fmt::format("success|{}|{}|{}|{}|{}|{}|{}|{}", a.loginName,
                                             Field(a.kills), Field(a.deaths), Field(a.score),
                                             a.address, Field(a.status), Field(a.playTime),
                                             a.nickName),
                                 kPlainText, "success"};
          },
          [](const StatisticsRecord& r) {
            const auto& s = r.statistics;
            return RenderedReply{200,
                                 fmt::format("info|{}|{}|{}|{}", s.registered, s.recentPlayers,
                                             s.banned, s.totalPlayTime),
                                 kPlainText, "info"};
          },
          [](const TicketRecord& r) {
            // Content and reply keep their line breaks here, because the body holds a single
            // record.
            const auto& t = r.ticket;
            return RenderedReply{200, fmt::format("reply|{}|{}|{}", t.content, t.reply, t.id), kPlainText,
                                 "reply"};
          },
          [](const OpenTicketList& r) {
            // The heading is sent even when there are no tickets, so an empty list is just
            // "tickets" and a line break.
            std::string body = "tickets\n";
            for (const auto& [t, login] : r.tickets) {
              // Takes a copy, so the ticket itself is unchanged. Each line break character becomes
              // one space, and "\r\n" therefore two.
              auto oneLine = [](std::string text) {
                for (char& c : text) {
                  if (c == '\n' || c == '\r') c = ' ';
                }
                return text;
              };
              // Ticket 12 of anna with title "Help", content "a\nb" and no reply gives
              // "12|anna|Help|a b|".
              body += fmt::format("{}|{}|{}|{}|{}\n", t.id, login, oneLine(t.title),
                                  oneLine(t.content), oneLine(t.reply));
            }
            return RenderedReply{200, std::move(body), kPlainText, "tickets"};
          },
          [](const AddressReply& r) { return RenderedReply{200, r.address, kPlainText, "address"}; },
          [](const ActivationPage& r) {
            // Opened in a browser from a mailed link, hence HTML and a real 400 on failure, unlike
            // the text replies for the game.
            return RenderedReply{
                r.activated ? 200u : 400u,
                r.activated ? "<!doctype html><title>Account</title><p>Your account is active. "
                              "You can sign in now.</p>\n"
                            : "<!doctype html><title>Account</title><p>This activation link is "
                              "not valid or has run out.</p>\n",
                "text/html; charset=utf-8", r.activated ? "activated" : "activation-refused"};
          },
      },
      outcome);
}

}  // namespace account
