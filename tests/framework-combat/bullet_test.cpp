// Bullets through the real physics world: flight time, hits on dummies, head shots, networked
// copies, lifetime, pooling, pushes, the local-player layer, and the random deviation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/engine/engine.hpp"
#include "platform/framework/combat/bullet.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/object_pool.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/physics/physics.hpp"

namespace {

using framework::Bullet;
namespace m = core::math;

// Fires bullets at boxes in a simulated world and checks who is hurt, by how much and when, and
// where the bullet ends. The range tests place targets, run one frame so that their colliders
// count, then Fire and Run; a bullet takes its direction from its object's rotation in SetUp,
// flies as frames pass and hands its damage through a hit box to the health component above it.
// Range gathers the announced damage in dealt. The deviation tests run no frames: they call SetUp
// and measure the directions it gives.
constexpr float kFrame = 1.0f / 60.0f;

struct Dummy {
  engine::SceneObject* root = nullptr;
  framework::BotHealth* health = nullptr;
};

// A firing range: an object pool with a "bullet" template, and dummies placed along +Z.
struct Range {
  engine::Engine engine;
  framework::ObjectPool* pool = nullptr;
  std::vector<DamageData> dealt;
  // Declared last, so it is destroyed first, while the engine and dealt still exist. Its handler
  // holds this, so a Range must stay where it was made.
  core::Subscription dealtToken;

  Range() {
    physics::PhysicsSystem::Of(engine);
    engine.Templates().Create("bullet").AddComponent<Bullet>();
    pool = &engine.CreateObject("Pool").AddComponent<framework::ObjectPool>();
    dealtToken = framework::EventHub::Of(engine).DamageDealt.Subscribe(
        [this](const DamageData& d) { dealt.push_back(d); });
  }

  // A body box (1 x 1.6 x 0.5) with a head box (0.4) on top, at distance z along +Z.
  Dummy AddDummy(float z, float health = 100.0f) {
    Dummy d;
    d.root = &engine.CreateObject("Dummy");
    d.root->GetTransform().SetPosition({0.0f, 0.0f, z});
    d.health = &d.root->AddComponent<framework::BotHealth>();
    // Both are set, so that a dummy standing up again gets back the same amount it began with.
    d.health->health = d.health->maxHealth = health;
    engine::SceneObject& body = d.root->CreateChild("Body");
    body.AddComponent<physics::BoxCollider>(core::Vector3{1.0f, 1.6f, 0.5f});
    body.AddComponent<framework::BotHitBox>();
    engine::SceneObject& head = d.root->CreateChild("Head");
    // The body spans y -0.8 to 0.8 and the head 0.8 to 1.2, so a level shot at height 0 meets the
    // body and one at height 1 the head.
    head.GetTransform().SetLocalPosition({0.0f, 1.0f, 0.0f});
    head.AddComponent<physics::BoxCollider>(core::Vector3{0.4f});
    auto& box = head.AddComponent<framework::BotHitBox>();
    box.isHead = true;
    box.damageMultiplier = 2.0f;
    return d;
  }

  static BulletData Data(float damage = 25.0f) {
    BulletData data;
    data.WeaponName = "Rifle";
    data.Damage = damage;
    data.Position = {0.0f, 0.0f, -1.0f};
    // 200 units a second for 2 s gives a reach of 400 units, well past the farthest dummy at 150.
    data.Speed = 200.0f;
    data.LifeTime = 2.0f;
    data.WeaponID = 4;
    data.ImpactForce = 50.0f;
    return data;
  }

  Bullet* Fire(const BulletData& data, const core::Vector3& from = {0.0f, 0.0f, 0.0f},
               const core::Vector3& towards = {0.0f, 0.0f, 1.0f}) {
    // The object is placed and turned before SetUp, because SetUp reads the rotation to get the
    // flight direction.
    engine::SceneObject* o = pool->Instantiate("bullet", from, m::LookRotation(towards));
    if (!o) return nullptr;
    Bullet* b = o->GetComponent<Bullet>();
    b->SetUp(data);
    return b;
  }

