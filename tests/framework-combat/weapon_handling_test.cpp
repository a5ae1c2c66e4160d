// The weapon animator's insert reload and other animations, the weapon manager's switching and
// pick-ups, and the recoil manager, each driven frame by frame with recording fake weapons.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fake_weapon.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/player/recoil_manager.hpp"
#include "platform/framework/player/weapon_animator.hpp"
#include "platform/framework/player/weapon_manager.hpp"

namespace {

using combattest::FakeWeapon;
using framework::WeaponAnimator;
using framework::WeaponManager;
using Strings = std::vector<std::string>;
namespace m = core::math;

// Builds a scripted player in a real engine, steps it at a fixed 1/60 s, and compares what the
// parts recorded with the expected order and time. The first frame starts the components and lets
// the manager draw a weapon, so tests run it before they act and then clear or count past what it
// left behind. Calls from the animator and manager end up in the fake weapon's list, animation
// names in the animator's own list, and the reload phase as an integer on the head animator. The
// recoil tests reuse the same player, with the fake weapon's firing flag deciding whether a kick
// is shown.
constexpr float kFrame = 1.0f / 60.0f;

engine::AnimatorStateDef State(std::string name, float length = 1.0f) {
  engine::AnimatorStateDef def;
  def.name = std::move(name);
  def.length = length;
  return def;
}

// A player: root with the weapon manager, a head animator, and one child object per weapon id
// (each with a fake weapon and a weapon animator), plus a camera node with the recoil manager.
struct Player {
  // Declared first, so it is built before the pointers below are filled and destroyed after them;
  // they point at objects and components created through it.
  engine::Engine engine;
  engine::SceneObject* root = nullptr;
  WeaponManager* manager = nullptr;
  engine::Animator* head = nullptr;
  engine::AudioSource* source = nullptr;
  framework::RecoilManager* recoil = nullptr;
  // Runs parallel to `animators`, in the order of the ids passed in. That is not slot order: slots
  // follow the equip list.
  std::vector<FakeWeapon*> weapons;
  std::vector<WeaponAnimator*> animators;

  // `ids` are the weapons carried and `equip` the slots by id; an empty `equip` leaves the manager
  // to fill the slots from what is carried. No frame runs here, so a test can still change
  // settings such as StartSlot before the manager starts.
  explicit Player(std::vector<int> ids, std::vector<int> equip = {}) {
    root = &engine.CreateObject("Player");
    manager = &root->AddComponent<WeaponManager>();
    manager->PlayerEquip = std::move(equip);
    source = &root->AddComponent<engine::AudioSource>();
    // Keeps the source from playing on its own at start, so its list of plays reflects what the
    // manager asked for.
    source->playOnAwake = false;
    manager->Source = source;
    // Position counts: index 0 is the clip the tests play by number, and the "switch" clip is the
    // one expected when the slot changes.
    manager->Sounds = {{"click", 0.1f}, {"switch", 0.3f}};
    engine::SceneObject& headObject = root->CreateChild("Head");
    head = &headObject.AddComponent<engine::Animator>();
    head->AddState(State("Idle"));
    head->AddState(State("Sniper", 0.5f));
    manager->HeadAnimator = head;
    // The recoil node hangs below the head, so a kick turns the camera's local rotation and leaves
    // the head's own rotation alone.
    engine::SceneObject& camera = headObject.CreateChild("Camera");
    recoil = &camera.AddComponent<framework::RecoilManager>();
    for (int id : ids) {
      engine::SceneObject& w = root->CreateChild(core::Format("Weapon {0}", id));
      weapons.push_back(&w.AddComponent<FakeWeapon>(id));
      animators.push_back(&w.AddComponent<WeaponAnimator>());
    }
  }
  float Now() const { return engine.Clock().Time(); }
  // Rounds to the nearest whole frame, because a quotient such as 0.3 / kFrame can land just under
  // 18 and truncation would lose a frame.
  void Run(float seconds) {
    engine.RunFrames(static_cast<int>(std::lround(seconds / kFrame)), kFrame);
  }
  // Adds up the objects' own active flags, so a result of 1 means that exactly one weapon is
  // drawn.
  int ActiveWeapons() const {
    int n = 0;
    for (FakeWeapon* w : weapons) n += w->GetObject().ActiveSelf();
    return n;
  }
};

// ---- weapon animator ----

class InsertReload : public ::testing::Test {
 protected:
  Player player{{5}};
  FakeWeapon* weapon = nullptr;
  WeaponAnimator* animator = nullptr;
  float start = 0.0f;

