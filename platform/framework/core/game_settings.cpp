/*
 * Turns JSON content files into the game's rules and weapon catalogue, and answers weapon lookups
 * by id or name. The Read helpers leave a field as it was when its key is absent and throw
 * ContentFault when its type is wrong; Load and LoadWeapons catch that, log it and return false.
 * Both parse into separate objects and touch the live settings only once parsing has succeeded.
 * Replacing the catalogue drops its hold on the old entries, so a reference from GetWeapon should
 * not be kept across a load.
 */
#include "platform/framework/core/game_settings.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"

namespace framework {

namespace {

using Json = nlohmann::json;

// A fault in a content file, with where it is.
struct ContentFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Messages leave out the file because the catching function puts the path in front, giving for
// example "weapons.json: cannot be read". Parse errors become ContentFault so that LoadWeapons,
// which catches only that type, handles them too.
Json ReadJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw ContentFault("cannot be read");
  try {
    return Json::parse(in);
  } catch (const Json::parse_error& e) {
    throw ContentFault(std::string("is not valid JSON: ") + e.what());
  }
}

[[noreturn]] void Fail(const std::string& where, const std::string& field, const char* expected) {
  throw ContentFault(core::Format("{0}: field '{1}': expected {2}", where, field, expected));
}

void ReadInt(const Json& o, const char* key, int& out, const std::string& where) {
  auto it = o.find(key);
  if (it == o.end()) return;
  // A number written with a decimal point is not an integer to the JSON library, so 5 passes and
  // 5.0 is refused.
  if (!it->is_number_integer()) Fail(where, key, "an integer");
  out = it->get<int>();
}
void ReadFloat(const Json& o, const char* key, float& out, const std::string& where) {
  auto it = o.find(key);
  if (it == o.end()) return;
  // Whole numbers pass here as well, so 2 and 2.0 are both accepted.
  if (!it->is_number()) Fail(where, key, "a number");
  out = it->get<float>();
}
void ReadBool(const Json& o, const char* key, bool& out, const std::string& where) {
  auto it = o.find(key);
  if (it == o.end()) return;
  if (!it->is_boolean()) Fail(where, key, "true or false");
  out = it->get<bool>();
}
void ReadText(const Json& o, const char* key, std::string& out, const std::string& where) {
  auto it = o.find(key);
  if (it == o.end()) return;
  if (!it->is_string()) Fail(where, key, "a text");
  out = it->get<std::string>();
}
void ReadColor(const Json& o, const char* key, core::Color& out, const std::string& where) {
  auto it = o.find(key);
  if (it == o.end()) return;
  if (!it->is_array() || (it->size() != 3 && it->size() != 4)) Fail(where, key, "[r, g, b(, a)]");
  // Components collect in a local colour and reach out only when each one is a number, so a bad
  // list leaves the old colour whole. With three numbers the fourth component keeps its starting
  // value.
  core::Color c{1.0f};
  for (std::size_t i = 0; i < it->size(); ++i) {
    if (!(*it)[i].is_number()) Fail(where, key, "[r, g, b(, a)]");
    c[static_cast<int>(i)] = (*it)[i].get<float>();
  }
  out = c;
}
// The Read helpers treat an absent key as "keep the current value", so without this check a
// misspelt "Damge" would go unnoticed. A new field must be added to the caller's list as well as
// read.
void CheckKeys(const Json& o, std::initializer_list<const char*> known, const std::string& where) {
  for (auto it = o.begin(); it != o.end(); ++it) {
    bool ok = false;
    for (const char* k : known) ok = ok || it.key() == k;
    if (!ok) throw ContentFault(core::Format("{0}: unknown field '{1}'", where, it.key()));
  }
}

// An entry's position in the list becomes its weapon id, so reordering the file changes ids. One
// faulty entry rejects the whole list; an empty list is accepted and gives an empty catalogue.
std::vector<std::shared_ptr<qv_GunInfo>> ParseWeapons(const Json& list) {
  if (!list.is_array()) throw ContentFault("expected a list of weapons");
  std::vector<std::shared_ptr<qv_GunInfo>> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& w = list[i];
    std::string where = core::Format("weapon {0}", static_cast<int>(i));
    if (!w.is_object()) throw ContentFault(where + ": expected an object");
    auto info = std::make_shared<qv_GunInfo>();
    // The name is read before the key check so that later messages can quote it, as in "weapon 2
    // ('Name')".
    ReadText(w, "Name", info->Name, where);
    if (info->Name.empty()) Fail(where, "Name", "a non-empty text");
    where = core::Format("weapon {0} ('{1}')", static_cast<int>(i), info->Name);
    CheckKeys(w,
              {"Name", "Type", "Damage", "FireRate", "ReloadTime", "Range", "Accuracy", "Weight",
               "Price", "PickUpPrefab", "GunIcon"},
              where);
    // Without a "Type" key the entry keeps the default type of qv_GunInfo.
    if (auto t = w.find("Type"); t != w.end()) {
      if (!t->is_string() || !Parse(t->get<std::string>(), info->Type))
        Fail(where, "Type", "one of Shotgun, Machinegun, Sniper, Pistol, Burst, Grenade, Knife");
    }
    ReadInt(w, "Damage", info->Damage, where);
    ReadFloat(w, "FireRate", info->FireRate, where);
    ReadFloat(w, "ReloadTime", info->ReloadTime, where);
    ReadInt(w, "Range", info->Range, where);
    ReadInt(w, "Accuracy", info->Accuracy, where);
    ReadInt(w, "Weight", info->Weight, where);
    ReadInt(w, "Price", info->Price, where);
    ReadText(w, "PickUpPrefab", info->PickUpPrefab, where);
    ReadText(w, "GunIcon", info->GunIcon, where);
    if (info->FireRate < 0.0f) Fail(where, "FireRate", "zero or more seconds");
    if (info->ReloadTime < 0.0f) Fail(where, "ReloadTime", "zero or more seconds");
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace

GameSettings& GameSettings::Of(engine::Engine& engine) {
  auto& settings = engine.Context<GameSettings>();
  // Filled only when unset, so a log given earlier through SetLog stays in use.
  if (!settings.log_) settings.log_ = &engine.Log();
  return settings;
}

// With three entries, ids 0 to 2 select directly, while -1 and 3 both give entry 0.
qv_GunInfo& GameSettings::GetWeapon(int id) {
  if (Weapons.empty()) {
    if (!reportedEmpty_ && log_) log_->Error("The weapon catalogue is empty");
    // Set even when no log is attached; a successful load clears it, so an empty catalogue can be
    // reported once more after each load.
    reportedEmpty_ = true;
    // One blank entry serves all callers, so a change made through the returned reference is seen
    // by the next one.
    if (!blank_) blank_ = std::make_shared<qv_GunInfo>();
    return *blank_;
  }
  if (id < 0 || id >= static_cast<int>(Weapons.size())) return *Weapons.front();
  return *Weapons[static_cast<std::size_t>(id)];
}

const qv_GunInfo& GameSettings::GetWeapon(int id) const {
  // The other overload writes only blank_ and reportedEmpty_, both mutable, so casting const away
  // is allowed even on a const object.
  return const_cast<GameSettings*>(this)->GetWeapon(id);
}

std::shared_ptr<qv_GunInfo> GameSettings::GetWeaponShared(int id) {
  if (Weapons.empty()) {
    // Called for its side effects: it creates blank_ and logs the error, and its result is not
    // needed.
    GetWeapon(id);
    return blank_;
  }
  if (id < 0 || id >= static_cast<int>(Weapons.size())) return Weapons.front();
  return Weapons[static_cast<std::size_t>(id)];
}

// The comparison is exact, including case, and names are not required to be unique.
int GameSettings::FindWeapon(std::string_view name) const {
  for (std::size_t i = 0; i < Weapons.size(); ++i)
    if (Weapons[i]->Name == name) return static_cast<int>(i);
  return -1;
}

bool GameSettings::LoadWeapons(const std::filesystem::path& weaponsFile, core::Log& log) {
  try {
    // The assignment runs only after the whole file has parsed; a throw leaves the old catalogue
    // in place.
    Weapons = ParseWeapons(ReadJson(weaponsFile));
    reportedEmpty_ = false;
    return true;
  } catch (const ContentFault& e) {
    log.Error(core::Format("{0}: {1}", weaponsFile.string(), e.what()));
    return false;
  }
}

bool GameSettings::Load(const std::filesystem::path& settingsFile, core::Log& log) {
  // Work happens on a copy of the present values, so a key the file omits keeps what an earlier
  // load set, not the class default. The copy shares the weapon entries with the original instead
  // of cloning them.
  GameSettings next = *this;
  try {
    const Json root = ReadJson(settingsFile);
    if (!root.is_object()) throw ContentFault("expected an object");
    const std::string where = "settings";
    CheckKeys(root,
              {"weapons", "fireWhileRunning", "automaticFire", "ammunitionType",
               "dropWeaponOnDeath", "team1", "team2", "staff", "initialCoins", "scorePerKill",
               "headShotBonus", "arriveKitsCauseDamage", "selfGrenadeDamage"},
              where);
    ReadBool(root, "fireWhileRunning", next.FireWhileRunning, where);
    ReadBool(root, "automaticFire", next.AutomaticFire, where);
    ReadBool(root, "dropWeaponOnDeath", next.DropWeaponOnDeath, where);
    ReadBool(root, "arriveKitsCauseDamage", next.ArriveKitsCauseDamage, where);
    ReadBool(root, "selfGrenadeDamage", next.SelfGrenadeDamage, where);
    ReadInt(root, "initialCoins", next.InitialCoins, where);
    ReadInt(root, "scorePerKill", next.ScorePerKill, where);
    ReadInt(root, "headShotBonus", next.HeadShotBonus, where);
    if (auto a = root.find("ammunitionType"); a != root.end()) {
      if (!a->is_string() || !Parse(a->get<std::string>(), next.AmmoType))
        Fail(where, "ammunitionType", "Clips or Bullets");
    }
    // The pairs point into next, so a fault in team2 cannot leave a changed team1 behind in the
    // live settings.
    for (auto [key, team] : {std::pair{"team1", &next.Team1}, std::pair{"team2", &next.Team2}}) {
      auto t = root.find(key);
      if (t == root.end()) continue;
      if (!t->is_object()) Fail(where, key, "an object");
      CheckKeys(*t, {"name", "color"}, key);
      ReadText(*t, "name", team->Name, key);
      ReadColor(*t, "color", team->TeamColor, key);
    }
    if (auto s = root.find("staff"); s != root.end()) {
      if (!s->is_array()) Fail(where, "staff", "a list");
      // A "staff" list replaces the old one instead of adding to it: an empty list clears the
      // staff, and a missing key keeps them.
      next.Staff.clear();
      for (std::size_t i = 0; i < s->size(); ++i) {
        const std::string at = core::Format("staff {0}", static_cast<int>(i));
        if (!(*s)[i].is_object()) throw ContentFault(at + ": expected an object");
        CheckKeys((*s)[i], {"name", "role", "color"}, at);
        StaffMember m;
        ReadText((*s)[i], "name", m.Name, at);
        ReadText((*s)[i], "role", m.Role, at);
        ReadColor((*s)[i], "color", m.RoleColor, at);
        // This also makes the role mandatory, since a missing one is still empty here. A missing
        // name is accepted.
        if (m.Role != "Admin" && m.Role != "Moderator") Fail(at, "role", "Admin or Moderator");
        next.Staff.push_back(std::move(m));
      }
    }
    if (auto w = root.find("weapons"); w != root.end()) {
      if (!w->is_string()) Fail(where, "weapons", "the weapon catalogue's file name");
      // "weapons.json" named in content/settings.json resolves to content/weapons.json; an
      // absolute path replaces the folder altogether.
      const auto weaponsFile = settingsFile.parent_path() / w->get<std::string>();
      // Caught here and not by the outer handler, so the log line names the catalogue file instead
      // of the settings file.
      try {
        next.Weapons = ParseWeapons(ReadJson(weaponsFile));
      } catch (const ContentFault& e) {
        log.Error(core::Format("{0}: {1}", weaponsFile.string(), e.what()));
        return false;
      }
    }
  } catch (const ContentFault& e) {
    log.Error(core::Format("{0}: {1}", settingsFile.string(), e.what()));
    return false;
  } catch (const Json::exception& e) {
    log.Error(core::Format("{0}: {1}", settingsFile.string(), e.what()));
    return false;
  }
  next.reportedEmpty_ = false;
  // A log already attached is kept. Otherwise the caller's log is stored as a plain pointer and
  // must outlive its use here.
  next.log_ = log_ ? log_ : &log;
  *this = std::move(next);
  return true;
}

}  // namespace framework
