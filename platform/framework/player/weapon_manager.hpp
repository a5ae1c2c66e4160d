// The local player's weapons: every weapon exists from the spawn, exactly one is enabled, and a
// switch puts the current one away and draws the next. Also the head animator (reload and
// sniper states), the switch sounds and the point grenades leave from.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "platform/core/event.hpp"
#include "platform/engine/animator.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/framework/player/class_loadouts.hpp"
#include "game/definitions/types.hpp"

namespace framework {

class FirstPersonWeapon;

class WeaponManager : public engine::Component {
 public:
  // Weapon ids of the four equipped slots (primary, secondary, knife, grenade); filled from the
  // class loadout at spawn (primary, secondary, grenade, knife then), or set in the scene.
  std::vector<int> PlayerEquip;
  // One loadout record per class, indexed by the PlayerClass value; the game's loadout store
  // fills them at spawn.
  std::array<ClassLoadout, 4> Loadouts{};
  // Slot drawn first (the first filled slot when that one is empty). With PlayerEquip empty
  // at Start, the weapons found under this object fill it in hierarchy order.
  int StartSlot = 0;
  engine::Weak<engine::Animator> HeadAnimator;
  engine::Weak<engine::Transform> ThrowPoint;
  engine::Weak<engine::AudioSource> Source;
  // 0: fire-mode click; 1: weapon switch.
  std::vector<engine::AudioClip> Sounds;
  // Seconds between putting a weapon away and drawing the next.
  float SwitchDelay = 0.35f;
  // Number keys 1-4 switch slots; V strikes with the knife and G throws a grenade at once.
  bool KeyboardSwitching = true;

  WeaponManager() = default;
  // Copies the settings; a copy starts with nothing drawn and no subscriptions.
  WeaponManager(const WeaponManager& other);

  // Every weapon under this manager's object (also inactive ones), in hierarchy order.
  std::vector<FirstPersonWeapon*> AllWeapons() const;
  // The equipped weapon of a slot, or null.
  FirstPersonWeapon* WeaponInSlot(int slot) const;
  // The carried weapon with that weapon id (also inactive), or null.
  FirstPersonWeapon* FindWeapon(int weaponId) const;
  FirstPersonWeapon* CurrentWeapon() const;
  int CurrentSlot() const { return currentSlot_; }
  // Weapon id of the current weapon; -1 when none.
  int GetCurrentGunID() const;

  // Puts the current weapon away and draws the one in `slot` after SwitchDelay (at once when
  // nothing is held). False for an empty slot or while a switch is under way.
  bool ChangeSlot(int slot);
  bool IsSwitching() const { return switching_; }

  // Quick knife: strikes with the carried knife without selecting it, then brings the weapon
  // held before back. False when there is no knife, it is held already, or a switch or another
  // quick action is under way.
  bool QuickKnife();
  // Quick grenade: throws a grenade the same way, when the grenade has one in hand, is not held,
  // its fire interval has passed and nothing else is under way. The throw runs as this
  // manager's task.
  bool QuickGrenade();
  bool IsQuickAction() const { return quickAction_; }
  // The carried weapon of that kind (the first in slot order), or null.
  FirstPersonWeapon* WeaponOfKind(GunType kind) const;

  // Throws the weapon in hand into the world through the room's pick-up relay, with its
  // ammunition, and draws another carried weapon. False without a relay or a weapon in hand.
  bool ThrowCurrent();
  // Every weapon put away and the crosshair hidden (match not running), or released again.
  void BlockWeapons(bool block);
  bool WeaponsBlocked() const { return blocked_; }
  // Raised with the new state whenever BlockWeapons changes it.
  core::Event<bool> OnBlockChanged;
  // True on a copy of another client's player, whose first-person weapons stay unused.
  bool IsRemoteCopy() const;

  void HeadReloadState(int state);
  void PlayHeadState(const char* state);
  void PlaySound(int index);

  void Start() override;
  void Update() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  engine::Task SwitchTask(int slot);
  void CompleteSwitch();
  void Draw(int slot);
  void OnWeaponPickUp(const qv_OnPickUpInfo& info);
  // Equips a picked-up weapon not carried yet in place of the one in its slot, which is thrown.
  void EquipPickedUp(const qv_OnPickUpInfo& info);
  bool Throw(FirstPersonWeapon& weapon, bool autoDestroy);
  void OnLocalDeath();
  // On another client's player copy: puts the first-person weapons away and stays disabled.
  bool StayPutOnRemoteCopy(const std::vector<FirstPersonWeapon*>& weapons);
  // Hides the held weapon and draws `quick` for a quick action; returns the slot to come back to.
  bool BeginQuick(FirstPersonWeapon& quick);
  // The quick action is over: the weapon held before comes back.
  void EndQuick();
  // Ends a quick action cut short (pick-up, block, disable): its tasks stop first.
  void AbortQuick();
  int SlotOf(const FirstPersonWeapon& weapon) const;

  int currentSlot_ = -1;
  int pendingSlot_ = -1;
  bool switching_ = false;
  engine::Weak<FirstPersonWeapon> current_;
  engine::Weak<FirstPersonWeapon> leaving_;
  bool quickAction_ = false;
  int quickReturnSlot_ = -1;
  engine::Weak<FirstPersonWeapon> quickWeapon_;
  engine::TaskHandle quickTask_;
  engine::TaskHandle switchTask_;
  core::Subscription pickUp_;
  core::Subscription death_;
  bool blocked_ = false;
};

}  // namespace framework
