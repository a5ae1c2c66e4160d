/*
 * Runs one first-person weapon, from drawing it through aiming, firing and spread to putting it
 * away. Each frame InputUpdate settles isAimed_ and isFiring_, Aim turns them into pose, zoom and
 * spread limits, SyncState publishes the resulting state and UpdateSpread moves the spread within
 * those limits. Shots are paced by nextFireTime, which runs behind the clock and is advanced once
 * per shot, and they end in FireOneShot. Reloads cut short by putting the weapon away are
 * remembered in inReloadMode and resumed when it is drawn.
 */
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
#include "platform/framework/match/room_menu.hpp"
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

// How long a single press counts as firing; the press itself is reported for one frame, too short
// for the spread and the published state to show it.
constexpr float kCancelFiringDelay = 0.12f;
constexpr float kAimPointDistance = 100.0f;
// Hits no farther from the muzzle than this leave the bullet on the camera's ray; see
// GetBulletPosition.
constexpr float kMuzzleRule = 5.0f;
constexpr float kShakeDuration = 0.25f;
constexpr float kShakeIntensity = 0.03f;
// Serves as both the base and the maximum spread of an aimed sniper, so firing cannot widen it
// beyond this.
constexpr float kSniperAimSpread = 0.01f;

// Kinds without a case of their own share style 0.
int CrosshairStyle(GunType kind) {
  switch (kind) {
    case GunType::Knife: return 1;
    case GunType::Shotgun: return 2;
    case GunType::Grenade: return 3;
    default: return 0;
  }
}

// Relies on the kinds being numbered from zero with Knife as the highest; a kind added after Knife
// would be rejected until this bound is changed.
bool KnownKind(GunType kind) {
  const auto v = static_cast<std::int32_t>(kind);
  return v >= 0 && v <= static_cast<std::int32_t>(GunType::Knife);
}

}  // namespace

// ---------------------------------------------------------------- engine moments

void qv_Gun::Awake() {
  // Invoke and CancelInvoke find these methods by name, so the strings must match the ones used in
  // the calls below.
  RegisterInvokable("DrawComplete", [this] { DrawComplete(); });
  RegisterInvokable("CancelFiring", [this] { CancelFiring(); });
  m_Transform = &GetTransform();
  Initialized();
}

// References to parts of the weapon are redirected to the copy's own parts; otherwise the copy
// would flash, eject shells and play sounds on the original.
void qv_Gun::OnCloned(const engine::CloneMap& map) {
  DelaySource = map.Remap(DelaySource.Get());
  muzzleFlash = map.Remap(muzzleFlash.Get());
  muzzlePoint = map.Remap(muzzlePoint.Get());
  shell = map.Remap(shell.Get());
  impactEffect = map.Remap(impactEffect.Get());
  Source = map.Remap(Source.Get());
  FireSource = map.Remap(FireSource.Get());
  for (auto& o : OnAmmoLauncher) o = map.Remap(o.Get());
  m_Transform = nullptr;
}

void qv_Gun::OnEnable() {
  engine::Engine& engine = GetEngine();
  // A drawn weapon starts without a burst or throw in progress: the tasks that ran them were
  // stopped when it was put away.
  ClearShotsInProgress();
  PlayOn(Source.Get(), TakeSound);
  // Firing stays blocked until the draw ends, either in DrawComplete or, without an animator, in
  // the branch below.
  CanFire = false;
  UpdateUI();
  if (framework::WeaponAnimator* anim = Animat()) {
    // A draw still pending from before is dropped, so its earlier end cannot make this one ready
    // too soon.
    CancelInvoke("DrawComplete");
    // DrawWeapon's result is the delay, which ties readiness to the length of the animation.
    Invoke("DrawComplete", anim->DrawWeapon());
  } else {
    CanFire = true;
    CanAim = true;
    if (inReloadMode) Reload(kReloadDelay);
  }
  auto& hub = framework::EventHub::Of(engine);
  // Subscribed on each enable and released in OnDisable, so a weapon that is put away does not
  // react to pickups or the round's end.
  handlers_.ammoKit = hub.AmmoKit.Subscribe([this](int b, int c, int p) { OnPickUpAmmo(b, c, p); });
  handlers_.roundEnd = hub.RoundEnd.Subscribe([this] { OnRoundEnd(); });
  if (engine.Input().TouchSupported()) {
    auto& touch = framework::TouchEvents::Of(engine);
    // Clicks arrive as events on touch devices; with a pointer, InputUpdate polls the button
    // instead.
    handlers_.fireClick = touch.OnFireClick.Subscribe([this] { OnFire(); });
    handlers_.reload = touch.OnReload.Subscribe([this] { OnReload(); });
  }
  if (framework::Crosshair* c = Crosshair.Get()) c->Change(CrosshairStyle(Kind()));
  SetFireTypeName();
}

