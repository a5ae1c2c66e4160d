// Knife strikes and grenade throws through the real weapon: the knife's reach and targets, its
// gate (taps ignore the half-second window, pointer presses do not), blood only after damage to
// a bot; the throw's timing, the projectile it makes (flying, bouncing, exploding), the reload
// after the last grenade, and the weapon manager's quick knife and quick grenade.
#include <cmath>

#include "game/multiplayer/blast.hpp"
#include "platform/framework/player/touch_events.hpp"
#include "platform/physics/physics.hpp"
#include "weapon_fixture.hpp"

namespace weapons_test {
namespace {

using core::Vector3;

// An enemy player's body part, a bot, an "AI" object that takes nothing, or a plain wall,
// `distance` units ahead of the camera.
enum class Target { BodyPart, Bot, BareAI, Wall };

// Points at whichever component records the damage. The scene's objects own both, so they are
// valid only as long as the scene; for a wall or a bare AI object both stay null and the checks
// skip them.
struct Struck {
  framework::PlayerDamageManager* player = nullptr;
  framework::BotHealth* bot = nullptr;
};

// Builds one target on the camera's line of sight. The returned pointers tell the caller which
// damage record to read.
Struck PlaceTarget(Scene& s, Target kind, float distance) {
  Struck out;
  // The collider is 0.2 deep, so the added 0.1 puts its near face, not its centre, at the given
  // distance. For 1.5 the centre lies at 1.6 and the face at 1.5.
  const Vector3 at = s.camera->Position() + Vector3(0, 0, distance + 0.1f);
  auto& root = s.engine.CreateObject("target");
  root.GetTransform().SetPosition(at);
  switch (kind) {
    case Target::BodyPart: {
      out.player = &root.AddComponent<framework::PlayerDamageManager>();
      // The collider sits on a child and the damage manager on the root, so a hit has to find its
      // way up from the body part to the player.
      auto& chest = root.CreateChild("chest");
      chest.SetTag("BodyPart");
      chest.AddComponent<physics::BoxCollider>(Vector3(1, 1, 0.2f));
      chest.AddComponent<framework::BodyPartHitBox>();
      break;
    }
    case Target::Bot:
      root.SetTag("AI");
      root.AddComponent<physics::BoxCollider>(Vector3(1, 1, 0.2f));
      out.bot = &root.AddComponent<framework::BotHealth>();
      break;
    case Target::BareAI:
      root.SetTag("AI");
      root.AddComponent<physics::BoxCollider>(Vector3(1, 1, 0.2f));
      break;
    case Target::Wall: root.AddComponent<physics::BoxCollider>(Vector3(1, 1, 0.2f)); break;
  }
  return out;
}

// The rows at 1.5 and 2.5 lie on either side of the knife's reach. A strike is reported with a
// zero hit position whether or not it meets anything, whereas blood depends on a bot having taken
// damage: neither the tag alone nor a hurt player brings it up.
TEST(Knife, StrikesTheFirstTargetWithinItsRangeAndBleedsOnlyBots) {
  struct Case {
    const char* name;
    Target target;
    float distance;
    float damage;  // taken by the target
    int blood;
  };
  const Case cases[] = {
      {"body part within reach", Target::BodyPart, 1.5f, 50.0f, 0},
      {"body part out of reach", Target::BodyPart, 2.5f, 0.0f, 0},
      {"bot within reach", Target::Bot, 1.5f, 50.0f, 1},
      {"bot out of reach", Target::Bot, 2.5f, 0.0f, 0},
      {"AI object without health", Target::BareAI, 1.0f, 0.0f, 0},
      {"wall", Target::Wall, 1.0f, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.AddGrenadeTemplates();
    qv_Gun& knife = s.AddWeapon(Knife);
    const Struck target = PlaceTarget(s, c.target, c.distance);
    s.Draw(knife);
    s.Seconds(1.0f);
    s.Click();
    s.Frames(2);
    EXPECT_EQ(s.relay->FiringCount(), 1) << "every strike is reported";
    EXPECT_EQ(s.relay->LastType(), static_cast<int>(GunType::Knife));
    EXPECT_EQ(s.relay->LastHitPosition(), Vector3(0.0f));
    if (target.player) {
      // A player's record counts down from 100 while a bot's adds up, so the two are brought to
      // the same measure here.
      EXPECT_FLOAT_EQ(100.0f - target.player->health, c.damage);
    }
    if (target.bot) {
      EXPECT_FLOAT_EQ(target.bot->damageTaken, c.damage);
      if (c.damage > 0.0f) {
        EXPECT_EQ(target.bot->lastWeapon, "Knife");
      }
    }
    EXPECT_EQ(s.pool->CreatedCount("blood"), c.blood);
    EXPECT_EQ(knife.bulletsLeft(), 50) << "a strike takes no round";
    EXPECT_FALSE(knife.isReloading);
  }
}

// Two gates are at work. The fire interval holds back both kinds of input; the half-second window
// holds back the pointer alone. At a gap of 0.2 s an interval of 0.5 s refuses the tap and one of
// 0.1 s lets it through, but the pointer press is still refused until the window has closed, as at
// 0.6 s.
TEST(Knife, TapsIgnoreTheStrikeWindowPointerPressesDoNot) {
  struct Case {
    const char* name;
    bool touch;
    float fireRate;
    float gap;
    int strikes;
  };
  const Case cases[] = {
      {"taps inside the fire interval", true, 0.5f, 0.2f, 1},
      {"taps inside the window, past the interval", true, 0.1f, 0.2f, 2},
      {"presses inside the window", false, 0.1f, 0.2f, 1},
      {"presses after the window", false, 0.1f, 0.6f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.AddGrenadeTemplates();
    if (c.touch) s.UseTouch();
    s.settings->GetWeapon(Knife).FireRate = c.fireRate;
    qv_Gun& knife = s.AddWeapon(Knife);
    s.Draw(knife);
    s.Seconds(1.0f);
    auto strike = [&] {
      if (c.touch) {
        framework::TouchEvents::Of(s.engine).OnFireClick.Raise();
        s.Frames(1);
      } else {
        s.Click();
      }
    };
    strike();
    EXPECT_TRUE(knife.alreadyKnife);
    s.Seconds(c.gap);
    strike();
    // A second strike opens a window of its own, so the wait must outlast half a second from that
    // one, not from the first.
    s.Seconds(1.0f);
    EXPECT_EQ(s.relay->FiringCount(), c.strikes);
    EXPECT_FALSE(knife.alreadyKnife) << "the window closes after half a second";
    EXPECT_FALSE(knife.isFiring());
  }
}

// A scene with one grenade weapon set up to throw. The reserve is given in magazines and becomes
// rounds: one in hand and a reserve of 3 means three more throws.
struct GrenadeScene : Scene {
  qv_Gun* grenade = nullptr;
  framework::WeaponAnimator* animator = nullptr;
  explicit GrenadeScene(bool withAnimator, int inHand = 1, int reserve = 3) {
    AddGrenadeTemplates();
    // The numbers are captured by value, so the callback does not depend on the constructor's
    // arguments.
    grenade = &AddWeapon(Grenade, {withAnimator, [=](qv_Gun& g) {
                                     g.bulletsPerClip = inHand;
                                     g.numberOfClips = reserve;
                                     g.bulletSpeed = 12.0f;
                                     g.grenade = "grenade";
                                   }});
    animator = grenade->GetObject().GetComponentInChildren<framework::WeaponAnimator>(true);
  }
};

// Follows one grenade from the click to the blast. Two in hand leave one after the throw, so no
// reload mixes with the flight.
TEST(Grenade, ThrowLeavesTheHandAfterDelayFireAndFliesBouncesAndExplodes) {
  GrenadeScene s(false, 2, 0);
  auto& dummy = s.Dummy("dummy", {0, 0, 6});
  s.Draw(*s.grenade);
  s.Seconds(1.5f);
  s.Click();
  // The flag marks a throw that has begun but not yet left the hand. It falls again once the
  // projectile exists.
  EXPECT_TRUE(s.grenade->grenadeFired);
  // The grenade leaves at 0.85 s, so the checks at 0.8 s and 0.9 s enclose that moment.
  s.Seconds(0.8f);
  EXPECT_EQ(s.grenade->LastProjectile(), nullptr) << "still in the hand";
  s.Seconds(0.1f);
  engine::SceneObject* thrown = s.grenade->LastProjectile();
  ASSERT_NE(thrown, nullptr);
  EXPECT_FALSE(s.grenade->grenadeFired);
  EXPECT_EQ(s.grenade->bulletsLeft(), 1);
  EXPECT_EQ(s.relay->GrenadeCount(), 1) << "the throw is reported";
  auto* projectile = thrown->GetComponent<framework::Projectile>();
  ASSERT_NE(projectile, nullptr);
  EXPECT_FLOAT_EQ(projectile->Damage(), 100.0f);
  EXPECT_EQ(projectile->WeaponID(), static_cast<int>(Grenade));
  EXPECT_FALSE(projectile->IsNetwork());
  auto* body = thrown->GetComponent<physics::Rigidbody>();
  EXPECT_NEAR(core::math::Magnitude(body->AngularVelocity()), 7.0f, 0.5f)
      << "spun (10 asked, the body's cap is 7)";
  EXPECT_GT(body->Velocity().z, 5.0f) << "launched along the view";

  // The projectile is gone at the end of the frame it explodes in: watch it through a weak
  // reference and keep what it said the frame before.
  engine::Weak<engine::SceneObject> alive = thrown;
  bool rose = false;
  float lastY = thrown->GetTransform().Position().y;
  float lowest = lastY;
  int bounces = 0;
  float age = 0.0f;
  // At 1/64 s a frame, 160 frames are 2.5 s, enough to outlast the 2 s fuse and still end the loop
  // if nothing explodes.
  for (int i = 0; i < 160 && alive; ++i) {
    // Read before the frame runs, because the raw projectile pointer dangles once the object is
    // removed in it. The check on the weak reference after the frame guards the later reads in the
    // same way.
    bounces = projectile->Bounces();
    age = projectile->Age();
    s.Frames(1);
    if (!alive) break;
    const float y = thrown->GetTransform().Position().y;
    lowest = std::min(lowest, y);
    // Rising counts only after a bounce, since the throw itself may climb at first. The small
    // margin filters out jitter.
    if (projectile->Bounces() > 0 && y > lastY + 1e-4f) rose = true;
    lastY = y;
  }
  ASSERT_FALSE(alive) << "exploded and removed";
  EXPECT_GE(bounces, 1);
  EXPECT_TRUE(rose) << "the bounce sent it up again";
  EXPECT_GT(lowest, -0.1f) << "it never went through the floor";
  EXPECT_NEAR(age, 2.0f, 0.04f) << "the fuse";
  const auto blasts = s.engine.FindObjectsOfType<qv_Blast>();
  ASSERT_EQ(blasts.size(), 1u);
  qv_Blast* blast = blasts.front();
  engine::SceneObject* explosion = &blast->GetObject();
  EXPECT_EQ(blast->WeaponID(), static_cast<int>(Grenade));
  EXPECT_FLOAT_EQ(blast->explosionDamage, 100.0f);
  EXPECT_FALSE(blast->isNetwork());
  // The blast object exists as soon as the grenade is gone, but it deals its damage in the frames
  // that follow.
  s.Frames(2);
  EXPECT_TRUE(blast->Acted());
  EXPECT_EQ(dummy.hitsTaken, 1);
  EXPECT_GT(dummy.damageTaken, 80.0f) << "close to the blast";
  EXPECT_TRUE(explosion->GetComponent<framework::Explosion>()->Played());
}

// The gate adds up twice: a throw sets the fire time to its start plus one interval, and the next
// needs a further interval after that. This is why the click 1.5 s after the start is refused and
// the one at about 2.1 s is taken.
TEST(Grenade, TwoThrowsStartMoreThanTwoFireIntervalsApart) {
  GrenadeScene s(false, 5, 0);
  s.Draw(*s.grenade);
  s.Seconds(1.5f);
  s.Click();
  s.Seconds(1.5f);  // thrown at 0.85; the fire time is the start plus one interval
  ASSERT_EQ(s.grenade->bulletsLeft(), 4);
  s.Click();
  // A throw that is accepted raises the flag during the click, so a refusal can be seen without
  // waiting for a projectile.
  EXPECT_FALSE(s.grenade->grenadeFired) << "1.5 s after the first start: refused";
  s.Seconds(0.6f);
  s.Click();
  EXPECT_TRUE(s.grenade->grenadeFired) << "past twice the interval";
  s.Seconds(1.0f);
  EXPECT_EQ(s.grenade->bulletsLeft(), 3);
}

TEST(Grenade, TheLastGrenadeReloadsWhenTheThrowAnimationEnds) {
  GrenadeScene s(true, 1, 1);
  s.Draw(*s.grenade);
  s.Seconds(1.5f);
  s.Click();
  float released = -1.0f, reloadStarted = -1.0f;
  // Both moments are noted at the first frame that shows them, with -1 meaning not seen yet. The
  // cap of 200 frames, about 3 s, keeps a reload that does not come from hanging the test.
  for (int i = 0; i < 200 && reloadStarted < 0.0f; ++i) {
    s.Frames(1);
    const float now = s.engine.Clock().Time();
    if (released < 0.0f && s.grenade->LastProjectile()) released = now;
    // The lowered CanFire is taken as the reload's start, and it is looked at only after the
    // release.
    if (released >= 0.0f && !s.grenade->CanFire) reloadStarted = now;
  }
  ASSERT_GE(released, 0.0f);
  ASSERT_GE(reloadStarted, 0.0f);
  // Both times count from the start of the throw: the release comes after DelayFire and the reload
  // at ThrowLength, so their difference is what is left of the animation. Each is seen only to the
  // nearest frame, hence the margin.
  EXPECT_NEAR(reloadStarted - released, s.animator->ThrowLength - s.grenade->DelayFire, 1.5f * kFrame);
  s.Seconds(1.0f);
  EXPECT_EQ(s.grenade->bulletsLeft(), 1);
  EXPECT_EQ(s.grenade->numberOfClips, 0);
}

// With ThrowByAnimation the animator's event decides the release instead of DelayFire. The checks
// lie 0.05 s on either side of the event.
TEST(Grenade, ThrownByAnimationLeavesOnTheThrowEvent) {
  GrenadeScene s(true, 2, 0);
  s.grenade->ThrowByAnimation = true;
  s.Draw(*s.grenade);
  s.Seconds(1.5f);
  s.Click();
  s.Seconds(s.animator->ThrowEventTime - 0.05f);
  EXPECT_EQ(s.grenade->LastProjectile(), nullptr);
  s.Seconds(0.1f);
  EXPECT_NE(s.grenade->LastProjectile(), nullptr);
  EXPECT_EQ(s.grenade->bulletsLeft(), 1);
}

// The rifle drawn through the manager, with a knife and a grenade carried.
struct QuickScene : GrenadeScene {
  qv_Gun* rifle = nullptr;
  qv_Gun* knife = nullptr;
  explicit QuickScene(bool animators) : GrenadeScene(animators, 1, 3) {
    // The order of creation fixes the slots: the base has already added the grenade as slot 0, so
    // the rifle becomes slot 1 and the knife slot 2. The tests below use these numbers.
    rifle = &AddWeapon(Rifle, {animators, {}});
    knife = &AddWeapon(Knife, {animators, {}});
    // The manager is switched on once all three weapons exist, so that it finds them all, and the
    // wait lets it draw the first.
    manager->SetEnabled(true);
    Seconds(1.5f);
  }
};

// One in hand and three in reserve become one and two: the action throws the grenade and then
// takes the next without an ordinary reload by the player. While it runs, other quick actions and
// slot changes are refused, so the way back to the rifle stays clear.
TEST(QuickActions, QuickGrenadeThrowsTakesTheNextOneAndComesBack) {
  QuickScene s(true);
  ASSERT_EQ(s.manager->CurrentWeapon(), s.grenade) << "the grenade is the first weapon found";
  ASSERT_TRUE(s.manager->ChangeSlot(1));
  s.Seconds(1.0f);
  ASSERT_EQ(s.manager->CurrentWeapon(), s.rifle);
  ASSERT_EQ(s.grenade->bulletsLeft(), 1);
  ASSERT_EQ(s.grenade->numberOfClips, 3);

  ASSERT_TRUE(s.manager->QuickGrenade());
  EXPECT_TRUE(s.manager->IsQuickAction());
  EXPECT_FALSE(s.rifle->GetObject().ActiveSelf()) << "the rifle is hidden meanwhile";
  EXPECT_FALSE(s.manager->QuickKnife()) << "one quick action at a time";
  EXPECT_FALSE(s.manager->ChangeSlot(2));
  s.Seconds(s.animator->FireDrawLength() + 0.1f);
  EXPECT_NE(s.grenade->LastProjectile(), nullptr);
  EXPECT_EQ(s.grenade->bulletsLeft(), 1);
  EXPECT_EQ(s.grenade->numberOfClips, 2);
  EXPECT_FALSE(s.manager->IsQuickAction());
  EXPECT_EQ(s.manager->CurrentWeapon(), s.rifle);
  EXPECT_TRUE(s.rifle->GetObject().ActiveSelf());
  EXPECT_FALSE(s.grenade->GetObject().ActiveSelf());
  // A grenade is in hand again at this point, so the refusal comes from the fire-rate gate and not
  // from a lack of ammunition.
  EXPECT_FALSE(s.manager->QuickGrenade()) << "the fire interval has not passed";
}

// Blocked (round end, a pick-up) in the middle of a quick grenade: the action stops for good, its
// task does not come back later to throw or to put a grenade in the hand.
TEST(QuickActions, AQuickGrenadeCutShortStopsItsTask) {
  QuickScene s(true);
  ASSERT_TRUE(s.manager->ChangeSlot(1));
  s.Seconds(1.0f);
  ASSERT_EQ(s.manager->CurrentWeapon(), s.rifle);
  ASSERT_TRUE(s.manager->QuickGrenade());
  // Two frames are enough for the task to be under way and too few for the grenade to leave the
  // hand.
  s.Frames(2);
  s.manager->BlockWeapons(true);
  EXPECT_FALSE(s.manager->IsQuickAction());
  // Waits past the moment at which the stopped task would have thrown and refilled, so a late
  // effect would show in the counts below.
  s.Seconds(s.animator->FireDrawLength() + 1.0f);
  EXPECT_EQ(s.grenade->LastProjectile(), nullptr) << "nothing is thrown after the block";
  EXPECT_EQ(s.grenade->bulletsLeft(), 1);
  EXPECT_EQ(s.grenade->numberOfClips, 3);
  EXPECT_FALSE(s.grenade->GetObject().ActiveSelf());
}

TEST(QuickActions, QuickGrenadeNeedsAGrenadeInHand) {
  QuickScene s(false);
  ASSERT_TRUE(s.manager->ChangeSlot(1));
  s.Seconds(1.0f);
  // Three grenades remain in reserve, and they do not count: the quick action needs one already in
  // the hand.
  s.grenade->SetBulletsLeft(0);
  EXPECT_FALSE(s.manager->QuickGrenade());
  EXPECT_EQ(s.manager->CurrentWeapon(), s.rifle);
}

TEST(QuickActions, QuickKnifeStrikesAndComesBackAfterTheAnimation) {
  for (bool animators : {true, false}) {
    SCOPED_TRACE(animators ? "with animators" : "without animators");
    QuickScene s(animators);
    // Within the knife's reach and lowered by 0.9 from camera height, so the strike meets the
    // dummy's body.
    auto& dummyHealth = s.Dummy("dummy", s.camera->Position() + Vector3(0, -0.9f, 1.2f));
    ASSERT_TRUE(s.manager->ChangeSlot(1));
    s.Seconds(1.0f);
    const int before = s.relay->FiringCount();
    ASSERT_TRUE(s.manager->QuickKnife());
    // The strike happens inside the QuickKnife call, so the damage and the blood are there before
    // a frame has run. Only the return to the rifle waits.
    EXPECT_EQ(s.relay->FiringCount(), before + 1);
    EXPECT_FLOAT_EQ(dummyHealth.damageTaken, 50.0f);
    EXPECT_EQ(s.pool->CreatedCount("blood"), 1);
    // Without an animator there is no animation to wait for. The length is then 0 and the rifle
    // must be back within the 0.1 s below.
    const float length = animators ? s.knife->GetObject()
                                         .GetComponentInChildren<framework::WeaponAnimator>(true)
                                         ->QuickKnifeLength
                                   : 0.0f;
    if (length > 0.0f) {
      s.Seconds(length - 0.05f);
      EXPECT_EQ(s.manager->CurrentWeapon(), s.knife);
    }
    s.Seconds(0.1f);
    EXPECT_EQ(s.manager->CurrentWeapon(), s.rifle);
    EXPECT_TRUE(s.rifle->GetObject().ActiveSelf());
    EXPECT_FALSE(s.knife->GetObject().ActiveSelf());
    EXPECT_FALSE(s.manager->IsQuickAction());
  }
}

}  // namespace
// Putting the knife away must not leave its strike window open. The pointer respects that window,
// so a flag left raised by the interrupted strike would refuse the pointer presses after the next
// draw.
TEST(QuickActions, AKnifePutAwayInsideItsStrikeWindowStrikesWithThePointerWhenDrawnAgain) {
  QuickScene s(true);
  ASSERT_TRUE(s.manager->ChangeSlot(1));
  s.Seconds(1.0f);
  ASSERT_TRUE(s.manager->QuickKnife());
  s.Seconds(1.0f);  // the quick strike's animation is shorter than the half-second window
  ASSERT_EQ(s.manager->CurrentWeapon(), s.rifle);
  ASSERT_TRUE(s.manager->ChangeSlot(2));
  s.Seconds(2.0f);
  ASSERT_EQ(s.manager->CurrentWeapon(), s.knife);
  EXPECT_FALSE(s.knife->alreadyKnife);
  const int before = s.relay->FiringCount();
  s.Click();
  s.Frames(2);
  EXPECT_EQ(s.relay->FiringCount(), before + 1);
}

// Here both the animator's event and the quick action have a part in one throw, and the next
// grenade must be taken once. Starting from one and three, taking it twice would show as two in
// hand or as one in reserve.
TEST(QuickActions, AQuickGrenadeThrownByAnimationTakesTheNextOneOnlyOnce) {
  QuickScene s(true);
  s.grenade->ThrowByAnimation = true;
  ASSERT_TRUE(s.manager->ChangeSlot(1));
  s.Seconds(1.0f);
  ASSERT_TRUE(s.manager->QuickGrenade());
  s.Seconds(s.animator->FireDrawLength() + 0.5f);
  EXPECT_NE(s.grenade->LastProjectile(), nullptr);
  EXPECT_FALSE(s.manager->IsQuickAction());
  EXPECT_EQ(s.grenade->bulletsLeft(), 1) << "never more than the hand holds";
  EXPECT_EQ(s.grenade->numberOfClips, 2);
  // The refill must also have finished: a reload mode left on would outlive the quick action while
  // the weapon is hidden.
  EXPECT_FALSE(s.grenade->inReloadMode);
}

}  // namespace weapons_test
