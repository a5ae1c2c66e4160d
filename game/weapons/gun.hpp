// The local player's first-person weapon: one class for every kind (rifle, pistol, shotgun,
// burst rifle, sniper rifle, grenade, knife). While enabled it reads the input each frame, fires
// through the fire-rate gate, aims, grows and shrinks its spread, kicks the view, reloads in
// either ammunition mode and switches fire modes, and tells the HUD, the crosshair and the
// player's networking pieces what it is doing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "game/definitions/types.hpp"
#include "game/weapons/delay_smooth.hpp"
#include "game/weapons/gun_base.hpp"
#include "game/weapons/gun_bob.hpp"
#include "game/weapons/sync_hooks.hpp"
#include "platform/core/event.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/camera.hpp"
#include "platform/engine/particle_system.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"
#include "platform/physics/physics.hpp"

namespace framework {
class AutoFireAid;
class Crosshair;
class FirstPersonController;
class ObjectPool;
class RecoilManager;
class WeaponAnimator;
class WeaponManager;
}  // namespace framework
namespace ui {
class Text;
}
class qv_TouchHelper;

class qv_Gun : public qv_GunBase {
 public:
  float CrossHairScale = 8.0f;
  bool SoundReloadByAnim = false;
  engine::AudioClip TakeSound;
  engine::AudioClip FireSound;
  engine::AudioClip DryFireSound;
  engine::AudioClip ReloadSound;
  engine::AudioClip ReloadSound2;
  // Also the pump or bolt sound after a shotgun or sniper shot.
  engine::AudioClip ReloadSound3;
  // Source of the delayed pump or bolt sound; Source when not set.
  engine::Weak<engine::AudioSource> DelaySource;
  std::string BulletName = "bullet";
  // Object template names of the thrown grenade and of a rocket.
  std::string grenade;
  std::string rocket;
  engine::Weak<engine::ParticleSystem> muzzleFlash;
  engine::Weak<engine::Transform> muzzlePoint;
  engine::Weak<engine::ParticleSystem> shell;
  engine::Weak<engine::SceneObject> impactEffect;
  core::Vector3 AimPosition{0.0f};
  core::Vector3 DefaultPos{0.0f};
  core::Vector3 CurrentPos{0.0f};
  bool CanAim = false;
  bool useSmooth = true;
  float AimSmooth = 10.0f;
  float ShakeIntense = 0.03f;
  float AimFog = 50.0f;
  float DefaultFog = 60.0f;
  float CurrentFog = 0.0f;
  float DeafultSmoothSway_ = 3.0f;
  bool CanAuto = true;
  bool CanSemi = true;
  bool CanSingle = true;
  int pelletsPerShot = 10;
  float delayForSecondFireSound = 0.45f;
  int roundsPerBurst = 3;
  float lagBetweenShots = 0.5f;
  bool isBursting = false;
  std::vector<engine::Weak<engine::SceneObject>> OnAmmoLauncher;
  bool ThrowByAnimation = false;
  int impactForce = 50;
  float bulletSpeed = 200.0f;
  bool AutoReload = true;
  bool SplitReloadAnimation = false;
  int bulletsPerClip = 50;
  int numberOfClips = 5;
  int maxNumberOfClips = 10;
  float DelayFire = 0.85f;
  float baseSpread = 1.0f;
  float maxSpread = 4.0f;
  float spreadPerSecond = 0.2f;
  float spread = 0.0f;
  float decreaseSpreadPerSec = 0.5f;
  float AimSwayAmount = 0.01f;
  float DefaultSpreat = 1.0f;
  float DefaultMaxSpread = 4.0f;
  bool isReloading = false;
  float nextFireTime = 0.0f;
  float RecoilAmount = 5.0f;
  float RecoilSpeed = 2.0f;
  bool m_enable = true;
  engine::Weak<qv_GunBob> GunBob;
  engine::Weak<qv_DelaySmooth> SwayGun;
  engine::Weak<qv_SyncWeapon> Sync;
  engine::Weak<framework::RecoilManager> RecoilManager;
  engine::Weak<framework::Crosshair> Crosshair;
  engine::Weak<qv_TouchHelper> TouchHelper;
  engine::Weak<framework::AutoFireAid> AutoFire;
  bool activeGrenade = true;
  bool alreadyKnife = false;
  engine::Weak<engine::AudioSource> Source;
  engine::Weak<engine::Camera> WeaponCamera;
  engine::Weak<ui::Text> FireTypeText;
  bool inReloadMode = false;
  AmmunitionType AmmoType = AmmunitionType::Bullets;
  engine::Weak<engine::Camera> PlayerCamera;
  engine::Weak<engine::AudioSource> FireSource;
  bool CanFire = false;
  engine::Weak<framework::ObjectPool> Pooling;
  bool isInitialized = false;
  engine::Transform* m_Transform = nullptr;
  BulletData BulletSettings;
  PlayerFPState FPState = PlayerFPState::Idle;
  core::Vector3 firePosition{0.0f};
  core::Quaternion fireRotation = core::math::Identity();
  bool grenadeFired = false;
  engine::Weak<engine::SceneObject> instancedBullet;
  physics::RaycastHit hit;

  qv_Gun() = default;
  qv_Gun(const qv_Gun&) = default;