void qv_Gun::OnDisable() {
  handlers_.Release();
  // A weapon put away before its draw ended must not become ready while it is away.
  CancelInvoke("DrawComplete");
  isAimed_ = false;
  RestoreCameraFov();
  // Stopping the tasks also ends a burst or a delayed sound halfway, so the flags they would have
  // reset are cleared by hand further down.
  StopAllTasks();
  // The interrupted reload is turned into a request that the next draw picks up, instead of
  // leaving the weapon stuck in the reloading state.
  if (isReloading) {
    inReloadMode = true;
    isReloading = false;
  }
  ClearShotsInProgress();
}

void qv_Gun::OnUpdate() {
  engine::Engine& engine = GetEngine();
  engine::Input& input = engine.Input();
  if (!input.TouchSupported() && !input.CursorLocked()) {
    // A menu has the pointer: the weapon only takes the menu's view of it.
    if (engine::Camera* camera = WeaponCamera.Get())
      if (framework::RoomMenu* menu = framework::RoomMenu::Instance(engine))
        camera->fieldOfView = menu->WeaponCameraFieldOfView;
    return;
  }
  if (!m_enable) return;
  // The order matters: Aim needs this frame's isAimed_, and UpdateSpread clamps against the limits
  // Aim has just set.
  InputUpdate();
  Aim();
  SyncState();
  UpdateSpread();
  if (Kind() == GunType::Grenade) OnLauncherNotAmmo();
}

// ---------------------------------------------------------------- creation and set-up

void qv_Gun::Initialized() {
  // A second pass would do harm, not just waste time: Setup multiplies numberOfClips, and the
  // recorded defaults could be taken from values that aiming has already changed.
  if (isInitialized) return;
  engine::Engine& engine = GetEngine();
  m_Transform = &GetTransform();
  engine::SceneObject& root = RootObject();
  GunBob = root.GetComponentInChildren<qv_GunBob>(true);
  SwayGun = root.GetComponentInChildren<qv_DelaySmooth>(true);
  Sync = root.GetComponentInChildren<qv_SyncWeapon>(true);
  RecoilManager = root.GetComponentInChildren<framework::RecoilManager>(true);
  Pooling = framework::ObjectPool::Instance(engine);
  // PlayFireAudio changes clip and pitch on this source, so one is created when none is assigned,
  // rather than altering Source, which plays the other sounds.
  if (!FireSource) {
    auto& added = GetObject().AddComponent<engine::AudioSource>();
    added.playOnAwake = false;
    FireSource = &added;
  }
  Crosshair = framework::Crosshair::Instance(engine);
  Source = GetComponent<engine::AudioSource>();
  if (framework::HudReferences* hud = framework::HudReferences::Instance(engine))
    FireTypeText = hud->FireTypeText;
  if (auto* settings = root.GetComponent<framework::PlayerSettings>())
    PlayerCamera = settings->GetPlayerCamera();
  TouchHelper = qv_TouchHelper::Instance(engine);
  AutoFire = framework::AutoFireAid::Instance(engine);
  // Kept because Aim overwrites baseSpread and maxSpread each frame and needs the untouched values
  // to derive them from.
  DefaultSpreat = baseSpread;
  DefaultMaxSpread = maxSpread;
  // Must be known before Setup, which decides by it whether the reserve is counted in magazines or
  // in bullets.
  AmmoType = framework::GameSettings::Of(engine).AmmoType;
  if (framework::Crosshair* c = Crosshair.Get()) c->Block(false);
  Setup(false);
  isInitialized = true;
}

void qv_Gun::Setup(bool initial) {
  bulletsLeft_ = bulletsPerClip;
  DefaultPos = GetTransform().LocalPosition();
  engine::Camera* camera = FindPlayerCamera();
  if (camera) {
    engine::Transform& node = camera->GetTransform();
    // The weapon camera is expected on the first child of the player camera; without children
    // there is none, and users of WeaponCamera test for that.
    WeaponCamera = node.ChildCount() > 0
                       ? node.Children().front()->GetObject().GetComponent<engine::Camera>()
                       : nullptr;
    // The zoom to return to, so it has to be read before aiming changes the camera.
    DefaultFog = camera->fieldOfView;
  }
  if (!initial) {
    if (qv_DelaySmooth* sway = SwayGun.Get()) DeafultSmoothSway_ = sway->Smoothness;
    // With loose bullets the reserve is converted from magazines: 4 magazines of 30 become 120.
    // From then on numberOfClips holds bullets, which is why GetCompactClips divides again.
    if (AmmoType == AmmunitionType::Bullets) numberOfClips *= bulletsPerClip;
  }
  CanAim = true;
  Info = framework::GameSettings::Of(GetEngine()).GetWeaponShared(GunID);
}

