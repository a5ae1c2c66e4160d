// The local player's weapons: every weapon exists from the spawn, exactly one is enabled, and a
// switch puts the current one away and draws the next. Also the head animator (reload and
// sniper states), the switch sounds and the point grenades leave from.
#pragma once

#include <functional>
#include <vector>

#include "platform/engine/animator.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/scene_object.hpp"

namespace framework {

class FirstPersonWeapon;

class WeaponManager : public engine::Component {
 public:
  // Weapon ids of the four equipped slots (primary, secondary, knife, grenade); filled from the
  // class loadout at spawn, or set in the scene.
  std::vector<int> PlayerEquip;
  // Slot drawn first.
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

  // Every weapon under this manager's object (also inactive ones), in hierarchy order.
  std::vector<FirstPersonWeapon*> AllWeapons() const;
  // The equipped weapon of a slot, or null.
  FirstPersonWeapon* WeaponInSlot(int slot) const;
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

 private:
  engine::Task SwitchTask(int slot);
  void Draw(int slot);

  int currentSlot_ = -1;
  bool switching_ = false;
};

}  // namespace framework