  // ---- life cycle (framework::FirstPersonWeapon) ----
  void Initialized() override;
  void Setup(bool initial) override;
  void DisableWeapon(bool isFastKill) override;
  bool FireRatePassed() const override;
  void OnPickUpAmmo(int bullets, int t_clips, int projectiles) override;
  // A thrown weapon carries its reserve as whole magazines (the rounds mode's rounds beyond the
  // last whole magazine stay behind), the same unit the pick-up of ammunition adds.
  int ReserveAmmo() const override {
    return AmmoType == AmmunitionType::Bullets && bulletsPerClip > 0 ? numberOfClips / bulletsPerClip
                                                                     : numberOfClips;
  }
  void SetAmmo(int clips, int bullets) override {
    numberOfClips = AmmoType == AmmunitionType::Bullets ? clips * bulletsPerClip : clips;
    bulletsLeft_ = bullets;
  }
  void AddBullet(int bullet) override;
  void FinishReload() override;
  void PlayReloadAudio(int part) override;

  // ---- knife and grenade ----
  // Strikes when the gate allows; returns the length of the last strike animation (0 without a
  // weapon animator or without a strike).
  float Knife_Fire(bool quickFire);
  engine::Task KnifeSendFire();
  void FastKnifeFire(std::function<void()> callBack) override;
  engine::Task IEFastKnife(std::function<void()> callBack);
  void GrenadeFire(bool fastFire);
  engine::Task ThrowGrenade(bool fastFire, bool useDelay);
  void FireOneProjectile(const core::Vector3& angular);
  engine::Task FastGrenadeFire(std::function<void()> callBack) override;
  void OnThrowEvent() override;
  // The last projectile thrown, while it exists.
  engine::SceneObject* LastProjectile() const { return lastProjectile_.Get(); }

  void DrawComplete();
  void UpdateUI();
  void OnRoundEnd() { m_enable = false; }
  void SetFireTypeName();
  void ChangeTypeFire();
  void SyncState();
  void SetToAim();

  // ---- firing ----
  void InputUpdate();
  void OnFire();
  void HandleAutoFire();
  void MachineGun_Fire();
  void ShotGun_Fire();
  engine::Task Burst_Fire();
  void Sniper_Fire();
  void FireOneShot();
  // Origin and orientation of the next bullet; returns the point aimed at.
  core::Vector3 GetBulletPosition(core::Vector3& position, core::Quaternion& rotation);
  void PlayFireAudio();
  engine::Task DelayFireSound();
  void EjectShell();
  void Kick();
  void CancelFiring() { isFiring_ = false; }

  // ---- aiming and spread ----
  void Aim();
  void UpdateSpread();

  // ---- reloading ----
  void Reload(float delay);
  void OnReload();
  void CancelReloading();
  engine::Task ReloadSoundIE();
  void OnLauncherNotAmmo();

  // ---- properties ----
  bool BlockAimFoV() const { return blockAimFoV_; }
  void SetBlockAimFoV(bool value) { blockAimFoV_ = value; }
  float BaseSpread() const;
  bool FireButtonDown() const;
  bool FireButton() const;
  bool AimButton() const;
  framework::WeaponAnimator* Animat();
  framework::FirstPersonController* controller();
  qv_PlayerSync* PlayerSync();
  framework::WeaponManager* GManager() const;
  int GetCompactClips() const;
  bool m_CanFire();
  bool FireWhileRun();
  bool m_CamAim();
  bool m_CanReload();
  // The catalogue kind (the fire mode for firearms).
  GunType Kind() const { return Info ? Info->Type : GunType::Machinegun; }

  // ---- engine moments ----
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnUpdate() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  // Event tokens and the running reload; a copy of the weapon starts without any.
  struct Handlers {
    Handlers() = default;
    Handlers(const Handlers&) {}
    Handlers& operator=(const Handlers&) { return *this; }
    void Release() {
      ammoKit.Release();
      roundEnd.Release();
      fireClick.Release();
      reload.Release();
    }
    core::Subscription ammoKit, roundEnd, fireClick, reload;
    engine::TaskHandle reloadTask;
    engine::TaskHandle throwTask;
  };

  engine::Task ReloadTask(float waitTime);
  bool TakesButtonInput();
  void FillBulletSettings();
  void KnifeHit(const physics::RaycastHit& strike);
  // The shots due now: fires `shot` (which advances nextFireTime) while the weapon is behind.
  template <typename Shot>
  void FireDueShots(Shot&& shot);
  // Moves nextFireTime on by one fire interval.
  void AdvanceFireTime();
  void StartFiringWindow();
  void Shake();
  void PlayOn(engine::AudioSource* source, const engine::AudioClip& clip);
  void RestoreCameraFov();
  void ClearShotsInProgress();
  engine::Camera* FindPlayerCamera();
  engine::SceneObject& RootObject() const;
  physics::Collider* OwnCollider() const;
  qv_TouchHelper* Touch();
  bool TouchFireDown();
  bool TouchAim();

  bool blockAimFoV_ = false;
  engine::Weak<framework::WeaponAnimator> _anim;
  engine::Weak<framework::FirstPersonController> _controller;
  engine::Weak<qv_PlayerSync> _Sync;
  engine::Weak<engine::SceneObject> lastProjectile_;
  bool reportedNoGrenade_ = false;
  // The throw under way by animation is a quick one: its release leaves the next grenade to the
  // quick action instead of reloading.
  bool fastThrow_ = false;
  Handlers handlers_;
};