void qv_Gun::DrawComplete() {
  CanFire = true;
  CanAim = true;
  // Resumes a reload that was cut short when the weapon was last put away.
  if (inReloadMode) Reload(kReloadDelay);
}

void qv_Gun::UpdateUI() {
  framework::HudReferences* hud = framework::HudReferences::Instance(GetEngine());
  if (!hud || !Info) return;
  hud->ShowWeapon(Info->Name, bulletsLeft_, numberOfClips);
}

// Starts putting the weapon away: blocks aiming and firing, saves an unfinished reload for the
// next draw and restores the zoom. A fast kill leaves the running tasks and their flags alone, so
// an action already started can finish.
void qv_Gun::DisableWeapon(bool isFastKill) {
  // The weapon stays enabled while it is being put away; a draw ending meanwhile must not make
  // it ready again.
  CancelInvoke("DrawComplete");
  CanAim = false;
  if (isReloading) {
    inReloadMode = true;
    isReloading = false;
  }
  CanFire = false;
  if (framework::WeaponAnimator* anim = Animat()) anim->HideWeapon();
  if (framework::WeaponManager* manager = GManager()) manager->HeadReloadState(0);
  RestoreCameraFov();
  if (!isFastKill) {
    StopAllTasks();
    ClearShotsInProgress();
  }
}

void qv_Gun::SetFireTypeName() {
  ui::Text* label = FireTypeText.Get();
  if (!label) return;
  switch (Kind()) {
    case GunType::Machinegun: label->text = qv_GameTexts::FireTypeAuto; break;
    case GunType::Burst: label->text = qv_GameTexts::FireTypeSemi; break;
    case GunType::Shotgun:
    case GunType::Sniper:
    case GunType::Pistol: label->text = qv_GameTexts::FireTypeSingle; break;
    default: label->text = "--"; break;
  }
}

// Picks the next allowed mode for the current one, with a second choice when the first is not
// permitted. If all three are allowed, the cycle is Burst, Pistol, Machinegun and back to Burst;
// if no other is allowed, the mode stays but the sound still plays.
void qv_Gun::ChangeTypeFire() {
  if (!GetEngine().Input().GetKeyDown(engine::KeyCode::B) || !Info) return;
  GunType next = Info->Type;
  switch (Info->Type) {
    case GunType::Burst:
      if (CanSingle) next = GunType::Pistol;
      else if (CanAuto) next = GunType::Machinegun;
      break;
    case GunType::Pistol:
      if (CanAuto) next = GunType::Machinegun;
      else if (CanSemi) next = GunType::Burst;
      break;
    case GunType::Machinegun:
      if (CanSemi) next = GunType::Burst;
      else if (CanSingle) next = GunType::Pistol;
      break;
    // Shotguns, snipers, grenades and knives have no alternative modes.
    default: break;
  }
  Info->Type = next;
  SetFireTypeName();
  if (framework::WeaponManager* manager = GManager()) manager->PlaySound(0);
}

void qv_Gun::SyncState() {
  // The first match wins: reloading hides firing and aiming, and those three hide running. A
  // weapon that fires while the player runs is therefore published as firing.
  if (isFiring_ && !isReloading) {
    FPState = isAimed_ ? PlayerFPState::FireAiming : PlayerFPState::Firing;
  } else if (isAimed_ && !isReloading) {
    FPState = PlayerFPState::Aiming;
  } else if (isReloading) {
    FPState = PlayerFPState::Reloading;
  } else if (framework::FirstPersonController* c = controller();
             c && c->State() == PlayerState::Running) {
    FPState = PlayerFPState::Running;
  } else {
    FPState = PlayerFPState::Idle;
  }
  if (qv_PlayerSync* sync = PlayerSync()) sync->FPState = FPState;
}

// ---------------------------------------------------------------- input and firing

