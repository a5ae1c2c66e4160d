// Firing: the fire-rate gate and its catch-up loop, each kind's fire routine, where bullets
// start and what they aim at, dry fire, the fire-mode switch, touch firing and the chat block.
#include <cmath>

#include "game/input/touch_helper.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/player/auto_fire.hpp"
#include "platform/framework/player/touch_events.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "weapon_fixture.hpp"

namespace weapons_test {
namespace {

using core::Vector3;

// Base of the firing tests. Tests with one weapon use the fixture's own scene through Ready and
// Shots; table tests build a local Scene for each row, so that no rounds, fire times or relay
// counts carry over from the row before.
class FireTest : public WeaponFixture {
 protected:
  // A drawn weapon that has rested longer than any fire interval.
  qv_Gun& Ready(int id, std::function<void(qv_Gun&)> configure = {}, bool animator = false) {
    // The configure callback runs before the weapon wakes, so a reserve set there in magazines is
    // still converted to rounds.
    qv_Gun& gun = AddWeapon(id, {animator, std::move(configure)});
    Draw(gun);
    Seconds(1.5f);
    return gun;
  }
  // Counts bullets, not trigger pulls: one shotgun shot with ten pellets adds ten.
  int Shots() const { return relay->FiringCount(); }
};

// The frame step is 1/64 s and the intervals are powers of two, so float sums are exact and the
// counts can be compared for equality. An interval of 1/8 s is eight frames, giving 64 / 8 = 8
// shots; at 1/128 s two shots fit in each frame, giving 2 * 64 = 128, and both of the first pair
// leave on the press frame.
TEST_F(FireTest, HeldAutomaticFiresThroughTheGateWithCatchUp) {
  struct Case {
    const char* name;
    float fireRate;
    int heldFrames;
    int shotsOnPressFrame;
    int shotsInAll;
  };
  const Case cases[] = {
      {"every eighth frame", 1.0f / 8.0f, 64, 1, 8},
      {"every fourth frame", 1.0f / 16.0f, 64, 1, 16},
      {"every frame", 1.0f / 64.0f, 64, 1, 64},
      {"two per frame", 1.0f / 128.0f, 64, 2, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene fresh;  // a new player and engine per case
    // A thousand rounds outlast the longest row's 128 shots, so no automatic reload interrupts the
    // count.
    auto& gun = fresh.AddWeapon(Rifle, {false, [](qv_Gun& g) { g.bulletsPerClip = 1000; }});
    // The interval is changed after the weapon was created and still takes effect, because the
    // weapon reads it from the shared catalogue entry.
    fresh.settings->GetWeapon(Rifle).FireRate = c.fireRate;
    fresh.Draw(gun);
    fresh.Seconds(1.0f);
    fresh.PressFire();
    fresh.Frames(1);
    EXPECT_EQ(fresh.relay->FiringCount(), c.shotsOnPressFrame);
    // The press frame has already run, so one frame less remains to reach the held total.
    fresh.Frames(c.heldFrames - 1);
    EXPECT_EQ(fresh.relay->FiringCount(), c.shotsInAll);
    EXPECT_EQ(gun.bulletsLeft(), 1000 - c.shotsInAll);
    fresh.ReleaseFire();
    fresh.Frames(10);
    EXPECT_EQ(fresh.relay->FiringCount(), c.shotsInAll) << "no shot once released";
  }
}

// Unlike the power-of-two rows above, neither 0.1 s nor 1/60 s is exact in binary. The ideal gap
// is 0.1 * 60 = 6 frames, but rounding can push a shot over a frame border, hence the tolerance of
// one on both the total and each gap.
TEST_F(FireTest, TenShotsASecondAtSixtyFramesASecond) {
  auto& gun = AddWeapon(Rifle, {false, [](qv_Gun& g) { g.bulletsPerClip = 1000; }});
  settings->GetWeapon(Rifle).FireRate = 0.1f;
  Draw(gun);
  Seconds(1.0f);
  PressFire();
  engine.RunFrame(1.0f / 60.0f);
  EXPECT_EQ(Shots(), 1) << "the first shot leaves on the press frame";
  std::vector<int> shotFrames;
  for (int frame = 1; frame < 60; ++frame) {
    const int before = Shots();
    engine.RunFrame(1.0f / 60.0f);
    // Notes the frames in which the count rose. The press frame is frame 0 and is left out, so the
    // gaps below are measured between later shots.
    if (Shots() != before) shotFrames.push_back(frame);
  }
  EXPECT_NEAR(Shots(), 10, 1);
  for (std::size_t i = 1; i < shotFrames.size(); ++i)
    EXPECT_NEAR(shotFrames[i] - shotFrames[i - 1], 6, 1);
}

TEST_F(FireTest, AVeryFastWeaponEndsTheFrameBelowZeroAndReloadsOnce) {
  auto& gun = Ready(Minigun, [](qv_Gun& g) {
    g.bulletsPerClip = 5;
    g.numberOfClips = 5;  // 25 spare rounds
  });
  ASSERT_EQ(gun.numberOfClips, 25);
  // One press frame is enough: the catch-up loop fires all the shots that are due within it.
  PressFire();
  Frames(1);
  // 1/64 s at 1/1024 s per shot: sixteen shots, the magazine is not checked between them.
  EXPECT_EQ(Shots(), 16);
  // 5 rounds minus 16 shots. A negative magazine is a legal state here, and the refill has to cope
  // with it.
  EXPECT_EQ(gun.bulletsLeft(), -11);
  // CanFire drops as soon as the reload is scheduled, while isReloading follows when it starts.
  // Firing must respect the first flag too, or held fire would go on through the delay.
  EXPECT_FALSE(gun.CanFire) << "the automatic reload is pending";
  EXPECT_FALSE(gun.isReloading);
  Frames(5);
  EXPECT_EQ(Shots(), 16) << "no shot while the reload is pending or running";
  ReleaseFire();
  Seconds(1.5f);
  EXPECT_FALSE(gun.isReloading);
  // The refill takes what the magazine misses, counted from below zero.
  EXPECT_EQ(gun.bulletsLeft(), 5);
  // The magazine misses 5 - (-11) = 16 rounds, so the reserve ends at 9, not at the 20 that a
  // plain five-round refill would leave.
  EXPECT_EQ(gun.numberOfClips, 25 - 16);
}

// The two input paths use different limits: a pointer press clicks only below zero, a touch tap
// already at zero. A running reload and the knife silence both. Changing one path to match the
// other breaks a row of this table.
TEST_F(FireTest, DryFireClicks) {
  struct Case {
    const char* name;
    bool touch;
    int kind;
    int magazine;
    bool reloading;
    int clicks;
  };
  const Case cases[] = {
      {"pointer, empty magazine: no click", false, Rifle, 0, false, 0},
      {"pointer, below zero: click", false, Rifle, -3, false, 1},
      {"pointer, below zero while reloading: no click", false, Rifle, -3, true, 0},
      {"pointer, knife below zero: no click", false, Knife, -3, false, 0},
      {"pointer, rounds left: a shot, no click", false, Pistol, 3, false, 0},
      {"touch, empty magazine: click", true, Pistol, 0, false, 1},
      {"touch, below zero: click", true, Pistol, -2, false, 1},
      {"touch, empty while reloading: no click", true, Pistol, 0, true, 0},
      {"touch, knife empty: no click", true, Knife, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    qv_TouchHelper* touch = c.touch ? &f.UseTouch() : nullptr;
    // With no reserve there is nothing to refill from, so the magazine value forced below stays as
    // set.
    auto& gun = f.AddWeapon(c.kind, {false, [](qv_Gun& g) { g.numberOfClips = 0; }});
    f.Draw(gun);
    f.Seconds(1.0f);
    gun.SetBulletsLeft(c.magazine);
    // The flag is set by hand and no reload runs, so the row shows the effect of the flag alone.
    gun.isReloading = c.reloading;
    if (touch) {
      touch->OnFireClicked();
      f.Frames(1);
    } else {
      f.Click();
    }
    EXPECT_EQ(OneShots(*gun.Source, "dry"), c.clicks);
  }
}

// One shot spreads over three counters that must not be mixed up: the magazine loses one round,
// the relay and the pool see one bullet per pellet, and an unset pellet count of 0 still gives one
// bullet.
TEST_F(FireTest, ShotgunFiresItsPelletsForOneRound) {
  struct Case {
    const char* name;
    int pellets;
    bool delaySource;
    int bullets;
  };
  const Case cases[] = {
      {"ten pellets", 10, false, 10},
      {"no pellets set: one", 0, false, 1},
      {"pump on its own source", 4, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    engine::AudioSource* delay = nullptr;
    // The lambda captures by reference because it also hands the new pump source back to the test
    // through delay.
    auto& gun = f.AddWeapon(Shotgun, {false, [&](qv_Gun& g) {
                                        g.pelletsPerShot = c.pellets;
                                        g.bulletsPerClip = 8;
                                        g.ReloadSound3 = {"pump", 0.3f};
                                        if (c.delaySource) {
                                          // The source is made before the weapon wakes, on a child
                                          // object of its own, so its one-shots can be told apart
                                          // from those on the main source.
                                          delay = &g.GetObject().CreateChild("pump")
                                                       .AddComponent<engine::AudioSource>();
                                          g.DelaySource = delay;
                                        }
                                      }});
    f.Draw(gun);
    f.Seconds(1.0f);
    f.Click();
    EXPECT_EQ(f.relay->FiringCount(), c.bullets);
    EXPECT_EQ(f.pool->ActiveCount("bullet"), c.bullets);
    EXPECT_EQ(gun.bulletsLeft(), 7) << "one round per shot, whatever the pellets";
    // The two sources count differently: the fire source plays its clip once per trigger pull,
    // while the main source gets a one-shot for each bullet, ten for ten pellets.
    EXPECT_EQ(ClipPlays(*gun.FireSource, "fire"), 1);
    EXPECT_EQ(OneShots(*gun.Source, "fire"), c.bullets);
    // Without a separate source the pump is played on the weapon's main one.
    engine::AudioSource& pumpSource = delay ? *delay : *gun.Source;
    // The two waits bracket the 0.45 s delay: silent after 0.4 s, heard once by 0.5 s.
    f.Seconds(0.4f);
    EXPECT_EQ(OneShots(pumpSource, "pump"), 0);
    f.Seconds(0.1f);
    EXPECT_EQ(OneShots(pumpSource, "pump"), 1) << "the pump follows 0.45 s after the shot";
  }
}

TEST_F(FireTest, PistolFiresOncePerPressAndCountsAsFiringBriefly) {
  auto& gun = Ready(Pistol);
  PressFire();
  Frames(1);
  EXPECT_EQ(Shots(), 1);
  EXPECT_TRUE(gun.isFiring());
  Seconds(1.0f);
  EXPECT_EQ(Shots(), 1) << "holding the button fires no more";
  EXPECT_FALSE(gun.isFiring()) << "the firing window closes 0.12 s after the press";
  ReleaseFire();
  // One frame with the button up lets the next click count as a new press.
  Frames(1);
  Click();
  EXPECT_EQ(Shots(), 2);
  // A second press inside the fire interval is held back by the gate.
  Frames(2);
  Click();
  EXPECT_EQ(Shots(), 2);
  Seconds(0.3f);
  Click();
  EXPECT_EQ(Shots(), 3);
}

// Narrows down the 0.12 s firing window: still open at 0.1 s, closed by 0.15 s.
TEST_F(FireTest, PistolFiringWindowMeasured) {
  auto& gun = Ready(Pistol);
  Click();
  Seconds(0.1f);
  EXPECT_TRUE(gun.isFiring());
  Seconds(0.05f);
  EXPECT_FALSE(gun.isFiring());
}

// A lag of 0.125 s is eight frames, so a full burst fires at frames 0, 8 and 16. The weapon stays
// in the burst for one more lag after its last round and is done at frame 24; with two rounds it
// is done at 16, with one at 8.
TEST_F(FireTest, BurstSpansFramesAndStopsOnAnEmptyMagazine) {
  struct Case {
    const char* name;
    int magazine;
    int shots;
    int framesUntilDone;  // after the press frame
  };
  const Case cases[] = {
      {"full burst", 30, 3, 24},
      {"two rounds left", 2, 2, 16},
      {"one round left", 1, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    auto& gun = f.AddWeapon(BurstRifle, {false, [](qv_Gun& g) {
                                           g.roundsPerBurst = 3;
                                           g.lagBetweenShots = 0.125f;  // eight frames
                                           g.numberOfClips = 0;
                                         }});
    f.Draw(gun);
    f.Seconds(1.0f);
    // The magazine is set after the draw to hold fewer rounds than the burst wants, which cuts the
    // burst short instead of driving the count below zero.
    gun.SetBulletsLeft(c.magazine);
    f.Click();
    EXPECT_EQ(f.relay->FiringCount(), 1);
    EXPECT_TRUE(gun.isBursting);
    for (int frame = 1; frame < c.framesUntilDone; ++frame) {
      // Pressed and released while the burst runs. It must neither add a round nor restart the
      // lag, which the frame-by-frame count below would show.
      if (frame == 4) f.PressFire();  // a press during the burst starts nothing
      if (frame == 5) f.ReleaseFire();
      f.Frames(1);
      EXPECT_TRUE(gun.isBursting) << "frame " << frame;
      // Integer division gives the steps: frames 1 to 7 expect one shot, frame 8 two, frame 16
      // three. The minimum caps the count at the rounds that were there.
      const int expected = std::min(c.shots, 1 + frame / 8);
      EXPECT_EQ(f.relay->FiringCount(), expected) << "frame " << frame;
    }
    f.Frames(1);
    EXPECT_FALSE(gun.isBursting);
    EXPECT_EQ(f.relay->FiringCount(), c.shots);
    EXPECT_EQ(gun.bulletsLeft(), c.magazine - c.shots);
    // The extra half second shows that the press made during the burst was not queued up as a
    // second one.
    f.Seconds(0.5f);
    EXPECT_EQ(f.relay->FiringCount(), c.shots);
  }
}

TEST_F(FireTest, BurstCanFollowOnceTheBurstEnded) {
  auto& gun = Ready(BurstRifle, [](qv_Gun& g) { g.lagBetweenShots = 0.125f; });
  Click();
  // Three rounds at 0.125 s take 0.375 s, so the first burst is over before the second press. The
  // final count of six relies on the default burst length of three.
  Seconds(0.5f);
  Click();
  EXPECT_TRUE(gun.isBursting);
  Seconds(0.5f);
  EXPECT_EQ(Shots(), 6);
}

TEST_F(FireTest, SniperPlaysTheHeadStateAndTheDelayedBolt) {
  // With a single round in the magazine, one shot starts both delayed events: the bolt sound at
  // 0.45 s and the automatic reload 0.2 s later, at 0.65 s. The checks fall at 0.4, 0.5 and 0.7 s,
  // on either side of each.
  auto& gun = Ready(Sniper, [](qv_Gun& g) {
    g.bulletsPerClip = 1;
    g.numberOfClips = 3;
    g.ReloadSound3 = {"bolt", 0.4f};
  });
  Click();
  EXPECT_EQ(Shots(), 1);
  // Stops the test here if nothing was played, since back() on an empty list is undefined.
  ASSERT_FALSE(headAnimator->Plays().empty());
  EXPECT_EQ(headAnimator->Plays().back().state, "Sniper");
  EXPECT_EQ(ClipPlays(*gun.FireSource, "fire"), 1);
  EXPECT_EQ(gun.bulletsLeft(), 0);
  Seconds(0.4f);
  EXPECT_EQ(OneShots(*gun.Source, "bolt"), 0);
  EXPECT_FALSE(gun.isReloading) << "the automatic reload waits for the bolt";
  Seconds(0.1f);
  EXPECT_EQ(OneShots(*gun.Source, "bolt"), 1);
  Seconds(0.2f);
  EXPECT_TRUE(gun.isReloading) << "reload after 0.45 + 0.2 s";
  Seconds(1.5f);
  EXPECT_EQ(gun.bulletsLeft(), 1);
}

// The reload start is pinned to a three-frame span: not yet at two frames before the delay,
// running by one frame after it. For the rifle that is about 0.17 s and 0.22 s. The shotgun waits
// longer because its pump delay of 0.45 s comes first, 0.75 s in all.
TEST_F(FireTest, AutomaticReloadAfterTheLastRound) {
  struct Case {
    const char* name;
    int kind;
    float delay;
  };
  const Case cases[] = {
      {"rifle", Rifle, 0.2f},
      {"pistol", Pistol, 0.2f},
      {"shotgun", Shotgun, 0.45f + 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    // One round per magazine makes the first shot also the last, which is what sets off the
    // automatic reload.
    auto& gun = f.AddWeapon(c.kind, {false, [](qv_Gun& g) { g.bulletsPerClip = 1; }});
    f.Draw(gun);
    f.Seconds(1.0f);
    f.Click();
    EXPECT_EQ(gun.bulletsLeft(), 0);
    f.Seconds(c.delay - 2 * kFrame);
    EXPECT_FALSE(gun.isReloading);
    f.Seconds(3 * kFrame);
    EXPECT_TRUE(gun.isReloading);
  }
  Scene f;
  auto& gun = f.AddWeapon(Rifle, {false, [](qv_Gun& g) {
                                    g.bulletsPerClip = 1;
                                    g.AutoReload = false;
                                  }});
  f.Draw(gun);
  f.Seconds(1.0f);
  f.Click();
  f.Seconds(1.0f);
  EXPECT_FALSE(gun.isReloading) << "without AutoReload the magazine stays empty";
  // CanFire is lowered by a pending reload, not by an empty magazine. With no reload scheduled it
  // stays up even at zero rounds.
  EXPECT_TRUE(gun.CanFire);
}

// The limit of 5 is measured from the muzzle, not from the camera. A wall at 5.5 is 4.6 ahead of
// the muzzle and 0.2 off on both other axes, about 4.61 away, so it counts as near; one at 6 is
// about 5.11 away and counts as far. Both lie beyond 5 from the camera, so these two rows would
// catch a check made from the wrong point.
TEST_F(FireTest, BulletsStartAtTheMuzzleOnlyForFarTargets) {
  // Camera at (0, 1.75, 0) looking along +Z; the muzzle sits at (0.2, 1.55, 0.9).
  struct Case {
    const char* name;
    float wall;  // 0: nothing ahead
    bool fromMuzzle;
  };
  const Case cases[] = {
      {"sky", 0.0f, false},
      {"wall at 3", 3.0f, false},
      {"wall at 5.5: within 5 of the muzzle", 5.5f, false},
      {"wall at 6: beyond 5 of the muzzle", 6.0f, true},
      {"wall at 20", 20.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    if (c.wall > 0.0f) f.Wall(c.wall);
    auto& gun = f.AddWeapon(Pistol);
    f.Draw(gun);
    f.Seconds(1.0f);
    f.Click();
    ASSERT_EQ(f.relay->FiringCount(), 1);
    const Vector3 cameraAt = f.camera->Position();
    const Vector3 muzzleAt = gun.muzzlePoint->Position();
    // The distances in the table hold only for this muzzle offset, so the row stops if the fixture
    // places it elsewhere.
    ASSERT_TRUE(core::math::Approximately(muzzleAt - cameraAt, Vector3(0.2f, -0.2f, 0.9f)));
    const Vector3 wallPoint(cameraAt.x, cameraAt.y, c.wall);
    if (c.wall > 0.0f) {
      // Checks the table against the geometry, so that a wrong expectation fails here and not as a
      // weapon error.
      ASSERT_EQ(core::math::Distance(wallPoint, muzzleAt) > 5.0f, c.fromMuzzle);
    }
    if (c.fromMuzzle) {
      EXPECT_TRUE(core::math::Approximately(gun.firePosition, muzzleAt));
      EXPECT_TRUE(core::math::Approximately(f.relay->LastHitPosition(), wallPoint, 1e-3f));
      // The muzzle sits beside the line of sight, so a far shot is turned towards the point the
      // camera looks at. With the camera's own rotation it would land beside the crosshair by the
      // muzzle offset.
      const Vector3 along = core::math::Rotate(gun.fireRotation, core::math::Forward());
      EXPECT_TRUE(core::math::Approximately(along, core::math::Normalized(wallPoint - muzzleAt),
                                            1e-3f));
    } else {
      EXPECT_TRUE(core::math::Approximately(gun.firePosition, cameraAt));
      // For a near target the reported point is 100 units ahead of the camera, not the wall: the
      // wall at 3 and the open sky give the same values.
      EXPECT_TRUE(core::math::Approximately(f.relay->LastHitPosition(),
                                            cameraAt + Vector3(0, 0, 100.0f), 1e-3f));
      // The bullet then takes the rotation of the weapon's parent, not that of the weapon itself.
      EXPECT_TRUE(core::math::Approximately(gun.fireRotation,
                                            gun.GetTransform().Parent()->Rotation()));
    }
    engine::SceneObject* bullet = gun.instancedBullet.Get();
    ASSERT_NE(bullet, nullptr);
    EXPECT_TRUE(core::math::Approximately(bullet->GetTransform().Position(), gun.firePosition));
  }
}

// The weapon keeps one BulletData and refills it for each shot, so a field that is not written
// would keep its earlier value. The checks mix the sources: impact force and speed come from the
// component, the life time from the catalogue's Range.
TEST_F(FireTest, EveryShotFillsTheReusedBulletData) {
  auto& gun = Ready(Rifle, [](qv_Gun& g) {
    g.impactForce = 70;
    g.bulletSpeed = 300.0f;
  });
  settings->GetWeapon(Rifle).Range = 3;
  Click();
  const BulletData& data = gun.BulletSettings;
  EXPECT_EQ(data.WeaponName, "Rifle");
  EXPECT_FLOAT_EQ(data.Damage, 20.0f);
  EXPECT_FLOAT_EQ(data.ImpactForce, 70.0f);
  EXPECT_FLOAT_EQ(data.Speed, 300.0f);
  EXPECT_FLOAT_EQ(data.LifeTime, 3.0f);
  EXPECT_FLOAT_EQ(data.MaxSpread, gun.maxSpread);
  // The order within the shot shows here: the bullet takes the spread of 1.0 first, and only then
  // does the weapon's own value grow to 1.2.
  EXPECT_FLOAT_EQ(data.Spread, 1.0f) << "the spread before this frame's growth";
  EXPECT_FLOAT_EQ(gun.spread, 1.2f);
  EXPECT_EQ(data.WeaponID, Rifle);
  EXPECT_FALSE(data.isNetwork);
  // This is where the shooter stands, not where the bullet starts.
  EXPECT_TRUE(core::math::Approximately(data.Position, player->GetTransform().Position()));
  EXPECT_EQ(relay->LastType(), static_cast<int>(GunType::Machinegun));
  EXPECT_EQ(crosshair->FireReactions(), 1);
  EXPECT_GT(recoil->Accumulated(), 0.0f);
}

// The cycle runs automatic, burst, single and back to automatic, skipping modes that are not
// allowed. From burst without single, the next press gives automatic again. CanSemi stands for the
// Burst kind, which the label shows as SEMI, and single fire is the Pistol kind.
TEST_F(FireTest, FireModeSwitchCyclesThroughTheAllowedModes) {
  struct Case {
    const char* name;
    bool canAuto, canSemi, canSingle;
    GunType start;
    std::vector<GunType> after;  // kind after each press of B
    std::vector<const char*> labels;
  };
  const Case cases[] = {
      {"all allowed", true, true, true, GunType::Machinegun,
       {GunType::Burst, GunType::Pistol, GunType::Machinegun}, {"SEMI", "SINGLE", "AUTO"}},
      {"automatic only", true, false, false, GunType::Machinegun,
       {GunType::Machinegun, GunType::Machinegun}, {"AUTO", "AUTO"}},
      {"no single: burst back to automatic", true, true, false, GunType::Burst,
       {GunType::Machinegun, GunType::Burst}, {"AUTO", "SEMI"}},
      {"no automatic: single to burst", false, true, true, GunType::Pistol,
       {GunType::Burst, GunType::Pistol}, {"SEMI", "SINGLE"}},
      {"single only", false, false, true, GunType::Pistol, {GunType::Pistol}, {"SINGLE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    // The mode is the Type of the catalogue entry, so the starting mode is set there before the
    // weapon is created.
    f.settings->GetWeapon(Rifle).Type = c.start;
    auto& gun = f.AddWeapon(Rifle, {false, [&](qv_Gun& g) {
                                      g.CanAuto = c.canAuto;
                                      g.CanSemi = c.canSemi;
                                      g.CanSingle = c.canSingle;
                                    }});
    f.Draw(gun);
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      f.TapKey(engine::KeyCode::B);
      EXPECT_EQ(f.settings->GetWeapon(Rifle).Type, c.after[i]) << "press " << i;
      EXPECT_EQ(f.fireTypeLabel->text, c.labels[i]) << "press " << i;
      // The click is heard on each press, even when only one mode is allowed and nothing changes.
      EXPECT_EQ(OneShots(*f.managerSource, "switch-click"), static_cast<int>(i + 1));
    }
  }
}

TEST_F(FireTest, FireModeLivesInTheSharedCatalogueEntry) {
  auto& gun = AddWeapon(Rifle);
  Draw(gun);
  EXPECT_EQ(fireTypeLabel->text, "AUTO");
  TapKey(engine::KeyCode::B);
  EXPECT_EQ(settings->GetWeapon(Rifle).Type, GunType::Burst);
  // Compares addresses: the weapon points at the catalogue entry itself and holds no copy, which
  // is why a switch reaches later weapons with the same id.
  EXPECT_EQ(gun.Info.get(), &settings->GetWeapon(Rifle));
  // The first weapon is switched off so that it does not answer the click meant for the copy.
  gun.GetObject().SetActive(false);
  // A copy spawned later with the same id starts in the switched mode.
  auto& copy = AddWeapon(Rifle);
  Draw(copy);
  EXPECT_EQ(copy.Kind(), GunType::Burst);
  EXPECT_EQ(fireTypeLabel->text, "SEMI");
  Seconds(1.0f);
  Click();
  EXPECT_TRUE(copy.isBursting);
}

// These kinds stand outside the mode cycle. The key must leave both the kind and the label as they
// are and make no sound, since a changed Type would be written into the shared entry.
TEST_F(FireTest, OtherKindsIgnoreTheFireModeKey) {
  struct Case {
    int id;
    GunType kind;
    const char* label;
  };
  const Case cases[] = {{Shotgun, GunType::Shotgun, "SINGLE"},
                        {Sniper, GunType::Sniper, "SINGLE"},
                        {Knife, GunType::Knife, "--"},
                        {Grenade, GunType::Grenade, "--"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Scene f;
    auto& gun = f.AddWeapon(c.id);
    f.Draw(gun);
    f.TapKey(engine::KeyCode::B);
    EXPECT_EQ(gun.Kind(), c.kind);
    EXPECT_EQ(f.fireTypeLabel->text, c.label);
    EXPECT_EQ(OneShots(*f.managerSource, "switch-click"), 0);
  }
}

TEST_F(FireTest, OpenChatBlocksEveryInput) {
  auto& gun = Ready(Rifle);
  // Leaves the magazine part empty, so that the R key would have something to reload and its
  // silence is due to the chat.
  gun.SetBulletsLeft(20);
  settings->isChatOpen = true;
  PressFire();
  engine.Input().PressMouseButton(1);
  Frames(20);
  TapKey(engine::KeyCode::R);
  TapKey(engine::KeyCode::B);
  Seconds(0.5f);
  EXPECT_EQ(Shots(), 0);
  EXPECT_FALSE(gun.isFiring());
  EXPECT_FALSE(gun.isAimed());
  EXPECT_FALSE(gun.isReloading);
  EXPECT_EQ(gun.bulletsLeft(), 20);
  EXPECT_EQ(gun.Kind(), GunType::Machinegun);
  // Both mouse buttons are still held from before, so firing and aiming begin on the next frame
  // without a new press: the chat hides the input but does not cancel it.
  settings->isChatOpen = false;
  Frames(1);
  EXPECT_EQ(Shots(), 1);
  EXPECT_TRUE(gun.isAimed());
}

TEST_F(FireTest, RunningBlocksFiringUnlessTheSettingsAllowIt) {
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "fire while running" : "no fire while running");
    Scene f;
    f.settings->FireWhileRunning = allowed;
    auto& gun = f.AddWeapon(Rifle);
    f.Draw(gun);
    f.controller->SetMoveInput({0.0f, 1.0f}, true);
    f.Seconds(1.0f);
    // Without this check the row that expects no shots could pass simply because the player never
    // began to run.
    ASSERT_EQ(f.controller->State(), PlayerState::Running);
    f.PressFire();
    f.Seconds(0.5f);
    EXPECT_EQ(f.relay->FiringCount() > 0, allowed);
    // The state follows what the weapon does: where firing is allowed, it replaces the running
    // state although the player still runs.
    EXPECT_EQ(gun.FPState, allowed ? PlayerFPState::Firing : PlayerFPState::Running);
  }
}

TEST_F(FireTest, TouchFiresHeldAutomaticAndTapsForTheOthers) {
  qv_TouchHelper& touch = UseTouch();
  auto& rifle = Ready(Rifle);
  touch.SetFireDown(true);
  // The interval is eight frames, so shots leave on the first and the ninth of these sixteen.
  Frames(16);
  EXPECT_EQ(Shots(), 2) << "every eighth frame while the touch button is held";
  EXPECT_TRUE(rifle.isFiring());
  touch.OnFireClicked();  // a tap adds nothing to held fire
  EXPECT_EQ(Shots(), 2);
  touch.SetFireDown(false);
  Frames(1);
  EXPECT_FALSE(rifle.isFiring());

  rifle.GetObject().SetActive(false);
  auto& pistol = AddWeapon(Pistol);
  Draw(pistol);
  Seconds(1.0f);
  // A tap fires inside the call itself, so the count is checked without running a frame.
  touch.OnFireClicked();
  EXPECT_EQ(Shots(), 3);
  pistol.GetObject().SetActive(false);
  // The wait outlasts the pistol's interval, so the missing shot cannot be put down to the
  // fire-rate gate.
  Seconds(1.0f);
  touch.OnFireClicked();
  EXPECT_EQ(Shots(), 3) << "a weapon put away no longer hears the fire button";
}

TEST_F(FireTest, TouchButtonsIgnoredAfterRoundEndAndWhileChatting) {
  qv_TouchHelper& touch = UseTouch();
  auto& pistol = Ready(Pistol);
  // With a full magazine a refused reload would prove nothing.
  pistol.SetBulletsLeft(5);
  settings->isChatOpen = true;
  touch.OnFireClicked();
  touch.OnReloadClicked();
  Seconds(0.3f);
  EXPECT_EQ(Shots(), 0);
  EXPECT_FALSE(pistol.isReloading);
  // The chat is closed first, so that the ended round is the one block left for the second half.
  settings->isChatOpen = false;
  framework::EventHub::Of(engine).RoundEnd.Raise();
  touch.OnFireClicked();
  touch.OnReloadClicked();
  Seconds(0.3f);
  EXPECT_EQ(Shots(), 0);
  EXPECT_FALSE(pistol.isReloading);
}

TEST_F(FireTest, AutomaticFireShootsWhileTheAidSeesAnEnemy) {
  struct Case {
    const char* name;
    int id;
    int shotsInTwoSeconds;  // once the aid reacted (0.15 s)
  };
  // Fire intervals: rifle 1/8 s, pistol 1/4 s, shotgun 1/2 s (one pellet here).
  const Case cases[] = {{"rifle", Rifle, 15}, {"pistol", Pistol, 8}, {"shotgun", Shotgun, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    f.settings->AutomaticFire = true;
    f.UseTouch();
    auto& aid = f.engine.CreateObject("aid").AddComponent<framework::AutoFireAid>();
    aid.ReactionTime = 0.15f;
    auto& dummy = f.engine.CreateObject("dummy");
    // Placed straight ahead at camera height, so the view ray meets the body's box.
    dummy.GetTransform().SetPosition(f.camera->Position() + Vector3(0, 0, 12.0f));
    auto& health = dummy.AddComponent<framework::BotHealth>();
    health.respawnOnDeath = true;
    // The dummy takes no damage and so stays a target for all the shots counted.
    health.DamageEnabled = false;
    auto& box = dummy.CreateChild("body");
    box.AddComponent<physics::BoxCollider>(Vector3(1.0f, 2.0f, 1.0f));
    box.AddComponent<framework::BotHitBox>();
    auto& gun = f.AddWeapon(c.id, {false, [](qv_Gun& g) {
                                     g.bulletsPerClip = 100;
                                     g.pelletsPerShot = 1;
                                   }});
    f.Draw(gun);
    f.Seconds(0.1f);
    EXPECT_EQ(f.relay->FiringCount(), 0) << "the aid has not reacted yet";
    EXPECT_FALSE(gun.isFiring());
    // The total is now 0.2 s. The aid reacts at 0.15 s, and the rifle, the fastest of the three,
    // could fire again only at about 0.275 s, so exactly one shot is expected in each row.
    f.Seconds(0.1f);
    EXPECT_TRUE(gun.isFiring());
    const int first = f.relay->FiringCount();
    EXPECT_EQ(first, 1);
    f.Seconds(2.0f);
    // Two seconds hold about 2 / 0.25 = 8 pistol shots and 2 / 0.5 = 4 shotgun shots. The
    // tolerance of one covers where the span begins within an interval.
    EXPECT_NEAR(f.relay->FiringCount() - first, c.shotsInTwoSeconds, 1);
    dummy.SetActive(false);
    // Gives the aid time to notice that its target is gone before the weapon is expected to stop.
    f.Frames(2);
    EXPECT_FALSE(gun.isFiring());
    const int stopped = f.relay->FiringCount();
    f.Seconds(1.0f);
    EXPECT_EQ(f.relay->FiringCount(), stopped);
  }
}

TEST_F(FireTest, UnknownKindWarnsAndFiresNothing) {
  UseTouch();
  auto& gun = Ready(Pistol);
  // Changed after the draw, so the weapon meets a value that matches none of its kinds at the
  // moment it has to fire.
  settings->GetWeapon(Pistol).Type = static_cast<GunType>(42);
  framework::TouchEvents::Of(engine).OnFireClick.Raise();
  EXPECT_EQ(Shots(), 0);
  EXPECT_TRUE(engine.Log().Contains(core::LogLevel::Warning, "Unknown gun type"));
  // Still the full magazine: the unknown kind is turned away before a round is taken.
  EXPECT_EQ(gun.bulletsLeft(), 50);
}

}  // namespace
}  // namespace weapons_test
