// Reloading and ammunition: both counting modes, the reload timeline and its refusals, rounds
// inserted one at a time with a cancel, the resume after a weapon switch, ammunition kits, the
// reserve at creation, reload sounds and the grenade launcher's loaded-grenade model.
#include "game/input/touch_helper.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "weapon_fixture.hpp"

namespace weapons_test {
namespace {

class ReloadTest : public WeaponFixture {};

// The unit of `reserve` depends on `mode`: magazines for Clips, single rounds for Bullets. A
// reserve of 3 with `perClip` 50 is three magazines in one mode and three rounds in the other.
struct Ammo {
  AmmunitionType mode;
  int perClip;
  int magazine;
  int reserve;
};

// A drawn weapon with the magazine and reserve given (set after the creation's conversion).
qv_Gun& Armed(Scene& s, int id, const Ammo& a, WeaponOptions options = {}) {
  // The mode must be set before the first draw, because the weapon's creation converts the
  // configured reserve according to it.
  s.settings->AmmoType = a.mode;
  // The caller's configure is copied out before the member is replaced, and runs after the
  // magazine size is set, so it can override that size. Capturing `a` by reference is enough:
  // AddWeapon calls configure before it returns, while an Ammo temporary in the caller's argument
  // list is still alive.
  auto configure = options.configure;
  options.configure = [&a, configure](qv_Gun& g) {
    g.bulletsPerClip = a.perClip;
    if (configure) configure(g);
  };
  qv_Gun& gun = s.AddWeapon(id, options);
  s.Draw(gun);
  // One second outlasts the 0.6 s draw animation of a weapon with an animator, so the test starts
  // with the weapon ready.
  s.Seconds(1.0f);
  gun.SetBulletsLeft(a.magazine);
  gun.numberOfClips = a.reserve;
  return gun;
}

TEST_F(ReloadTest, WholeReloadInBothModes) {
  struct Case {
    const char* name;
    Ammo ammo;
    int magazine;
    int reserve;
    int reserveWhileReloading;
  };
  // Clips mode pays one magazine when the reload starts, so 3 is already 2 while it runs and the
  // 20 old rounds vanish. Bullets mode moves rounds at the end: 50 - 20 = 30 are missing, so 100
  // becomes 70. With a reserve of 10 just those 10 move, giving 20 + 10 = 30 and an empty reserve.
  const Case cases[] = {
      {"clips: old rounds are lost", {AmmunitionType::Clips, 50, 20, 3}, 50, 2, 2},
      {"bullets: the missing rounds move", {AmmunitionType::Bullets, 50, 20, 100}, 50, 70, 100},
      {"bullets: the reserve runs short", {AmmunitionType::Bullets, 50, 20, 10}, 30, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    qv_Gun& gun = Armed(f, Rifle, c.ammo);  // reload time 1 s
    f.TapKey(engine::KeyCode::R);
    EXPECT_FALSE(gun.CanFire);
    EXPECT_FALSE(gun.isReloading) << "the first 0.2 s only wait";
    // In frames of 1/64 s, the key tap is 1, this wait 10 and the click below 1. That makes 12
    // frames or 0.19 s, just short of the 0.2 s wait, so the click still falls inside it.
    f.Seconds(0.15f);
    EXPECT_FALSE(gun.isReloading);
    f.Click();
    EXPECT_EQ(f.relay->FiringCount(), 0) << "no shot while the reload is pending";
    f.Seconds(0.1f);
    EXPECT_TRUE(gun.isReloading);
    EXPECT_EQ(gun.numberOfClips, c.reserveWhileReloading);
    // The reload ends 1.2 s after the key press, 0.2 s of waiting plus 1 s of reloading. This step
    // stops at frame 76 (1.19 s), just before the end, and the next at frame 82 (1.28 s), just
    // after it.
    f.Seconds(0.9f);
    EXPECT_TRUE(gun.isReloading);
    f.Seconds(0.1f);
    EXPECT_FALSE(gun.isReloading);
    EXPECT_TRUE(gun.CanFire);
    EXPECT_TRUE(gun.CanAim);
    EXPECT_EQ(gun.bulletsLeft(), c.magazine);
    EXPECT_EQ(gun.numberOfClips, c.reserve);
    EXPECT_EQ(f.hud->Magazine(), c.magazine);
    EXPECT_EQ(f.hud->Reserve(), c.reserve);
  }
}

TEST_F(ReloadTest, ReloadRequestsThatAreRefused) {
  struct Case {
    const char* name;
    int magazine;
    int reserve;
    bool running;
  };
  const Case cases[] = {
      {"full magazine", 50, 3, false},
      {"empty reserve", 20, 0, false},
      {"running", 20, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    qv_Gun& gun = Armed(f, Rifle, {AmmunitionType::Clips, 50, c.magazine, c.reserve});
    if (c.running) {
      // Running is reached through the controller's own input, and the assertion on its state
      // guards the case: without it, a player who never ran would test nothing about running.
      f.controller->SetMoveInput({0.0f, 1.0f}, true);
      f.Seconds(0.5f);
      ASSERT_EQ(f.controller->State(), PlayerState::Running);
    }
    f.TapKey(engine::KeyCode::R);
    // Half a second is well past the 0.2 s wait, so an accepted request would be reloading by now
    // and, in clips mode, would have taken a magazine from the reserve.
    f.Seconds(0.5f);
    EXPECT_FALSE(gun.isReloading);
    EXPECT_EQ(gun.numberOfClips, c.reserve);
    EXPECT_EQ(gun.bulletsLeft(), c.magazine);
  }
}

TEST_F(ReloadTest, TwoPressesWithinTheWaitStartOneReload) {
  // Clips mode makes a doubled reload visible: each one costs a magazine, so a second would leave
  // 1 in reserve instead of 2.
  qv_Gun& gun = Armed(*this, Rifle, {AmmunitionType::Clips, 50, 20, 3});
  TapKey(engine::KeyCode::R);
  // The second press comes about 0.06 s after the first, while the reload is pending and
  // `isReloading` is still false. The third, after another half second, meets a reload in
  // progress.
  Frames(3);
  TapKey(engine::KeyCode::R);
  Seconds(0.5f);
  TapKey(engine::KeyCode::R);  // while reloading: refused too
  Seconds(1.0f);
  EXPECT_EQ(gun.bulletsLeft(), 50);
  EXPECT_EQ(gun.numberOfClips, 2);
}

TEST_F(ReloadTest, ReserveEmptiedDuringTheWaitAbandonsTheReload) {
  qv_Gun& gun = Armed(*this, Rifle, {AmmunitionType::Bullets, 50, 20, 10});
  TapKey(engine::KeyCode::R);
  // The request was accepted with 10 rounds in reserve, so this exercises a second look at the
  // reserve when the wait ends. The weapon must then become usable again, which the click proves
  // with a real shot from the 20 rounds left.
  gun.numberOfClips = 0;  // e.g. spent by another reader of the reserve
  Seconds(0.3f);
  EXPECT_FALSE(gun.isReloading);
  EXPECT_TRUE(gun.CanFire);
  EXPECT_EQ(gun.bulletsLeft(), 20);
  Click();
  EXPECT_EQ(relay->FiringCount(), 1);
}

TEST_F(ReloadTest, ShellsGoInOneAtATime) {
  // Animator: start 0.4 s, each insert 0.45 s, end 0.5 s, after a cancel 0.3 s.
  struct Case {
    const char* name;
    Ammo ammo;
    bool cancel;
    int magazine;
    int reserve;
  };
  // A cancel lets the insert in progress finish, so 6 rounds become 7, not 6. Bullets mode pays
  // per round: two inserts take 10 to 8, one takes it to 9. Clips mode pays one magazine however
  // many rounds went in, so even the cancelled reload that raised 3 to 4 takes the reserve from 6
  // to 5.
  const Case cases[] = {
      {"bullets: two inserts", {AmmunitionType::Bullets, 8, 6, 10}, false, 8, 8},
      {"bullets: cancelled in the first insert", {AmmunitionType::Bullets, 8, 6, 10}, true, 7, 9},
      {"clips: five inserts, one magazine at the end", {AmmunitionType::Clips, 8, 3, 6}, false, 8,
       5},
      {"clips: cancelled", {AmmunitionType::Clips, 8, 3, 6}, true, 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    qv_TouchHelper& touch = f.UseTouch();
    qv_Gun& gun = Armed(f, Shotgun, c.ammo, {true, {}});
    framework::WeaponAnimator* anim = gun.Animat();
    ASSERT_NE(anim, nullptr);
    touch.OnReloadClicked();
    // The first insert runs from 0.6 s to 1.05 s after the request. This stops at 0.70 s, when its
    // round has not been counted yet.
    f.Seconds(0.2f + 0.4f + 0.1f);  // inside the first insert
    ASSERT_TRUE(gun.isReloading);
    EXPECT_TRUE(anim->IsInsertReloading());
    EXPECT_EQ(gun.bulletsLeft(), c.ammo.magazine);
    if (c.cancel) touch.OnFireClicked();
    EXPECT_EQ(f.relay->FiringCount(), 0) << "a tap while inserting fires nothing";
    // Now at about 1.11 s, past the first insert's end at 1.05 s and before a second could end at
    // 1.5 s, so exactly one round has been added whether or not the reload was cancelled.
    f.Seconds(0.4f);
    EXPECT_EQ(gun.bulletsLeft(), c.ammo.magazine + 1);
    // The longest case needs 0.6 + 5 x 0.45 + 0.5 = 3.35 s from the request; this wait runs to
    // about 5.1 s.
    f.Seconds(4.0f);
    EXPECT_FALSE(gun.isReloading);
    EXPECT_FALSE(anim->IsInsertReloading());
    EXPECT_TRUE(gun.CanFire);
    EXPECT_EQ(gun.bulletsLeft(), c.magazine);
    EXPECT_EQ(gun.numberOfClips, c.reserve);
  }
}

// SplitReloadAnimation gives a rifle with an animator the round-by-round reload, on the same
// timings as the shotgun. The first round lands at 1.05 s, so 27 becomes 28 and 100 becomes 99;
// the third fills the magazine to 30 and leaves 97.
TEST_F(ReloadTest, SplitReloadInsertsForAnyKind) {
  Scene& s = *this;
  qv_Gun& gun = Armed(s, Rifle, {AmmunitionType::Bullets, 30, 27, 100},
                      {true, [](qv_Gun& g) { g.SplitReloadAnimation = true; }});
  TapKey(engine::KeyCode::R);
  Seconds(0.2f + 0.4f + 0.45f + 0.05f);
  EXPECT_EQ(gun.bulletsLeft(), 28);
  EXPECT_EQ(gun.numberOfClips, 99);
  Seconds(2.0f);
  EXPECT_EQ(gun.bulletsLeft(), 30);
  EXPECT_EQ(gun.numberOfClips, 97);
}

TEST_F(ReloadTest, InterruptedReloadResumesWhenDrawnAgain) {
  for (bool animator : {false, true}) {
    SCOPED_TRACE(animator ? "with a draw animation (0.6 s)" : "drawn at once");
    Scene f;
    f.settings->AmmoType = AmmunitionType::Clips;
    qv_Gun& rifle = f.AddWeapon(Rifle, {animator, {}});
    f.AddWeapon(Pistol, {animator, {}});
    f.manager->PlayerEquip = {Rifle, Pistol};
    // Enabled after both weapons exist and the equipment list is filled, because the manager draws
    // from that list when it starts.
    f.manager->SetEnabled(true);
    f.Seconds(1.0f);
    ASSERT_EQ(f.manager->CurrentWeapon(), &rifle);
    rifle.SetBulletsLeft(20);
    rifle.numberOfClips = 3;
    f.TapKey(engine::KeyCode::R);
    f.Seconds(0.5f);
    ASSERT_TRUE(rifle.isReloading);
    EXPECT_EQ(rifle.numberOfClips, 2);

    f.TapKey(engine::KeyCode::Alpha2);
    // Putting the weapon away stops the reload but leaves `inReloadMode` set, which is what brings
    // the reload back at the next draw. The magazine was paid for when the reload started, so the
    // resumed one must not take another.
    EXPECT_TRUE(rifle.inReloadMode);
    EXPECT_FALSE(rifle.isReloading);
    f.Seconds(2.0f);  // long enough for the reload to have ended, had it run on
    EXPECT_EQ(rifle.bulletsLeft(), 20);

    f.TapKey(engine::KeyCode::Alpha1);
    const float drawn = animator ? 0.6f : 0.0f;
    // Without an animator the rifle is out about 0.25 s after the key and resumes at about 0.45 s;
    // this looks at about 0.36 s and the next step at about 0.56 s. The draw animation shifts
    // these times by 0.6 s.
    f.Seconds(f.manager->SwitchDelay + drawn + 0.1f);
    ASSERT_EQ(f.manager->CurrentWeapon(), &rifle);
    EXPECT_FALSE(rifle.isReloading) << "the resume waits 0.2 s after the draw";
    f.Seconds(0.2f);
    EXPECT_TRUE(rifle.isReloading);
    f.Seconds(1.0f);
    EXPECT_FALSE(rifle.isReloading);
    EXPECT_FALSE(rifle.inReloadMode);
    EXPECT_EQ(rifle.bulletsLeft(), 50);
    EXPECT_EQ(rifle.numberOfClips, 2) << "one magazine in all";
  }
}

TEST_F(ReloadTest, ReloadStillWaitingIsLostOnASwitch) {
  settings->AmmoType = AmmunitionType::Clips;
  qv_Gun& rifle = AddWeapon(Rifle);
  AddWeapon(Pistol);
  manager->PlayerEquip = {Rifle, Pistol};
  manager->SetEnabled(true);
  Seconds(1.0f);
  rifle.SetBulletsLeft(20);
  rifle.numberOfClips = 3;
  TapKey(engine::KeyCode::R);
  // One frame after the reload key the 0.2 s wait is still running, so nothing has been paid and
  // there is no reload to remember.
  TapKey(engine::KeyCode::Alpha2);
  Seconds(1.0f);
  TapKey(engine::KeyCode::Alpha1);
  // A resumed reload would need about 0.25 + 0.2 + 1 = 1.45 s, so after 2 s it would have shown as
  // a full magazine.
  Seconds(2.0f);
  EXPECT_FALSE(rifle.inReloadMode);
  EXPECT_FALSE(rifle.isReloading);
  EXPECT_TRUE(rifle.CanFire);
  EXPECT_EQ(rifle.bulletsLeft(), 20);
  EXPECT_EQ(rifle.numberOfClips, 3);
}

TEST_F(ReloadTest, AmmunitionKits) {
  struct Case {
    const char* name;
    int id;
    AmmunitionType mode;
    int reserve;
    int bullets, clips, projectiles;
    int reserveAfter;
    const char* notice;  // empty: nothing shown
  };
  // With magazines of 30 in bullets mode, the first kit gives 30 + 1 x 30 = 60 rounds, and ten
  // magazines give 300, even above a reserve of 5000. Grenades take the projectile count and
  // ignore the rest, 1 + 2 = 3. In clips mode 8 + 5 stops at the maximum of 10 and shows no
  // notice.
  const Case cases[] = {
      {"bullets: rounds and a magazine", Rifle, AmmunitionType::Bullets, 90, 30, 1, 0, 150,
       "+60 Rifle Bullets"},
      {"bullets: no upper limit", Rifle, AmmunitionType::Bullets, 5000, 0, 10, 0, 5300,
       "+300 Rifle Bullets"},
      {"bullets: grenades count projectiles", Grenade, AmmunitionType::Bullets, 1, 30, 1, 2, 3,
       "+2 Grenade"},
      {"clips: up to the maximum", Rifle, AmmunitionType::Clips, 8, 30, 5, 0, 10, ""},
      {"clips: at the maximum nothing changes", Rifle, AmmunitionType::Clips, 10, 30, 5, 0, 10,
       ""},
      {"knife ignores kits", Knife, AmmunitionType::Bullets, 0, 30, 1, 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    f.settings->AmmoType = c.mode;
    qv_Gun& gun = f.AddWeapon(c.id, {false, [](qv_Gun& g) {
                                      g.bulletsPerClip = 30;
                                      g.maxNumberOfClips = 10;
                                    }});
    qv_Gun& other = f.AddWeapon(Pistol);
    f.Draw(gun);
    // Set after the draw, since creation would otherwise convert this value too.
    gun.numberOfClips = c.reserve;
    const int otherReserve = other.numberOfClips;
    // No frame runs between raising the event and the checks, so the kit has to take effect inside
    // Raise itself.
    framework::EventHub::Of(f.engine).AmmoKit.Raise(c.bullets, c.clips, c.projectiles);
    EXPECT_EQ(gun.numberOfClips, c.reserveAfter);
    EXPECT_EQ(other.numberOfClips, otherReserve) << "only the drawn weapon takes the kit";
    if (*c.notice) {
      EXPECT_EQ(f.hud->LeftNotifier(), c.notice);
    } else {
      EXPECT_EQ(f.hud->LeftNotifierCount(), 0);
    }
  }
}

TEST_F(ReloadTest, ReserveAtCreation) {
  struct Case {
    AmmunitionType mode;
    int reserve;
    int compact;
  };
  // Bullets mode turns 5 magazines of 50 into 250 rounds, which the compact count gives back as 5.
  // Clips mode keeps the 5, and its compact count is 0.
  const Case cases[] = {{AmmunitionType::Bullets, 250, 5}, {AmmunitionType::Clips, 5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ToString(c.mode));
    Scene f;
    f.settings->AmmoType = c.mode;
    qv_Gun& gun = f.AddWeapon(Rifle);  // 5 magazines of 50 as configured
    f.Draw(gun);
    EXPECT_EQ(gun.numberOfClips, c.reserve);
    EXPECT_EQ(gun.GetCompactClips(), c.compact);
    EXPECT_EQ(gun.bulletsLeft(), 50);
    // A nearly empty magazine makes the refill visible. Had the set-up converted again, 250 rounds
    // would have become 250 x 50 = 12500.
    gun.SetBulletsLeft(3);
    gun.Setup(true);
    EXPECT_EQ(gun.bulletsLeft(), 50) << "a later set-up refills";
    EXPECT_EQ(gun.numberOfClips, c.reserve) << "and converts nothing again";
  }
}

TEST_F(ReloadTest, ReloadSoundsAndHeadStates) {
  qv_Gun& gun = Armed(*this, Rifle, {AmmunitionType::Bullets, 30, 10, 90}, {false, [](qv_Gun& g) {
                        g.ReloadSound = {"mag-out", 0.3f};
                        g.ReloadSound2 = {"mag-in", 0.3f};
                        g.ReloadSound3 = {"bolt", 0.3f};
                      }});
  // A third of the reload time, 0.5 s, separates the sounds. After the 0.2 s wait "mag-out" plays,
  // "mag-in" follows at 0.7 s (absent at 0.67 s, present at 0.77 s) and "bolt" has played by 1.27
  // s. The reload ends at 1.7 s, and the head's "Reload" value is back at 0 when read at 1.97 s.
  settings->GetWeapon(Rifle).ReloadTime = 1.5f;  // u = 0.5 s
  TapKey(engine::KeyCode::R);
  Seconds(0.2f);
  EXPECT_EQ(OneShots(*gun.Source, "mag-out"), 1);
  EXPECT_EQ(headAnimator->GetInteger("Reload"), 1);
  Seconds(0.45f);
  EXPECT_EQ(OneShots(*gun.Source, "mag-in"), 0);
  Seconds(0.1f);
  EXPECT_EQ(OneShots(*gun.Source, "mag-in"), 1);
  Seconds(0.5f);
  EXPECT_EQ(OneShots(*gun.Source, "bolt"), 1);
  EXPECT_EQ(headAnimator->GetInteger("Reload"), 2);
  Seconds(0.7f);
  EXPECT_EQ(headAnimator->GetInteger("Reload"), 0);
}

TEST_F(ReloadTest, ShotgunWithoutAnimatorRepeatsTheShellSound) {
  qv_Gun& gun = Armed(*this, Shotgun, {AmmunitionType::Bullets, 8, 4, 20},
                      {false, [](qv_Gun& g) { g.ReloadSound2 = {"shell", 0.1f}; }});
  TapKey(engine::KeyCode::R);
  Seconds(2.0f);
  EXPECT_EQ(OneShots(*gun.Source, "shell"), 4) << "once per missing shell";
  EXPECT_EQ(gun.bulletsLeft(), 8) << "without an animator the shotgun reloads whole";
}

TEST_F(ReloadTest, ReloadAudioParts) {
  struct Case {
    int part;
    bool byAnimation;
    const char* clip;  // empty: nothing
  };
  // Parts 0 to 2 pick the three reload sounds in order, and 3 is out of range and silent. With
  // SoundReloadByAnim set, even a valid part plays nothing through this call.
  const Case cases[] = {{0, false, "a"}, {1, false, "b"}, {2, false, "c"},
                        {3, false, ""},  {1, true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    Scene f;
    qv_Gun& gun = f.AddWeapon(Shotgun, {false, [&](qv_Gun& g) {
                                          g.SoundReloadByAnim = c.byAnimation;
                                          g.ReloadSound = {"a", 0.1f};
                                          g.ReloadSound2 = {"b", 0.1f};
                                          g.ReloadSound3 = {"c", 0.1f};
                                        }});
    f.Draw(gun);
    // Clears what the draw may have played, so the count below covers just the call under test.
    gun.Source->ClearPlays();
    gun.PlayReloadAudio(c.part);
    if (*c.clip) {
      ASSERT_EQ(gun.Source->Plays().size(), 1u);
      EXPECT_EQ(gun.Source->Plays()[0].clip, c.clip);
    } else {
      EXPECT_TRUE(gun.Source->Plays().empty());
    }
  }
}

TEST_F(ReloadTest, LoadedGrenadeModelFollowsTheMagazine) {
  engine::SceneObject* model = nullptr;
  qv_Gun& gun = Armed(*this, Grenade, {AmmunitionType::Bullets, 1, 1, 3}, {false, [&](qv_Gun& g) {
                        // The model is created inside configure, before the weapon first wakes,
                        // and its pointer is kept for the checks below.
                        model = &g.GetObject().CreateChild("loaded grenade");
                        g.OnAmmoLauncher = {model};
                      }});
  Frames(2);
  EXPECT_TRUE(model->ActiveSelf()) << "nothing is checked while a round is in hand";
  EXPECT_EQ(relay->GrenadeSyncCount(), 0);
  // The empty magazine hides the model, and three frames in that state still send one message, not
  // three.
  gun.SetBulletsLeft(0);
  Frames(3);
  EXPECT_FALSE(model->ActiveSelf());
  EXPECT_EQ(relay->GrenadeSyncCount(), 1) << "the relay hears of changes only";
  EXPECT_FALSE(relay->GrenadeShown());
  TapKey(engine::KeyCode::R);
  // About 0.31 s after the key the 0.5 s reload has begun but not ended, and the model is already
  // back. The finished reload changes nothing visible, so the count stays at 2.
  Seconds(0.3f);
  ASSERT_TRUE(gun.isReloading);
  EXPECT_TRUE(model->ActiveSelf());
  EXPECT_EQ(relay->GrenadeSyncCount(), 2);
  EXPECT_TRUE(relay->GrenadeShown());
  Seconds(1.0f);
  EXPECT_EQ(gun.bulletsLeft(), 1);
  EXPECT_TRUE(model->ActiveSelf());
  EXPECT_EQ(relay->GrenadeSyncCount(), 2);
}

}  // namespace
}  // namespace weapons_test