void qv_Gun::InputUpdate() {
  engine::Engine& engine = GetEngine();
  const framework::GameSettings& settings = framework::GameSettings::Of(engine);
  // Typing in the chat must not fire, reload or switch modes; the flags keep their last values
  // meanwhile.
  if (settings.isChatOpen) return;
  engine::Input& input = engine.Input();
  const bool touch = input.TouchSupported();
  const bool autoFire = settings.AutomaticFire && AutoFire;
  const GunType kind = Kind();

  if (touch) {
    if (autoFire) {
      HandleAutoFire();
    } else if (kind == GunType::Machinegun && TouchFireDown() && m_CanFire()) {
      MachineGun_Fire();
    }
  } else {
    // Automatic fire and the button may both act in one frame. They share nextFireTime, so with a
    // positive fire rate the second finds no shot due.
    if (autoFire) HandleAutoFire();
    const bool down = FireButtonDown();
    if (m_CanFire()) {
      if (down) {
        switch (kind) {
          case GunType::Shotgun: ShotGun_Fire(); break;
          case GunType::Sniper: Sniper_Fire(); break;
          case GunType::Pistol: MachineGun_Fire(); break;
          case GunType::Burst:
            // The burst is a task that lasts several frames, so a new press must not start another
            // beside it.
            if (!isBursting) StartTask(Burst_Fire());
            break;
          case GunType::Grenade:
            if (!grenadeFired) GrenadeFire(false);
            break;
          case GunType::Knife:
            if (!alreadyKnife) Knife_Fire(false);
            break;
          default: break;
        }
      }
      // Automatic weapons fire while the button is held, and FireDueShots decides how many shots
      // this frame owes.
      if (kind == GunType::Machinegun && FireButton()) MachineGun_Fire();
    } else if (down && bulletsLeft_ < 0 && !isReloading && kind != GunType::Knife &&
               DryFireSound.IsValid()) {
      PlayOn(Source.Get(), DryFireSound);
    }
  }

  if (kind != GunType::Grenade && kind != GunType::Knife) {
    // Read anew each frame, so letting go, starting to run or losing CanAim ends aiming at once.
    isAimed_ = (touch ? TouchAim() : AimButton()) && m_CamAim();
    if (touch || input.CursorLocked())
      if (framework::Crosshair* c = Crosshair.Get()) c->OnAim(isAimed_);
  }

  if (input.GetKeyDown(engine::KeyCode::R) && m_CanReload()) Reload(kReloadDelay);

  if (kind == GunType::Machinegun || kind == GunType::Pistol || kind == GunType::Burst)
    ChangeTypeFire();

  // Read again because ChangeTypeFire may just have switched the mode, and the firing flag depends
  // on the new one.
  const GunType now = Kind();
  if (now == GunType::Grenade || now == GunType::Knife) return;
  if (touch) {
    // With automatic fire on, HandleAutoFire has already set the flag, and this must not overwrite
    // it.
    if (!settings.AutomaticFire) isFiring_ = TouchFireDown() && m_CanFire();
  } else if (now == GunType::Machinegun) {
    // Held fire sets the flag directly, while single presses below need a window that outlasts the
    // frame.
    isFiring_ = FireButton() && m_CanFire();
  } else if (FireButtonDown() && m_CanFire()) {
    StartFiringWindow();
  }
}

void qv_Gun::StartFiringWindow() {
  isFiring_ = true;
  // A new shot restarts the window: fired 0.1 s after the last one, it moves the end from 0.12 s
  // to 0.22 s after the first.
  CancelInvoke("CancelFiring");
  Invoke("CancelFiring", kCancelFiringDelay);
}

bool qv_Gun::TakesButtonInput() {
  // The touch buttons follow the same rules as the pointer: nothing after round end or while
  // the chat is being typed into.
  return m_enable && !framework::GameSettings::Of(GetEngine()).isChatOpen;
}

void qv_Gun::OnFire() {
  if (!TakesButtonInput()) return;
  const GunType kind = Kind();
  if (bulletsLeft_ <= 0 && !isReloading && kind != GunType::Knife && DryFireSound.IsValid())
    PlayOn(Source.Get(), DryFireSound);
  // With a round loaded, a shotgun or sniper may break off its reload to shoot; the check that
  // follows then decides whether it can.
  if (isReloading && (kind == GunType::Shotgun || kind == GunType::Sniper) && bulletsLeft_ >= 1)
    CancelReloading();
  if (!m_CanFire()) return;
  switch (kind) {
    case GunType::Shotgun: ShotGun_Fire(); break;
    case GunType::Machinegun: break;  // held fire is read each frame
    case GunType::Sniper: Sniper_Fire(); break;
    case GunType::Pistol: MachineGun_Fire(); break;
    case GunType::Burst:
      if (!isBursting) StartTask(Burst_Fire());
      break;
    case GunType::Grenade:
      if (!grenadeFired) GrenadeFire(false);
      break;
    case GunType::Knife: Knife_Fire(false); break;
    default: GetEngine().Log().Warning("Unknown gun type"); break;
  }
}

void qv_Gun::HandleAutoFire() {
  framework::AutoFireAid* aid = AutoFire.Get();
  // The flag follows the aid's decision, before ammunition or readiness are considered.
  isFiring_ = aid && aid->Fire();
  if (!isFiring_) return;
  const GunType kind = Kind();
  if (!KnownKind(kind)) {
    GetEngine().Log().Warning("Unknown gun type");
    return;
  }
  // Grenades are known kinds but have no case below, so automatic fire does not throw them.
  if (!m_CanFire()) return;
  switch (kind) {
    case GunType::Machinegun:
    case GunType::Pistol: MachineGun_Fire(); break;
    case GunType::Shotgun: ShotGun_Fire(); break;
    case GunType::Sniper: Sniper_Fire(); break;
    case GunType::Burst:
      if (!isBursting) StartTask(Burst_Fire());
      break;
    case GunType::Knife:
      if (!alreadyKnife) Knife_Fire(false);
      break;
    default: break;
  }
}

