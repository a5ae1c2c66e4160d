/*
 * Plays animator states by name, stretched to the lengths set on the component, and times the
 * round-by-round reload and the grenade release. The insert reload is a task: InsertReload starts
 * it, CancelReload leaves it a request, and HideWeapon or a new InsertReload stops it outright.
 * Its results go to the weapon found among the parents, which is looked up afresh at each step.
 */
#include "platform/framework/player/weapon_animator.hpp"

#include "platform/engine/engine.hpp"
#include "platform/framework/player/first_person_weapon.hpp"
#include "platform/framework/player/weapon_manager.hpp"

namespace framework {

namespace {
constexpr const char* kThrowEvent = "ThrowEvent";

bool AnyLayerHas(const engine::Animator& animator, const char* state) {
  for (int layer = 0; layer < animator.LayerCount(); ++layer)
    if (animator.HasState(state, layer)) return true;
  return false;
}
}  // namespace

void WeaponAnimator::Awake() {
  played_.reserve(kMaxPlayed);
  // Registered by name because ThrowAnimation schedules the release through Invoke with this same
  // name.
  RegisterInvokable(kThrowEvent, [this] {
    if (FirstPersonWeapon* weapon = Weapon()) weapon->OnThrowEvent();
  });
}

void WeaponAnimator::OnDisable() {
  // Tasks stop with the component; the weapon's own disable keeps the interrupted reload.
  insertRunning_ = false;
  cancelRequested_ = false;
  insertTask_ = {};
}

FirstPersonWeapon* WeaponAnimator::Weapon() const {
  return GetObject().GetComponentInParent<FirstPersonWeapon>();
}

WeaponManager* WeaponAnimator::Manager() const {
  return GetObject().GetComponentInParent<WeaponManager>();
}

// Records the state before looking for an animator, so the history fills even where nothing can be
// shown.
void WeaponAnimator::Play(const char* state, float duration) {
  // At 64 entries the older 32 go in one erase, so the remaining ones are shifted once in 32 plays
  // instead of on each play.
  if (played_.size() >= kMaxPlayed)
    played_.erase(played_.begin(), played_.begin() + static_cast<std::ptrdiff_t>(kMaxPlayed / 2));
  played_.emplace_back(state);
  engine::Animator* animator = GetComponent<engine::Animator>();
  if (!animator || !AnyLayerHas(*animator, state)) return;
  // The lengths here are the data; the clip is stretched to fit them.
  int layer = 0;
  while (layer < animator->LayerCount() && !animator->HasState(state, layer)) ++layer;
  const float clipLength = animator->StateLength(state, layer);
  // A 1.2 s clip asked to last 0.6 s runs at speed 2. A zero duration or clip length gives speed
  // 1, which also undoes the stretch left by the state played before.
  animator->speed = duration > 0.0f && clipLength > 0.0f ? clipLength / duration : 1.0f;
  animator->Play(state, layer, 0.0f);
}

float WeaponAnimator::DrawWeapon() {
  Play("Draw", DrawLength);
  return DrawLength;
}

void WeaponAnimator::HideWeapon() {
  // A weapon being put away inserts nothing more; its interrupted reload resumes on the draw.
  if (insertRunning_) {
    // The task is stopped before EndInsert, which clears the handle needed to stop it.
    StopTask(insertTask_);
    EndInsert();
  }
  Play("Hide", HideLength);
}

void WeaponAnimator::FireWeapon() { Play("Fire", FireLength); }

void WeaponAnimator::AimFire() { Play("AimFire", FireLength); }

void WeaponAnimator::ReloadAnimation(float duration) { Play("Reload", duration); }

void WeaponAnimator::InsertReload(float duration, int count) {
  if (insertRunning_) {
    StopTask(insertTask_);
    EndInsert();
  }
  float insertLength = InsertLength;
  // Without a positive InsertLength the total is shared out: 3 s over 6 rounds gives 0.5 s each. A
  // count of zero gives 0 and avoids the division.
  if (!(insertLength > 0.0f)) insertLength = count > 0 && duration > 0.0f ? duration / count : 0.0f;
  cancelRequested_ = false;
  if (!IsActiveAndEnabled()) {
    // No animation can run: the rounds go in at once so the weapon is not left reloading.
    FirstPersonWeapon* weapon = Weapon();
    if (!weapon) return;
    for (int i = 0; i < count; ++i) weapon->AddBullet(1);
    weapon->FinishReload();
    return;
  }
  // Set ahead of the start, so the flag already holds if the task's first step runs at once.
  insertRunning_ = true;
  insertTask_ = StartTask(InsertReloadTask(count, insertLength));
}

void WeaponAnimator::CancelReload() {
  // This is just a request: the task reads it after adding the current round. Without a running
  // insert nothing is noted, so a late cancel cannot cut the next reload short.
  if (insertRunning_) cancelRequested_ = true;
}

// Called before FinishReload, so the weapon already sees IsInsertReloading as false when it is
// told the reload is over.
void WeaponAnimator::EndInsert() {
  insertRunning_ = false;
  cancelRequested_ = false;
  insertTask_ = {};
}

// With the default lengths three rounds take 0.4 + 3 x 0.45 + 0.5 = 2.25 s. A cancel during the
// opening step still lets one round in and ends after 0.4 + 0.45 + 0.3 = 1.15 s.
engine::Task WeaponAnimator::InsertReloadTask(int count, float insertLength) {
  Play("StartReload", StartReloadLength);
  if (FirstPersonWeapon* weapon = Weapon()) weapon->PlayReloadAudio(0);
  co_await engine::WaitForSeconds(StartReloadLength);

  for (int round = 0; round < count; ++round) {
    Play("Insert", insertLength);
    if (WeaponManager* manager = Manager()) manager->HeadReloadState(3);
    if (FirstPersonWeapon* weapon = Weapon()) weapon->PlayReloadAudio(1);
    co_await engine::WaitForSeconds(insertLength);
    // Looked up again because the weapon may have gone during the wait; the reload then ends
    // without FinishReload.
    FirstPersonWeapon* weapon = Weapon();
    if (!weapon) {
      EndInsert();
      co_return;
    }
    weapon->AddBullet(1);
    // Checked after the round is added, so a cancelled insert still counts. A cancel during the
    // last round also takes this shorter ending.
    if (cancelRequested_) {
      Play("AfterReload", AfterReloadLength);
      if (WeaponManager* manager = Manager()) manager->HeadReloadState(0);
      co_await engine::WaitForSeconds(AfterReloadLength);
      EndInsert();
      if (FirstPersonWeapon* w = Weapon()) w->FinishReload();
      co_return;
    }
  }

  Play("EndReload", EndReloadLength);
  if (WeaponManager* manager = Manager()) manager->HeadReloadState(0);
  if (FirstPersonWeapon* weapon = Weapon()) weapon->PlayReloadAudio(2);
  co_await engine::WaitForSeconds(EndReloadLength);
  EndInsert();
  if (FirstPersonWeapon* weapon = Weapon()) weapon->FinishReload();
}

float WeaponAnimator::KnifeFire(bool quick) {
  const float length = quick ? QuickKnifeLength : KnifeLength;
  Play(quick ? "QuickKnife" : "Knife", length);
  return length;
}

float WeaponAnimator::GrenadeThrow(bool fast) {
  const float length = fast ? FastThrowLength : ThrowLength;
  Play(fast ? "FastThrow" : "Throw", length);
  return length;
}

void WeaponAnimator::ThrowAnimation(bool fast) {
  // The clip runs at its own pace; only the release is timed here.
  Play(fast ? "FastThrow" : "Throw", 0.0f);
  // A second throw within the delay restarts the timer instead of leaving two releases pending.
  CancelInvoke(kThrowEvent);
  Invoke(kThrowEvent, ThrowEventTime);
}

}  // namespace framework
