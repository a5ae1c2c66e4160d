// Drawing and putting away: the draw delay, what a disable keeps and clears (bursts and throws
// in progress), round end, the weapon state for other clients, the crosshair style per kind,
// a menu holding the pointer, and weapons made from a template.
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/match/room_menu.hpp"
#include "weapon_fixture.hpp"

namespace weapons_test {
namespace {

// The single-scenario tests mostly act on the scene that comes with WeaponFixture. The
// table-driven ones build a local Scene for each row, so held buttons, elapsed time and shot
// counts do not carry over from one case to the next.
class LifecycleTest : public WeaponFixture {};

TEST_F(LifecycleTest, DrawDelayFollowsTheAnimator) {
  struct Case {
    const char* name;
    bool animator;
    float ready;  // seconds after the draw
  };
  const Case cases[] = {{"no animator: ready at once", false, 0.0f},
                        {"animator: after the draw length", true, 0.6f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    qv_Gun& gun = f.AddWeapon(Pistol, {c.animator, {}});
    gun.GetObject().SetActive(true);
    EXPECT_EQ(OneShots(*gun.Source, "take"), 1);
    // Checked before any frame has run: without an animator, activation alone makes the weapon
    // ready, while with one CanFire has to wait for the draw to end.
    EXPECT_EQ(gun.CanFire, !c.animator);
    f.PressFire();
    f.Frames(1);  // the frame the weapon is drawn
    f.ReleaseFire();
    EXPECT_EQ(f.relay->FiringCount(), c.animator ? 0 : 1);
    if (!c.animator) continue;
    // Waits 0.6 - 0.05 = 0.55 s on top of the frame already run, which is just short of the draw
    // length. The 0.1 s further down then crosses it, so the two checks bracket the moment the
    // weapon becomes ready. The click in between must be dropped, not saved up for later.
    f.Seconds(c.ready - 0.05f);
    EXPECT_FALSE(gun.CanFire);
    f.Click();
    EXPECT_EQ(f.relay->FiringCount(), 0);
    f.Seconds(0.1f);
    EXPECT_TRUE(gun.CanFire);
    EXPECT_TRUE(gun.CanAim);
    f.Click();
    EXPECT_EQ(f.relay->FiringCount(), 1);
    ASSERT_FALSE(gun.Animat()->Played().empty());
    EXPECT_EQ(gun.Animat()->Played().back(), "Fire");
  }
}

TEST_F(LifecycleTest, PutAwayDuringTheDrawStaysUnready) {
  qv_Gun& gun = AddWeapon(Rifle, {true, {}});
  Draw(gun);
  // Set by hand to stand for a reload that was under way. The flag has to survive both
  // DisableWeapon(false) and the deactivation, because the next completed draw uses it to start
  // reloading again.
  gun.inReloadMode = true;
  gun.DisableWeapon(false);
  gun.GetObject().SetActive(false);
  // One second is longer than the draw, so a draw end left over from the first activation would
  // show up here as CanFire turning true or as a logged warning.
  Seconds(1.0f);
  EXPECT_FALSE(gun.CanFire);
  EXPECT_EQ(engine.Log().Count(core::LogLevel::Warning), 0u);
  gun.GetObject().SetActive(true);
  // The second draw starts from zero: 0.5 s in it is still running, and at 0.9 s in total it has
  // ended and the reload has taken over.
  Seconds(0.5f);
  EXPECT_FALSE(gun.CanFire) << "still drawing";
  Seconds(0.4f);
  EXPECT_TRUE(gun.isReloading) << "the interrupted reload resumed after the draw";
}

TEST_F(LifecycleTest, ABurstCutShortByASwitchCanBurstAgain) {
  // The longer gap between shots keeps the burst going after Click returns, so that DisableWeapon
  // interrupts it with only the first shot sent.
  qv_Gun& gun = AddWeapon(BurstRifle, {false, [](qv_Gun& g) { g.lagBetweenShots = 0.125f; }});
  Draw(gun);
  Seconds(1.0f);
  Click();
  ASSERT_TRUE(gun.isBursting);
  gun.DisableWeapon(false);
  gun.GetObject().SetActive(false);
  EXPECT_FALSE(gun.isBursting) << "the burst task stopped with the weapon";
  Seconds(1.0f);
  EXPECT_EQ(relay->FiringCount(), 1);
  Draw(gun);
  Seconds(0.5f);
  Click();
  EXPECT_TRUE(gun.isBursting);
  Seconds(0.5f);
  // One shot from the cut burst plus a full burst of three gives 4. A burst flag left set, or
  // leftover shots from the first burst, would change this total.
  EXPECT_EQ(relay->FiringCount(), 4);
}

TEST_F(LifecycleTest, AThrowInProgressIsForgottenWhenPutAway) {
  qv_Gun& gun = AddWeapon(Grenade);
  Draw(gun);
  gun.grenadeFired = true;  // the state a throw under way leaves
  // Three separate paths must clear the flag, so it is set again before each one: deactivation
  // alone, DisableWeapon on an object that is already inactive, and activation.
  gun.GetObject().SetActive(false);
  EXPECT_FALSE(gun.grenadeFired);
  gun.grenadeFired = true;
  gun.DisableWeapon(false);
  EXPECT_FALSE(gun.grenadeFired);
  gun.grenadeFired = true;
  gun.GetObject().SetActive(true);
  EXPECT_FALSE(gun.grenadeFired) << "a drawn grenade can be thrown";
}

TEST_F(LifecycleTest, DisableWeaponPutsTheWeaponAway) {
  qv_Gun& gun = AddWeapon(Rifle, {true, {}});
  Draw(gun);
  Seconds(1.0f);
  // Button 1 aims. Half a second is enough for the zoom to bring the view below 55, so the return
  // to 60 further down is a real change.
  engine.Input().PressMouseButton(1);
  Seconds(0.5f);
  ASSERT_LT(camera->fieldOfView, 55.0f);
  // A non-zero value is planted so that the reset to 0 can be seen. No frame runs after
  // DisableWeapon, so the view, the head animator and the hide animation must all be handled
  // inside that call.
  headAnimator->SetInteger("Reload", 2);
  gun.DisableWeapon(false);
  EXPECT_FALSE(gun.CanFire);
  EXPECT_FALSE(gun.CanAim);
  EXPECT_FLOAT_EQ(camera->fieldOfView, 60.0f);
  EXPECT_EQ(headAnimator->GetInteger("Reload"), 0);
  EXPECT_EQ(gun.Animat()->Played().back(), "Hide");
  gun.GetObject().SetActive(false);
  EXPECT_FALSE(gun.isAimed());
}

TEST_F(LifecycleTest, FastKillKeepsTheRunningReload) {
  qv_Gun& gun = AddWeapon(Rifle);
  Draw(gun);
  gun.SetBulletsLeft(10);
  TapKey(engine::KeyCode::R);
  Seconds(0.5f);
  ASSERT_TRUE(gun.isReloading);
  // The object stays active here, so the reload finishes in place: 10 rounds at the start, 50 once
  // 1.5 s have passed since the key press, with no new draw needed.
  gun.DisableWeapon(true);
  EXPECT_TRUE(gun.inReloadMode);
  Seconds(1.0f);
  EXPECT_EQ(gun.bulletsLeft(), 50) << "the reload task ran on";
  EXPECT_FALSE(gun.inReloadMode);
}

TEST_F(LifecycleTest, RoundEndStopsTheWeapon) {
  qv_Gun& gun = AddWeapon(Rifle);
  Draw(gun);
  Seconds(0.5f);
  framework::EventHub::Of(engine).RoundEnd.Raise();
  EXPECT_FALSE(gun.m_enable);
  PressFire();
  engine.Input().PressMouseButton(1);
  Seconds(0.5f);
  EXPECT_EQ(relay->FiringCount(), 0);
  EXPECT_FALSE(gun.isAimed());
  // Fire is still held from above, so a weapon that came back to life on reactivation would shoot
  // within this half second.
  gun.GetObject().SetActive(false);
  gun.GetObject().SetActive(true);
  Seconds(0.5f);
  EXPECT_EQ(relay->FiringCount(), 0) << "for the rest of the weapon's life";
}

TEST_F(LifecycleTest, WeaponStateForOtherClients) {
  struct Case {
    const char* name;
    bool fire;
    bool aim;
    bool reload;
    bool run;
    PlayerFPState state;
  };
  const Case cases[] = {
      {"idle", false, false, false, false, PlayerFPState::Idle},
      {"firing", true, false, false, false, PlayerFPState::Firing},
      {"aiming", false, true, false, false, PlayerFPState::Aiming},
      {"firing aimed", true, true, false, false, PlayerFPState::FireAiming},
      {"reloading", false, false, true, false, PlayerFPState::Reloading},
      {"running", false, false, false, true, PlayerFPState::Running},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    // The large clip keeps the held trigger from emptying the magazine before the state is read,
    // which could turn a firing row into another state.
    qv_Gun& gun = f.AddWeapon(Rifle, {false, [](qv_Gun& g) { g.bulletsPerClip = 1000; }});
    f.Draw(gun);
    if (c.reload) {
      gun.SetBulletsLeft(10);
      f.TapKey(engine::KeyCode::R);
    }
    if (c.run) f.controller->SetMoveInput({0.0f, 1.0f}, true);
    if (c.fire) f.PressFire();
    if (c.aim) f.engine.Input().PressMouseButton(1);
    f.Seconds(0.5f);
    EXPECT_EQ(gun.FPState, c.state);
    // The weapon's state must also reach the player's synchroniser, the copy meant for other
    // clients.
    EXPECT_EQ(f.playerSync->FPState, c.state);
  }
}

TEST_F(LifecycleTest, WeaponStateStaysOnTheWeaponWithoutASynchroniser) {
  Scene f;
  f.engine.Destroy(*f.playerSync);
  // A frame runs before the weapon is added, so it starts in a scene that already has no
  // synchroniser.
  f.Frames(1);
  qv_Gun& gun = f.AddWeapon(Rifle);
  f.Draw(gun);
  f.PressFire();
  f.Frames(2);
  EXPECT_EQ(gun.FPState, PlayerFPState::Firing);
}

TEST_F(LifecycleTest, CrosshairStyleAndLabelPerKind) {
  struct Case {
    int id;
    int style;
    const char* label;
  };
  const Case cases[] = {{Rifle, 0, "AUTO"},   {Pistol, 0, "SINGLE"}, {Shotgun, 2, "SINGLE"},
                        {BurstRifle, 0, "SEMI"}, {Sniper, 0, "SINGLE"}, {Knife, 1, "--"},
                        {Grenade, 3, "--"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Scene f;
    // Blocked beforehand, so the later IsBlocked check proves that drawing the weapon releases the
    // crosshair.
    f.crosshair->Block(true);
    qv_Gun& gun = f.AddWeapon(c.id);
    f.Draw(gun);
    EXPECT_EQ(f.crosshair->Style(), c.style);
    EXPECT_EQ(f.fireTypeLabel->text, c.label);
    EXPECT_FALSE(f.crosshair->IsBlocked());
    EXPECT_EQ(f.hud->WeaponName(), f.settings->GetWeapon(c.id).Name);
    EXPECT_EQ(f.hud->Magazine(), 50);
  }
}

TEST_F(LifecycleTest, AMenuHoldingThePointerPausesTheWeapon) {
  qv_Gun& gun = AddWeapon(Rifle);
  Draw(gun);
  Seconds(0.5f);
  engine.Input().SetCursorLocked(false);
  PressFire();
  Seconds(0.5f);
  EXPECT_EQ(relay->FiringCount(), 0);
  EXPECT_FALSE(gun.isFiring());
  // The trigger was never released, so one frame with the pointer locked again is enough for a
  // shot.
  engine.Input().SetCursorLocked(true);
  Frames(1);
  EXPECT_EQ(relay->FiringCount(), 1);
}

// The manager keeps a weapon enabled while it is put away; a draw ending then must not arm it.
TEST_F(LifecycleTest, PutAwayMidDrawStaysUnreadyWhileStillEnabled) {
  qv_Gun& gun = AddWeapon(Rifle, {true, {}});
  Draw(gun);
  Seconds(0.2f);
  ASSERT_FALSE(gun.CanFire);
  gun.DisableWeapon(false);
  PressFire();
  // The object is still active and fire is held. The draw would have ended during this second, at
  // 1.2 s in total, and a wrongly armed weapon would fire at once.
  Seconds(1.0f);
  EXPECT_FALSE(gun.CanFire);
  EXPECT_FALSE(gun.CanAim);
  EXPECT_EQ(relay->FiringCount(), 0);
}

TEST_F(LifecycleTest, AMenuHoldingThePointerSetsTheWeaponCameraView) {
  auto& menu = engine.CreateObject("Room menu").AddComponent<framework::RoomMenu>();
  menu.WeaponCameraFieldOfView = 37.0f;
  qv_Gun& gun = AddWeapon(Rifle);
  Draw(gun);
  Seconds(0.5f);
  ASSERT_NE(gun.WeaponCamera.Get(), nullptr);
  const float inGame = gun.WeaponCamera->fieldOfView;
  engine.Input().SetCursorLocked(false);
  Frames(1);
  EXPECT_FLOAT_EQ(gun.WeaponCamera->fieldOfView, 37.0f);
  // Guards the check above: had the normal view already been 37, the menu's setting would prove
  // nothing.
  EXPECT_NE(inGame, 37.0f);
}

TEST_F(LifecycleTest, AnUnknownWeaponIdUsesTheFirstEntry) {
  qv_Gun& gun = AddWeapon(Rifle, {false, [](qv_Gun& g) { g.GunID = 99; }});
  Draw(gun);
  // Compares addresses, so the weapon must refer to the settings' own entry 0 and not to an equal
  // copy. It must also still fire, as the click below shows.
  EXPECT_EQ(gun.Info.get(), &settings->GetWeapon(0));
  Seconds(0.5f);
  Click();
  EXPECT_EQ(relay->FiringCount(), 1);
}

TEST_F(LifecycleTest, WeaponsMadeFromATemplateWorkOnTheirOwn) {
  auto& prefab = engine.Templates().Create("pistol");
  auto& source = prefab.AddComponent<engine::AudioSource>();
  source.playOnAwake = false;
  auto& muzzle = prefab.CreateChild("muzzle");
  auto& gunTemplate = prefab.AddComponent<qv_Gun>();
  gunTemplate.GunID = Pistol;
  gunTemplate.muzzlePoint = &muzzle.GetTransform();
  gunTemplate.FireSound = {"fire", 0.2f};
  gunTemplate.Source = &source;
  auto& weapons = manager->GetTransform();
  auto& a = engine.Instantiate(prefab, &weapons);
  auto& b = engine.Instantiate(prefab, &weapons);
  qv_Gun* first = a.GetComponent<qv_Gun>();
  qv_Gun* second = b.GetComponent<qv_Gun>();
  ASSERT_TRUE(first && second);
  // References set on the template must point into each copy. A muzzle or source still tied to the
  // template, or shared between copies, would make one weapon act through another.
  EXPECT_EQ(first->muzzlePoint.Get(), a.GetTransform().Find("muzzle"));
  EXPECT_EQ(first->Source.Get(), a.GetComponent<engine::AudioSource>());
  EXPECT_NE(first->FireSource.Get(), second->FireSource.Get());
  // Only the first copy stays active to answer the click. The counts of 49 and 50 then show that
  // the copies do not share ammunition.
  b.SetActive(false);
  Seconds(0.5f);
  Click();
  EXPECT_EQ(relay->FiringCount(), 1);
  EXPECT_EQ(first->bulletsLeft(), 49);
  EXPECT_EQ(second->bulletsLeft(), 50);
  EXPECT_EQ(OneShots(*first->Source, "fire"), 1);
}

}  // namespace
}  // namespace weapons_test
