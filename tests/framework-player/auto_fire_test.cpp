// The automatic-fire aid: it wants to shoot only while an enemy's hit box is under the local
// player's view, within range, and only after the reaction time.
#include <gtest/gtest.h>

#include "platform/engine/camera.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/player/auto_fire.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/physics/physics.hpp"

namespace framework {
namespace {

using core::Vector3;
constexpr float kFrame = 1.0f / 60.0f;

// A hit box that only counts what reaches it.
struct CountingHitBox : DamageReceiver {
  int hits = 0;
  void ReceiveDamage(DamageData&) override { ++hits; }
};

class AutoFireTest : public ::testing::Test {
 protected:
  AutoFireTest() {
    aid = &engine.CreateObject("aid").AddComponent<AutoFireAid>();
    aid->Range = 50.0f;
    aid->ReactionTime = 0.15f;
    player = MakePlayer("player", true, Vector3(0, 0, 0));
  }
  PlayerSettings* MakePlayer(const char* name, bool local, const Vector3& at) {
    engine::SceneObject& root = engine.CreateObject(name);
    root.GetTransform().SetPosition(at);
    root.AddComponent<physics::CharacterController>(0.5f, 2.0f, Vector3(0, 1, 0));
    engine::SceneObject& head = root.CreateChild("head");
    head.GetTransform().SetLocalPosition({0, 1.6f, 0});
    root.AddComponent<CountingHitBox>();  // where the player's damage manager sits
    auto& settings = root.AddComponent<PlayerSettings>();
    settings.PlayerCamera = &head.AddComponent<engine::Camera>();
    settings.isLocalPlayer = local;
    // Limbs with hit boxes, as every player has.
    engine::SceneObject& arm = root.CreateChild("arm");
    arm.GetTransform().SetLocalPosition({0, 1.6f, 0.6f});  // right in front of the camera
    arm.AddComponent<physics::BoxCollider>(Vector3(0.3f, 0.3f, 0.3f));
    arm.AddComponent<CountingHitBox>();
    return &settings;
  }
  engine::SceneObject& Enemy(const Vector3& at, bool trigger = false) {
    engine::SceneObject& enemy = engine.CreateObject("enemy");
    engine::SceneObject& chest = enemy.CreateChild("chest");
    chest.GetTransform().SetPosition(at);
    chest.AddComponent<physics::BoxCollider>(Vector3(1, 1, 1)).SetTrigger(trigger);
    chest.AddComponent<CountingHitBox>();
    return enemy;
  }
  // Frames until the aid first wants to fire (-1 when it never does within `limit`).
  int FramesUntilFire(int limit = 60) {
    for (int i = 1; i <= limit; ++i) {
      engine.RunFrame(kFrame);
      if (aid->Fire()) return i;
    }
    return -1;
  }

  engine::Engine engine;
  AutoFireAid* aid = nullptr;
  PlayerSettings* player = nullptr;
};

TEST_F(AutoFireTest, FiresAtAnEnemyUnderTheViewAfterTheReactionTime) {
  Enemy(Vector3(0, 1.6f, 10));
  EXPECT_EQ(AutoFireAid::Instance(engine), aid);
  engine.RunFrame(kFrame);  // first sighting
  EXPECT_FALSE(aid->Fire());
  EXPECT_EQ(aid->InViewFor(), 0.0f);
  // 0.15 s at 60 frames per second: nine more frames, give or take rounding.
  const int frames = FramesUntilFire();
  EXPECT_GE(frames, 8);
  EXPECT_LE(frames, 10);
  engine.RunFrames(10, kFrame);
  EXPECT_TRUE(aid->Fire());
}

TEST_F(AutoFireTest, WhatIsUnderTheViewDecides) {
  struct Case {
    const char* name;
    Vector3 enemy;
    bool wall;
    bool trigger;
    bool fires;
  };
  const Case cases[] = {
      {"enemy ahead, past the player's own arm", {0, 1.6f, 10}, false, false, true},
      {"enemy hit box on a trigger", {0, 1.6f, 10}, false, true, true},
      {"enemy beside the view", {3, 1.6f, 10}, false, false, false},
      {"enemy beyond range", {0, 1.6f, 60}, false, false, false},
      {"enemy behind a wall", {0, 1.6f, 10}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::SceneObject& enemy = Enemy(c.enemy, c.trigger);
    engine::SceneObject* wall = nullptr;
    if (c.wall) {
      wall = &engine.CreateObject("wall");
      wall->GetTransform().SetPosition({0, 1.5f, 5});
      wall->AddComponent<physics::BoxCollider>(Vector3(4, 3, 0.5f));
    }
    EXPECT_EQ(FramesUntilFire() != -1, c.fires);
    engine.Destroy(enemy);
    if (wall) engine.Destroy(*wall);
    engine.RunFrames(2, kFrame);
    EXPECT_FALSE(aid->Fire());
  }
}

TEST_F(AutoFireTest, NeverFiresAtThePlayersOwnBody) {
  // Only the player's own arm is under the view.
  EXPECT_EQ(FramesUntilFire(), -1);
  // A remote player's camera looking at us is not the view that counts.
  player->GetTransform().Rotate(Vector3(0, 90, 0), false);  // we look along +X at nothing
  MakePlayer("remote", false, Vector3(0, 0, -20));           // it looks along +Z at us
  EXPECT_EQ(FramesUntilFire(), -1);
}

TEST_F(AutoFireTest, LosingTheTargetStopsAtOnceAndRestartsTheReaction) {
  engine::SceneObject& enemy = Enemy(Vector3(0, 1.6f, 10));
  ASSERT_NE(FramesUntilFire(), -1);
  engine::Transform& chest = *enemy.GetTransform().GetChild(0);
  chest.SetPosition({5, 1.6f, 10});
  engine.RunFrame(kFrame);
  engine.RunFrame(kFrame);  // physics sees the move on the next step
  EXPECT_FALSE(aid->Fire());
  chest.SetPosition({0, 1.6f, 10});
  const int frames = FramesUntilFire();
  EXPECT_GE(frames, 8);
  // Disabled, it does not fire.
  aid->SetEnabled(false);
  EXPECT_FALSE(aid->Fire());
}

TEST_F(AutoFireTest, ADeadEnemyIsNoTarget) {
  engine::SceneObject& enemy = Enemy(Vector3(0, 1.6f, 10));
  auto& health = enemy.AddComponent<BotHealth>();
  ASSERT_NE(FramesUntilFire(), -1);
  DamageData kill;
  kill.Damage = 500.0f;
  health.ReceiveDamage(kill);
  ASSERT_TRUE(health.IsDead());
  EXPECT_EQ(FramesUntilFire(), -1);
  health.Revive();
  EXPECT_NE(FramesUntilFire(), -1);
}

TEST_F(AutoFireTest, WithoutALocalPlayerItDoesNotFire) {
  player->isLocalPlayer = false;
  Enemy(Vector3(0, 1.6f, 10));
  EXPECT_EQ(FramesUntilFire(), -1);
}

}  // namespace
}  // namespace framework
