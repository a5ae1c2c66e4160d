// The game's settings for one Engine: the weapon catalogue, the rules flags the weapons read,
// team names and colours, the staff list and the coins a new player starts with. Loaded from
// content files; readers get it with GameSettings::Of(engine).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/definitions/types.hpp"
#include "platform/core/log.hpp"
#include "platform/core/math.hpp"

namespace engine {
class Engine;
}

namespace framework {

struct TeamInfo {
  std::string Name;
  core::Color TeamColor{1.0f};
};

// A member of staff known to the game; `Role` is "Admin" or "Moderator".
struct StaffMember {
  std::string Name;
  std::string Role;
  core::Color RoleColor{1.0f};
};

class GameSettings {
 public:
  // The settings of this engine (empty catalogue and defaults until loaded).
  static GameSettings& Of(engine::Engine& engine);

  // Weapon catalogue, in id order; entries are shared for the whole run.
  std::vector<std::shared_ptr<qv_GunInfo>> Weapons;

  bool FireWhileRunning = false;
  // Touch devices: the automatic-fire aid decides when to shoot.
  bool AutomaticFire = false;
  AmmunitionType AmmoType = AmmunitionType::Bullets;
  bool DropWeaponOnDeath = true;
  // Arriving kits and thrown grenades cause damage; off, blasts hurt nobody.
  bool ArriveKitsCauseDamage = true;
  // A player's own grenade can hurt him.
  bool SelfGrenadeDamage = true;
  // Set while the in-room chat's input is open; weapons ignore input meanwhile.
  bool isChatOpen = false;
  TeamInfo Team1{"Delta", {0.2f, 0.55f, 1.0f, 1.0f}};
  TeamInfo Team2{"Recon", {1.0f, 0.35f, 0.25f, 1.0f}};
  std::vector<StaffMember> Staff;
  // The signed-in staff member's entry in Staff (role tags are built from it); -1: none.
  int CurrentStaffIndex = -1;
  int InitialCoins = 0;
  // Score a kill and a head shot kill earn the killer.
  int ScorePerKill = 100;
  int HeadShotBonus = 25;

  // The entry for a weapon id; an id outside the catalogue gives the first entry. With an empty
  // catalogue a blank entry is returned (and an error logged once) so callers never crash.
  qv_GunInfo& GetWeapon(int id);
  const qv_GunInfo& GetWeapon(int id) const;
  std::shared_ptr<qv_GunInfo> GetWeaponShared(int id);
  int WeaponCount() const { return static_cast<int>(Weapons.size()); }
  // Id of the first entry with that name; -1 when there is none.
  int FindWeapon(std::string_view name) const;

  // Reads the settings file (and the weapon catalogue it names, relative to it). On any fault
  // nothing changes, one error line names the file, the entry and the field, and false returns.
  bool Load(const std::filesystem::path& settingsFile, core::Log& log);
  // Reads only a weapon catalogue file, replacing the catalogue; same failure rules.
  bool LoadWeapons(const std::filesystem::path& weaponsFile, core::Log& log);

  void SetLog(core::Log* log) { log_ = log; }

 private:
  mutable std::shared_ptr<qv_GunInfo> blank_;
  core::Log* log_ = nullptr;
  mutable bool reportedEmpty_ = false;
};

}  // namespace framework