// Moves the fire time on by one interval instead of setting it to the present. The unused part of
// a frame is kept that way, and the average rate does not depend on the frame length.
void qv_Gun::AdvanceFireTime() {
  const float r = Info ? Info->FireRate : 0.0f;
  // A rate of zero or less would never catch up with the clock: one shot per frame then.
  if (r > 0.0f) {
    nextFireTime += r;
  } else {
    nextFireTime = GetEngine().Clock().Time();
  }
}

// Runs the shot once for each interval due since the last frame. After a pause the start is pulled
// up to the previous frame, so idle time does not pile up shots. At time 10 with a rate of 0.1 and
// a 0.25 s frame it starts at 9.75 and fires at 9.75, 9.85 and 9.95; the next is due at 10.05. The
// shot must call AdvanceFireTime, or the loop would not end.
template <typename Shot>
void qv_Gun::FireDueShots(Shot&& shot) {
  const engine::Clock& clock = GetEngine().Clock();
  const float t = clock.Time();
  const float r = Info ? Info->FireRate : 0.0f;
  if (nextFireTime < t - r) nextFireTime = t - clock.DeltaTime();
  while (nextFireTime < t) shot();
}

// Also fires the pistol: the two kinds differ in whether the caller reads a held button or a
// single press.
void qv_Gun::MachineGun_Fire() {
  FireDueShots([this] {
    FireOneShot();
    if (framework::WeaponAnimator* anim = Animat()) {
      if (isAimed_) anim->AimFire();
      else anim->FireWeapon();
    }
    PlayFireAudio();
    --bulletsLeft_;
    UpdateUI();
    AdvanceFireTime();
    EjectShell();
    Kick();
    Shake();
    // The flash is skipped while aiming, when it would sit in the line of sight.
    if (!isAimed_)
      if (engine::ParticleSystem* flash = muzzleFlash.Get()) flash->Play();
    // Reloads by itself once the magazine is empty, provided a reserve is left.
    if (bulletsLeft_ <= 0 && numberOfClips > 0 && AutoReload) Reload(kReloadDelay);
  });
}

void qv_Gun::ShotGun_Fire() {
  FireDueShots([this] {
    // At least one pellet leaves the barrel even if the setting is zero or negative. All pellets
    // together cost one round, taken off below.
    const int pellets = std::max(1, pelletsPerShot);
    for (int i = 0; i < pellets; ++i) FireOneShot();
    StartTask(DelayFireSound());
    if (framework::WeaponAnimator* anim = Animat()) anim->FireWeapon();
    Shake();
    EjectShell();
    AdvanceFireTime();
    --bulletsLeft_;
    UpdateUI();
    Kick();
    if (!isAimed_)
      if (engine::ParticleSystem* flash = muzzleFlash.Get()) flash->Play();
    // The reload waits for the delayed second sound and a little longer, so the two do not
    // overlap; the sniper does the same with a shorter margin.
    if (bulletsLeft_ <= 0 && numberOfClips > 0 && AutoReload)
      Reload(delayForSecondFireSound + 0.3f);
  });
}

void qv_Gun::Sniper_Fire() {
  FireDueShots([this] {
    FireOneShot();
    if (framework::WeaponAnimator* anim = Animat()) anim->FireWeapon();
    StartTask(DelayFireSound());
    --bulletsLeft_;
    UpdateUI();
    AdvanceFireTime();
    EjectShell();
    Kick();
    // The head animation belongs to the sniper alone among the kinds fired here.
    if (framework::WeaponManager* manager = GManager()) manager->PlayHeadState("Sniper");
    Shake();
    if (!isAimed_)
      if (engine::ParticleSystem* flash = muzzleFlash.Get()) flash->Play();
    if (bulletsLeft_ <= 0 && numberOfClips > 0 && AutoReload)
      Reload(delayForSecondFireSound + 0.2f);
  });
}

// Fires the rounds of one burst over several frames. It cannot use FireDueShots because it waits
// between rounds, so it repeats the same start-up correction of nextFireTime.
engine::Task qv_Gun::Burst_Fire() {
  const engine::Clock& clock = GetEngine().Clock();
  int shots = 0;
  bool emptied = false;
  {
    const float t = clock.Time();
    const float r = Info ? Info->FireRate : 0.0f;
    if (nextFireTime < t - r) nextFireTime = t - clock.DeltaTime();
  }
  // shots is not reset between passes, so later passes fire nothing and just move the time on.
  // With a rate of 0.1 and a burst that took 0.15 s from a start at 9.98, one pass gives 10.08 and
  // a second 10.18, past the clock at 10.15.
  while (nextFireTime < clock.Time()) {
    // An emptied magazine ends the burst for good: the catch-up only moves the fire time on.
    while (!emptied && shots < roundsPerBurst) {
      isBursting = true;
      FireOneShot();
      ++shots;
      --bulletsLeft_;
      Kick();
      EjectShell();
      UpdateUI();
      Shake();
      if (engine::ParticleSystem* flash = muzzleFlash.Get()) flash->Play();
      if (framework::WeaponAnimator* anim = Animat()) anim->FireWeapon();
      PlayFireAudio();
      co_await engine::WaitForSeconds(lagBetweenShots);
      if (bulletsLeft_ < 1) emptied = true;
    }
    AdvanceFireTime();
    if (bulletsLeft_ <= 0 && numberOfClips > 0 && AutoReload) Reload(kReloadDelay);
  }
  // A task stopped during a wait does not get here; ClearShotsInProgress resets the flag in that
  // case.
  isBursting = false;
}

