// Base of the local player's first-person weapon: the catalogue entry, the weapon id and the
// magazine, aim and firing state every reader of a weapon sees.
#pragma once

#include <memory>

#include "game/definitions/types.hpp"
#include "platform/framework/player/first_person_weapon.hpp"

class qv_GunBase : public framework::FirstPersonWeapon {
 public:
  // The weapon's catalogue entry (shared with every reader of that weapon id).
  std::shared_ptr<qv_GunInfo> Info;
  int GunID = 0;

  int bulletsLeft() const { return bulletsLeft_; }
  void SetBulletsLeft(int value) { bulletsLeft_ = value; }
  bool isAimed() const { return isAimed_; }
  void SetIsAimed(bool value) { isAimed_ = value; }
  bool isFiring() const { return isFiring_; }
  void SetIsFiring(bool value) { isFiring_ = value; }

  int WeaponId() const override { return GunID; }
  qv_GunInfo* CatalogueEntry() const override { return Info.get(); }
  bool IsFiring() const override { return isFiring_; }
  bool IsAimed() const override { return isAimed_; }
  int RoundsInMagazine() const override { return bulletsLeft_; }

 protected:
  qv_GunBase() = default;
  qv_GunBase(const qv_GunBase&) = default;

  int bulletsLeft_ = 0;
  bool isAimed_ = false;
  bool isFiring_ = false;
};