  void Run(float seconds) {
    // Rounds to the nearest whole frame: 0.08 s is 4.8 frames and becomes 5. Cutting off instead
    // could turn 0.1 s into 5 frames if the quotient falls just under 6.
    const int frames = static_cast<int>(std::lround(seconds / kFrame));
    engine.RunFrames(frames, kFrame);
  }
};

TEST(Bullet, HitsDummyAfterItsFlightTimeAtEachDistance) {
  for (float distance : {5.0f, 20.0f, 60.0f, 150.0f}) {
    SCOPED_TRACE(distance);
    Range range;
    Dummy dummy = range.AddDummy(distance);
    range.engine.RunFrame(kFrame);  // colliders into the world
    Bullet* b = range.Fire(Range::Data());
    ASSERT_NE(b, nullptr);
    // The front face lies half the body's 0.5 depth before its centre. For 20 units that is 19.75
    // / 200 = 0.09875 s.
    const float flight = (distance - 0.25f) / 200.0f;
    // Not before it could have got there...
    if (flight > 0.05f) {
      // At 5 units the flight is about 0.024 s, too short for a check beforehand, so that case
      // skips this part. At 20 units 0.05875 s rounds to 4 frames.
      range.Run(flight - 0.04f);
      EXPECT_EQ(dummy.health->hitsTaken, 0);
      EXPECT_TRUE(b->Flying());
    }
    // ...and within a fixed step after.
    range.Run(0.08f);
    EXPECT_EQ(dummy.health->hitsTaken, 1);
    EXPECT_EQ(dummy.health->headShotsTaken, 0);
    EXPECT_FLOAT_EQ(dummy.health->damageTaken, 25.0f);
    EXPECT_FLOAT_EQ(dummy.health->health, 75.0f);
    EXPECT_FALSE(b->Flying());
    EXPECT_EQ(range.pool->ActiveCount("bullet"), 0);
    EXPECT_EQ(range.pool->FreeCount("bullet"), 1);
    // The pooled object is switched off, not destroyed, so its last position can still be read:
    // the point of impact on the front face.
    EXPECT_NEAR(b->GetTransform().Position().z, distance - 0.25f, 1e-3f);

    ASSERT_EQ(range.dealt.size(), 1u);
    const DamageData& d = range.dealt[0];
    EXPECT_EQ(d.From, "Player");  // not connected
    EXPECT_EQ(d.Cause, DamageCause::Player);
    EXPECT_EQ(d.GunID, 4);
    EXPECT_TRUE(m::Approximately(d.Direction, {0.0f, 0.0f, -1.0f}));
    EXPECT_EQ(d.Actor, nullptr);
  }
}

TEST(Bullet, HeadBoxFlagsHeadShotAndScalesDamage) {
  Range range;
  Dummy dummy = range.AddDummy(30.0f);
  range.engine.RunFrame(kFrame);
  range.Fire(Range::Data(30.0f), {0.0f, 1.0f, 0.0f});
  range.Run(0.3f);
  EXPECT_EQ(dummy.health->hitsTaken, 1);
  EXPECT_EQ(dummy.health->headShotsTaken, 1);
  // 30 x 2 from the head box; the event carries the scaled damage too.
  EXPECT_FLOAT_EQ(dummy.health->damageTaken, 60.0f);
  ASSERT_EQ(range.dealt.size(), 1u);
  EXPECT_TRUE(range.dealt[0].isHeadShot);
  EXPECT_FLOAT_EQ(range.dealt[0].Damage, 60.0f);
}

TEST(Bullet, DummyDiesOrStandsUpAgain) {
  struct Case {
    bool respawn;
    float healthAfter;
    bool dead;
  };
  for (const Case& c : {Case{false, 0.0f, true}, Case{true, 25.0f, false}}) {
    SCOPED_TRACE(c.respawn);
    Range range;
    Dummy dummy = range.AddDummy(10.0f, 50.0f);
    dummy.health->respawnOnDeath = c.respawn;
    int deathEvents = 0;
    auto token = dummy.health->OnDeath.Subscribe([&](const DamageData&) { ++deathEvents; });
    range.engine.RunFrame(kFrame);
    for (int i = 0; i < 3; ++i) {
      range.Fire(Range::Data(25.0f));
      range.Run(0.1f);
    }
    EXPECT_EQ(dummy.health->deaths, 1);
    EXPECT_EQ(deathEvents, 1);
    EXPECT_EQ(dummy.health->IsDead(), c.dead);
    // Two hits of 25 use up 50. The reviving dummy is back at 50 for the third hit and ends at 25;
    // the other stays at 0.
    EXPECT_FLOAT_EQ(dummy.health->health, c.healthAfter);
    // A dead dummy takes nothing more; a revived one counts on.
    EXPECT_EQ(dummy.health->hitsTaken, c.respawn ? 3 : 2);
  }
}

TEST(Bullet, NetworkCopyStopsAtTargetButDealsNothing) {
  Range range;
  Dummy dummy = range.AddDummy(20.0f);
  range.engine.RunFrame(kFrame);
  BulletData data = Range::Data();
  data.isNetwork = true;
  Bullet* b = range.Fire(data);
  range.Run(0.3f);
  EXPECT_FALSE(b->Flying());
  EXPECT_EQ(range.pool->ActiveCount("bullet"), 0);
  EXPECT_EQ(dummy.health->hitsTaken, 0);
  EXPECT_FLOAT_EQ(dummy.health->health, 100.0f);
  EXPECT_TRUE(range.dealt.empty());
}

TEST(Bullet, LifetimeEndsFlightAndReturnsToPool) {
  Range range;
  Dummy dummy = range.AddDummy(60.0f);  // beyond 0.2 s x 200 = 40 units
  range.engine.RunFrame(kFrame);
  BulletData data = Range::Data();
  data.LifeTime = 0.2f;
  Bullet* b = range.Fire(data);
  range.Run(0.15f);
  EXPECT_TRUE(b->Flying());
  EXPECT_EQ(range.pool->ActiveCount("bullet"), 1);
  range.Run(0.1f);
  EXPECT_FALSE(b->Flying());
  EXPECT_FALSE(b->GetObject().ActiveSelf());
  EXPECT_EQ(range.pool->FreeCount("bullet"), 1);
  // It stopped where its lifetime ran out, 0.2 x 200 = 40, although the run went on to 0.25 s,
  // which would be 50.
  EXPECT_NEAR(b->GetTransform().Position().z, 40.0f, 1e-3f);
  range.Run(0.5f);
  EXPECT_EQ(dummy.health->hitsTaken, 0);
}

TEST(Bullet, WithoutPoolItOnlyDeactivates) {
  Range range;
  engine::SceneObject& loose = range.engine.CreateObject("loose bullet");
  Bullet& b = loose.AddComponent<Bullet>();
  BulletData data = Range::Data();
  data.LifeTime = 0.05f;
  // This bullet was not made by the pool, though the engine holds one, so it has nowhere to return
  // to and ends by going inactive.
  b.SetUp(data);
  range.Run(0.1f);
  EXPECT_FALSE(loose.ActiveSelf());
  EXPECT_FALSE(loose.IsMarkedForDestroy());
}

TEST(Bullet, SteadyFiringReusesPooledBullets) {
  Range range;
  range.pool->prewarm.push_back({"bullet", 4});
  // The health is far above the 200 damage to come, so the dummy outlasts the shots. At 1e9
  // neighbouring floats are 64 apart and taking off 1 changes nothing, which is why hits are
  // counted.
  Dummy dummy = range.AddDummy(50.0f, 1e9f);
  range.engine.RunFrame(kFrame);
  EXPECT_EQ(range.pool->CreatedCount("bullet"), 4);
  const BulletData data = Range::Data(1.0f);
  int created = 0;
  for (int frame = 0; frame < 1200; ++frame) {
    if (frame % 6 == 0) range.Fire(data);  // ten shots a second
    range.engine.RunFrame(kFrame);
    // Taken after two seconds, when bullets are already coming back; any growth from here on would
    // mean the pool makes new ones instead of reusing.
    if (frame == 120) created = range.pool->CreatedCount("bullet");
  }
  range.Run(0.5f);  // the last ones arrive
  EXPECT_EQ(range.pool->CreatedCount("bullet"), created);
  EXPECT_LE(created, 4);  // at 0.25 s of flight no more than three are out at once
  // 1200 frames with a shot every sixth make 200.
  EXPECT_EQ(dummy.health->hitsTaken, 200);
}

TEST(Bullet, PushesRigidBodies) {
  Range range;
  engine::SceneObject& crate = range.engine.CreateObject("Crate");
  crate.GetTransform().SetPosition({0.0f, 0.0f, 10.0f});
  crate.AddComponent<physics::BoxCollider>();
  auto& body = crate.AddComponent<physics::Rigidbody>(1.0f);
  // Without gravity the crate stays in the line of fire, and its speed along z can come only from
  // the hit.
  body.SetUseGravity(false);
  range.engine.RunFrame(kFrame);
  range.Fire(Range::Data());
  range.Run(0.2f);
  EXPECT_GT(body.Velocity().z, 0.1f);
  EXPECT_NEAR(body.Velocity().x, 0.0f, 1e-3f);
}

TEST(Bullet, LocalPlayerLayerIsSeenThrough) {
  Range range;
  Dummy dummy = range.AddDummy(30.0f);
  // The shooter's own hit box, right in front of the muzzle.
  engine::SceneObject& own = range.engine.CreateObject("Own hit box");
  own.SetLayer(framework::kLocalPlayerLayer);
  own.GetTransform().SetPosition({0.0f, 0.0f, 2.0f});
  own.AddComponent<physics::BoxCollider>();
  auto& ownHealth = own.AddComponent<framework::BotHealth>();
  range.engine.RunFrame(kFrame);
  range.Fire(Range::Data());
  range.Run(0.3f);
  EXPECT_EQ(ownHealth.hitsTaken, 0);
  EXPECT_EQ(dummy.health->hitsTaken, 1);

  // A bullet whose mask sees every layer stops at it.
  Bullet* all = range.Fire(Range::Data());
  // Set after SetUp but before the next frame, so the wider mask is in place before the bullet
  // first moves.
  all->hitMask = physics::kAllLayers;
  range.Run(0.3f);
  EXPECT_EQ(ownHealth.hitsTaken, 1);
  EXPECT_EQ(dummy.health->hitsTaken, 1);
}

TEST(Bullet, PlayerHitBoxReachesDamageManagerAndDeathIsAnnounced) {
  Range range;
  engine::SceneObject& player = range.engine.CreateObject("Remote player");
  player.GetTransform().SetPosition({0.0f, 0.0f, 15.0f});
  auto& manager = player.AddComponent<framework::PlayerDamageManager>();
  engine::SceneObject& chest = player.CreateChild("Chest");
  chest.AddComponent<physics::BoxCollider>();
  chest.AddComponent<framework::BodyPartHitBox>().damageMultiplier = 1.5f;
  int deaths = 0;
  auto token = framework::EventHub::Of(range.engine).LocalPlayerDeath.Subscribe([&] { ++deaths; });
  range.engine.RunFrame(kFrame);
  for (int i = 0; i < 3; ++i) {
    range.Fire(Range::Data(30.0f));
    range.Run(0.1f);
  }
  // 45 per hit: dead on the third.
  EXPECT_TRUE(manager.IsDead());
  // Health goes 100, 55, 10, and the third hit stops at 0 rather than -35.
  EXPECT_FLOAT_EQ(manager.health, 0.0f);
  EXPECT_EQ(deaths, 1);

  // Revive must come first: a dead player takes no damage anyway, which would hide what
  // DamageEnabled does.
  manager.Revive();
  manager.DamageEnabled = false;
  range.Fire(Range::Data(30.0f));
  range.Run(0.1f);
  EXPECT_FLOAT_EQ(manager.health, 100.0f);
}

TEST(Bullet, RemotePlayerCopyOnlyReportsTheHit) {
  Range range;
  engine::SceneObject& player = range.engine.CreateObject("Remote player");
  player.GetTransform().SetPosition({0.0f, 0.0f, 15.0f});
  auto& manager = player.AddComponent<framework::PlayerDamageManager>();
  manager.isLocalPlayer = false;
  player.AddComponent<physics::BoxCollider>();
  player.AddComponent<framework::BodyPartHitBox>();
  std::vector<float> reported;
  auto token = manager.OnRemoteDamage.Subscribe(
      [&](const DamageData& d) { reported.push_back(d.Damage); });
  range.engine.RunFrame(kFrame);
  // 200 would kill a local player outright, so unchanged health shows that the copy only passes
  // the figure on.
  range.Fire(Range::Data(200.0f));
  range.Run(0.2f);
  EXPECT_EQ(reported, (std::vector<float>{200.0f}));
  EXPECT_FALSE(manager.IsDead());
  EXPECT_FLOAT_EQ(manager.health, 100.0f);
}

// ---- deviation ----

struct Cone {
  float maxAngle = 0.0f;
  float meanAngle = 0.0f;
  float maxOffset = 0.0f;  // largest |offset| on one axis at unit distance
  float meanOffset = 0.0f;
};

Cone Measure(engine::Engine& e, float spread, float maxSpread, int shots = 2000) {
  engine::SceneObject& o = e.CreateObject("probe");
  Bullet& b = o.AddComponent<Bullet>();
  BulletData data = Range::Data();
  data.Spread = spread;
  data.MaxSpread = maxSpread;
  Cone cone;
  for (int i = 0; i < shots; ++i) {
    // SetUp turns the bullet to its deviated direction, so without this reset each shot would
    // start from the last one and the deviations would add up.
    o.GetTransform().SetRotation(m::Identity());
    b.SetUp(data);
    const core::Vector3& d = b.Direction();
    const float angle = m::Angle(core::Vector3{0.0f, 0.0f, 1.0f}, d);
    cone.maxAngle = std::max(cone.maxAngle, angle);
    cone.meanAngle += angle / static_cast<float>(shots);
    // Dividing by z gives the sideways offset at unit distance, the figure that the bound is
    // stated in.
    const float x = d.x / d.z;
    cone.maxOffset = std::max({cone.maxOffset, std::fabs(x), std::fabs(d.y / d.z)});
    cone.meanOffset += x / static_cast<float>(shots);
  }
  e.Destroy(o);
  return cone;
}

TEST(BulletDeviation, ZeroSpreadFliesStraight) {
  engine::Engine e;
  for (auto [spread, maxSpread] : {std::pair{0.0f, 4.0f}, std::pair{3.0f, 0.0f}}) {
    const Cone cone = Measure(e, spread, maxSpread, 50);
    EXPECT_LT(cone.maxAngle, 1e-3f);
  }
}

TEST(BulletDeviation, WiderSpreadGivesWiderConeWithinItsBound) {
  engine::Engine e;
  struct Case {
    float spread, maxSpread;
  };
  float previousMean = 0.0f;
  for (const Case& c : {Case{1.0f, 1.0f}, Case{1.0f, 4.0f}, Case{2.0f, 4.0f}, Case{4.0f, 4.0f}}) {
    SCOPED_TRACE(c.spread);
    SCOPED_TRACE(c.maxSpread);
    const Cone cone = Measure(e, c.spread, c.maxSpread);
    // For the four cases this gives 0.01, 0.04, 0.08 and 0.16.
    const float bound = c.spread * c.maxSpread * 0.01f;  // spreadToDeviation's default
    EXPECT_LE(cone.maxOffset, bound * 1.0001f);
    // With 2000 shots on two axes, missing the outer 5 percent each time has a chance of 0.95 to
    // the power 4000, practically nil.
    EXPECT_GT(cone.maxOffset, bound * 0.95f);  // uniform: the edges are reached
    EXPECT_NEAR(cone.meanOffset, 0.0f, bound * 0.1f);  // centred
    EXPECT_GT(cone.meanAngle, previousMean * 1.2f);
    previousMean = cone.meanAngle;
  }
}

TEST(BulletDeviation, FollowsTheShotsOrientation) {
  engine::Engine e;
  engine::SceneObject& o = e.CreateObject("probe");
  Bullet& b = o.AddComponent<Bullet>();
  BulletData data = Range::Data();
  data.Spread = 1.0f;
  data.MaxSpread = 1.0f;
  o.GetTransform().SetRotation(m::Euler(0.0f, 90.0f, 0.0f));  // facing +X
  b.SetUp(data);
  EXPECT_GT(b.Direction().x, 0.99f);
  // The bullet turns to its direction of travel.
  EXPECT_TRUE(m::Approximately(o.GetTransform().Forward(), b.Direction(), 1e-4f));
}

TEST(BulletDeviation, SameSeedRepeatsDirections) {
  auto directions = [](std::uint32_t seed) {
    // A new engine for each run, so that the random source starts from the seed alone and nothing
    // drawn before can shift the sequence.
    engine::Engine e;
    framework::Random::Of(e).Seed(seed);
    engine::SceneObject& o = e.CreateObject("probe");
    Bullet& b = o.AddComponent<Bullet>();
    BulletData data = Range::Data();
    data.Spread = 2.0f;
    data.MaxSpread = 4.0f;
    std::vector<core::Vector3> out;
    for (int i = 0; i < 20; ++i) {
      o.GetTransform().SetRotation(m::Identity());
      b.SetUp(data);
      out.push_back(b.Direction());
    }
    return out;
  };
  const auto a = directions(7), again = directions(7), other = directions(8);
  EXPECT_EQ(a, again);
  EXPECT_NE(a, other);
}

}  // namespace