void qv_Gun::FireOneShot() {
  engine::Engine& engine = GetEngine();
  const GunType kind = Kind();
  // Fills the settings that the new bullet receives in SetUp below.
  FillBulletSettings();

  // Fills firePosition and fireRotation through its reference parameters, so it has to run before
  // the bullet is created from them.
  const core::Vector3 aimed = GetBulletPosition(firePosition, fireRotation);

  if (!Pooling) Pooling = framework::ObjectPool::Instance(engine);
  // The pool may be absent or yield nothing; the crosshair, the network message and the sound
  // still follow.
  engine::SceneObject* bullet = nullptr;
  if (framework::ObjectPool* pool = Pooling.Get())
    bullet = pool->Instantiate(BulletName, firePosition, fireRotation);
  instancedBullet = bullet;
  if (bullet)
    if (auto* b = bullet->GetComponent<framework::Bullet>()) b->SetUp(BulletSettings);

  if (framework::Crosshair* c = Crosshair.Get()) c->OnFire();
  // Passes on the aimed point rather than the bullet, so the receiver can work out a path of its
  // own.
  if (qv_SyncWeapon* sync = Sync.Get()) sync->Firing(static_cast<int>(kind), aimed);
  if (kind != GunType::Grenade) {
    // The spatial spread of the source is not modelled; the draw keeps the random sequence.
    framework::Random::Of(engine).Range(1.0f, 1.5f);
    PlayOn(Source.Get(), FireSound);
  }
}

// Chooses where the bullet starts and which way it faces, and returns the point aimed at. The
// camera's ray decides the target; if it hits more than 5 units from the muzzle, the bullet flies
// from the muzzle to that point. A wall 3 units away keeps the bullet at the camera, since the
// muzzle's offset from the eye would bend so short a path too much, while one 20 units away uses
// the muzzle.
core::Vector3 qv_Gun::GetBulletPosition(core::Vector3& position, core::Quaternion& rotation) {
  engine::Camera* camera = FindPlayerCamera();
  engine::Transform* parent = GetTransform().Parent();
  // The starting value, used when nothing distant enough is hit; the parent's rotation leaves out
  // any turn of the weapon node itself.
  rotation = parent ? parent->Rotation() : GetTransform().Rotation();
  if (!camera) {
    position = GetTransform().Position();
    // Without a camera the weapon's own forward direction stands in, with a target 100 units
    // ahead.
    return position + GetTransform().Forward() * kAimPointDistance;
  }
  const core::Vector3 origin = camera->Position();
  const core::Vector3 direction = camera->ViewDirection();
  position = origin;
  core::Vector3 aimed = origin + direction * kAimPointDistance;
  // hit is a member, so it is cleared to keep a miss from leaving the previous shot's result in
  // it.
  hit = physics::RaycastHit{};
  // The player's own capsule and body parts never catch the aim ray.
  if (physics::Physics(GetEngine()).Raycast(origin, direction, hit, physics::kInfinity,
                                            physics::kAllLayers, physics::QueryTriggers::Collide,
                                            OwnCollider())) {
    engine::Transform* muzzle = muzzlePoint.Get();
    const core::Vector3 from = muzzle ? muzzle->Position() : origin;
    if (core::math::Distance(hit.point, from) > kMuzzleRule) {
      rotation = core::math::LookRotation(hit.point - from);
      position = from;
      aimed = hit.point;
    }
  }
  return aimed;
}

void qv_Gun::PlayFireAudio() {
  engine::AudioSource* source = FireSource.Get();
  if (!source || !FireSound.IsValid()) return;
  framework::Random& random = framework::Random::Of(GetEngine());
  if (!(source->clip == FireSound)) source->clip = FireSound;
  random.Range(1.0f, 1.5f);  // spatial spread (not modelled by the audio source)
  // Raises the pitch by up to 7.5 percent at random, so repeated shots do not sound identical.
  source->pitch = random.Range(1.0f, 1.075f);
  source->Play();
}

