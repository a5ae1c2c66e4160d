// Bots on a test map built in code: a floor split by a wall with a way round its end, a tower
// with a ladder link, and a second floor across a gap reached by a jump link. The bots must get
// where they are sent, climb, jump, never pass through solid geometry, and re-plan when
// something the mesh does not know blocks them; a map without a mesh warns once.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>

#include "bot_fixture.hpp"
#include "platform/framework/bots/navigation.hpp"
#include "platform/physics/physics.hpp"

namespace bottest {
namespace {

using core::Vector3;
using framework::NavLinkKind;

struct Bounds {
  Vector3 min, max;
};

class BotNavigation : public BotScene {
 protected:
  std::vector<Bounds> solids;

  engine::SceneObject& Solid(const char* name, const Vector3& at, const Vector3& size) {
    solids.push_back({at - size * 0.5f, at + size * 0.5f});
    return Box(name, at, size);
  }
  void Link(const Vector3& from, const Vector3& to, NavLinkKind kind, bool both) {
    engine::SceneObject& link = E().CreateObject("Link");
    engine::SceneObject& a = E().CreateObject("Link start");
    engine::SceneObject& b = E().CreateObject("Link end");
    a.GetTransform().SetPosition(from);
    b.GetTransform().SetPosition(to);
    auto& l = link.AddComponent<framework::NavLink>();
    l.Start = &a.GetTransform();
    l.End = &b.GetTransform();
    l.Kind = kind;
    l.Bidirectional = both;
  }
  void TestMap() {
    Solid("Floor A", {0.0f, -0.5f, 0.0f}, {30.0f, 1.0f, 20.0f});
    Solid("Wall", {0.0f, 1.5f, 2.0f}, {1.0f, 3.0f, 16.0f});  // open at z < -6
    Solid("Tower", {10.0f, 2.5f, -6.0f}, {3.0f, 5.0f, 3.0f});
    Solid("Floor B", {25.0f, -0.5f, 0.0f}, {10.0f, 1.0f, 20.0f});  // 5 units across the gap
    Link({10.0f, 0.0f, -8.2f}, {10.0f, 5.0f, -6.5f}, NavLinkKind::Ladder, true);
    Link({13.5f, 0.0f, 0.0f}, {21.5f, 0.0f, 0.0f}, NavLinkKind::Jump, false);
    ASSERT_TRUE(framework::Navigation::Of(E()).Build());
  }
  // The capsule never overlaps a solid (by more than a small tolerance): the distance from its
  // axis to each box, across, is at least its radius wherever the heights meet.
  bool InsideSolid(const framework::BotAgent& bot) const {
    const Vector3 p = bot.GetTransform().Position();
    const float r = bot.Character()->Radius() - 0.05f;
    for (const auto& s : solids) {
      const float dx = std::max({s.min.x - p.x, 0.0f, p.x - s.max.x});
      const float dz = std::max({s.min.z - p.z, 0.0f, p.z - s.max.z});
      const bool across = dx * dx + dz * dz < r * r;
      const bool heights = p.y + 0.05f < s.max.y && p.y + 1.75f > s.min.y;
      if (across && heights) return true;
    }
    // And as the physics world sees it: nothing solid but the bot's own parts around its axis.
    physics::PhysicsSystem& world = physics::Physics(*engine);
    for (float h : {0.45f, 0.9f, 1.35f})
      for (physics::Collider* c : world.OverlapSphere(p + Vector3(0.0f, h, 0.0f), r, physics::kAllLayers,
                                                      physics::QueryTriggers::Ignore, bot.Character()))
        if (&c->GetTransform().Root() != &bot.GetTransform()) return true;
    return false;
  }
  // Runs until the bot is within `reach` of `goal` (true) or the time is up.
  bool WalkTo(framework::BotAgent& bot, const Vector3& goal, float seconds, float reach = 0.7f,
              const std::function<void()>& each = {}) {
    EXPECT_TRUE(bot.SetDestination(goal));
    const float dt = 1.0f / 30.0f;
    for (int i = 0; i < static_cast<int>(seconds / dt); ++i) {
      E().RunFrame(dt);
      EXPECT_FALSE(InsideSolid(bot)) << "inside a solid at " << bot.GetTransform().Position().x << ", "
                                     << bot.GetTransform().Position().y << ", " << bot.GetTransform().Position().z;
      if (each) each();
      if (core::math::Distance(bot.GetTransform().Position(), goal) < reach) return true;
    }
    return false;
  }
  bool PathHasLink(const framework::BotAgent& bot, NavLinkKind kind) const {
    for (const auto& c : bot.Path())
      if (c.link && c.kind == kind) return true;
    return false;
  }
};

TEST_F(BotNavigation, ReachesAPointAcrossTheMapRoundTheWallNeverThroughIt) {
  TestMap();
  framework::BotAgent& bot = Bot({-8.0f, 0.05f, 5.0f});
  E().RunFrame(1.0f / 30.0f);
  const Vector3 goal(8.0f, 0.0f, 5.0f);
  ASSERT_TRUE(bot.SetDestination(goal));
  bool roundTheEnd = false;
  for (const auto& c : bot.Path()) roundTheEnd |= c.position.z < -6.0f;
  EXPECT_TRUE(roundTheEnd) << "the path goes round the wall's end";
  float lowestZ = 1e9f;
  EXPECT_TRUE(WalkTo(bot, goal, 30.0f, 0.7f, [&] { lowestZ = std::min(lowestZ, bot.GetTransform().Position().z); }));
  EXPECT_LT(lowestZ, -5.5f) << "it walked round, not through";
}

TEST_F(BotNavigation, ClimbsTheLadderOntoTheTower) {
  TestMap();
  framework::BotAgent& bot = Bot({4.0f, 0.05f, -8.0f});
  E().RunFrame(1.0f / 30.0f);
  const Vector3 top(10.0f, 5.0f, -5.5f);
  ASSERT_TRUE(bot.SetDestination(top));
  EXPECT_TRUE(PathHasLink(bot, NavLinkKind::Ladder));
  EXPECT_TRUE(WalkTo(bot, top, 30.0f, 0.8f));
  EXPECT_GT(bot.GetTransform().Position().y, 4.9f) << "on top";
  EXPECT_EQ(bot.LinksCrossed(), 1);
}

TEST_F(BotNavigation, CrossesTheGapByTheJumpLinkOnly) {
  TestMap();
  framework::BotAgent& bot = Bot({8.0f, 0.05f, 3.0f});
  E().RunFrame(1.0f / 30.0f);
  const Vector3 far(26.0f, 0.0f, 4.0f);
  ASSERT_TRUE(bot.SetDestination(far));
  EXPECT_TRUE(PathHasLink(bot, NavLinkKind::Jump));
  float lowest = 1e9f;
  EXPECT_TRUE(WalkTo(bot, far, 30.0f, 0.7f, [&] { lowest = std::min(lowest, bot.GetTransform().Position().y); }));
  EXPECT_GT(lowest, -0.2f) << "it never dropped into the gap";
  EXPECT_EQ(bot.LinksCrossed(), 1);
  // The jump goes one way: from B back to A there is no path.
  std::vector<framework::NavCorner> back;
  const bool found = framework::Navigation::Of(E()).FindPath({26.0f, 0.0f, 4.0f}, {0.0f, 0.0f, -8.0f}, back);
  EXPECT_TRUE(!found || core::math::Distance(back.back().position, Vector3(0.0f, 0.0f, -8.0f)) > 5.0f)
      << "only a partial path on B's own floor";
}

TEST_F(BotNavigation, ABlockedBotPlansAgainAndStillDoesNotPassThrough) {
  TestMap();
  // A crate the mesh does not know (it has a body) fills the way round the wall's end.
  engine::SceneObject& crate = E().CreateObject("Crate");
  crate.GetTransform().SetPosition({0.0f, 1.0f, -8.0f});
  crate.AddComponent<physics::BoxCollider>(Vector3(1.0f, 2.0f, 4.2f));
  crate.AddComponent<physics::Rigidbody>(50.0f).SetKinematic(true);
  solids.push_back({{-0.5f, 0.0f, -10.1f}, {0.5f, 2.0f, -5.9f}});
  framework::BotAgent& bot = Bot({-8.0f, 0.05f, -8.0f});
  E().RunFrame(1.0f / 30.0f);
  EXPECT_FALSE(WalkTo(bot, {8.0f, 0.0f, -8.0f}, 12.0f));
  EXPECT_GT(bot.Replans(), 0);
  EXPECT_LT(bot.GetTransform().Position().x, 0.0f) << "still on its own side";
}

TEST_F(BotNavigation, AMapWithoutAMeshWarnsOnceAndItsBotsStandAndFight) {
  // Something to stand on, but nothing static to walk: the floor has a body.
  engine::SceneObject& floor = E().CreateObject("Raft");
  floor.GetTransform().SetPosition({0.0f, -0.5f, 0.0f});
  floor.AddComponent<physics::BoxCollider>(Vector3(40.0f, 1.0f, 40.0f));
  floor.AddComponent<physics::Rigidbody>(100.0f).SetKinematic(true);
  OneWeapon(0.5f, 1000);
  Target({0.0f, 0.0f, 30.0f});  // beyond the follow distance: a walking bot would close in
  framework::BotAgent& a = Bot({-2.0f, 0.05f, 0.0f}, "A");
  framework::BotAgent& b = Bot({2.0f, 0.05f, 0.0f}, "B");
  Run(1.0f);
  const Vector3 aAt = a.GetTransform().Position(), bAt = b.GetTransform().Position();
  Run(10.0f);
  EXPECT_EQ(E().Log().Count(core::LogLevel::Warning), 1u);
  ASSERT_FALSE(E().Log().Entries().empty());
  EXPECT_EQ(E().Log().Entries().front().message,
            "Navigation: the scene has no walkable area; bots will stand and fight where they are");
  for (auto* bot : {&a, &b}) {
    EXPECT_FALSE(bot->CanWalk());
    EXPECT_GT(WeaponOf(*bot).ShotsFired(), 0) << bot->BotName << " fights";
  }
  EXPECT_LT(core::math::Distance(a.GetTransform().Position(), aAt), 0.05f);
  EXPECT_LT(core::math::Distance(b.GetTransform().Position(), bAt), 0.05f);
}

}  // namespace
}  // namespace bottest
