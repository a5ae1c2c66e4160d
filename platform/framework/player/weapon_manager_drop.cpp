// The weapon manager's part in weapon drops and pick-ups and in blocking weapons outside play.
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/player/crosshair.hpp"
#include "platform/framework/player/first_person_weapon.hpp"
#include "platform/framework/player/pick_up_relay.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/net/network_view.hpp"

namespace framework {

// The view is looked up on the root object, so this works when the manager sits on a child of the
// player. With no view or no client, as in offline play, it returns false and the player counts as
// local.
bool WeaponManager::IsRemoteCopy() const {
  const auto* view = GetTransform().Root().GetObject().GetComponent<net::NetworkView>();
  return view && view->Client() && !view->IsMine();
}

// Returns true once the manager has disabled itself. A weapon that shares the manager's own object
// is skipped, since deactivating that object would take the manager down with it.
bool WeaponManager::StayPutOnRemoteCopy(const std::vector<FirstPersonWeapon*>& weapons) {
  if (!IsRemoteCopy()) return false;
  // Another client's player: only its third-person weapons show here.
  for (FirstPersonWeapon* w : weapons)
    if (&w->GetObject() != &GetObject()) w->GetObject().SetActive(false);
  SetEnabled(false);
  return true;
}

void WeaponManager::EquipPickedUp(const qv_OnPickUpInfo& info) {
  FirstPersonWeapon* next = FindWeapon(info.ID);
  if (!next) {
    GetEngine().Log().Warning(core::Format(
        "Weapon manager on '{0}': no weapon with id {1} to pick up", GetObject().Name(), info.ID));
    return;
  }
  AbortQuick();
  // A switch in progress is ended first, so the slot and held weapon read below are the ones that
  // result from it.
  if (switching_) CompleteSwitch();
  // Knives and grenades keep their slots: a firearm picked up with one of them in hand takes
  // the primary (or, for a pistol, the secondary) slot.
  int slot = currentSlot_;
  FirstPersonWeapon* held = current_.Get();
  const qv_GunInfo* heldInfo = held ? held->CatalogueEntry() : nullptr;
  if (slot < 0 ||
      (heldInfo && (heldInfo->Type == GunType::Knife || heldInfo->Type == GunType::Grenade))) {
    const qv_GunInfo* nextInfo = next->CatalogueEntry();
    // With a knife in hand, a picked-up pistol goes to slot 1; a rifle, or a weapon without a
    // catalogue entry, goes to slot 0.
    slot = nextInfo && nextInfo->Type == GunType::Pistol ? 1 : 0;
  }
  // Added slots hold -1, the mark for empty.
  if (slot >= static_cast<int>(PlayerEquip.size()))
    PlayerEquip.resize(static_cast<std::size_t>(slot) + 1, -1);
  auto putAway = [this](FirstPersonWeapon& w) {
    w.DisableWeapon(false);
    if (&w.GetObject() != &GetObject()) w.GetObject().SetActive(false);
  };
  // The replaced weapon is thrown before SetAmmo runs below: if the pick-up has the same id, both
  // are one object, and its old ammo must be read before it is overwritten.
  if (FirstPersonWeapon* replaced = WeaponInSlot(slot)) {
    Throw(*replaced, false);
    putAway(*replaced);
  }
  // True when a knife or grenade is in hand and the pick-up goes to another slot: it is hidden but
  // keeps its slot.
  if (held && held != WeaponInSlot(slot) && held->GetObject().ActiveSelf()) putAway(*held);
  PlayerEquip[static_cast<std::size_t>(slot)] = info.ID;
  next->Initialized();
  next->Setup(true);
  next->SetAmmo(info.Clips, info.Bullets);
  current_ = nullptr;
  currentSlot_ = -1;
  if (!blocked_) Draw(slot);
  else {
    // While blocked, the weapon is only recorded as held; BlockWeapons(false) activates it later.
    currentSlot_ = slot;
    current_ = next;
  }
}

// Only tells the relay about the drop, with reserve ammo first and magazine rounds second.
// Emptying the slot and hiding the weapon are left to the caller.
bool WeaponManager::Throw(FirstPersonWeapon& weapon, bool autoDestroy) {
  PickUpRelay* relay = PickUpRelay::Instance(GetEngine());
  if (!relay) return false;
  engine::Transform* point = ThrowPoint.Get();
  const core::Vector3 at =
      point ? point->Position() : GetTransform().Position() + GetTransform().Forward();
  relay->TrownGun(weapon.WeaponId(), at, {weapon.ReserveAmmo(), weapon.RoundsInMagazine()},
                  autoDestroy);
  return true;
}

bool WeaponManager::ThrowCurrent() {
  FirstPersonWeapon* weapon = current_.Get();
  // Throw comes last in the condition, so nothing is dropped unless the other checks pass, and a
  // failed throw leaves the slot filled.
  if (!weapon || switching_ || quickAction_ || blocked_ || !Throw(*weapon, false)) return false;
  PlayerEquip[static_cast<std::size_t>(currentSlot_)] = -1;
  weapon->DisableWeapon(false);
  if (&weapon->GetObject() != &GetObject()) weapon->GetObject().SetActive(false);
  current_ = nullptr;
  currentSlot_ = -1;
  // The lowest filled slot is drawn: with {-1, 4, 7} that is slot 1, provided id 4 is found. If
  // none is filled, the hands stay empty and the result is still true.
  for (int s = 0; s < static_cast<int>(PlayerEquip.size()); ++s)
    if (WeaponInSlot(s)) {
      Draw(s);
      break;
    }
  return true;
}

void WeaponManager::OnLocalDeath() {
  // Remote copies stop here, so a death is not dropped again by the other clients.
  if (IsRemoteCopy() || !GameSettings::Of(GetEngine()).DropWeaponOnDeath) return;
  FirstPersonWeapon* weapon = current_.Get();
  const qv_GunInfo* info = weapon ? weapon->CatalogueEntry() : nullptr;
  // Knives and grenades have no pick-up: nothing falls.
  if (!info || info->PickUpPrefab.empty()) return;
  Throw(*weapon, true);
}

void WeaponManager::BlockWeapons(bool block) {
  FirstPersonWeapon* held = current_.Get();
  // Blocking again puts away a weapon drawn since (the manager's own start draws one).
  const bool redraw = block && blocked_ && held && held->GetObject().ActiveSelf();
  if (block == blocked_ && !redraw) return;
  // Putting a weapon away again during a block is no change of state, so listeners are not told.
  const bool changed = block != blocked_;
  blocked_ = block;
  if (Crosshair* crosshair = Crosshair::Instance(GetEngine())) crosshair->Block(block);
  if (block) {
    AbortQuick();
    if (switching_) CompleteSwitch();
    // Only the objects are hidden; current_ stays set, so unblocking can show the held weapon
    // again.
    for (FirstPersonWeapon* w : AllWeapons())
      if (&w->GetObject() != &GetObject()) w->GetObject().SetActive(false);
  } else if (FirstPersonWeapon* weapon = current_.Get()) {
    weapon->SetEnabled(true);
    weapon->GetObject().SetActive(true);
  }
  if (changed) OnBlockChanged.Raise(block);
}

}  // namespace framework
