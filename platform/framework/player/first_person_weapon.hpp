// What the framework's weapon manager, weapon animator and recoil manager need of a first-person
// weapon; the game's weapon component implements it.
#pragma once

#include <functional>

#include "game/definitions/types.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"

namespace framework {

class FirstPersonWeapon : public engine::ManagedBehaviour {
 public:
  virtual int WeaponId() const = 0;
  // The weapon's catalogue entry (null before set-up).
  virtual qv_GunInfo* CatalogueEntry() const = 0;
  virtual bool IsFiring() const = 0;
  virtual bool IsAimed() const = 0;
  virtual int RoundsInMagazine() const = 0;

  // Once per weapon instance; the manager may call it before the weapon's own Awake.
  virtual void Initialized() = 0;
  // Full magazine; `initial` from the manager's start and for picked-up weapons.
  virtual void Setup(bool initial) = 0;
  // Before the manager switches away from this weapon.
  virtual void DisableWeapon(bool isFastKill) = 0;
  // More than one fire interval passed since the last shot.
  virtual bool FireRatePassed() const = 0;
  virtual void OnPickUpAmmo(int bullets, int clips, int projectiles) = 0;
  // The reserve in whole magazines and both counts at once (magazines, rounds in the current
  // one), for weapons thrown into the world and picked up again with what they had.
  virtual int ReserveAmmo() const { return 0; }
  virtual void SetAmmo(int clips, int bullets) { (void)clips; (void)bullets; }
  // Quick knife or grenade while this weapon is held; the callback runs when it is done.
  virtual void FastKnifeFire(std::function<void()> callBack) { if (callBack) callBack(); }
  // Run as a task of the weapon manager, so stopping the weapon's own tasks leaves it running.
  virtual engine::Task FastGrenadeFire(std::function<void()> callBack);

  // Driven back by the weapon animator during a reload that inserts rounds one at a time.
  virtual void AddBullet(int bullet) = 0;
  virtual void FinishReload() = 0;
  virtual void PlayReloadAudio(int part) = 0;
  // The grenade leaves the hand (weapon animator's throw event).
  virtual void OnThrowEvent() {}

 protected:
  FirstPersonWeapon() = default;
  FirstPersonWeapon(const FirstPersonWeapon&) = default;
};

}  // namespace framework
