// Aiming, spread and recoil: the aim flag and its transitions, the spread per frame in every
// stance, the bob and sway set-up while aiming, and the kick per shot.
#include "weapon_fixture.hpp"

namespace weapons_test {
namespace {

using core::Vector3;

class AimTest : public WeaponFixture {
 protected:
  // Adds a weapon with its settings, draws it and lets a second pass, so a test starts with the
  // draw over and the weapon at rest.
  qv_Gun& Ready(int id, std::function<void(qv_Gun&)> configure = {}) {
    qv_Gun& gun = AddWeapon(id, {false, std::move(configure)});
    Draw(gun);
    Seconds(1.0f);
    return gun;
  }
  // The button stays down over the following frames until ReleaseAim, so a test can hold the aim
  // while other things happen.
  void HoldAim() { engine.Input().PressMouseButton(1); }
  void ReleaseAim() { engine.Input().ReleaseMouseButton(1); }
};

TEST_F(AimTest, SpreadGrowsAndFallsOncePerFrame) {
  // The frame counts follow from the other columns. Standing, the spread grows by 0.2 from 1 to 4
  // in 15 frames and falls by 0.5 per frame in 6. Aimed, 1.5 / 0.2 = 7.5 needs 8 frames, the last
  // one cut off at the maximum.
  struct Case {
    const char* name;
    bool crouch;
    bool aim;
    float floor;
    float max;
    float grow;
    int framesToMax;
    int framesToFloor;
  };
  const Case cases[] = {
      {"standing", false, false, 1.0f, 4.0f, 0.2f, 15, 6},
      {"crouching", true, false, 0.5f, 4.0f, 0.1f, 35, 7},
      {"aimed", false, true, 0.5f, 2.0f, 0.2f, 8, 3},
      {"aimed and crouching", true, true, 0.25f, 2.0f, 0.1f, 18, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    // The big clip keeps the trigger loop from running dry, since the longest case fires for 40
    // frames.
    auto& gun = f.AddWeapon(Rifle, {false, [](qv_Gun& g) { g.bulletsPerClip = 1000; }});
    f.Draw(gun);
    if (c.crouch) f.controller->SetCrouch(true);
    if (c.aim) f.engine.Input().PressMouseButton(1);
    f.Seconds(0.5f);
    ASSERT_EQ(f.crosshair->isCrouch, c.crouch);
    ASSERT_EQ(gun.isAimed(), c.aim);
    EXPECT_FLOAT_EQ(gun.spread, c.floor);
    // Crouching halves the value BaseSpread returns but leaves the baseSpread field alone. Aimed
    // and crouching, the field is 0.5 and the floor 0.25.
    EXPECT_FLOAT_EQ(gun.BaseSpread(), c.crouch ? gun.baseSpread * 0.5f : gun.baseSpread);

    f.PressFire();
    for (int frame = 1; frame <= c.framesToMax; ++frame) {
      f.Frames(1);
      EXPECT_NEAR(gun.spread, std::min(c.floor + c.grow * static_cast<float>(frame), c.max), 1e-4f)
          << "firing frame " << frame;
    }
    EXPECT_NEAR(gun.spread, c.max, 1e-4f);
    f.Frames(5);
    EXPECT_FLOAT_EQ(gun.spread, c.max) << "held at the maximum";

    f.ReleaseFire();
    for (int frame = 1; frame <= c.framesToFloor; ++frame) {
      f.Frames(1);
      EXPECT_NEAR(gun.spread, std::max(c.max - 0.5f * static_cast<float>(frame), c.floor), 1e-4f)
          << "resting frame " << frame;
    }
    EXPECT_FLOAT_EQ(gun.spread, c.floor);
  }
}

TEST_F(AimTest, AimedSniperKeepsItsSpreadAtAHundredth) {
  auto& gun = Ready(Sniper);
  // Unaimed shots widen the spread first.
  Click();
  Frames(3);
  // The spread has to be above its resting value first; otherwise the drop to 0.01 would not show
  // that aiming overrides a widened spread.
  EXPECT_GT(gun.spread, 1.0f);
  HoldAim();
  Seconds(1.0f);
  EXPECT_FLOAT_EQ(gun.spread, 0.01f);
  EXPECT_FLOAT_EQ(gun.maxSpread, 0.01f);
  Click();
  Frames(3);
  EXPECT_FLOAT_EQ(gun.BulletSettings.Spread, 0.01f);
  EXPECT_FLOAT_EQ(gun.BulletSettings.MaxSpread, 0.01f);
  EXPECT_FLOAT_EQ(gun.spread, 0.01f) << "firing does not widen an aimed sniper";
  ReleaseAim();
  // One frame after the release the limits are back to their unaimed values. Only the limits are
  // checked here, not the current spread.
  Frames(1);
  EXPECT_FLOAT_EQ(gun.maxSpread, 4.0f);
  EXPECT_FLOAT_EQ(gun.baseSpread, 1.0f);
}

TEST_F(AimTest, AimTransitionPerFrame) {
  // The last column is the field of view one frame into the move from 60 to 50: 58.4375 at
  // constant speed, 55.3125 when smooth, and 60 when the weapon blocks the change.
  struct Case {
    const char* name;
    bool useSmooth;
    bool blockFov;
    float fovAfterOneFrame;
  };
  // d = 1/64, AimSmooth = 10: factor 0.15625 (0.46875 for the smooth field of view).
  const Case cases[] = {
      {"constant speed", false, false, 60.0f - 10.0f * 0.15625f},
      {"smooth", true, false, 60.0f - 10.0f * 0.46875f},
      {"scope keeps the field of view", true, true, 60.0f},
  };
  const Vector3 rest(0.2f, -0.2f, 0.4f);
  const Vector3 aim(0.0f, -0.1f, 0.3f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    auto& gun = f.AddWeapon(Rifle, {false, [&](qv_Gun& g) {
                                      g.useSmooth = c.useSmooth;
                                      g.AimSmooth = 10.0f;
                                    }});
    f.Draw(gun);
    gun.SetBlockAimFoV(c.blockFov);
    ASSERT_TRUE(core::math::Approximately(gun.DefaultPos, rest));
    ASSERT_FLOAT_EQ(gun.DefaultFog, 60.0f);
    f.engine.Input().PressMouseButton(1);
    f.Frames(1);
    EXPECT_TRUE(gun.isAimed());
    EXPECT_TRUE(f.crosshair->IsAimed());
    const Vector3 at = gun.GetTransform().LocalPosition();
    // Rest and aim are about 0.245 apart. The smooth way covers 15.6 percent of that in the first
    // frame, the constant one 0.156 units, so neither has arrived and the two can be told apart.
    const Vector3 expected = c.useSmooth ? core::math::Lerp(rest, aim, 0.15625f)
                                         : core::math::MoveTowards(rest, aim, 0.15625f);
    EXPECT_TRUE(core::math::Approximately(at, expected));
    EXPECT_NEAR(f.camera->fieldOfView, c.fovAfterOneFrame, 1e-3f);
    f.Seconds(1.0f);
    EXPECT_TRUE(core::math::Approximately(gun.GetTransform().LocalPosition(), aim, 1e-3f));
    EXPECT_NEAR(f.camera->fieldOfView, c.blockFov ? 60.0f : 50.0f, 1e-2f);
    f.engine.Input().ReleaseMouseButton(1);
    f.Seconds(1.0f);
    EXPECT_FALSE(gun.isAimed());
    EXPECT_TRUE(core::math::Approximately(gun.GetTransform().LocalPosition(), rest, 1e-3f));
    EXPECT_NEAR(f.camera->fieldOfView, 60.0f, 1e-2f);
  }
}

TEST_F(AimTest, AimCalmsTheBobAndTheSway) {
  // Both helpers are set up before the weapon, so that it can record the sway's smoothness of 4 as
  // the value to return to after aiming.
  auto& bob = player->CreateChild("bob").AddComponent<qv_GunBob>();
  auto& sway = player->CreateChild("sway").AddComponent<qv_DelaySmooth>();
  sway.Smoothness = 4.0f;
  sway.MovementAmount = 2.0f;
  auto& gun = Ready(Rifle, [](qv_Gun& g) { g.AimSwayAmount = 0.02f; });
  EXPECT_FLOAT_EQ(gun.DeafultSmoothSway_, 4.0f);
  HoldAim();
  // A single frame is enough in both directions: the aim values are set outright and not blended
  // in.
  Frames(1);
  EXPECT_FLOAT_EQ(bob.Intensitity(), 0.01f);
  EXPECT_TRUE(bob.isAim());
  EXPECT_FLOAT_EQ(sway.Smoothness, 10.0f);
  EXPECT_FLOAT_EQ(sway.Amount(), 0.02f);
  ReleaseAim();
  Frames(1);
  EXPECT_FLOAT_EQ(bob.Intensitity(), 1.0f);
  EXPECT_FALSE(bob.isAim());
  EXPECT_FLOAT_EQ(sway.Smoothness, 4.0f);
  EXPECT_FLOAT_EQ(sway.Amount(), 2.0f);
}

TEST_F(AimTest, AimingDuringAReloadStaysAtRest) {
  auto& gun = Ready(Rifle);
  gun.SetBulletsLeft(20);
  HoldAim();
  Seconds(1.0f);
  TapKey(engine::KeyCode::R);
  Seconds(0.9f);
  ASSERT_TRUE(gun.isReloading);
  EXPECT_TRUE(gun.isAimed()) << "the aim control is still held";
  EXPECT_TRUE(core::math::Approximately(gun.GetTransform().LocalPosition(), gun.DefaultPos, 5e-3f));
  EXPECT_NEAR(camera->fieldOfView, 60.0f, 0.05f);
  // Reloading outranks aiming in the synced state, although the aim flag stays set. When the
  // reload ends, the state turns to Aiming without a new press.
  EXPECT_EQ(playerSync->FPState, PlayerFPState::Reloading);
  Seconds(0.5f);
  EXPECT_FALSE(gun.isReloading);
  EXPECT_EQ(playerSync->FPState, PlayerFPState::Aiming);
}

TEST_F(AimTest, RunningDropsTheAim) {
  auto& gun = Ready(Rifle);
  HoldAim();
  Seconds(0.5f);
  ASSERT_TRUE(gun.isAimed());
  // The aim button is still held while running, so the flag falls because of the run alone. It
  // comes back by itself when the movement stops.
  controller->SetMoveInput({0.0f, 1.0f}, true);
  Seconds(0.5f);
  ASSERT_EQ(controller->State(), PlayerState::Running);
  EXPECT_FALSE(gun.isAimed());
  EXPECT_FALSE(crosshair->IsAimed());
  EXPECT_TRUE(core::math::Approximately(gun.GetTransform().LocalPosition(), gun.DefaultPos, 5e-3f));
  // The running field-of-view offset joins the rest field of view.
  EXPECT_GT(camera->fieldOfView, 60.0f);
  controller->ClearMoveInput();
  Seconds(0.5f);
  EXPECT_TRUE(gun.isAimed());
}

TEST_F(AimTest, EachShotKicksTheView) {
  struct Case {
    float amount;
    int shots;
    float accumulated;
  };
  // Kicks add up until the cap: 3 * 4 = 12 passes unchanged, but 8 * 4 = 32 is held at 20.
  const Case cases[] = {{5.0f, 1, 5.0f}, {3.0f, 4, 12.0f}, {8.0f, 4, 20.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount * c.shots);
    Scene f;
    // With no return the view keeps each kick, so the half seconds between shots do not lower the
    // sum.
    f.recoil->ReturnSpeed = 0.0f;
    auto& gun = f.AddWeapon(Pistol, {false, [&](qv_Gun& g) { g.RecoilAmount = c.amount; }});
    f.Draw(gun);
    for (int i = 0; i < c.shots; ++i) {
      f.Seconds(0.5f);
      f.Click();
    }
    EXPECT_EQ(f.relay->FiringCount(), c.shots);
    EXPECT_FLOAT_EQ(f.recoil->Accumulated(), c.accumulated) << "capped at the manager's maximum";
  }
}

TEST_F(AimTest, SetToAimPlacesTheWeaponAtOnce) {
  auto& gun = Ready(Sniper);
  // No frame runs between this call and the check, so the weapon must be moved directly and not by
  // the per-frame transition.
  gun.SetToAim();
  EXPECT_TRUE(core::math::Approximately(gun.GetTransform().LocalPosition(), gun.AimPosition));
}

TEST_F(AimTest, GrenadesAndKnivesDoNotAim) {
  // Each kind gets a scene of its own, so the button held for the first cannot carry over to the
  // second.
  for (int id : {Knife, Grenade}) {
    Scene f;
    auto& gun = f.AddWeapon(id);
    f.Draw(gun);
    f.engine.Input().PressMouseButton(1);
    f.Seconds(0.5f);
    EXPECT_FALSE(gun.isAimed());
    EXPECT_TRUE(core::math::Approximately(gun.GetTransform().LocalPosition(), gun.DefaultPos));
  }
}

}  // namespace
}  // namespace weapons_test
