// qv_Gun: reloading, the reload sounds, ammunition kits and the grenade launcher's model.
#include "game/weapons/gun.hpp"
#include "game/weapons/detail/gun_timings.hpp"

#include <algorithm>

#include "game/definitions/game_texts.hpp"
#include "game/input/touch_helper.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/bullet.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/combat/projectile.hpp"
#include "game/definitions/player_properties.hpp"
#include "platform/net/network_client.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/object_pool.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/framework/player/auto_fire.hpp"
#include "platform/framework/player/crosshair.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/hud.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/framework/player/recoil_manager.hpp"
#include "platform/framework/player/touch_events.hpp"
#include "platform/framework/player/weapon_animator.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/ui/graphic.hpp"

using gun_detail::kReloadDelay;

namespace {
constexpr float kReloadTailWait = 0.65f;
// Added to each shell's share of the time in ReloadSoundIE.
constexpr float kShellInsertPause = 0.025f;
}  // namespace

// ---------------------------------------------------------------- reloading and ammunition

void qv_Gun::Reload(float delay) {
  // Covers the timed reload only. Once the animator has taken over, the task has ended and the
  // isReloading check in ReloadTask stops a second one.
  if (IsTaskRunning(handlers_.reloadTask)) return;
  handlers_.reloadTask = StartTask(ReloadTask(delay));
}

engine::Task qv_Gun::ReloadTask(float waitTime) {
  isAimed_ = false;
  CanFire = false;
  if (isReloading) co_return;
  co_await engine::WaitForSeconds(waitTime);
  // Nothing in reserve: the locks set above are undone, or the weapon could not fire again. With
  // inReloadMode set the reload goes on regardless, and no clip is charged for it below.
  if (numberOfClips <= 0 && !inReloadMode) {
    UpdateUI();
    isReloading = false;
    CanAim = true;
    CanFire = true;
    inReloadMode = false;
    co_return;
  }
  isReloading = true;
  const float reloadTime = Info ? Info->ReloadTime : 0.0f;
  if (framework::WeaponAnimator* anim = Animat()) {
    if (Kind() == GunType::Shotgun || SplitReloadAnimation) {
      // Asks for the missing rounds, limited by the reserve: 5 of 8 loaded with 2 in reserve gives
      // 2. isReloading stays true and CanFire false after this return, until FinishReload resets
      // them.
      anim->InsertReload(reloadTime, std::min(numberOfClips, bulletsPerClip - bulletsLeft_));
      co_return;  // the animator inserts the rounds and calls back
    }
    anim->ReloadAnimation(reloadTime);
  }
  if (!SoundReloadByAnim) StartTask(ReloadSoundIE());
  // A clip leaves the reserve before the wait, loose bullets only after it.
  if (!inReloadMode && AmmoType == AmmunitionType::Clips) --numberOfClips;
  co_await engine::WaitForSeconds(reloadTime);
  if (AmmoType == AmmunitionType::Bullets) {
    // With 12 of 30 loaded and 10 in reserve, 10 move over and leave 22 and 0. In clip mode the
    // magazine simply becomes full, and the 12 are not given back.
    const int a = std::min(numberOfClips, bulletsPerClip - bulletsLeft_);
    bulletsLeft_ += a;
    numberOfClips -= a;
  } else {
    bulletsLeft_ = bulletsPerClip;
  }
  UpdateUI();
  isReloading = false;
  CanAim = true;
  CanFire = true;
  inReloadMode = false;
}