  void SetUp() override {
    player.engine.RunFrame(kFrame);  // the manager draws the weapon
    weapon = player.weapons[0];
    animator = player.animators[0];
    // Drawing has already recorded calls and an animation. Dropping them lets the tests compare
    // whole lists from empty, and `start` gives them a common zero time.
    weapon->calls.clear();
    animator->ClearPlayed();
    start = player.Now();
  }
  // Calls after `start`, with times relative to it.
  float At(const std::string& what, int nth = 0) const { return weapon->TimeOf(what, nth) - start; }
};

// The first argument does not stretch this reload: 2.5 is passed, yet it finishes after 0.4 + 2 x
// 0.45 + 0.5 = 1.8 s, the sum of the animator's own lengths.
TEST_F(InsertReload, DrivesTheWeaponInOrderWithItsLengths) {
  animator->InsertReload(2.5f, 2);
  EXPECT_TRUE(animator->IsInsertReloading());
  EXPECT_EQ(weapon->Names(), Strings{"audio 0"});  // at once
  // 0.2 s is still inside the 0.4 s start, so the head has not been told yet. The next check, at
  // 0.5 s, falls inside the first insert.
  player.Run(0.2f);
  EXPECT_EQ(player.head->GetInteger("Reload"), 0);
  player.Run(0.3f);
  EXPECT_EQ(player.head->GetInteger("Reload"), 3);  // inserting
  player.Run(2.0f);
  EXPECT_FALSE(animator->IsInsertReloading());
  // "audio 1" opens an insert and "add 1" closes it, so the round counts only once its animation
  // is through. The second "audio 1" follows the first "add 1" in the same moment.
  EXPECT_EQ(weapon->Names(),
            (Strings{"audio 0", "audio 1", "add 1", "audio 1", "add 1", "audio 2", "finish"}));
  EXPECT_EQ(animator->Played(), (Strings{"StartReload", "Insert", "Insert", "EndReload"}));
  EXPECT_EQ(player.head->GetInteger("Reload"), 0);
  // 0.4 start, 0.45 per round, 0.5 end; each within a frame of its moment.
  const float tolerance = kFrame + 1e-4f;
  EXPECT_NEAR(At("audio 1"), 0.4f, tolerance);
  EXPECT_NEAR(At("add 1"), 0.85f, tolerance);
  EXPECT_NEAR(At("audio 1", 1), 0.85f, tolerance);
  EXPECT_NEAR(At("add 1", 1), 1.3f, tolerance);
  EXPECT_NEAR(At("audio 2"), 1.3f, tolerance);
  // Four waits lie before this call, yet it may be off by one frame at most. Lateness must
  // therefore not add up from step to step.
  EXPECT_NEAR(At("finish"), 1.8f, tolerance);
  EXPECT_EQ(weapon->rounds, 2);
}

// At 0.5 s the first insert is 0.1 s old. It runs on to 0.85 s and adds its round, then the other
// three are dropped and "AfterReload" takes the place of "EndReload", without "audio 2".
TEST_F(InsertReload, CancelStopsAfterTheRoundBeingInserted) {
  animator->InsertReload(2.5f, 4);
  player.Run(0.5f);  // first round going in
  animator->CancelReload();
  player.Run(2.0f);
  EXPECT_EQ(weapon->Names(), (Strings{"audio 0", "audio 1", "add 1", "finish"}));
  EXPECT_EQ(animator->Played(), (Strings{"StartReload", "Insert", "AfterReload"}));
  EXPECT_NEAR(At("finish") - At("add 1"), 0.3f, kFrame + 1e-4f);  // after-reload length
  EXPECT_EQ(player.head->GetInteger("Reload"), 0);
  EXPECT_FALSE(animator->IsInsertReloading());
}

// A cancel is acted on only after an insert, so one made before the first frame still lets the
// start and a single round play out.
TEST_F(InsertReload, CancelDuringStartStillInsertsOneRound) {
  animator->InsertReload(2.5f, 3);
  animator->CancelReload();
  player.Run(2.0f);
  EXPECT_EQ(weapon->Names(), (Strings{"audio 0", "audio 1", "add 1", "finish"}));
}

// With nothing to insert, the end follows the start directly: 0.4 + 0.5 = 0.9 s, just inside the
// second that is run.
TEST_F(InsertReload, ZeroRoundsGoesStraightToTheEnd) {
  animator->InsertReload(2.5f, 0);
  player.Run(1.0f);
  EXPECT_EQ(weapon->Names(), (Strings{"audio 0", "audio 2", "finish"}));
}

// Unlike a cancel, this drops the round in progress and never reports "finish". At 0.9 s the first
// round is in (0.85 s) and the second, due at 1.3 s, must not arrive.
TEST_F(InsertReload, PuttingTheWeaponAwayStopsInserting) {
  struct Case {
    const char* name;
    bool hide;  // hide animation, else the object is deactivated
  };
  for (const Case& c : {Case{"hide", true}, Case{"deactivate", false}}) {
    SCOPED_TRACE(c.name);
    weapon->calls.clear();
    animator->InsertReload(2.5f, 3);
    player.Run(0.9f);  // one round in
    if (c.hide)
      animator->HideWeapon();
    else
      weapon->GetObject().SetActive(false);
    // Checked before another frame runs: the reload has to end inside the call that puts the
    // weapon away.
    EXPECT_FALSE(animator->IsInsertReloading());
    player.Run(2.0f);
    EXPECT_EQ(weapon->Count("add 1"), 1);
    EXPECT_EQ(weapon->Count("finish"), 0);
    // Both cases share one weapon, so the object is made active again and given a frame before the
    // next pass.
    weapon->GetObject().SetActive(true);
    player.engine.RunFrame(kFrame);
  }
}

// A disabled animator has no frames in which to wait, so the whole reload happens inside the call:
// the rounds and "finish" arrive, without sounds. Otherwise the weapon would be left waiting for a
// "finish".
TEST_F(InsertReload, AnInactiveAnimatorLoadsAtOnce) {
  animator->SetEnabled(false);
  animator->InsertReload(2.5f, 2);
  EXPECT_EQ(weapon->Names(), (Strings{"add 1", "add 1", "finish"}));
  EXPECT_FALSE(animator->IsInsertReloading());
}

TEST(WeaponAnimator, PlaysStatesOnTheEngineAnimatorStretchedToItsLengths) {
  Player player{{1}};
  WeaponAnimator* animator = player.animators[0];
  auto& model = animator->GetObject().AddComponent<engine::Animator>();
  model.AddState(State("Idle"));
  model.AddState(State("Draw", 1.2f));
  model.AddState(State("Reload", 1.0f));
  player.engine.RunFrame(kFrame);
  animator->ClearPlayed();
  // The first frame may have left plays and warnings behind, so the checks below use differences
  // from these counts.
  const std::size_t playsBefore = model.Plays().size();
  const std::size_t warningsBefore = player.engine.Log().Count(core::LogLevel::Warning);

  // Speed is the state's length divided by the time wanted, which makes the animation end together
  // with the returned length. The reload below shows it in numbers: 1.0 long over 2.0 s gives 0.5.
  EXPECT_FLOAT_EQ(animator->DrawWeapon(), animator->DrawLength);
  EXPECT_FLOAT_EQ(model.speed, 1.2f / animator->DrawLength);
  animator->FireWeapon();  // no such state on the model: recorded only, no warning
  animator->AimFire();
  animator->ReloadAnimation(2.0f);
  EXPECT_FLOAT_EQ(model.speed, 0.5f);
  animator->HideWeapon();

  EXPECT_EQ(animator->Played(), (Strings{"Draw", "Fire", "AimFire", "Reload", "Hide"}));
  // Five animations were asked for, but the model has states only for Draw and Reload, so just
  // those two reach it.
  ASSERT_EQ(model.Plays().size(), playsBefore + 2);
  EXPECT_EQ(model.Plays()[playsBefore].state, "Draw");
  EXPECT_EQ(model.Plays()[playsBefore + 1].state, "Reload");
  EXPECT_EQ(player.engine.Log().Count(core::LogLevel::Warning), warningsBefore);
}

// 1001 calls must not grow the list past its limit, and the newest entry has to survive the
// trimming.
TEST(WeaponAnimator, PlayedKeepsOnlyTheLatest) {
  Player player{{1}};
  player.engine.RunFrame(kFrame);
  WeaponAnimator* animator = player.animators[0];
  for (int i = 0; i < 1000; ++i) animator->FireWeapon();
  animator->AimFire();
  EXPECT_LE(animator->Played().size(), WeaponAnimator::kMaxPlayed);
  EXPECT_EQ(animator->Played().back(), "AimFire");
}

// The throw is reported once, partway through the animation: not yet after 0.4 s, done by 0.6 s.
TEST(WeaponAnimator, ThrowEventFollowsAfterItsTime) {
  Player player{{6}};
  player.engine.RunFrame(kFrame);
  WeaponAnimator* animator = player.animators[0];
  FakeWeapon* weapon = player.weapons[0];
  const float start = player.Now();
  animator->ThrowAnimation();
  player.Run(0.4f);
  EXPECT_EQ(weapon->Count("throw"), 0);
  player.Run(0.2f);
  ASSERT_EQ(weapon->Count("throw"), 1);
  EXPECT_NEAR(weapon->TimeOf("throw") - start, animator->ThrowEventTime, kFrame + 1e-4f);
  EXPECT_EQ(animator->Played().back(), "Throw");
}

// ---- weapon manager ----

TEST(WeaponManager, StartSetsUpEquippedWeaponsAndDrawsStartSlot) {
  Player player{{3, 7, 9, 11}, {7, 3, 9}};  // 11 is carried but not equipped
  player.manager->StartSlot = 1;
  player.engine.RunFrame(kFrame);
  for (int i : {0, 1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(player.weapons[i]->Count("initialized"), 1);
    EXPECT_EQ(player.weapons[i]->Count("setup True"), 1);
  }
  EXPECT_EQ(player.weapons[3]->Count("initialized"), 0);
  EXPECT_EQ(player.ActiveWeapons(), 1);
  EXPECT_TRUE(player.weapons[0]->GetObject().ActiveSelf());  // slot 1 holds id 3
  EXPECT_EQ(player.manager->GetCurrentGunID(), 3);
  EXPECT_EQ(player.manager->CurrentWeapon(), player.weapons[0]);
  EXPECT_EQ(player.manager->WeaponInSlot(0), player.weapons[1]);
  // The equip list fills slots 0 to 2; asking past its end gives null.
  EXPECT_EQ(player.manager->WeaponInSlot(3), nullptr);
  EXPECT_EQ(player.manager->AllWeapons().size(), 4u);
}

// An id that nobody carries leaves its slot empty, with a warning, and keeps the later slots where
// they are: with {42, 3} weapon 3 stays in slot 1 and is drawn from there.
TEST(WeaponManager, EmptyEquipListTakesTheCarriedWeaponsAndMissingIdsAreReported) {
  Player player{{3, 7}};
  player.engine.RunFrame(kFrame);
  EXPECT_EQ(player.manager->PlayerEquip, (std::vector<int>{3, 7}));
  EXPECT_EQ(player.manager->GetCurrentGunID(), 3);

  Player missing{{3}, {42, 3}};
  missing.engine.RunFrame(kFrame);
  EXPECT_TRUE(missing.engine.Log().Contains(
      core::LogLevel::Warning, "Weapon manager on 'Player': no weapon with id 42 for slot 0"));
  EXPECT_EQ(missing.manager->GetCurrentGunID(), 3);  // the first filled slot
}

TEST(WeaponManager, SwitchPutsAwayThenDrawsAfterTheDelay) {
  Player player{{3, 7, 9}, {3, 7, 9}};
  player.engine.RunFrame(kFrame);
  FakeWeapon* rifle = player.weapons[0];
  FakeWeapon* pistol = player.weapons[1];
  // Drops earlier plays so that the single one counted below belongs to the switch.
  player.source->ClearPlays();

  ASSERT_TRUE(player.manager->ChangeSlot(1));
  EXPECT_EQ(rifle->Count("disable False"), 1);
  ASSERT_EQ(player.source->Plays().size(), 1u);
  EXPECT_EQ(player.source->Plays()[0].clip, "switch");
  EXPECT_TRUE(player.manager->IsSwitching());
  // A second request while switching, the held slot and an empty slot are refused.
  EXPECT_FALSE(player.manager->ChangeSlot(2));
  EXPECT_FALSE(player.manager->ChangeSlot(3));

  // The old weapon stays active and current for the whole delay. After 0.3 s nothing has changed
  // hands; at 0.4 s in total the 0.35 s have passed.
  player.Run(0.3f);  // SwitchDelay is 0.35
  EXPECT_TRUE(rifle->GetObject().ActiveSelf());
  EXPECT_FALSE(pistol->GetObject().ActiveSelf());
  EXPECT_EQ(player.manager->GetCurrentGunID(), 3);
  player.Run(0.1f);
  EXPECT_FALSE(rifle->GetObject().ActiveSelf());
  EXPECT_TRUE(pistol->GetObject().ActiveSelf());
  EXPECT_EQ(player.ActiveWeapons(), 1);
  EXPECT_EQ(player.manager->GetCurrentGunID(), 7);
  EXPECT_EQ(player.manager->CurrentSlot(), 1);
  EXPECT_FALSE(player.manager->IsSwitching());
  // The switch is over, so the refusal here can only come from slot 1 being held already.
  EXPECT_FALSE(player.manager->ChangeSlot(1));
}

// Key 3 stands for slot 2, which holds id 9. The half second afterwards outlasts the switch delay,
// so an unchanged id 3 means that no switch was begun.
TEST(WeaponManager, NumberKeysSwitchWhenAllowed) {
  struct Case {
    bool keyboard;
    int expectedId;
  };
  for (const Case& c : {Case{true, 9}, Case{false, 3}}) {
    SCOPED_TRACE(c.keyboard);
    Player player{{3, 7, 9}, {3, 7, 9}};
    player.manager->KeyboardSwitching = c.keyboard;
    player.engine.RunFrame(kFrame);
    player.engine.Input().PressKey(engine::KeyCode::Alpha3);
    player.engine.RunFrame(kFrame);
    player.engine.Input().ReleaseKey(engine::KeyCode::Alpha3);
    player.Run(0.5f);
    EXPECT_EQ(player.manager->GetCurrentGunID(), c.expectedId);
    EXPECT_EQ(player.ActiveWeapons(), 1);
  }
}

TEST(WeaponManager, DisabledMidSwitchStillEndsWithOneWeaponDrawn) {
  Player player{{3, 7}, {3, 7}};
  player.engine.RunFrame(kFrame);
  ASSERT_TRUE(player.manager->ChangeSlot(1));
  // The delay can no longer run out over frames, so disabling completes the switch on the spot. No
  // frame is run before the checks; without this the player could be left with the old weapon
  // still out.
  player.manager->SetEnabled(false);
  EXPECT_FALSE(player.manager->IsSwitching());
  EXPECT_EQ(player.ActiveWeapons(), 1);
  EXPECT_EQ(player.manager->GetCurrentGunID(), 7);
}

// Events are handled inside Raise, so the counts can be read without a frame. The 12 and 2 in the
// recorded call are the Bullets and Clips of the event, and the id is looked up among equipped
// weapons only.
TEST(WeaponManager, PickUpOfCarriedWeaponGivesItsAmmunition) {
  Player player{{3, 7, 11}, {3, 7}};
  player.engine.RunFrame(kFrame);
  auto& hub = framework::EventHub::Of(player.engine);
  qv_OnPickUpInfo info;
  info.ID = 7;
  info.Bullets = 12;
  info.Clips = 2;
  hub.WeaponPickUp.Raise(info);
  EXPECT_EQ(player.weapons[1]->Count("ammo 12 2 1"), 1);
  info.ID = 11;  // present but not equipped
  hub.WeaponPickUp.Raise(info);
  info.ID = 99;
  hub.WeaponPickUp.Raise(info);
  EXPECT_EQ(player.weapons[2]->Count("ammo 12 2 1"), 0);
  EXPECT_EQ(player.weapons[0]->Count("ammo 12 2 1"), 0);
  // Not listening while disabled.
  player.manager->SetEnabled(false);
  info.ID = 7;
  hub.WeaponPickUp.Raise(info);
  EXPECT_EQ(player.weapons[1]->Count("ammo 12 2 1"), 1);
}

TEST(WeaponManager, HeadAnimatorAndSounds) {
  Player player{{3}, {3}};
  player.engine.RunFrame(kFrame);
  player.manager->HeadReloadState(2);
  EXPECT_EQ(player.head->GetInteger("Reload"), 2);
  player.manager->PlayHeadState("Sniper");
  EXPECT_EQ(player.head->GetCurrentAnimatorStateInfo(0).name, "Sniper");
  EXPECT_EQ(player.head->Plays().back().normalizedTime, 0.0f);
  player.source->ClearPlays();
  player.manager->PlaySound(0);
  player.manager->PlaySound(5);   // no such sound: nothing
  player.manager->PlaySound(-1);
  ASSERT_EQ(player.source->Plays().size(), 1u);
  EXPECT_EQ(player.source->Plays()[0].clip, "click");
  // Both links are optional: without a source or a head animator the calls do nothing, and the
  // play count stays at 1.
  player.manager->Source = nullptr;
  player.manager->PlaySound(0);
  player.manager->HeadAnimator = nullptr;
  player.manager->HeadReloadState(1);
  EXPECT_EQ(player.source->Plays().size(), 1u);
}

// ---- recoil ----

class Recoil : public ::testing::Test {
 protected:
  Player player{{3}, {3}};
  FakeWeapon* weapon = nullptr;
  framework::RecoilManager* recoil = nullptr;
  void SetUp() override {
    player.engine.RunFrame(kFrame);
    weapon = player.weapons[0];
    recoil = player.recoil;
  }
  // Forward has length 1, so this is the sine of the upward angle: 10 degrees give about 0.174.
  float LookUp() const {  // upward component of the camera node's forward
    return recoil->GetTransform().Forward().y;
  }
};

// No frame runs between the kicks, because the weapon is not firing and a frame would already
// reduce the sum. The range is held at both ends: 10 + 50 stops at MaxRecoil, and a kick of -100
// stops at 0.
TEST_F(Recoil, KicksAccumulateUpToTheMaximum) {
  recoil->SetRecoil(5.0f, 2.0f);
  recoil->SetRecoil(5.0f, 2.0f);
  EXPECT_FLOAT_EQ(recoil->Accumulated(), 10.0f);
  recoil->SetRecoil(50.0f, 2.0f);
  EXPECT_FLOAT_EQ(recoil->Accumulated(), recoil->MaxRecoil);
  recoil->SetRecoil(-100.0f, 2.0f);
  EXPECT_FLOAT_EQ(recoil->Accumulated(), 0.0f);
}

TEST_F(Recoil, TurnsUpWhileFiringAndBackWhenItStops) {
  weapon->firing = true;
  recoil->SetRecoil(5.0f, 2.0f);
  recoil->SetRecoil(5.0f, 2.0f);
  player.engine.RunFrame(kFrame);
  EXPECT_LT(recoil->CurrentPitch(), 0.0f);
  EXPECT_GT(LookUp(), 0.0f);  // negative pitch looks up
  // At 30 degrees per second times speed 2, a frame turns 1 degree, so the 10 degrees are reached
  // well within this second and the rest of it shows that the pitch holds.
  player.Run(1.0f);
  EXPECT_FLOAT_EQ(recoil->CurrentPitch(), -10.0f);  // reaches the kick, not beyond
  EXPECT_NEAR(LookUp(), std::sin(10.0f * m::kDeg2Rad), 1e-4f);
  EXPECT_FLOAT_EQ(recoil->Accumulated(), 10.0f);  // kept while firing

  weapon->firing = false;
  player.engine.RunFrame(kFrame);
  EXPECT_GT(recoil->CurrentPitch(), -10.0f);
  EXPECT_LT(recoil->Accumulated(), 10.0f);
  player.Run(1.0f);
  EXPECT_FLOAT_EQ(recoil->CurrentPitch(), 0.0f);
  EXPECT_FLOAT_EQ(recoil->Accumulated(), 0.0f);
  // The node must come back to no rotation at all, or bursts would leave the view tilted.
  EXPECT_TRUE(m::Approximately(recoil->GetTransform().LocalRotation(), m::Identity()));
}

// The kick is accepted but not shown, since the camera turns up only while the weapon fires.
TEST_F(Recoil, NotFiringShowsNoKick) {
  recoil->SetRecoil(5.0f, 2.0f);
  player.engine.RunFrame(kFrame);
  EXPECT_FLOAT_EQ(recoil->CurrentPitch(), 0.0f);
}

TEST(RecoilRate, SameMotionAtAnyFrameRate) {
  // Returns the pitch at the end of firing and after the rest. The frame counts differ, 6 and 12
  // at 30 per second against 24 and 48 at 120, but cover the same time.
  auto pitchAfter = [](float frame, float firingFor, float restFor) {
    Player player{{3}, {3}};
    player.engine.RunFrame(frame);
    player.weapons[0]->firing = true;
    // 15 is more than 0.2 s can reach (6 degrees), and the rest ends before 0. Both readings are
    // taken in mid-motion, where a rate counted per frame would show.
    player.recoil->SetRecoil(15.0f, 1.0f);
    player.engine.RunFrames(static_cast<int>(std::lround(firingFor / frame)), frame);
    const float up = player.recoil->CurrentPitch();
    player.weapons[0]->firing = false;
    player.engine.RunFrames(static_cast<int>(std::lround(restFor / frame)), frame);
    return std::pair{up, player.recoil->CurrentPitch()};
  };
  const auto slow = pitchAfter(1.0f / 30.0f, 0.2f, 0.4f);
  const auto fast = pitchAfter(1.0f / 120.0f, 0.2f, 0.4f);
  EXPECT_NEAR(slow.first, -6.0f, 1e-3f);  // 30 degrees per second x speed 1 for 0.2 s
  EXPECT_NEAR(slow.first, fast.first, 1e-3f);
  EXPECT_NEAR(slow.second, fast.second, 1e-3f);
  EXPECT_NEAR(slow.second, -2.0f, 1e-3f);  // back at 10 degrees per second for 0.4 s
}

}  // namespace
