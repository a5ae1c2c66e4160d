// The first-person weapon's animations: draw, hide, fire, aim fire, reload, and the reload that
// inserts rounds one at a time, which drives the weapon back (AddBullet, FinishReload,
// PlayReloadAudio). Lengths are data on the component; an engine Animator on the same object,
// when there is one, plays the state of each step by name.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/animator.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"

namespace framework {

class FirstPersonWeapon;
class WeaponManager;

class WeaponAnimator : public engine::Component {
 public:
  float DrawLength = 0.6f;
  float HideLength = 0.35f;
  float FireLength = 0.1f;
  float StartReloadLength = 0.4f;
  float InsertLength = 0.45f;
  float EndReloadLength = 0.5f;
  float AfterReloadLength = 0.3f;
  // Grenades: time from the throw animation's start to the release event.
  float ThrowEventTime = 0.5f;
  // Knife strike (normal and quick) and grenade throw (normal and quick) lengths.
  float KnifeLength = 0.45f;
  float QuickKnifeLength = 0.35f;
  float ThrowLength = 1.2f;
  float FastThrowLength = 1.0f;

  // Starts the draw animation; returns its length in seconds.
  float DrawWeapon();
  void HideWeapon();
  void FireWeapon();
  void AimFire();
  // Plays the reload animation so that it lasts `duration` seconds.
  void ReloadAnimation(float duration);
  // Inserts `count` rounds one at a time; the weapon is driven back as each step ends. The
  // step lengths are this component's; `duration` only stands in for InsertLength when that is
  // not positive (spread over the rounds).
  void InsertReload(float duration, int count);
  // Stops an insert reload after the round being inserted.
  void CancelReload();
  bool IsInsertReloading() const { return insertRunning_; }
  // Grenade throw animation; the weapon's OnThrowEvent follows after ThrowEventTime.
  void ThrowAnimation(bool fast = false);
  // Knife strike animation (the quick one for a quick knife); returns its length.
  float KnifeFire(bool quick);
  // Grenade throw animation without the release event (the weapon times the release itself);
  // returns its length.
  float GrenadeThrow(bool fast);
  // A quick throw and the draw of the weapon that comes back afterwards.
  float FireDrawLength() const { return FastThrowLength + DrawLength; }

  // Animation states played, in order (also kept when there is no engine Animator). Only the
  // latest kMaxPlayed are kept, so steady firing allocates nothing.
  static constexpr std::size_t kMaxPlayed = 64;
  const std::vector<std::string>& Played() const { return played_; }
  void ClearPlayed() { played_.clear(); }

  void Awake() override;
  void OnDisable() override;

 private:
  engine::Task InsertReloadTask(int count, float insertLength);
  void EndInsert();
  void Play(const char* state, float duration);
  FirstPersonWeapon* Weapon() const;
  WeaponManager* Manager() const;

  bool insertRunning_ = false;
  bool cancelRequested_ = false;
  engine::TaskHandle insertTask_;
  std::vector<std::string> played_;
};

}  // namespace framework