// Spreads up to three sounds over the reload time. For 3 seconds with all three set, and no
// shotgun, they play at 0, 1 and 2, and the head state goes back to 0 at 2.65. A sound that is not
// set also drops its wait.
engine::Task qv_Gun::ReloadSoundIE() {
  const float u = (Info ? Info->ReloadTime : 0.0f) / 3.0f;
  if (ReloadSound.IsValid()) {
    PlayOn(Source.Get(), ReloadSound);
    if (framework::WeaponManager* manager = GManager()) manager->HeadReloadState(1);
  }
  if (ReloadSound2.IsValid()) {
    if (Kind() != GunType::Shotgun) {
      co_await engine::WaitForSeconds(u);
      PlayOn(Source.Get(), ReloadSound2);
    } else {
      // One sound per missing shell: with 4 missing and a third of 1 second, each waits 0.25 +
      // 0.025. A full magazine skips the loop, so there is no division by 0.
      const int n = bulletsPerClip - bulletsLeft_;
      for (int i = 0; i < n; ++i) {
        co_await engine::WaitForSeconds(u / static_cast<float>(n) + kShellInsertPause);
        PlayOn(Source.Get(), ReloadSound2);
      }
    }
  }
  if (ReloadSound3.IsValid()) {
    co_await engine::WaitForSeconds(u);
    PlayOn(Source.Get(), ReloadSound3);
    if (framework::WeaponManager* manager = GManager()) manager->HeadReloadState(2);
  }
  co_await engine::WaitForSeconds(kReloadTailWait);
  if (framework::WeaponManager* manager = GManager()) manager->HeadReloadState(0);
}

void qv_Gun::OnReload() {
  if (TakesButtonInput() && m_CanReload()) Reload(kReloadDelay);
}

// Reaches only a reload the animator plays; the timed task in ReloadTask is not stopped here.
void qv_Gun::CancelReloading() {
  if (framework::WeaponAnimator* anim = Animat()) anim->CancelReload();
}

// Loads rounds while a reload is under way. Loose bullets are charged here as they go in, whereas
// a clip is charged once, in FinishReload. Nothing is clamped, so the caller must keep within the
// magazine size and the reserve.
void qv_Gun::AddBullet(int bullet) {
  if (AmmoType == AmmunitionType::Bullets) numberOfClips -= bullet;
  bulletsLeft_ += bullet;
  UpdateUI();
}

void qv_Gun::FinishReload() {
  if (AmmoType == AmmunitionType::Clips) --numberOfClips;
  isReloading = false;
  CanAim = true;
  CanFire = true;
  inReloadMode = false;
}

void qv_Gun::PlayReloadAudio(int part) {
  if (SoundReloadByAnim) return;
  switch (part) {
    case 0: PlayOn(Source.Get(), ReloadSound); break;
    case 1: PlayOn(Source.Get(), ReloadSound2); break;
    case 2: PlayOn(Source.Get(), ReloadSound3); break;
    default: break;
  }
}

// Adds a kit to the reserve, never to the magazine. In bullet mode clips are converted, so 20
// bullets and 2 clips of 30 add 80. In clip mode only t_clips counts, up to the maximum: 4 of 5
// plus 3 gives 5.
void qv_Gun::OnPickUpAmmo(int bullets, int t_clips, int projectiles) {
  const GunType kind = Kind();
  if (kind == GunType::Knife) return;
  framework::HudReferences* hud = framework::HudReferences::Instance(GetEngine());
  const std::string name = Info ? Info->Name : std::string();
  if (AmmoType == AmmunitionType::Bullets) {
    if (kind == GunType::Grenade) {
      numberOfClips += projectiles;
      if (hud) hud->ShowLeftNotifier(core::Format("+{0} {1}", projectiles, name));
    } else {
      const int n = bullets + t_clips * bulletsPerClip;
      numberOfClips += n;
      if (hud) hud->ShowLeftNotifier(core::Format("+{0} {1} Bullets", n, name));
    }
  } else if (numberOfClips < maxNumberOfClips) {
    numberOfClips = std::min(numberOfClips + t_clips, maxNumberOfClips);
  }
  UpdateUI();
}

void qv_Gun::OnLauncherNotAmmo() {
  // With a round loaded the model stays as it was, so one shown during the reload remains visible
  // afterwards.
  if (bulletsLeft_ > 0) return;
  for (auto& weak : OnAmmoLauncher) {
    engine::SceneObject* model = weak.Get();
    if (!model) continue;
    if (isReloading) {
      model->SetActive(true);
      // activeGrenade remembers the state last sent, so repeated calls and further models in the
      // list send nothing until it changes.
      if (!activeGrenade) {
        if (qv_SyncWeapon* sync = Sync.Get()) sync->SyncOffAmmoGrenade(true);
        activeGrenade = true;
      }
    } else {
      model->SetActive(false);
      if (activeGrenade) {
        if (qv_SyncWeapon* sync = Sync.Get()) sync->SyncOffAmmoGrenade(false);
        activeGrenade = false;
      }
    }
  }
}
