// The local player's weapons: every weapon exists from the spawn, exactly one is enabled, and a
// switch puts the current one away and draws the next. Also the head animator (reload and
// sniper states), the switch sounds and the point grenades leave from.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/event.hpp"
#include "platform/engine/animator.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/scene_object.hpp"
#include "game/definitions/types.hpp"

namespace framework {

class FirstPersonWeapon;

class WeaponManager : public engine::Component {
 public:
  // Weapon ids of the four equipped slots (primary, secondary, knife, grenade); filled from the
  // class loadout at spawn, or set in the scene.
  std::vector<int> PlayerEquip;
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
  // Number keys 1-4 switch slots.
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

  int currentSlot_ = -1;
  int pendingSlot_ = -1;
  bool switching_ = false;
  engine::Weak<FirstPersonWeapon> current_;
  engine::Weak<FirstPersonWeapon> leaving_;
  engine::TaskHandle switchTask_;
  core::Subscription pickUp_;
};

}  // namespace framework
