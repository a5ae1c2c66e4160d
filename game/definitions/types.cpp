/*
 * Converts enumeration values to text and back through one constant table per enumeration. The
 * ToString overloads pass their table to NameOf, the Parse overloads pass theirs to ValueOf, and
 * the IsValid overloads scan a table for the number alone. A table entry therefore decides several
 * things at once: the text shown, the text accepted and, for two of the enumerations, whether a
 * received number counts as a member.
 */
#include "game/definitions/types.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace {

// Scans the table from the front and stops at the first match. GunType::Knife is found in the last
// entry and gives "Knife"; a GunType of 7 matches nothing and gives "7".
template <typename E, std::size_t N>
std::string NameOf(E v, const std::array<std::pair<E, const char*>, N>& names) {
  for (const auto& [value, name] : names)
    if (value == v) return name;
  return std::to_string(static_cast<std::int32_t>(v));
}

// The comparison is exact, so "sniper" is refused where "Sniper" is accepted. Digits are refused
// as well: the "7" that NameOf gives for an unknown value cannot be parsed back.
template <typename E, std::size_t N>
bool ValueOf(std::string_view text, E& out, const std::array<std::pair<E, const char*>, N>& names) {
  for (const auto& [value, name] : names)
    if (text == name) {
      // `out` is written only on a match, so a caller can preset it with a default and ignore the
      // result.
      out = value;
      return true;
    }
  return false;
}

// Keep the count equal to the number of entries. Too small a count does not compile; too large a
// count adds entries with a null name, which ValueOf must not compare with.
constexpr std::array<std::pair<GunType, const char*>, 7> kGunTypes{{
    {GunType::Shotgun, "Shotgun"},
    {GunType::Machinegun, "Machinegun"},
    {GunType::Sniper, "Sniper"},
    {GunType::Pistol, "Pistol"},
    {GunType::Burst, "Burst"},
    {GunType::Grenade, "Grenade"},
    {GunType::Knife, "Knife"},
}};
// PlayerProperties::GetPlayerTeam compares stored text with these spellings, so a renamed team has
// to be changed there as well.
constexpr std::array<std::pair<Team, const char*>, 4> kTeams{{
    {Team::None, "None"}, {Team::Delta, "Delta"}, {Team::Recon, "Recon"}, {Team::All, "All"}}};
constexpr std::array<std::pair<PlayerClass, const char*>, 4> kClasses{{
    {PlayerClass::Assault, "Assault"},
    {PlayerClass::Recon, "Recon"},
    {PlayerClass::Support, "Support"},
    {PlayerClass::Engineer, "Engineer"},
}};
// IsValid uses this table too. The number 2 has no entry, so it gives "2" as text and counts as
// invalid.
constexpr std::array<std::pair<DamageCause, const char*>, 7> kCauses{{
    {DamageCause::Player, "Player"},
    {DamageCause::Bot, "Bot"},
    {DamageCause::Explosion, "Explosion"},
    {DamageCause::FallDamage, "FallDamage"},
    {DamageCause::Self, "Self"},
    {DamageCause::Map, "Map"},
    {DamageCause::Fire, "Fire"},
}};
constexpr std::array<std::pair<AmmunitionType, const char*>, 2> kAmmo{{
    {AmmunitionType::Clips, "Clips"}, {AmmunitionType::Bullets, "Bullets"}}};
// A new state must be added here as well as in the enumeration, or IsValid will reject it when it
// is received.
constexpr std::array<std::pair<PlayerFPState, const char*>, 6> kFPStates{{
    {PlayerFPState::Idle, "Idle"},
    {PlayerFPState::Firing, "Firing"},
    {PlayerFPState::Reloading, "Reloading"},
    {PlayerFPState::Aiming, "Aiming"},
    {PlayerFPState::Running, "Running"},
    {PlayerFPState::FireAiming, "FireAiming"},
}};
constexpr std::array<std::pair<PlayerState, const char*>, 6> kPlayerStates{{
    {PlayerState::Idle, "Idle"},
    {PlayerState::Walking, "Walking"},
    {PlayerState::Running, "Running"},
    {PlayerState::Crouching, "Crouching"},
    {PlayerState::Jumping, "Jumping"},
    {PlayerState::Climbing, "Climbing"},
}};
// PlayerProperties::GetName falls back to this table for modes without a text of their own, so
// "DM" can reach the screen.
constexpr std::array<std::pair<GameMode, const char*>, 4> kModes{{
    {GameMode::TDM, "TDM"}, {GameMode::FFA, "FFA"}, {GameMode::CTF, "CTF"}, {GameMode::DM, "DM"}}};
constexpr std::array<std::pair<MatchState, const char*>, 4> kMatchStates{{
    {MatchState::Starting, "Starting"},
    {MatchState::Playing, "Playing"},
    {MatchState::Waiting, "Waiting"},
    {MatchState::Finishing, "Finishing"},
}};
constexpr std::array<std::pair<RoundStyle, const char*>, 2> kRoundStyles{{
    {RoundStyle::Rounds, "Rounds"}, {RoundStyle::OneMacht, "OneMacht"}}};

}  // namespace

// The argument's type picks the table, and a name alone does not identify a value: "Recon" stands
// for Team 2 and for PlayerClass 1.
std::string ToString(GunType v) { return NameOf(v, kGunTypes); }
std::string ToString(Team v) { return NameOf(v, kTeams); }
std::string ToString(PlayerClass v) { return NameOf(v, kClasses); }
std::string ToString(DamageCause v) { return NameOf(v, kCauses); }
std::string ToString(AmmunitionType v) { return NameOf(v, kAmmo); }
std::string ToString(PlayerFPState v) { return NameOf(v, kFPStates); }
std::string ToString(PlayerState v) { return NameOf(v, kPlayerStates); }
std::string ToString(GameMode v) { return NameOf(v, kModes); }
std::string ToString(MatchState v) { return NameOf(v, kMatchStates); }
std::string ToString(RoundStyle v) { return NameOf(v, kRoundStyles); }

bool Parse(std::string_view text, GunType& out) { return ValueOf(text, out, kGunTypes); }
bool Parse(std::string_view text, AmmunitionType& out) { return ValueOf(text, out, kAmmo); }

// Checks the number itself, since a cast from an integer accepts anything: 9 passes as FireAiming,
// 6 does not.
bool IsValid(PlayerFPState v) {
  for (const auto& [value, name] : kFPStates)
    if (value == v) return true;
  return false;
}
bool IsValid(DamageCause v) {
  for (const auto& [value, name] : kCauses)
    if (value == v) return true;
  return false;
}
