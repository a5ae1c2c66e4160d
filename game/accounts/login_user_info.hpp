// The shared record of one account, filled from the service's replies (sign-in, ranking, user
// search) and kept by the account session for the signed-in user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_client.hpp"

struct LoginUserInfo {
  enum class Status : std::int32_t { NormalUser = 0, Admin = 1, Moderator = 2, Banned = 3 };

  std::string LoginName;
  std::string NickName;
  std::int32_t Kills = 0;
  std::int32_t Deaths = 0;
  std::int32_t Score = 0;
  std::int32_t Coins = 0;
  std::int32_t PlayTime = 0;
  std::string IP;
  std::string SavedIP;
  std::int32_t ID = 0;
  std::vector<std::string> FriendList;
  Status UserStatus = Status::NormalUser;

  // Adds "kills", "deaths" and "score" with the totals, in that order.
  http::Form& AddData(http::Form& form) const;
  void SetNewData(std::int32_t score, std::int32_t kills, std::int32_t deaths);
  // A non-empty line replaces the list with its "/"-separated parts (empty parts kept).
  void SetFriends(std::string_view line);

  bool IsStaff() const { return UserStatus == Status::Admin || UserStatus == Status::Moderator; }
};

// "NormalUser", "Admin", "Moderator", "Banned", or the decimal number of another value.
std::string StatusName(LoginUserInfo::Status status);
