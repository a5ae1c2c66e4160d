// The bot weapon offline (the bot decides here): the grenade lob against the ballistic formula,
// fire rates, pauses, grenade chances and reloads as measured over many shots with a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "bot_fixture.hpp"
#include "game/bots/bot_world.hpp"
#include "platform/framework/combat/bullet.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/physics/physics.hpp"

namespace bottest {
namespace {

using core::Vector3;

// ---- the lob ----

struct LobCase {
  // From the bot to the target; the test adds it to the bot's position to get the world point to
  // aim at.
  Vector3 offset;
  bool reachable;
  // It runs at 15 along the ground towards the target and at 10.5 upwards, whatever the target's
  // height. An offset of (3, 40, 4) is 5 long on the ground, so x is 3/5 of 15 = 9 and z is 4/5 of
  // 15 = 12.
  Vector3 flat;  // the expected flat throw when out of reach
};

// A bot scene that takes one row of the table per test.
class GetVelocityTest : public BotScene, public ::testing::WithParamInterface<LobCase> {};

TEST_P(GetVelocityTest, ReachableTargetsAreHitOnALobOthersGetAFlatThrow) {
  const LobCase& c = GetParam();
  // Away from the origin, so a velocity worked out from the target's world position alone would
  // miss.
  framework::BotAgent& bot = Bot({2.0f, 1.0f, -3.0f});
  const Vector3 origin = bot.GetTransform().Position();
  const Vector3 v = WeaponOf(bot).GetVelocity(origin + c.offset);
  if (!c.reachable) {
    EXPECT_NEAR(v.x, c.flat.x, 1e-3f);
    EXPECT_NEAR(v.y, c.flat.y, 1e-3f);
    EXPECT_NEAR(v.z, c.flat.z, 1e-3f);
    return;
  }
  const Vector3 g = physics::Physics(E()).Gravity();
  EXPECT_NEAR(core::math::Magnitude(v), 15.0f, 1e-2f) << "launched at the fixed speed";
  // The free flight passes through the target.
  float nearest = 1e9f;
  // Steps along v*t + g*t*t/2 and keeps the smallest distance to the target. At 15 units a second,
  // a step of 0.0001 s covers 0.0015, well inside the 0.01 allowed below.
  for (float t = 0.0f; t < 6.0f; t += 1e-4f)
    nearest = std::min(nearest, core::math::Distance(v * t + g * (t * t * 0.5f), c.offset));
  EXPECT_LT(nearest, 0.01f);
  // The longer flight time: steeper than the direct line to the target.
  const Vector3 flatV(v.x, 0.0f, v.z), flatD(c.offset.x, 0.0f, c.offset.z);
  // For a target almost straight above or below, the direction on the ground means little, so the
  // angle is not checked.
  if (core::math::Magnitude(flatD) > 0.1f) {
    const float launch = std::atan2(v.y, core::math::Magnitude(flatV));
    const float line = std::atan2(c.offset.y, core::math::Magnitude(flatD));
    // The two launch angles that reach a point lie equally far on either side of the middle
    // between the direct line and the vertical. For a level target, the line is at 0 and the
    // middle at 45 degrees, so the lob must be steeper than 45.
    EXPECT_GT(launch, (line + core::math::kPi / 2.0f) / 2.0f) << "a lob, not the flat solution";
  }
}

// Five targets within reach: two level, one above, one below and one almost overhead. Then three
// beyond it: two too far away and one too high.
INSTANTIATE_TEST_SUITE_P(
    Table, GetVelocityTest,
    ::testing::Values(LobCase{{10.0f, 0.0f, 0.0f}, true, {}}, LobCase{{0.0f, 0.0f, 20.0f}, true, {}},
                      LobCase{{5.0f, 3.0f, -2.0f}, true, {}}, LobCase{{-8.0f, -4.0f, 6.0f}, true, {}},
                      LobCase{{0.5f, 9.0f, 0.0f}, true, {}},
                      LobCase{{100.0f, 0.0f, 0.0f}, false, {15.0f, 10.5f, 0.0f}},
                      LobCase{{0.0f, 0.0f, -50.0f}, false, {0.0f, 10.5f, -15.0f}},
                      LobCase{{3.0f, 40.0f, 4.0f}, false, {9.0f, 10.5f, 12.0f}}));

// ---- firing, measured ----

class BotFiring : public BotScene {
 protected:
  // One shot as seen from outside. A followingAfter of 0 means that the weapon went into a pause
  // with this shot.
  struct Shot {
    float time;
    int followingAfter;   // FollowingShoots right after the shot
    int followingBefore;  // ... before it
  };
  // Grows over all calls of Measure in a test, so a test may measure in stages and compare shots
  // across them.
  std::vector<Shot> shots;
  int throws = 0;
  int eligibleThrowChances = 0;  // attempts made with more than 5 shots in a row
  int throwsWhileNotEligible = 0;