// Plays the shot now and the follow-up sound after a delay. Putting the weapon away stops the
// task, so the second sound is then dropped.
engine::Task qv_Gun::DelayFireSound() {
  PlayFireAudio();
  co_await engine::WaitForSeconds(delayForSecondFireSound);
  engine::AudioSource* target = DelaySource.Get();
  // Falls back to the general source when no separate one is assigned.
  PlayOn(target ? target : Source.Get(), ReloadSound3);
}

void qv_Gun::EjectShell() {
  if (engine::ParticleSystem* s = shell.Get()) s->Play();
}

void qv_Gun::Kick() {
  if (framework::RecoilManager* recoil = RecoilManager.Get())
    recoil->SetRecoil(RecoilAmount, RecoilSpeed);
}

void qv_Gun::Shake() {
  framework::CameraShake shake;
  shake.amount = ShakeIntense;
  shake.duration = kShakeDuration;
  shake.intensity = kShakeIntensity;
  shake.aiming = isAimed_;
  // Raised as an event, so the weapon needs no reference to whatever shakes the camera.
  framework::EventHub::Of(GetEngine()).LocalShake.Raise(shake);
}

// ---------------------------------------------------------------- aiming and spread

void qv_Gun::Aim() {
  // A reload brings the weapon to its rest pose even while the aim button stays held; when it
  // ends, the same flag takes it back to the sights.
  const bool rest = !isAimed_ || isReloading;
  qv_GunBob* bob = GunBob.Get();
  qv_DelaySmooth* sway = SwayGun.Get();
  if (rest) {
    CurrentPos = DefaultPos;
    CurrentFog = DefaultFog;
    if (bob) bob->SetIntensitity(1.0f);
    if (sway) {
      // Written each frame from the recorded values, so leaving the aim needs no separate
      // restoring step.
      sway->Smoothness = DeafultSmoothSway_;
      sway->ResetSettings();
    }
    baseSpread = DefaultSpreat;
    maxSpread = DefaultMaxSpread;
  } else {
    CurrentPos = AimPosition;
    CurrentFog = AimFog;
    if (bob) bob->SetIntensitity(0.01f);
    if (sway) {
      sway->Smoothness = DeafultSmoothSway_ * 2.5f;
      sway->SetAmount(AimSwayAmount);
    }
    if (Kind() == GunType::Sniper) {
      baseSpread = kSniperAimSpread;
      maxSpread = kSniperAimSpread;
    } else {
      // Derived from the defaults and not from the current values; halving those would shrink the
      // spread further with each aimed frame.
      baseSpread = DefaultSpreat * 0.5f;
      maxSpread = DefaultMaxSpread * 0.5f;
    }
  }
  const float d = GetEngine().Clock().DeltaTime();
  engine::Transform& node = GetTransform();
  const core::Vector3 at = node.LocalPosition();
  // Lerp covers a share of the remaining distance and slows down near the end; MoveTowards goes at
  // a steady AimSmooth units per second.
  node.SetLocalPosition(useSmooth ? core::math::Lerp(at, CurrentPos, d * AimSmooth)
                                  : core::math::MoveTowards(at, CurrentPos, d * AimSmooth));
  // Left alone when blocked, as with a scope that shows the zoom through its own camera.
  if (engine::Camera* camera = PlayerCamera.Get(); camera && !blockAimFoV_) {
    framework::FirstPersonController* c = controller();
    const float target = CurrentFog + (c ? c->RunFovOffset() : 0.0f);
    camera->fieldOfView = core::math::Lerp(camera->fieldOfView, target,
                                           d * (useSmooth ? AimSmooth * 3.0f : AimSmooth));
  }
  if (bob) bob->SetIsAim(isAimed_);
}

void qv_Gun::UpdateSpread() {
  // Crouching halves both the growth and the lower limit.
  const bool crouch = Crosshair && Crosshair->isCrouch;
  if (isFiring_) {
    spread += crouch ? spreadPerSecond * 0.5f : spreadPerSecond;
  } else {
    spread -= decreaseSpreadPerSec;
  }
  const float lower = crouch ? baseSpread * 0.5f : baseSpread;
  // The upper limit is applied last and wins if the two cross: a lower limit of 2 and a maximum of
  // 1.5 give 1.5.
  spread = std::min(std::max(spread, lower), maxSpread);
}

// Jumps to the aiming position without the movement Aim would make over several frames.
void qv_Gun::SetToAim() { GetTransform().SetLocalPosition(AimPosition); }

// The same lower limit as in UpdateSpread; the two have to change together.
float qv_Gun::BaseSpread() const {
  return Crosshair && Crosshair->isCrouch ? baseSpread * 0.5f : baseSpread;
}

// ---------------------------------------------------------------- properties

bool qv_Gun::FireButtonDown() const { return GetEngine().Input().GetMouseButtonDown(0); }
bool qv_Gun::FireButton() const { return GetEngine().Input().GetMouseButton(0); }
bool qv_Gun::AimButton() const { return GetEngine().Input().GetMouseButton(1); }

