// Ladders, jump pads and the ragdoll's body, in one Engine without a room.
#include <gtest/gtest.h>

#include "game/multiplayer/jump_platform.hpp"
#include "game/multiplayer/ladder.hpp"
#include "game/multiplayer/ragdoll.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "game/definitions/game_texts.hpp"
#include "platform/core/format.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/match/kill_feed.hpp"
#include "platform/framework/match/network_weapon.hpp"
#include "platform/framework/combat/projectile.hpp"
#include "platform/framework/player/gun_pick_up.hpp"
#include "platform/framework/player/hud.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/physics/physics.hpp"

namespace mptest {
namespace {

using core::Vector3;
// The step of one simulated frame. World::Seconds divides by it, so frame counts and durations in
// the tests agree on 60 frames per second.
constexpr float kFrame = 1.0f / 60.0f;

// The raw pointers are borrowed from objects made through `engine`, so they are usable only while
// this World lives. Each test, or each pass of a looping test, builds its own World, so clocks,
// locks and counters never carry over.
struct World {
  engine::Engine engine;
  framework::FirstPersonController* controller = nullptr;
  engine::SceneObject* player = nullptr;
  qv_Ladder* ladder = nullptr;
  qv_JumpPlatform* pad = nullptr;

  World() {
    auto& floor = engine.CreateObject("Floor");
    // A box one unit thick centred at -0.5 puts the walking surface at y = 0, the height from
    // which the other positions are measured.
    floor.GetTransform().SetPosition({0, -0.5f, 0});
    floor.AddComponent<physics::BoxCollider>(Vector3(100, 1, 100));
    player = &engine.CreateObject("Player");
    player->SetTag("Player");
    player->GetTransform().SetPosition({0, 0.05f, 0});
    // The centre sits at half the 1.8 height, so the transform marks the feet. They start 0.05
    // above the floor instead of inside it.
    player->AddComponent<physics::CharacterController>(0.4f, 1.8f, Vector3(0, 0.9f, 0));
    controller = &player->AddComponent<framework::FirstPersonController>();
    // Movement has to come from the tests' SetMoveInput and Jump calls, not from a device.
    controller->ReadInput = false;

    auto& l = engine.CreateObject("Ladder");
    l.GetTransform().SetPosition({0, 0, 5});
    ladder = &l.AddComponent<qv_Ladder>();
    // The order gives the indices the tests rely on: 0 bottom, 1 middle, 2 top. The last point
    // lies 0.1 above the wall's top edge and behind the wall, so someone placed there stands clear
    // of it.
    for (const Vector3& at : {Vector3(0, 0.05f, 0), Vector3(0, 2.5f, 0), Vector3(0, 5.1f, 1.5f)}) {
      auto& point = l.CreateChild("Point");
      point.GetTransform().SetLocalPosition(at);
      ladder->Points.emplace_back(&point.GetTransform());
    }
    auto& bottom = l.CreateChild("Bottom");
    // Covers heights 0.3 to 1.5 in front of the wall, where a player walking along +z meets it
    // before reaching the wall itself.
    bottom.GetTransform().SetLocalPosition({0, 0.9f, -0.5f});
    auto& bc = bottom.AddComponent<physics::BoxCollider>(Vector3(1.5f, 1.2f, 0.5f));
    bc.SetTrigger(true);
    auto& top = l.CreateChild("Top");
    // Covers heights 3.9 to 4.5, well clear of the bottom trigger, so the two cannot be touched at
    // the same height.
    top.GetTransform().SetLocalPosition({0, 4.2f, -0.5f});
    auto& tc = top.AddComponent<physics::BoxCollider>(Vector3(1.5f, 0.6f, 0.5f));
    tc.SetTrigger(true);
    // Both colliders are assigned before any frame runs. After the first frame the ladder has
    // renamed their objects, as the first test checks.
    ladder->BottomCollider = &bc;
    ladder->TopCollider = &tc;
    // The wall the ladder stands on.
    auto& wall = l.CreateChild("Wall");
    // Reaches from the ground to y = 5 and has its front face 0.35 behind the ladder's origin, so
    // the triggers stay reachable.
    wall.GetTransform().SetLocalPosition({0, 2.5f, 0.6f});
    wall.AddComponent<physics::BoxCollider>(Vector3(3, 5, 0.5f));

    auto& p = engine.CreateObject("Pad");
    // Six units to the side of the ladder's path along x = 0, so the climbing tests cannot set it
    // off.
    p.GetTransform().SetPosition({-6, 0.25f, 0});
    p.AddComponent<physics::BoxCollider>(Vector3(2, 0.5f, 2)).SetTrigger(true);
    pad = &p.AddComponent<qv_JumpPlatform>();
    pad->JumpForce = 12.0f;
    pad->JumpSound = {"pad", 0.4f};
  }
  void Frames(int n) { engine.RunFrames(n, kFrame); }
  // The cast cuts off decimals, so adding 0.5 rounds to the nearest frame. Two seconds become 120
  // frames even if the division gives 119.999.
  void Seconds(float s) { Frames(static_cast<int>(s / kFrame + 0.5f)); }
};

TEST(Ladder, NamesItsTriggersAndLocksForMoreThanOneAndAHalfSeconds) {
  World w;
  // The ladder needs a frame to run before its triggers carry the new names.
  w.Frames(1);
  EXPECT_EQ(w.ladder->TopCollider->GetObject().Name(), "TopTrigger");
  EXPECT_EQ(w.ladder->BottomCollider->GetObject().Name(), "BottomTrigger");
  w.Seconds(2.0f);
  w.ladder->SetToTop();
  EXPECT_TRUE(w.ladder->HasPending());
  EXPECT_EQ(w.ladder->CurrentPoint, 2);
  // Read straight after SetToTop, so the waits below are measured from the moment the ladder was
  // left.
  const float left = w.ladder->LastTime;
  struct Case { float after; bool usable; };
  // The cases must stay in rising order because the clock only moves forward. The ladder is still
  // locked at 1.5 s, about 90 frames, and free at 1.6 s. The small tolerance in the loop keeps
  // float rounding from costing an extra frame at the boundary.
  for (const Case c : {Case{1.0f, false}, Case{1.5f, false}, Case{1.6f, true}}) {
    while (w.engine.Clock().Time() - left < c.after - 1e-4f) w.Frames(1);
    EXPECT_EQ(w.ladder->CanUse(), c.usable) << c.after << " s after leaving";
  }
  w.ladder->ToMiddle();
  EXPECT_EQ(w.ladder->GetCurrent(), w.ladder->Points[1]->Position());
  w.ladder->ToBottom();
  EXPECT_EQ(w.ladder->CurrentPoint, 0);
}

TEST(Ladder, TheControllerClimbsUpAndStepsOffAtTheTop) {
  World w;
  w.Seconds(2.0f);
  w.controller->SetMoveInput({0, 1}, false);  // towards the ladder, then up it
  // At most 240 frames, or four seconds, to cover the roughly four units to the bottom trigger.
  // The bound turns a climb that never starts into a failed assertion instead of an endless loop.
  for (int i = 0; i < 240 && !w.controller->IsClimbing(); ++i) w.Frames(1);
  ASSERT_TRUE(w.controller->IsClimbing());
  EXPECT_EQ(w.controller->State(), PlayerState::Climbing);
  EXPECT_EQ(w.controller->CurrentLadder(), w.ladder);
  const float startY = w.player->GetTransform().Position().y;
  for (int i = 0; i < 600 && w.controller->IsClimbing(); ++i) w.Frames(1);
  EXPECT_FALSE(w.controller->IsClimbing()) << "the top trigger ends the climb";
  // The outer points are 5.05 apart in height, so 3 leaves slack for where the climb begins and
  // ends.
  EXPECT_GT(w.player->GetTransform().Position().y, startY + 3.0f);
  // Checked in the frame the climb ended, well inside the lock of 1.5 s.
  EXPECT_FALSE(w.ladder->CanUse()) << "left at the top";
}

TEST(Ladder, JumpingOffLocksTheLadder) {
  World w;
  w.Seconds(2.0f);
  w.controller->SetMoveInput({0, 1}, false);
  for (int i = 0; i < 240 && !w.controller->IsClimbing(); ++i) w.Frames(1);
  ASSERT_TRUE(w.controller->IsClimbing());
  w.controller->Jump();
  // The controller gets one frame to act on the jump before its state is read.
  w.Frames(1);
  EXPECT_FALSE(w.controller->IsClimbing());
  EXPECT_FALSE(w.ladder->CanUse());
}

TEST(JumpPad, ThrowsOnlyPlayersUpwards) {
  for (const bool tagged : {true, false}) {
    SCOPED_TRACE(tagged ? "tagged Player" : "tagged otherwise");
    World w;
    if (!tagged) w.player->SetTag("Untagged");
    // In line with the pad but two units short of its near edge at z = -1, so the player must walk
    // in and is not already inside the trigger.
    w.player->GetTransform().SetPosition({-6, 0.05f, -3});
    w.Seconds(0.5f);
    w.controller->SetMoveInput({0, 1}, false);
    // The running maximum is needed because the player has landed again before the loop ends: up
    // and down at 12 against 20 takes 1.2 s of the 3 s.
    float highest = 0.0f;
    for (int i = 0; i < 180; ++i) {
      w.Frames(1);
      highest = std::max(highest, w.player->GetTransform().Position().y);
    }
    // Exactly one launch, so a pad that fired again in each frame of contact would fail here.
    EXPECT_EQ(w.pad->Launches(), tagged ? 1 : 0);
    EXPECT_EQ(w.controller->PlatformJumps(), tagged ? 1 : 0);
    // 12 units per second up against a gravity of 20: about 3.6 units high.
    EXPECT_EQ(highest > 2.5f, tagged) << highest;
  }
}

TEST(Ragdoll, BodyPartsTurnLooseAndTakeThePushOfTheVelocity) {
  engine::Engine e;
  auto& body = e.CreateObject("Body");
  auto& part = body.CreateChild("Torso");
  part.GetTransform().SetPosition({0, 2, 0});
  part.AddComponent<physics::BoxCollider>(Vector3(0.5f));
  auto& rb = part.AddComponent<physics::Rigidbody>(1.0f);
  // Starts out kinematic, so the check after the first frame shows that the ragdoll itself
  // released the body.
  rb.SetKinematic(true);
  auto& ragdoll = body.AddComponent<qv_Ragdoll>();
  e.RunFrame(kFrame);
  EXPECT_FALSE(rb.IsKinematic());
  ASSERT_EQ(ragdoll.m_Rigidbodies.size(), 1u);
  ragdoll.ChangeRagdoll(false);
  EXPECT_TRUE(rb.IsKinematic());
  // Despite its name this hands a velocity in. It is given while the parts are held, and the
  // following ChangeRagdoll(true) turns it into a push.
  ragdoll.GetVelocity({2, 0, 0});
  ragdoll.ChangeRagdoll(true);
  e.RunFrames(10, kFrame);
  // Moving at 2 units per second for 10 frames would cover only 0.33, so passing 0.5 needs a push
  // stronger than the bare velocity.
  EXPECT_GT(rb.GetTransform().Position().x, 0.5f);
}

TEST(GunPickUp, PromptsTheLocalPlayerAndVanishesWhenDroppedToVanish) {
  for (const bool equipped : {false, true}) {
    SCOPED_TRACE(equipped ? "carried already" : "new weapon");
    World w;
    auto& settings = framework::GameSettings::Of(w.engine);
    auto sniper = std::make_shared<qv_GunInfo>();
    sniper->Name = "Sniper";
    settings.Weapons = {sniper};
    auto& hud = w.engine.CreateObject("HUD").AddComponent<framework::HudReferences>();
    w.player->AddComponent<framework::PlayerSettings>();
    auto& weapons = w.player->CreateChild("Weapons").AddComponent<framework::WeaponManager>();
    weapons.SetEnabled(false);
    // The 0 is the sniper's index in settings.Weapons, which makes the prompt choose its "already
    // carried" text.
    if (equipped) weapons.PlayerEquip = {0};
    auto& item = w.engine.CreateObject("SniperPickUpAnn17");
    item.GetTransform().SetPosition({0, 0.5f, 2});
    auto& trigger = item.CreateChild("Trigger");
    // The sphere reaches to z = 1 and the player's capsule to 0.4, so they do not touch until the
    // player walks forward.
    trigger.AddComponent<physics::SphereCollider>(1.0f).SetTrigger(true);
    auto& gun = trigger.AddComponent<framework::GunPickUp>();
    // The trigger is only a child; Item names the root object that has to disappear.
    gun.Item = &item;
    gun.AutoDestroyDelay = 2.0f;
    gun.SetUp(1, 5, true);
    w.Seconds(0.5f);
    EXPECT_FALSE(gun.InRange());
    w.controller->SetMoveInput({0, 1}, false);
    // Half a second has passed and this adds at most one more, so the item is still there when the
    // prompt is checked, before its 2 s delay runs out.
    for (int i = 0; i < 60 && !gun.InRange(); ++i) w.Frames(1);
    ASSERT_TRUE(gun.InRange());
    const std::string expected =
        core::Format(equipped ? qv_GameTexts::PickUpWeaponEquipped : qv_GameTexts::PickUpWeapon, "Sniper");
    EXPECT_EQ(gun.Prompt(), expected);
    EXPECT_EQ(hud.LeftNotifier(), expected);
    EXPECT_FALSE(gun.PickUp()) << "no relay in this scene";
    // After this wait the item is gone, so `item`, `trigger` and `gun` must not be used again. As
    // PickUp returned false, it is the delay that removed it.
    w.Seconds(2.0f);
    EXPECT_EQ(w.engine.Find("SniperPickUpAnn17"), nullptr) << "gone after its delay";
  }
}

TEST(KillFeed, LinesCarryTeamColoursWeaponAndHeadShot) {
  engine::Engine e;
  auto rifle = std::make_shared<qv_GunInfo>();
  rifle->Name = "Rifle";
  framework::GameSettings::Of(e).Weapons = {rifle};
  auto& feed = e.CreateObject("Feed").AddComponent<framework::KillFeedList>();
  feed.MaxLines = 2;
  KillFeed line;
  line.Killer = "Ann";
  line.Killed = "Bob";
  line.KillerColor = {1.0f, 0.0f, 0.0f, 1.0f};
  // The 0.5 becomes 80 in the expected text: 0.5 * 255 = 127.5, rounded up to 128.
  line.KilledColor = {0.0f, 0.5f, 1.0f, 1.0f};
  line.HeatShot = true;
  EXPECT_EQ(feed.Line(line),
            "<color=#FF0000FF>Ann</color> [Rifle] <color=#0080FFFF>Bob</color> HeadShot!");
  // Three kills against a limit of two: the history keeps them all while the shown list is cut to
  // MaxLines.
  for (int i = 0; i < 3; ++i) feed.AddKill(line);
  EXPECT_EQ(feed.History().size(), 3u);
  EXPECT_EQ(feed.Shown().size(), 2u);
}

}  // namespace
TEST(NetworkWeapon, AGrenadeCopyLeavesAlongTheThrowersOwnGrenade) {
  // The thrower's grenade flies along the rotation it sends, whatever the weapon's spread: a
  // copy bent by that spread would land (and go off) somewhere else on the other clients.
  engine::Engine e;
  // Registered under the same name that GrenadeName carries below, which is how the weapon finds
  // what to copy.
  auto& grenade = e.Templates().Create("grenade");
  grenade.AddComponent<framework::Projectile>();
  auto& holder = e.CreateObject("TPWeapon");
  auto& gun = holder.AddComponent<framework::NetworkWeapon>();
  gun.GrenadeName = "grenade";
  const core::Quaternion rot = core::math::Euler(-20.0f, 35.0f, 0.0f);
  // The same rotation is expected for both values; a copy that applied the spread would pass at 0
  // and fail at 4.
  for (float spread : {0.0f, 4.0f}) {
    SCOPED_TRACE(spread);
    engine::SceneObject* copy = gun.FireGrenade(spread, {1, 2, 3}, rot, {0, 10, 0});
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(core::math::Approximately(copy->GetTransform().Rotation(), rot));
    auto* projectile = copy->GetComponent<framework::Projectile>();
    ASSERT_NE(projectile, nullptr);
    EXPECT_TRUE(projectile->IsNetwork());
  }
}

}  // namespace mptest