  // Bot at the origin facing +Z, a target `distance` ahead; runs for `seconds`.
  framework::BotAgent& Duel(float distance, float seconds, float dt = 0.05f) {
    Floor();
    Target({0.0f, 0.0f, distance});
    framework::BotAgent& bot = Bot({0.0f, 0.05f, 0.0f});
    // With zero seconds the scene is built but no frame runs, which lets a test take hold of the
    // weapon first.
    Measure(bot, seconds, dt);
    return bot;
  }

  // Runs frame by frame and tells what happened from the weapon's counters before and after each
  // frame.
  void Measure(framework::BotAgent& bot, float seconds, float dt) {
    qv_AIShooterWeapon& w = WeaponOf(bot);
    const int frames = static_cast<int>(seconds / dt);
    for (int i = 0; i < frames; ++i) {
      const int before = w.ShotsFired();
      // Read before the frame, since a pause sets the count back to 0 within it.
      const int following = w.FollowingShoots;
      E().RunFrame(dt);
      engine::Animator* anim = w.Anim.Get();
      const bool threw = anim && anim->IsTriggerSet("Grenade");
      if (threw) {
        // Cleared here, or the same throw would be counted again on the next frame.
        anim->ResetTrigger("Grenade");
        ++throws;
        if (following > 5) ++eligibleThrowChances;
        else ++throwsWhileNotEligible;
      }
      if (w.ShotsFired() > before) {
        // The time is that of the end of the frame, so a gap between shots can be off by one
        // frame.
        shots.push_back({E().Clock().Time(), w.FollowingShoots, following});
        // A shot at this point was also a chance to throw, so the chances are throws plus shots.
        if (following > 5) ++eligibleThrowChances;
      }
    }
  }
};

TEST_F(BotFiring, NormalFireEveryAttackRateWithPausesOfTwoInFifteenAfterFiveShots) {
  // A magazine this large does not run empty here, so no reload stretches a gap.
  OneWeapon(3.0f, 100000);
  const float dt = 0.05f;
  Duel(8.0f, 1200.0f, dt);
  ASSERT_GT(shots.size(), 250u);
  int eligible = 0, pauses = 0, sinceLastPause = 0;
  // Stops one short, as each gap needs the shot after it.
  for (std::size_t i = 0; i + 1 < shots.size(); ++i) {
    const float gap = shots[i + 1].time - shots[i].time;
    const bool paused = shots[i].followingAfter == 0;
    ++sinceLastPause;
    // A pause has already set the count to 0, so a paused shot has to be added to the chances by
    // itself.
    if (paused || shots[i].followingAfter > 5) ++eligible;
    if (paused) {
      ++pauses;
      EXPECT_GE(sinceLastPause, 6) << "a pause only after more than 5 shots in a row";
      sinceLastPause = 0;
      EXPECT_GT(gap, 3.0f);
      // The rate of 3 plus up to 5 makes 8, and a frame is added because shots fall on frames.
      EXPECT_LE(gap, 8.0f + dt + 1e-3f) << "at most 5 seconds more";
    } else {
      EXPECT_NEAR(gap, 3.0f, dt + 1e-3f) << "shot " << i;
    }
  }
  const double rate = static_cast<double>(pauses) / eligible;
  EXPECT_NEAR(rate, 2.0 / 15.0, 0.05) << pauses << " pauses in " << eligible << " chances";
}

TEST_F(BotFiring, OnMoveFireEverySixToFifteenSeconds) {
  OneWeapon(3.0f, 100000);
  // Bots are made from the template, so changes to it must come before Duel.
  auto* tmpl = E().Templates().Find(bots::kBotTemplate);
  tmpl->GetComponent<framework::BotAgent>()->WalkSpeed = 0.0f;       // follows on the spot
  tmpl->GetComponent<framework::BotAgent>()->FollowDistance = 2.0f;  // the target is "far"
  tmpl->GetComponent<qv_AIShooterWeapon>()->Grenades = 0;
  const float dt = 0.05f;
  framework::BotAgent& bot = Duel(8.0f, 1500.0f, dt);
  // Makes sure that the bot was in the state whose slower fire is measured.
  EXPECT_EQ(bot.State(), framework::BotState::Following);
  ASSERT_GT(shots.size(), 80u);
  std::vector<float> gaps;
  for (std::size_t i = 0; i + 1 < shots.size(); ++i) {
    if (shots[i].followingAfter == 0) continue;  // a pause on top
    const float gap = shots[i + 1].time - shots[i].time;
    EXPECT_GE(gap, 6.0f - 1e-3f);
    EXPECT_LE(gap, 15.0f + dt + 1e-3f);
    gaps.push_back(gap);
  }
  // The middle of 6 and 15 is 10.5. Single gaps spread by about 2.6, so the mean of a hundred is
  // off by about 0.26, well within 0.9.
  const float mean = std::accumulate(gaps.begin(), gaps.end(), 0.0f) / static_cast<float>(gaps.size());
  EXPECT_NEAR(mean, 10.5f, 0.9f) << "uniform between 6 and 15";
}

TEST_F(BotFiring, GrenadesAtFourteenInTwoHundredOnlyAfterFiveShotsInARow) {
  OneWeapon(0.2f, 100000);
  E().Templates().Find(bots::kBotTemplate)->GetComponent<qv_AIShooterWeapon>()->Grenades = 100000;
  E().Templates().Find(bots::kBotTemplate)->GetComponent<framework::BotAgent>()->WalkSpeed = 0.0f;
  // At 15 the target is beyond the distance under which no grenade is thrown.
  Duel(15.0f, 2400.0f);
  EXPECT_EQ(throwsWhileNotEligible, 0);
  ASSERT_GT(eligibleThrowChances, 1000);
  EXPECT_NEAR(static_cast<double>(throws) / eligibleThrowChances, 14.0 / 200.0, 0.02)
      << throws << " throws in " << eligibleThrowChances << " chances";
}

struct NoThrowCase {
  const char* name;
  float distance;
  int grenades;
  int expectedThrows;
};

class BotGrenadeLimits : public BotFiring, public ::testing::WithParamInterface<NoThrowCase> {};

TEST_P(BotGrenadeLimits, ThrowsStopAtTheLimits) {
  const NoThrowCase& c = GetParam();
  OneWeapon(0.2f, 100000);
  auto* tmpl = E().Templates().Find(bots::kBotTemplate);
  tmpl->GetComponent<qv_AIShooterWeapon>()->Grenades = c.grenades;
  tmpl->GetComponent<framework::BotAgent>()->WalkSpeed = 0.0f;
  framework::BotAgent& bot = Duel(c.distance, 400.0f);
  // With this many shots, a chance of 14 in 200 would bring a good number of throws, so a low
  // count comes from the limit and not from luck.
  EXPECT_GT(shots.size(), 300u);
  EXPECT_EQ(throws, c.expectedThrows);
  EXPECT_EQ(WeaponOf(bot).Grenades, c.grenades - c.expectedThrows);
}

INSTANTIATE_TEST_SUITE_P(Table, BotGrenadeLimits,
                         ::testing::Values(NoThrowCase{"TargetNearerThan12", 11.5f, 50, 0},
                                           NoThrowCase{"NoGrenadesLeft", 15.0f, 0, 0},
                                           NoThrowCase{"TwoGrenadesThenNoMore", 15.0f, 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BotFiring, AnEmptyMagazineReloadsInAQuarterSecondPlusHalfASecondPerClip) {
  OneWeapon(0.1f, 5);
  const float dt = 0.01f;
  // Builds the scene only; the stages below are measured one by one.
  framework::BotAgent& bot = Duel(8.0f, 0.0f, dt);
  qv_AIShooterWeapon& w = WeaponOf(bot);
  // Long enough for five shots a tenth of a second apart, too short for the reload to end.
  Measure(bot, 0.7f, dt);
  ASSERT_EQ(shots.size(), 5u) << "a magazine of five";
  EXPECT_FALSE(w.canFire);
  EXPECT_EQ(w.bullets, 0);
  Measure(bot, 0.3f, dt);
  EXPECT_EQ(w.Anim->GetInteger("UpperState"), 2) << "reloading after the quarter second";
  Measure(bot, 2.0f, dt);
  ASSERT_GE(shots.size(), 6u);
  // From the last shot of the first magazine to the first of the next.
  const float gap = shots[5].time - shots[4].time;
  EXPECT_GE(gap, 1.25f - 1e-3f) << "0.25 + 0.5 x two reload clips";
  EXPECT_LE(gap, 1.25f + 2 * dt + 1e-3f);
  EXPECT_EQ(w.Reloads(), 1);
  EXPECT_EQ(shots[5].followingBefore, 5) << "the count of shots goes on across a reload";
}

TEST_F(BotFiring, TheBotsShotsMeetTheLocalPlayersOwnBody) {
  // The local player's body is on the layer his own shots leave out; the bots run on his client.
  OneWeapon(0.5f, 1000);
  Floor();
  engine::SceneObject& me = Target({0.0f, 0.0f, 8.0f});
  me.SetLayer(framework::kLocalPlayerLayer);
  framework::BotAgent& bot = Bot({0.0f, 0.05f, 0.0f});
  bot.WalkSpeed = 0.0f;
  int hits = 0;
  auto token = me.GetComponent<framework::PlayerDamageManager>()->OnDamaged.Subscribe([&](const DamageData& d) {
    ++hits;
    EXPECT_EQ(d.Cause, DamageCause::Bot);
    EXPECT_EQ(d.From, "Bot");
    EXPECT_EQ(d.Actor, nullptr) << "no player gets a bot's kill";
  });
  Run(10.0f);
  EXPECT_GT(WeaponOf(bot).ShotsFired(), 10);
  // Fewer hits than shots are asked for, as some may miss.
  EXPECT_GT(hits, 5);
}

TEST_F(BotFiring, NoShotThroughAWallNorWithoutAWeapon) {
  OneWeapon(0.5f, 1000);
  Floor();
  Target({0.0f, 0.0f, 8.0f});
  Box("Wall", {0.0f, 2.0f, 4.0f}, {6.0f, 4.0f, 0.5f});
  framework::BotAgent& walled = Bot({0.0f, 0.05f, 0.0f}, "Walled");
  walled.WalkSpeed = 0.0f;
  Run(10.0f);
  EXPECT_TRUE(walled.ObstacleBetween() || walled.Target() == nullptr);
  EXPECT_EQ(WeaponOf(walled).ShotsFired(), 0);

  // Changes the template only; the bot behind the wall already has its weapons.
  E().Templates().Find(bots::kBotTemplate)->GetComponent<qv_AIShooterWeapon>()->m_AIWeapons.clear();
  // On the target's side of the wall, so only the missing weapon can keep this bot from firing.
  framework::BotAgent& unarmed = Bot({3.0f, 0.05f, 7.0f}, "Unarmed");
  Run(5.0f);
  EXPECT_EQ(WeaponOf(unarmed).WeaponID, -1);
  EXPECT_EQ(WeaponOf(unarmed).ShotsFired(), 0);
  WeaponOf(unarmed).RpcFire({0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 5.0f});
  EXPECT_EQ(WeaponOf(unarmed).CopiesFired(), 0) << "no weapon: the copy ignores shots";
  // The list is empty, so 3 names no weapon: the bot stays without one.
  WeaponOf(unarmed).SyncAIWeapon(3);
  EXPECT_EQ(WeaponOf(unarmed).WeaponID, -1);
  EXPECT_EQ(E().Log().Count(core::LogLevel::Error), 1u);
}

}  // namespace
}  // namespace bottest
