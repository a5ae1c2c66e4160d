/*
 * Tells the content registry which weapon components exist and which of their members can be set
 * from data. Each Register call pairs a type with its name, and the chained Field calls pair a
 * name with a pointer to a public member, so one expression describes one type. The code keeps no
 * state of its own; everything ends up in the registry passed in by the caller. The full class
 * definitions are included because a pointer to a member can't be formed from a forward
 * declaration.
 */
#include "game/weapons/weapon_types.hpp"

#include "game/weapons/delay_smooth.hpp"
#include "game/weapons/gun.hpp"
#include "game/weapons/gun_bob.hpp"
#include "game/weapons/sync_hooks.hpp"
#include "game/weapons/weapon_exported.hpp"

// The names are plain strings that the compiler doesn't compare with the members beside them.
// Renaming a member forces a change to the pointer but not to the string, so check both when
// editing an entry.
void RegisterWeaponTypes(content::ComponentRegistry& registry) {
  registry.Register<qv_Gun>("qv_Gun")
      .Field("GunID", &qv_Gun::GunID)
      .Field("CrossHairScale", &qv_Gun::CrossHairScale)
      .Field("SoundReloadByAnim", &qv_Gun::SoundReloadByAnim)
      .Field("TakeSound", &qv_Gun::TakeSound)
      .Field("FireSound", &qv_Gun::FireSound)
      .Field("DryFireSound", &qv_Gun::DryFireSound)
      .Field("ReloadSound", &qv_Gun::ReloadSound)
      .Field("ReloadSound2", &qv_Gun::ReloadSound2)
      .Field("ReloadSound3", &qv_Gun::ReloadSound3)
      .Field("DelaySource", &qv_Gun::DelaySource)
      .Field("BulletName", &qv_Gun::BulletName)
      .Field("grenade", &qv_Gun::grenade)
      .Field("rocket", &qv_Gun::rocket)
      .Field("muzzleFlash", &qv_Gun::muzzleFlash)
      .Field("muzzlePoint", &qv_Gun::muzzlePoint)
      .Field("shell", &qv_Gun::shell)
      .Field("impactEffect", &qv_Gun::impactEffect)
      .Field("AimPosition", &qv_Gun::AimPosition)
      .Field("useSmooth", &qv_Gun::useSmooth)
      .Field("AimSmooth", &qv_Gun::AimSmooth)
      .Field("ShakeIntense", &qv_Gun::ShakeIntense)
      .Field("AimFog", &qv_Gun::AimFog)
      .Field("CanAuto", &qv_Gun::CanAuto)
      .Field("CanSemi", &qv_Gun::CanSemi)
      .Field("CanSingle", &qv_Gun::CanSingle)
      .Field("pelletsPerShot", &qv_Gun::pelletsPerShot)
      .Field("delayForSecondFireSound", &qv_Gun::delayForSecondFireSound)
      .Field("roundsPerBurst", &qv_Gun::roundsPerBurst)
      .Field("lagBetweenShots", &qv_Gun::lagBetweenShots)
      .Field("OnAmmoLauncher", &qv_Gun::OnAmmoLauncher)
      .Field("ThrowByAnimation", &qv_Gun::ThrowByAnimation)
      .Field("impactForce", &qv_Gun::impactForce)
      .Field("bulletSpeed", &qv_Gun::bulletSpeed)
      .Field("AutoReload", &qv_Gun::AutoReload)
      .Field("SplitReloadAnimation", &qv_Gun::SplitReloadAnimation)
      .Field("bulletsPerClip", &qv_Gun::bulletsPerClip)
      .Field("numberOfClips", &qv_Gun::numberOfClips)
      .Field("maxNumberOfClips", &qv_Gun::maxNumberOfClips)
      .Field("DelayFire", &qv_Gun::DelayFire)
      .Field("baseSpread", &qv_Gun::baseSpread)
      .Field("maxSpread", &qv_Gun::maxSpread)
      .Field("spreadPerSecond", &qv_Gun::spreadPerSecond)
      .Field("decreaseSpreadPerSec", &qv_Gun::decreaseSpreadPerSec)
      .Field("AimSwayAmount", &qv_Gun::AimSwayAmount)
      .Field("RecoilAmount", &qv_Gun::RecoilAmount)
      .Field("RecoilSpeed", &qv_Gun::RecoilSpeed)
      .Field("FireSource", &qv_Gun::FireSource);

  // Registered by name alone: this call lists no fields, so the component's members keep the
  // defaults of its class as far as this registration goes.
  registry.Register<qv_GunBob>("qv_GunBob");
  registry.Register<qv_DelaySmooth>("qv_DelaySmooth")
      .Field("maxAmount", &qv_DelaySmooth::maxAmount)
      .Field("MovementAmount", &qv_DelaySmooth::MovementAmount)
      .Field("Smoothness", &qv_DelaySmooth::Smoothness);
  // This type and the next come in through sync_hooks.hpp, and both are registered without fields.
  registry.Register<qv_SyncWeapon>("qv_SyncWeapon");
  registry.Register<qv_PlayerSync>("qv_PlayerSync");
  // Only the two weapon references and the local poses are listed. WeaponInfo is not, so a value
  // for it has to be set by other means than these entries.
  registry.Register<qv_WeaponExported>("qv_WeaponExported")
      .Field("FPWeapon", &qv_WeaponExported::FPWeapon)
      .Field("TPWeapon", &qv_WeaponExported::TPWeapon)
      .Field("FPWPosition", &qv_WeaponExported::FPWPosition)
      .Field("FPWRotation", &qv_WeaponExported::FPWRotation)
      .Field("TPWPosition", &qv_WeaponExported::TPWPosition)
      .Field("TPWRotation", &qv_WeaponExported::TPWRotation);
}
