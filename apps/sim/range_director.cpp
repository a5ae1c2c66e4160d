/*
 * Plays the firing range as a scripted player: each weapon slot in turn is drawn, used on the
 * dummies and measured, through key presses, mouse buttons and turns of the controller. Start
 * looks up the scene and launches Run, a chain of tasks that wait for one another. Alongside it
 * Update calls Track, which turns changes in the weapon and the dummies into figures, and Sample
 * while a motion trace is open. UseWeapon must register a weapon and take its starting counts
 * before it is used, because Track works from differences. Finishing, failing to set up and
 * running out of time all set done_.
 */
#include "apps/sim/range_director.hpp"

#include <algorithm>
#include <cmath>

#include "game/multiplayer/blast.hpp"
#include "game/weapons/delay_smooth.hpp"
#include "game/weapons/gun.hpp"
#include "game/weapons/gun_bob.hpp"
#include "game/weapons/head_bob.hpp"
#include "game/weapons/til_head.hpp"
#include "platform/framework/combat/projectile.hpp"
#include "platform/framework/core/scene_actors.hpp"
#include "platform/framework/player/camera_shaker.hpp"
#include "platform/physics/physics.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/player/crosshair.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/framework/player/weapon_manager.hpp"

namespace sim {

namespace {

using core::Vector3;
// Serves both as the fire button and, in KnifePhase and QuickGrenade, as weapon slot 0, so
// changing it would alter which weapon those draw.
constexpr int kPrimary = 0;
constexpr int kSecondary = 1;

// Where on a dummy to aim: its head box, or the middle of its body.
Vector3 AimPoint(const framework::BotHealth& dummy, bool head) {
  // The first hit box of the wanted kind wins. A dummy without one is aimed at by height above its
  // origin, 1.7 for the head and 1.1 for the body.
  for (auto* box : dummy.GetObject().GetComponentsInChildren<framework::BotHitBox>())
    if (box->isHead == head) return box->GetTransform().Position();
  return dummy.GetTransform().Position() + Vector3(0.0f, head ? 1.7f : 1.1f, 0.0f);
}

// Brings an angle into -180 to 180, so 350 becomes -10. Without it a sway of a few degrees around
// zero would be recorded as a range of almost 360.
float Signed(float degrees) {
  while (degrees > 180.0f) degrees -= 360.0f;
  while (degrees < -180.0f) degrees += 360.0f;
  return degrees;
}

// Looks at the direct parent only; an object nested deeper, or without a parent, doesn't count.
bool Under(const engine::SceneObject& object, std::string_view parent) {
  const engine::Transform* p = object.GetTransform().Parent();
  return p && p->GetObject().Name() == parent;
}

}  // namespace

void Extent::Add(float v) {
  // The first value sets both ends, so the range doesn't take in a zero that was never measured: 3
  // then 5 gives 3 to 5, not 0 to 5.
  if (!seen) {
    min = max = v;
    seen = true;
    return;
  }
  min = std::min(min, v);
  max = std::max(max, v);
}

void RangeDirector::Start() {
  engine::Engine& e = GetEngine();
  engine::SceneObject* player = e.FindWithTag("Player");
  if (!player) {
    e.Log().Error("Firing range: no object tagged 'Player' in the scene");
    done_ = true;
    return;
  }
  manager_ = player->GetComponentInChildren<framework::WeaponManager>(true);
  controller_ = player->GetComponent<framework::FirstPersonController>();
  crosshair_ = framework::Crosshair::Instance(e);
  if (auto* settings = player->GetComponent<framework::PlayerSettings>())
    if (engine::Camera* camera = settings->GetPlayerCamera()) head_ = &camera->GetTransform();
  // Dummies in the blast group are kept apart: the guns and the knife are aimed at dummies_, the
  // grenades at group_.
  for (framework::BotHealth* d : e.FindObjectsOfType<framework::BotHealth>()) {
    if (Under(d->GetObject(), "Blast Group")) group_.push_back(d);
    else dummies_.push_back(d);
  }
  bob_ = player->GetComponentInChildren<qv_GunBob>(true);
  sway_ = player->GetComponentInChildren<qv_DelaySmooth>(true);
  tilt_ = player->GetComponentInChildren<qv_TilHead>(true);
  headBob_ = player->GetComponentInChildren<qv_HeadBob>(true);
  shaker_ = player->GetComponentInChildren<framework::CameraShaker>(true);
  // Outside a room the blasts find this client's player under the offline name.
  framework::SceneActors::Of(e).Add("Player", *player, true);
  // Nearest first, which later steps rely on: the front dummy takes the shots around a reload, and
  // the second is the knife's walking target.
  std::sort(dummies_.begin(), dummies_.end(), [player](auto* a, auto* b) {
    const Vector3 from = player->GetTransform().Position();
    return core::math::Distance(from, a->GetTransform().Position()) <
           core::math::Distance(from, b->GetTransform().Position());
  });
  // These four are used without further checks once Run starts. The crosshair, the motion
  // components and the shaker are optional and are tested for null wherever they are read.
  if (!manager_ || !controller_ || !head_ || dummies_.empty()) {
    e.Log().Error("Firing range: the player needs a weapon manager, a controller and a camera, "
                  "and the range at least one dummy");
    done_ = true;
    return;
  }
  // The weapons read the pointer only while it is locked to the game view.
  e.Input().SetCursorLocked(true);
  // Hits are credited by the weapon's GunID, not by what is held when they land, and those of
  // weapons not yet registered are dropped. The map stores an index because figures_ grows and
  // would invalidate pointers into it.
  damage_ = framework::EventHub::Of(e).DamageDealt.Subscribe([this](const DamageData& hit) {
    auto it = byWeapon_.find(hit.GunID);
    if (it == byWeapon_.end()) return;
    WeaponFigures& f = figures_[it->second];
    ++f.hits;
    if (hit.isHeadShot) ++f.headShots;
    f.damage += hit.Damage;
  });
  StartTask(Run());
}

void RangeDirector::Update() {
  Track();
  if (tracing_) Sample();
  // The limit is compared with the engine clock itself, not with the time since Start. Stopping
  // the tasks cuts Run off before its last line, so done_ must be set here.
  if (!done_ && GetEngine().Clock().Time() > timeLimit) {
    notes_.push_back(core::Format("time limit of {0} s reached", timeLimit));
    StopAllTasks();
    done_ = true;
  }
}

// Follows the held weapon's magazine, reloads and shots frame by frame.
void RangeDirector::Track() {
  if (!tracked_) return;
  auto it = byWeapon_.find(tracked_->GunID);
  if (it == byWeapon_.end()) return;
  WeaponFigures& f = figures_[it->second];
  const int magazine = tracked_->bulletsLeft();
  // Only a falling count is ammunition spent: 30 to 27 adds 3 rounds, while a refill from 27 to 30
  // adds nothing and just moves the baseline.
  if (magazine < lastMagazine_) f.rounds += lastMagazine_ - magazine;
  lastMagazine_ = magazine;
  // Counts the change from not reloading to reloading, so a reload lasting many frames is counted
  // once.
  if (tracked_->isReloading && !lastReloading_) ++f.reloads;
  lastReloading_ = tracked_->isReloading;
  const int reactions = crosshair_ ? crosshair_->FireReactions() : 0;
  if (reactions > lastReactions_) f.bullets += reactions - lastReactions_;
  lastReactions_ = reactions;
  int deaths = 0;
  // Kills come from the aimed-at dummies only; deaths in the blast group aren't included.
  for (const framework::BotHealth* d : dummies_) deaths += d->deaths;
  if (deaths > lastDeaths_) f.kills += deaths - lastDeaths_;
  lastDeaths_ = deaths;
  // Knife strikes and blasts reach the dummies without a bullet: read what the dummies took.
  float damage = 0.0f;
  int hits = 0, heads = 0;
  for (const auto* list : {&dummies_, &group_})
    for (const framework::BotHealth* d : *list) {
      damage += d->damageTaken;
      hits += d->hitsTaken;
      heads += d->headShotsTaken;
    }
  const GunType kind = tracked_->Info ? tracked_->Info->Type : GunType::Machinegun;
  // Guns get their hits from the DamageDealt subscription, so adding the dummies' own counts for
  // them as well would count each hit twice.
  if (kind == GunType::Knife || kind == GunType::Grenade) {
    f.hits += hits - lastBotHits_;
    f.headShots += heads - lastBotHeads_;
    f.damage += damage - lastBotDamage_;
  }
  // These baselines move on for guns too. Otherwise the first update with a knife or grenade would
  // credit it with the damage done by the guns before it.
  lastBotDamage_ = damage;
  lastBotHits_ = hits;
  lastBotHeads_ = heads;
  f.magazineLeft = magazine;
  f.reserveLeft = tracked_->numberOfClips;
}

engine::Task RangeDirector::Run() {
  co_await engine::WaitForNextFrame();
  for (int slot = 0; slot < static_cast<int>(manager_->PlayerEquip.size()); ++slot)
    co_await UseWeapon(slot);
  co_await QuickGrenade();
  // Collects what changed since the last frame's update. Clearing tracked_ then keeps later
  // changes from being credited to the last weapon.
  Track();
  tracked_ = nullptr;
  done_ = true;
}

engine::Task RangeDirector::UseWeapon(int slot) {
  engine::Engine& e = GetEngine();
  // A slot that can't be drawn is skipped and gets no entry in the figures.
  if (manager_->CurrentSlot() != slot && !manager_->ChangeSlot(slot)) co_return;
  co_await engine::WaitWhile([this] { return manager_->IsSwitching(); });
  auto* gun = dynamic_cast<qv_Gun*>(manager_->CurrentWeapon());
  if (!gun || !gun->Info) co_return;

  // Books the previous weapon's last changes while tracked_ and the baselines still belong to it;
  // they are replaced just below.
  Track();
  WeaponFigures figures;
  figures.name = gun->Info->Name;
  figures.kind = ToString(gun->Info->Type);
  figures.weaponId = gun->GunID;
  // The size before the push is the index the new entry will get. If two slots held the same
  // GunID, later hits would go to the newer entry.
  byWeapon_[gun->GunID] = figures_.size();
  figures_.push_back(figures);
  tracked_ = gun;
  lastMagazine_ = gun->bulletsLeft();
  lastReloading_ = gun->isReloading;
  lastReactions_ = crosshair_ ? crosshair_->FireReactions() : 0;
  lastDeaths_ = 0;
  for (const framework::BotHealth* d : dummies_) lastDeaths_ += d->deaths;

  // Taken before the fire modes are cycled, since cycling changes Info->Type. FireAt reads the
  // type afresh for each shot.
  const GunType kind = gun->Info->Type;
  // Ready once drawn.
  co_await engine::WaitUntil([gun] { return gun->CanFire || !gun->IsActiveAndEnabled(); });
  if (kind == GunType::Knife) {
    co_await KnifePhase(*gun);
    co_return;
  }
  if (kind == GunType::Grenade) {
    co_await GrenadePhase(*gun);
    co_return;
  }

  if (kind == GunType::Machinegun || kind == GunType::Burst || kind == GunType::Pistol)
    co_await CycleFireModes(*gun, figures_[byWeapon_[gun->GunID]]);

  for (std::size_t d = 0; d < dummies_.size() && !OutOfAmmunition(*gun); ++d) {
    for (int shot = 0; shot < shotsPerDummy && !OutOfAmmunition(*gun); ++shot) {
      // Every other shot aimed down the sights; the last one at the head.
      const bool aimed = shot % 2 == 1;
      // With four shots per dummy, shots 1 and 3 of 0 to 3 use the sights and shot 3 also goes for
      // the head.
      const bool head = shot == shotsPerDummy - 1;
      co_await FireAt(*gun, AimPoint(*dummies_[d], head), aimed);
    }
  }
  if (OutOfAmmunition(*gun)) {
    notes_.push_back(core::Format("{0}: out of ammunition", gun->Info->Name));
    co_return;
  }
  // A reload with a part-empty magazine, then one more shot to show the refill in use.
  co_await ReloadAndWait(*gun);
  if (!OutOfAmmunition(*gun)) co_await FireAt(*gun, AimPoint(*dummies_.front(), false), false);
  co_await engine::WaitForSeconds(0.3f);
  (void)e;
}

bool RangeDirector::OutOfAmmunition(const qv_Gun& gun) {
  // A reload in progress still means rounds to come, so an empty magazine with no reserve isn't
  // final until the reload is over.
  return gun.bulletsLeft() <= 0 && gun.numberOfClips <= 0 && !gun.isReloading;
}

void RangeDirector::AimAt(const Vector3& point) {
  const Vector3 from = head_->Position();
  const Vector3 to = point - from;
  // Yaw 0 faces +z and 90 faces +x, so a point equally far along both gives 45 degrees.
  const float yaw = std::atan2(to.x, to.z) * core::math::kRad2Deg;
  const float flat = std::sqrt(to.x * to.x + to.z * to.z);
  // Positive pitch looks down.
  const float pitch = -std::atan2(to.y, flat) * core::math::kRad2Deg;
  const float currentYaw = controller_->GetTransform().EulerAngles().y;
  // Look takes a turn relative to the current view. DeltaAngle picks the short way round: from 350
  // to 10 degrees is +20, not -340.
  controller_->Look(core::math::DeltaAngle(currentYaw, yaw), pitch - controller_->Pitch());
}

engine::Task RangeDirector::FireAt(qv_Gun& gun, const Vector3& point, bool aimed) {
  engine::Input& input = GetEngine().Input();
  AimAt(point);
  if (aimed) {
    input.PressMouseButton(kSecondary);
    // Let the weapon reach its sights.
    co_await engine::WaitForSeconds(0.35f);
    // Aims again because the view may have moved while the sights came up.
    AimAt(point);
  }
  // An empty magazine reloads by itself; wait for it like a player would.
  co_await engine::WaitUntil([&gun] {
    // Running dry or being put away also ends the wait; otherwise a weapon that can no longer fire
    // would hold the script here until the time limit.
    return gun.m_CanFire() || OutOfAmmunition(gun) || !gun.IsActiveAndEnabled();
  });
  if (OutOfAmmunition(gun)) co_return;
  const GunType kind = gun.Info->Type;
  if (kind == GunType::Machinegun) {
    input.PressMouseButton(kPrimary);
    // Holding for three and a half intervals leaves room for shots at 0, 1, 2 and 3 intervals, and
    // the half keeps the release away from the next one.
    co_await engine::WaitForSeconds(gun.Info->FireRate * 3.5f);
    input.ReleaseMouseButton(kPrimary);
  } else {
    co_await Tap(kPrimary);
  }
  // Let the shot, a burst's pauses or the bolt finish.
  float settle = gun.Info->FireRate + 0.05f;
  // A burst goes on after the button is released: three rounds 0.1 s apart add 0.3 s to the wait.
  if (kind == GunType::Burst) settle += gun.roundsPerBurst * gun.lagBetweenShots;
  co_await engine::WaitForSeconds(settle);
  if (aimed) input.ReleaseMouseButton(kSecondary);
}

// The button is down for one frame and up for the next, so that two taps in a row are seen as two
// separate presses.
engine::Task RangeDirector::Tap(int button) {
  engine::Input& input = GetEngine().Input();
  input.PressMouseButton(button);
  co_await engine::WaitForNextFrame();
  input.ReleaseMouseButton(button);
  co_await engine::WaitForNextFrame();
}

engine::Task RangeDirector::ReloadAndWait(qv_Gun& gun) {
  engine::Input& input = GetEngine().Input();
  co_await engine::WaitUntil([&gun] { return !gun.isReloading; });
  // With the magazine full there is nothing to refill, and m_CanReload below would be asked too
  // early.
  if (gun.bulletsLeft() >= gun.bulletsPerClip) {
    // Spend a round first so there is something to reload.
    co_await FireAt(gun, AimPoint(*dummies_.front(), false), false);
  }
  if (!gun.m_CanReload()) co_return;
  input.PressKey(engine::KeyCode::R);
  co_await engine::WaitForNextFrame();
  input.ReleaseKey(engine::KeyCode::R);
  // The reload may start some frames after the key press. Waiting for its start first keeps the
  // next wait from passing at once on a weapon that hasn't begun.
  co_await engine::WaitUntil([&gun] { return gun.isReloading || !gun.IsActiveAndEnabled(); });
  co_await engine::WaitUntil([&gun] { return !gun.isReloading || !gun.IsActiveAndEnabled(); });
}

// The figures parameter refers to an element of figures_, so nothing may be appended to that
// vector while this task runs. The list gets the starting mode and then the mode after each press,
// ending with the starting mode again if the cycle closes within three presses.
engine::Task RangeDirector::CycleFireModes(qv_Gun& gun, WeaponFigures& figures) {
  engine::Input& input = GetEngine().Input();
  const GunType start = gun.Info->Type;
  figures.fireModes.push_back(ToString(start));
  // Round the cycle once, back to the mode it started in.
  for (int i = 0; i < 3; ++i) {
    input.PressKey(engine::KeyCode::B);
    co_await engine::WaitForNextFrame();
    input.ReleaseKey(engine::KeyCode::B);
    co_await engine::WaitForNextFrame();
    figures.fireModes.push_back(ToString(gun.Info->Type));
    if (gun.Info->Type == start) break;
  }
  if (gun.Info->Type != start) {
    notes_.push_back(core::Format("{0}: fire mode left at {1}", gun.Info->Name,
                                  ToString(gun.Info->Type)));
  }
}

// ---------------------------------------------------------------- knife, grenades, motion

void RangeDirector::BeginTrace(std::string phase) {
  MotionTrace trace;
  trace.phase = std::move(phase);
  traces_.push_back(std::move(trace));
  // Set only after the trace has been added, because Sample writes to the last element of traces_.
  tracing_ = true;
  // The components count from their own start, so the totals are remembered here and EndTrace
  // subtracts them to get this phase's share.
  traceStartFootsteps_ = bob_ ? bob_->FootstepCount() : 0;
  traceStartKicks_ = sway_ ? sway_->KickCount() : 0;
}

void RangeDirector::EndTrace() {
  if (!tracing_) return;
  tracing_ = false;
  MotionTrace& t = traces_.back();
  if (bob_) t.footsteps = bob_->FootstepCount() - traceStartFootsteps_;
  if (sway_) t.kicks = sway_->KickCount() - traceStartKicks_;
}

void RangeDirector::Sample() {
  MotionTrace& t = traces_.back();
  ++t.frames;
  if (bob_) {
    // Offsets are measured from the rest position, so the extents show the movement itself and not
    // where the weapon is mounted.
    const Vector3 offset = bob_->GetTransform().LocalPosition() - bob_->midpoint;
    const Vector3 angles = bob_->GetTransform().LocalEulerAngles();
    t.bobX.Add(offset.x);
    t.bobY.Add(offset.y);
    t.bobPitch.Add(Signed(angles.x));
    t.bobRoll.Add(Signed(angles.z));
    if (engine::Transform* root = bob_->CameraRoot.Get())
      t.cameraRoll.Add(Signed(root->LocalEulerAngles().z));
  }
  if (sway_) {
    const Vector3 offset = sway_->GetTransform().LocalPosition() - sway_->def;
    t.swayX.Add(offset.x);
    t.swayY.Add(offset.y);
    t.swayTurn.Add(core::math::Angle(sway_->GetTransform().LocalRotation(), sway_->DefaultRot));
  }
  if (tilt_) t.tiltRoll.Add(Signed(tilt_->GetTransform().LocalEulerAngles().z));
  if (headBob_)
    if (engine::Transform* head = headBob_->head.Get()) {
      const Vector3 offset = head->LocalPosition() - headBob_->originalLocalPos;
      t.headX.Add(offset.x);
      t.headY.Add(offset.y);
      t.headPitch.Add(Signed(head->LocalEulerAngles().x));
    }
}

engine::Task RangeDirector::WalkTo(Vector3 point, bool run, float stopAt) {
  engine::Engine& e = GetEngine();
  // A blocked walk gives up after 15 s, and the caller isn't told whether the point was reached.
  const float until = e.Clock().Time() + 15.0f;
  float phase = 0.0f;
  while (e.Clock().Time() < until) {
    const Vector3 at = controller_->GetTransform().Position();
    const float dx = point.x - at.x, dz = point.z - at.z;
    // Distance is measured on the ground plane, so a difference in height can't keep the walk from
    // ending.
    if (std::sqrt(dx * dx + dz * dz) <= stopAt) break;
    // Heading to the point, level; a gentle weave of the pointer on top for the sway and tilt.
    AimAt(Vector3(point.x, head_->Position().y, point.z));
    phase += e.Clock().DeltaTime();
    // The weave doesn't add up to a change of course, because AimAt turns back to the point at the
    // start of each frame.
    e.Input().AddMouseDelta(std::sin(phase * 4.0f) * 1.5f, std::cos(phase * 3.0f) * 0.6f);
    controller_->SetMoveInput({0.0f, 1.0f}, run);
    co_await engine::WaitForNextFrame();
  }
  // A zero input is held for 0.4 s, so that the stop belongs to the trace, before the scripted
  // input is given up altogether.
  controller_->SetMoveInput({0.0f, 0.0f}, false);
  co_await engine::WaitForSeconds(0.4f);
  controller_->ClearMoveInput();
}

engine::Task RangeDirector::JumpAndLand() {
  engine::Engine& e = GetEngine();
  const float until = e.Clock().Time() + 5.0f;
  controller_->Jump();
  // The player is still on the ground when the jump is asked for, so the script waits for take-off
  // first; otherwise the landing wait would end at once. Both waits share the one 5 s limit.
  co_await engine::WaitUntil([this, &e, until] {
    return !controller_->isGrounded() || e.Clock().Time() > until;
  });
  co_await engine::WaitUntil([this, &e, until] {
    return controller_->isGrounded() || e.Clock().Time() > until;
  });
  co_await engine::WaitForSeconds(0.8f);
}

engine::Task RangeDirector::TapKey(engine::KeyCode key) {
  engine::Input& input = GetEngine().Input();
  input.PressKey(key);
  co_await engine::WaitForNextFrame();
  input.ReleaseKey(key);
  co_await engine::WaitForNextFrame();
}

engine::Task RangeDirector::Strike(qv_Gun& knife, const Vector3& point) {
  AimAt(point);
  co_await engine::WaitForNextFrame();
  AimAt(point);
  co_await Tap(kPrimary);
  (void)knife;
}

engine::Task RangeDirector::KnifePhase(qv_Gun& knife) {
  engine::Engine& e = GetEngine();
  // The second dummy: a walk long enough to show the bob's rhythm.
  framework::BotHealth* dummy = dummies_.size() > 1 ? dummies_[1] : dummies_.front();
  const Vector3 start = controller_->GetTransform().Position();

  BeginTrace("walk");
  co_await WalkTo(dummy->GetTransform().Position(), false, 1.2f);
  EndTrace();

  // Slightly longer than the weapon's fire interval, so each of the three spaced strikes can land
  // before the next.
  const float window = knife.Info ? knife.Info->FireRate + 0.1f : 0.7f;
  const int reactionsBefore = crosshair_ ? crosshair_->FireReactions() : 0;
  for (int i = 0; i < 3; ++i) {
    co_await Strike(knife, AimPoint(*dummy, i == 2));
    co_await engine::WaitForSeconds(window);
  }
  // Two presses inside the strike's half-second window: the second is refused.
  const int beforeGate = crosshair_ ? crosshair_->FireReactions() : 0;
  co_await Strike(knife, AimPoint(*dummy, false));
  co_await engine::WaitForSeconds(0.2f);
  co_await Strike(knife, AimPoint(*dummy, false));
  const int gate = (crosshair_ ? crosshair_->FireReactions() : 0) - beforeGate;
  co_await engine::WaitForSeconds(window);
  // The strike total includes the two quick presses: three spaced strikes and one accepted quick
  // press are reported as 4.
  notes_.push_back(core::Format(
      "Knife: {0} strikes at '{1}' from {2} cm; two presses 0.2 s apart struck {3} time(s)",
      (crosshair_ ? crosshair_->FireReactions() : 0) - reactionsBefore, dummy->GetObject().Name(),
      static_cast<int>(core::math::Distance(head_->Position(), AimPoint(*dummy, false)) * 100.0f),
      gate));

  // A quick knife from the rifle: strike, and the rifle is back.
  if (manager_->ChangeSlot(kPrimary)) {
    co_await engine::WaitWhile([this] { return manager_->IsSwitching(); });
    auto* rifle = dynamic_cast<qv_Gun*>(manager_->CurrentWeapon());
    co_await engine::WaitUntil([rifle] { return !rifle || rifle->CanFire; });
    const float before = dummy->damageTaken;
    AimAt(AimPoint(*dummy, false));
    co_await TapKey(engine::KeyCode::V);
    co_await engine::WaitWhile([this] { return manager_->IsQuickAction(); });
    // The weapon is asked for again after the quick action, so the note shows what is really in
    // hand and not what was there before.
    auto* back = dynamic_cast<qv_Gun*>(manager_->CurrentWeapon());
    notes_.push_back(core::Format("quick knife from the {0}: '{1}' took {2}, {3} drawn again",
                                  rifle && rifle->Info ? rifle->Info->Name : std::string("?"),
                                  dummy->GetObject().Name(), dummy->damageTaken - before,
                                  back && back->Info ? back->Info->Name : std::string("nothing")));
  }

  BeginTrace("run");
  co_await WalkTo(start, true, 0.6f);
  EndTrace();
  BeginTrace("landing");
  co_await JumpAndLand();
  EndTrace();
  (void)e;
}

void RangeDirector::AimThrow(const Vector3& point, float speed) {
  const Vector3 from = head_->Position();
  const float dx = point.x - from.x, dz = point.z - from.z;
  const float distance = std::sqrt(dx * dx + dz * dz);
  const float g = core::math::Magnitude(physics::Physics(GetEngine()).Gravity());
  const float h = from.y - point.y;
  // The flattest angle whose arc comes down at the point.
  float best = 0.0f, bestMiss = 1e9f;
  // Tries angles from -10 to 45 degrees in quarter-degree steps and keeps the smallest miss. Only
  // a strictly smaller miss replaces the best, so of two equal angles the flatter one stays.
  for (float a = -10.0f; a <= 45.0f; a += 0.25f) {
    const float r = a * core::math::kDeg2Rad;
    const float up = speed * std::sin(r), along = speed * std::cos(r);
    // Flight time until the arc has fallen h below the hand. A level throw at speed 15 from 1.25
    // up with gravity 10 lasts 0.5 s and travels 7.5. A target above the head is treated as level
    // with it.
    const float t = (up + std::sqrt(up * up + 2.0f * g * std::max(h, 0.0f))) / std::max(g, 0.01f);
    const float miss = std::fabs(along * t - distance);
    if (miss < bestMiss) {
      bestMiss = miss;
      best = a;
    }
  }
  const float yaw = std::atan2(dx, dz) * core::math::kRad2Deg;
  const float currentYaw = controller_->GetTransform().EulerAngles().y;
  controller_->Look(core::math::DeltaAngle(currentYaw, yaw), -best - controller_->Pitch());
}

engine::Task RangeDirector::ThrowAt(qv_Gun& grenade, Vector3 point, bool quick, std::string how) {
  engine::Engine& e = GetEngine();
  AimThrow(point, grenade.bulletSpeed);
  // The group, then any other dummy the blast may reach.
  std::vector<framework::BotHealth*> everyone = group_;
  everyone.insert(everyone.end(), dummies_.begin(), dummies_.end());
  std::vector<float> damageBefore;
  std::vector<int> hitsBefore;
  for (const framework::BotHealth* d : everyone) {
    damageBefore.push_back(d->damageTaken);
    hitsBefore.push_back(d->hitsTaken);
  }
  const int shakesBefore = shaker_ ? shaker_->ShakeCount() : 0;
  // A throw is recognised by LastProjectile changing, so the earlier grenade must be noted before
  // the button is pressed.
  engine::SceneObject* previous = grenade.LastProjectile();
  if (quick) co_await TapKey(engine::KeyCode::G);
  else co_await Tap(kPrimary);
  const float until = e.Clock().Time() + 6.0f;
  co_await engine::WaitUntil([&] {
    return (grenade.LastProjectile() && grenade.LastProjectile() != previous) ||
           e.Clock().Time() > until;
  });
  // The grenade may be destroyed between frames. The weak handle shows this, and the wait below
  // tests it before touching the plain projectile pointer.
  engine::Weak<engine::SceneObject> thrown = grenade.LastProjectile();
  framework::Projectile* projectile =
      thrown ? thrown->GetComponent<framework::Projectile>() : nullptr;
  if (!projectile || thrown.Get() == previous) {
    notes_.push_back(core::Format("{0}: no grenade left the hand", how));
    co_return;
  }
  co_await engine::WaitUntil([&] { return !thrown || projectile->Exploded(); });
  if (!thrown) {
    notes_.push_back(core::Format("{0}: the grenade vanished without a blast", how));
    co_return;
  }
  BlastFigures blast;
  blast.how = std::move(how);
  blast.fuse = projectile->Age();
  blast.bounces = projectile->Bounces();
  engine::SceneObject* explosion = projectile->ExplosionObject();
  // Position, fuse and radius are read before the next wait, while the grenade is known to exist.
  // Without an explosion object the grenade's own position stands in for the blast's.
  blast.position = explosion ? explosion->GetTransform().Position() : thrown->GetTransform().Position();
  if (explosion)
    if (auto* b = explosion->GetComponent<qv_Blast>()) blast.radius = b->explosionRadius;
  co_await engine::WaitForSeconds(0.1f);  // the blast acts on its first frame
  for (std::size_t i = 0; i < everyone.size(); ++i) {
    BlastFigures::Victim v;
    v.name = everyone[i]->GetObject().Name();
    v.distance = core::math::Distance(blast.position, everyone[i]->GetTransform().Position());
    v.damage = everyone[i]->damageTaken - damageBefore[i];
    v.hits = everyone[i]->hitsTaken - hitsBefore[i];
    // Group members are listed even when the blast missed them, so their distances can be
    // compared; other dummies appear only if they were hit.
    if (i < group_.size() || v.hits > 0) blast.victims.push_back(v);
  }
  blast.playerShaken = shaker_ && shaker_->ShakeCount() > shakesBefore;
  blasts_.push_back(std::move(blast));
}

engine::Task RangeDirector::GrenadePhase(qv_Gun& grenade) {
  if (group_.empty()) {
    notes_.push_back("no blast group in the range: no grenades thrown");
    co_return;
  }
  const Vector3 target = group_.front()->GetTransform().Position();
  // Two throws at most, fewer if the grenades run out.
  for (int i = 0; i < 2 && !OutOfAmmunition(grenade); ++i) {
    co_await engine::WaitUntil([&grenade] { return grenade.m_CanFire() || OutOfAmmunition(grenade); });
    // Rested past twice the fire interval: the gate lets the throw start.
    co_await engine::WaitForSeconds(grenade.Info ? grenade.Info->FireRate * 2.0f + 0.1f : 2.1f);
    co_await ThrowAt(grenade, target, false, core::Format("throw {0}", i + 1));
  }
  // Lets the refill finish before the script moves on to another slot.
  co_await engine::WaitUntil([&grenade] { return !grenade.isReloading; });
}

engine::Task RangeDirector::QuickGrenade() {
  auto* grenade = dynamic_cast<qv_Gun*>(manager_->WeaponOfKind(GunType::Grenade));
  if (!grenade || group_.empty()) co_return;
  if (manager_->CurrentSlot() != kPrimary && manager_->ChangeSlot(kPrimary))
    co_await engine::WaitWhile([this] { return manager_->IsSwitching(); });
  co_await engine::WaitForSeconds(2.5f);
  const int hand = grenade->bulletsLeft(), reserve = grenade->numberOfClips;
  auto* held = dynamic_cast<qv_Gun*>(manager_->CurrentWeapon());
  // Tracking moves to the grenade although a gun is in hand, so the throw counts for the grenade.
  // The magazine baseline must move with it: going from a gun's 30 rounds to 1 grenade would
  // otherwise count as 29 spent.
  tracked_ = grenade;
  lastMagazine_ = hand;
  co_await ThrowAt(*grenade, group_.front()->GetTransform().Position(), true, "quick grenade");
  co_await engine::WaitWhile([this] { return manager_->IsQuickAction(); });
  auto* back = dynamic_cast<qv_Gun*>(manager_->CurrentWeapon());
  notes_.push_back(core::Format(
      "quick grenade from the {0}: {1} in hand and {2} in reserve before, {3} and {4} after; "
      "{5} drawn again",
      held && held->Info ? held->Info->Name : std::string("?"), hand, reserve,
      grenade->bulletsLeft(), grenade->numberOfClips,
      back && back->Info ? back->Info->Name : std::string("nothing")));
}

}  // namespace sim