framework::WeaponAnimator* qv_Gun::Animat() {
  // Looked up on first use and kept; the reference is weak, so a component that has gone is
  // searched for again. The next two getters work the same way on the root object.
  if (!_anim) _anim = GetObject().GetComponentInChildren<framework::WeaponAnimator>(true);
  return _anim.Get();
}

framework::FirstPersonController* qv_Gun::controller() {
  if (!_controller) _controller = RootObject().GetComponent<framework::FirstPersonController>();
  return _controller.Get();
}

qv_PlayerSync* qv_Gun::PlayerSync() {
  if (!_Sync) _Sync = RootObject().GetComponent<qv_PlayerSync>();
  return _Sync.Get();
}

framework::WeaponManager* qv_Gun::GManager() const {
  // Not kept between calls, so each one searches the player's hierarchy, inactive objects
  // included.
  return RootObject().GetComponentInChildren<framework::WeaponManager>(true);
}

int qv_Gun::GetCompactClips() const {
  // Rounds down: 95 bullets with 30 per magazine count as 3. A magazine size of zero gives 0
  // instead of a division by zero.
  return bulletsPerClip == 0 ? 0 : numberOfClips / bulletsPerClip;
}

bool qv_Gun::FireWhileRun() {
  if (framework::GameSettings::Of(GetEngine()).FireWhileRunning) return true;
  framework::FirstPersonController* c = controller();
  // Without a controller there is no running to forbid, so firing is allowed.
  return !c || c->State() != PlayerState::Running;
}

bool qv_Gun::m_CanFire() {
  // Covers ammunition, readiness and movement but not the fire rate, which the firing methods
  // check against nextFireTime.
  return bulletsLeft_ >= 1 && CanFire && !isReloading && FireWhileRun();
}

bool qv_Gun::m_CamAim() {
  framework::FirstPersonController* c = controller();
  return CanAim && (!c || c->State() != PlayerState::Running);
}

bool qv_Gun::m_CanReload() {
  framework::FirstPersonController* c = controller();
  const bool running = c && c->State() == PlayerState::Running;
  bool can = bulletsLeft_ < bulletsPerClip && numberOfClips >= 1 && !running && !isReloading;
  if (can && Kind() == GunType::Knife) can = nextFireTime >= GetEngine().Clock().Time();
  return can;
}

bool qv_Gun::FireRatePassed() const {
  const float r = Info ? Info->FireRate : 0.0f;
  // Asks for a full interval beyond nextFireTime, which is stricter than FireDueShots: with a rate
  // of 0.5 and a fire time of 10 it turns true after 10.5.
  return (GetEngine().Clock().Time() - nextFireTime) > r;
}

// ---------------------------------------------------------------- helpers

void qv_Gun::PlayOn(engine::AudioSource* source, const engine::AudioClip& clip) {
  // Takes a missing source or clip as silence, so callers need not test for either.
  if (source && clip.IsValid()) source->PlayOneShot(clip);
}

engine::Camera* qv_Gun::FindPlayerCamera() {
  // Tried again on each call until a camera is found, since it may not have been available during
  // Initialized.
  if (!PlayerCamera)
    if (auto* settings = RootObject().GetComponent<framework::PlayerSettings>())
      PlayerCamera = settings->GetPlayerCamera();
  return PlayerCamera.Get();
}

void qv_Gun::RestoreCameraFov() {
  // Sets the zoom in one step; Aim no longer runs to ease it back once the weapon is disabled.
  if (engine::Camera* camera = FindPlayerCamera()) camera->fieldOfView = DefaultFog;
}

void qv_Gun::ClearShotsInProgress() {
  isBursting = false;
  grenadeFired = false;
  // The task that closes the knife's window stops with the weapon: a knife put away inside it
  // (a quick knife is) would otherwise never strike with the pointer again.
  alreadyKnife = false;
}

// The top of the hierarchy the weapon hangs in, where the player's own components are looked up.
engine::SceneObject& qv_Gun::RootObject() const { return GetTransform().Root().GetObject(); }

physics::Collider* qv_Gun::OwnCollider() const {
  return RootObject().GetComponent<physics::CharacterController>();
}

qv_TouchHelper* qv_Gun::Touch() {
  // The touch canvas may load after the player: look it up again while it is missing.
  if (!TouchHelper) TouchHelper = qv_TouchHelper::Instance(GetEngine());
  return TouchHelper.Get();
}

bool qv_Gun::TouchFireDown() {
  const qv_TouchHelper* t = Touch();
  // A missing touch canvas counts as a button that is not pressed.
  return t && t->FireDown();
}

bool qv_Gun::TouchAim() {
  const qv_TouchHelper* t = Touch();
  return t && t->isAim();
}
