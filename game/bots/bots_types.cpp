/*
 * Describes the bot components to the content system so that they can be set from JSON.
 * RegisterBotsTypes ties field names to members, and the codec for Weapon handles a single entry
 * of m_AIWeapons. That codec works from the table kEntryFields: Check and Read both look up each
 * key there and hand the value to the codec of the member's type.
 */
#include "game/bots/bots_types.hpp"

#include "game/bots/ai_shooter_weapon.hpp"
#include "platform/framework/bots/bot_agent.hpp"
#include "platform/framework/bots/bot_manager.hpp"
#include "platform/framework/bots/navigation.hpp"

namespace {

using Weapon = qv_AIShooterWeapon::AIWeapon;

// One field of a bot weapon entry, checked and read by the codec of its type.
struct EntryField {
  // Has to match the JSON key exactly, including case.
  const char* name;
  bool (*check)(const content::Json&, content::FieldCheck&);
  void (*read)(const content::Json&, Weapon&, content::FieldApply&);
};

// Turns a member pointer known at compile time into two plain functions, so members of different
// types fit into one table. V is the member's type without the reference that the expression
// yields, for instance int for GunID.
template <auto Member>
struct Of {
  using V = std::remove_reference_t<decltype(std::declval<Weapon&>().*Member)>;
  static bool Check(const content::Json& j, content::FieldCheck& c) { return content::Codec<V>::Check(j, c); }
  static void Read(const content::Json& j, Weapon& w, content::FieldApply& a) {
    content::Codec<V>::Read(j, w.*Member, a);
  }
};

template <auto Member>
constexpr EntryField Field(const char* name) {
  return {name, &Of<Member>::Check, &Of<Member>::Read};
}

// A new member of AIWeapon needs a row here before content can set it, and its name belongs in
// kExpected as well. Without the row, Check fails any entry that uses the key.
const EntryField kEntryFields[] = {
    Field<&Weapon::Name>("Name"),
    Field<&Weapon::GunID>("GunID"),
    Field<&Weapon::Bullets>("Bullets"),
    Field<&Weapon::AttackRate>("AttackRate"),
    Field<&Weapon::Damage>("Damage"),
    Field<&Weapon::BulletName>("BulletName"),
    Field<&Weapon::WeaponObject>("WeaponObject"),
    Field<&Weapon::FirePoint>("FirePoint"),
    Field<&Weapon::MuzzleFlash>("MuzzleFlash"),
    Field<&Weapon::FireAudio>("FireAudio"),
    Field<&Weapon::ReloadAudio>("ReloadAudio"),
};

const EntryField* FindEntryField(const std::string& key) {
  for (const EntryField& f : kEntryFields)
    if (key == f.name) return &f;
  return nullptr;
}

}  // namespace

// A bot weapon entry: {"Name": ..., "GunID": ..., "FirePoint": {"ref": ...}, ...}; fields left
// out keep their defaults.
template <>
struct content::Codec<Weapon> {
  static constexpr const char* kExpected =
      "an object with Name, GunID, Bullets, AttackRate, Damage, BulletName, WeaponObject, FirePoint, "
      "MuzzleFlash, FireAudio and ReloadAudio";
  // An unknown key fails the whole entry, so a misspelt "Gunid" is reported instead of quietly
  // leaving GunID at 0. Checking stops at the first problem.
  static bool Check(const Json& j, FieldCheck& c) {
    if (!j.is_object()) return c.Fail(kExpected);
    for (auto it = j.begin(); it != j.end(); ++it) {
      const EntryField* f = FindEntryField(it.key());
      if (!f) return c.Fail(kExpected);
      // The codec of the field was given the same FieldCheck to report to, so only the result is
      // passed on here.
      if (!f->check(it.value(), c)) return false;
    }
    return true;
  }
  static void Read(const Json& j, Weapon& out, FieldApply& a) {
    // Resets the entry first, so nothing from an earlier value survives. {"GunID": 3} gives GunID
    // 3 with 30 bullets, an AttackRate of 3 and a Damage of 20.
    out = Weapon{};
    for (auto it = j.begin(); it != j.end(); ++it)
      if (const EntryField* f = FindEntryField(it.key())) f->read(it.value(), out, a);
  }
};

// Must stay below the codec for Weapon, because C++ requires a specialisation to be declared
// before the first use that would instantiate the general template.
void RegisterBotsTypes(content::ComponentRegistry& registry) {
  // These names are how the Kind of a NavLink is written in content; a new kind needs its pair
  // here.
  registry.Enum<framework::NavLinkKind>({{"Ladder", framework::NavLinkKind::Ladder},
                                         {"Jump", framework::NavLinkKind::Jump}});
  // Only setup values are listed. Running state such as bullets, canFire and WeaponID is left out,
  // so content cannot set it. Grenade is registered as a template name because ThrowGrenade looks
  // it up among the templates.
  registry.Register<qv_AIShooterWeapon>("qv_AIShooterWeapon")
      .Field("Grenades", &qv_AIShooterWeapon::Grenades)
      .Field("GrenadeSpeed", &qv_AIShooterWeapon::GrenadeSpeed)
      .Field("m_AIWeapons", &qv_AIShooterWeapon::m_AIWeapons)
      .TemplateName("Grenade", &qv_AIShooterWeapon::Grenade)
      .Field("GrenadeFirePoint", &qv_AIShooterWeapon::GrenadeFirePoint)
      .Field("FireSource", &qv_AIShooterWeapon::FireSource);
  registry.Register<framework::BotAgent>("BotAgent")
      .Field("BotName", &framework::BotAgent::BotName)
      .Field("WalkSpeed", &framework::BotAgent::WalkSpeed)
      .Field("TurnSpeed", &framework::BotAgent::TurnSpeed)
      .Field("ViewDistance", &framework::BotAgent::ViewDistance)
      .Field("FieldOfView", &framework::BotAgent::FieldOfView)
      .Field("HearingDistance", &framework::BotAgent::HearingDistance)
      .Field("MemoryTime", &framework::BotAgent::MemoryTime)
      .Field("FrontAngle", &framework::BotAgent::FrontAngle)
      .Field("FollowDistance", &framework::BotAgent::FollowDistance)
      .Field("CoverHealth", &framework::BotAgent::CoverHealth)
      .Field("ThinkInterval", &framework::BotAgent::ThinkInterval)
      .Field("ClimbSpeed", &framework::BotAgent::ClimbSpeed)
      .Field("EyeHeight", &framework::BotAgent::EyeHeight)
      .Field("RespawnTime", &framework::BotAgent::RespawnTime)
      .Field("Body", &framework::BotAgent::Body);
  registry.Register<framework::BotManager>("BotManager")
      .TemplateName("BotTemplate", &framework::BotManager::BotTemplate)
      .Field("BotCount", &framework::BotManager::BotCount)
      .Field("CheckInterval", &framework::BotManager::CheckInterval);
  registry.Register<framework::NavLink>("NavLink")
      .Field("Start", &framework::NavLink::Start)
      .Field("End", &framework::NavLink::End)
      .Field("Kind", &framework::NavLink::Kind)
      .Field("Bidirectional", &framework::NavLink::Bidirectional)
      .Field("Radius", &framework::NavLink::Radius);
}
