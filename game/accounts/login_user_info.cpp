/*
 * Keeps an account's running totals and friend list, and turns its status into text.
 */
#include "game/accounts/login_user_info.hpp"

http::Form& LoginUserInfo::AddData(http::Form& form) const {
  return form.Add("kills", Kills).Add("deaths", Deaths).Add("score", Score);
}

void LoginUserInfo::SetNewData(std::int32_t score, std::int32_t kills, std::int32_t deaths) {
  // Totals wrap like the 32-bit counters they are, without undefined overflow.
  auto add = [](std::int32_t a, std::int32_t b) {
    // Unsigned addition is defined modulo 2^32, so 2147483647 plus 1 becomes -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  };
  Score = add(Score, score);
  Kills = add(Kills, kills);
  Deaths = add(Deaths, deaths);
}

void LoginUserInfo::SetFriends(std::string_view line) {
  // An empty line keeps the old friends; it does not clear them.
  if (line.empty()) return;
  FriendList.clear();
  std::size_t start = 0;
  while (true) {
    // For "a//b" the loop stores "a", "" and "b"; the last part is the one with no slash after it.
    std::size_t slash = line.find('/', start);
    FriendList.emplace_back(line.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
}

std::string StatusName(LoginUserInfo::Status status) {
  switch (status) {
    case LoginUserInfo::Status::NormalUser: return "NormalUser";
    case LoginUserInfo::Status::Admin: return "Admin";
    case LoginUserInfo::Status::Moderator: return "Moderator";
    case LoginUserInfo::Status::Banned: return "Banned";
  }
  // Reached for numbers outside the enum, since the reply readers cast whatever integer they
  // receive.
  return std::to_string(static_cast<std::int32_t>(status));
}
