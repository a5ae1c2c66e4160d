// The engine binding: components following their transforms, callbacks to both objects of a
// contact, queries returning components.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/engine.hpp"
#include "platform/physics/physics.hpp"

namespace physics {
namespace {

using Journal = std::vector<std::string>;

// Notes every contact callback as "<object> <what> <other object>".
struct ContactLog : engine::Component {
  // The journal is borrowed, not owned, and several logs may share one. That gives a single order
  // of events across objects, and the journal must outlive every object that writes to it.
  explicit ContactLog(Journal* j) : journal(j) {}
  Journal* journal;
  void Note(const char* what, engine::Component& other) {
    journal->push_back(GetObject().Name() + " " + what + " " + other.GetObject().Name());
  }
  void OnTriggerEnter(engine::Component& other) override { Note("enter", other); }
  void OnTriggerExit(engine::Component& other) override { Note("exit", other); }
  void OnCollisionEnter(engine::Component& other) override { Note("hit", other); }
};

// Destroys whatever enters from inside the callback itself, while the contact is still being
// reported.
struct DestroyOnEnter : engine::Component {
  void OnTriggerEnter(engine::Component& other) override { GetEngine().Destroy(other.GetObject()); }
};

// Every test gets its own engine with a floor whose top is at y = 0: a box 1 high, centred at
// -0.5. The floor logs nothing unless a test adds a log to it.
class ComponentsTest : public ::testing::Test {
 protected:
  ComponentsTest() {
    engine::SceneObject& floor = engine.CreateObject("floor");
    floor.GetTransform().SetPosition({0, -0.5f, 0});
    floorCollider = &floor.AddComponent<BoxCollider>(Vector3(40, 1, 40));
  }
  void Run(float seconds) {
    // Rounds to whole frames of 1/60 s, so 0.5 s runs 30 of them. Physics still advances in its
    // own fixed steps within those frames.
    for (int i = 0; i < static_cast<int>(seconds * 60.0f + 0.5f); ++i) engine.RunFrame(1.0f / 60.0f);
  }
  // A unit cube with a mass of 2. On the floor its centre rests at y = 0.5, the value the landing
  // checks use.
  engine::SceneObject& Crate(const char* name, const Vector3& position) {
    engine::SceneObject& o = engine.CreateObject(name);
    o.GetTransform().SetPosition(position);
    o.AddComponent<BoxCollider>(Vector3(1.0f));
    o.AddComponent<Rigidbody>(2.0f);
    return o;
  }
  Journal journal;  // before the engine: objects torn down with it may still log
  engine::Engine engine;
  BoxCollider* floorCollider = nullptr;
};

TEST_F(ComponentsTest, RigidbodyMovesItsTransformAndLandsOnFloor) {
  engine::SceneObject& crate = Crate("crate", {0, 5.5f, 0});
  Run(0.5f);
  const float y = crate.GetTransform().Position().y;
  // Half a second of free fall is about 1.23 units, which puts the crate near 4.27. The wide
  // bounds only show that it is falling at a plausible rate and has not landed.
  EXPECT_LT(y, 5.0f);
  EXPECT_GT(y, 3.5f);
  Run(2.5f);
  EXPECT_NEAR(crate.GetTransform().Position().y, 0.5f, 0.03f);
  Rigidbody* rb = crate.GetComponent<Rigidbody>();
  ASSERT_NE(rb->AttachedCollider(), nullptr);
  EXPECT_EQ(rb->AttachedCollider()->AttachedRigidbody(), rb);
  // A thrown crate moves along the push.
  rb->AddForce({0, 0, 350}, ForceMode::Force);
  // Acting over one 0.02 s step on a mass of 2, a force of 350 gives a speed of 3.5. That is up to
  // 0.7 units in 0.2 s, and friction may take some of it.
  Run(0.2f);
  EXPECT_GT(crate.GetTransform().Position().z, 0.5f);
}

TEST_F(ComponentsTest, WorldStepsOncePerFixedStepWhateverTheFrameLength) {
  engine::SceneObject& crate = Crate("crate", {0, 20, 0});
  // 40 frames of 25 ms are 50 fixed steps of 20 ms. Each step adds g*dt to the speed, then moves
  // by the speed, so the drop is g*dt^2*(1+2+...+50).
  for (int i = 0; i < 40; ++i) engine.RunFrame(0.025f);
  // Comes to about 5.0 units. Starting at 20 keeps the crate in the air for the whole test, so no
  // contact disturbs the numbers.
  const float expectedDrop = 9.81f * 0.02f * 0.02f * (50.0f * 51.0f / 2.0f);
  EXPECT_NEAR(20.0f - crate.GetTransform().Position().y, expectedDrop, 2e-3f);
  // 50 steps of 0.02 s make one second, so the speed equals the gravity.
  EXPECT_NEAR(crate.GetComponent<Rigidbody>()->Velocity().y, -9.81f, 1e-3f);
  // Gravity belongs to this engine's world.
  Physics(engine).SetGravity({0, -1, 0});
  EXPECT_EQ(Physics(engine).Gravity(), Vector3(0, -1, 0));
  for (int i = 0; i < 10; ++i) engine.RunFrame(0.02f);
  // Ten more steps under a gravity of 1 add 10 x 0.02 = 0.2 to the speed already gained.
  EXPECT_NEAR(crate.GetComponent<Rigidbody>()->Velocity().y, -9.81f - 0.2f, 1e-3f);
}

TEST_F(ComponentsTest, KinematicBodyFollowsItsTransformAndDoesNotFall) {
  engine::SceneObject& crate = Crate("crate", {0, 5, 0});
  crate.GetComponent<Rigidbody>()->SetKinematic(true);
  Run(0.5f);
  EXPECT_FLOAT_EQ(crate.GetTransform().Position().y, 5.0f);
  crate.GetTransform().SetPosition({3, 5, 0});
  RaycastHit hit;
  // The new transform reaches the physics world only with the next fixed step. The length of 8
  // ends the ray at y = 2; a longer one would hit the floor and hide what is being checked.
  EXPECT_FALSE(Physics(engine).Raycast({3, 10, 0}, {0, -1, 0}, hit, 8.0f)) << "not synced yet";
  engine.RunFrame(0.02f);  // one fixed step
  ASSERT_TRUE(Physics(engine).Raycast({3, 10, 0}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.transform, &crate.GetTransform());
  EXPECT_EQ(hit.rigidbody, crate.GetComponent<Rigidbody>());
  // From y = 10 down to the crate's top at 5.5.
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
  // Made dynamic again, it falls from where it was put.
  crate.GetComponent<Rigidbody>()->SetKinematic(false);
  Run(2.0f);
  EXPECT_NEAR(crate.GetTransform().Position().x, 3.0f, 0.01f);
  EXPECT_NEAR(crate.GetTransform().Position().y, 0.5f, 0.03f);
}

TEST_F(ComponentsTest, QueriesSeeMovedObjectsAndReturnComponents) {
  engine::SceneObject& parent = engine.CreateObject("parent");
  engine::SceneObject& child = parent.CreateChild("child");
  child.GetTransform().SetLocalPosition({0, 1, 0});
  auto& sphere = child.AddComponent<SphereCollider>(0.5f);
  child.SetLayer(9);
  // The child's collider must follow its parent, and ends up at (10, 1, 0).
  parent.GetTransform().SetPosition({10, 0, 0});  // only the parent moves
  Physics(engine).SetAutoSyncTransforms(true);
  RaycastHit hit;
  ASSERT_TRUE(Physics(engine).Raycast({10, 1, -5}, {0, 0, 1}, hit, 10.0f));
  EXPECT_EQ(hit.collider, &sphere);
  EXPECT_NEAR(hit.point.z, -0.5f, 1e-3f);
  // The mask leaves out layer 9 alone, so the same ray as above now finds nothing.
  EXPECT_FALSE(Physics(engine).Raycast({10, 1, -5}, {0, 0, 1}, 10.0f, ~LayerBit(9)));
  // The centres are 0.8 apart and the radii add up to 1.0, so the two overlap. The query reaches
  // down to y = 1.3 only, which keeps the floor out of the result.
  std::vector<Collider*> found = Physics(engine).OverlapSphere({10, 1.8f, 0}, 0.5f);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], &sphere);
  // The list still holds the earlier hit, so this also shows that a query without results empties
  // it.
  EXPECT_EQ(Physics(engine).OverlapSphere({10, 1.8f, 0}, 0.5f, found, ~LayerBit(9)), 0);
  EXPECT_TRUE(found.empty());
  // Scale grows the shape; without auto sync the query waits for an explicit sync.
  Physics(engine).SetAutoSyncTransforms(false);
  // The parent's scale moves the child to y = 2 and doubles its radius to 1. Until the sync the
  // sphere still spans y 0.5 to 1.5, so a ray at height 2 misses it.
  parent.GetTransform().SetLocalScale(Vector3(2.0f));
  EXPECT_FALSE(Physics(engine).Raycast({10, 2, -5}, {0, 0, 1}, 10.0f));
  Physics(engine).SyncTransforms();
  ASSERT_TRUE(Physics(engine).Raycast({10, 2, -5}, {0, 0, 1}, hit, 10.0f));
  EXPECT_NEAR(hit.point.z, -1.0f, 1e-3f);
}

TEST_F(ComponentsTest, IgnoredPairsAreSkippedByQueriesFromEitherCollider) {
  engine::SceneObject& shooter = engine.CreateObject("shooter");
  auto& own = shooter.AddComponent<CapsuleCollider>();
  engine::SceneObject& shield = engine.CreateObject("shield");
  shield.GetTransform().SetPosition({0, 0, 2});
  auto& wall = shield.AddComponent<BoxCollider>(Vector3(2, 2, 0.2f));
  engine::SceneObject& target = engine.CreateObject("target");
  target.GetTransform().SetPosition({0, 0, 6});
  auto& aim = target.AddComponent<SphereCollider>(0.5f);
  auto& physics = Physics(engine);
  physics.IgnoreCollision(own, wall);
  // Asked in the opposite order from the call above, because an ignored pair has no direction.
  EXPECT_TRUE(physics.GetIgnoreCollision(wall, own));
  RaycastHit hit;
  // Naming the shooter's collider as the source makes the ray skip what that collider ignores, so
  // it passes the shield and reaches the target.
  ASSERT_TRUE(physics.Raycast({0, 0, 0}, {0, 0, 1}, hit, kInfinity, kAllLayers, QueryTriggers::Collide, &own));
  EXPECT_EQ(hit.collider, &aim);
  ASSERT_TRUE(physics.Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, &wall) << "without `from` the ignored wall blocks";
  // Started outside the shooter, the ray meets shooter, shield and target. The shield in the
  // middle shows that the hits are ordered by distance.
  std::vector<RaycastHit> all = physics.RaycastAll({0, 0, -5}, {0, 0, 1});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].collider, &wall);
}

TEST_F(ComponentsTest, TriggerCallbacksReachBothObjectsOnceEach) {
  engine::SceneObject& zone = engine.CreateObject("zone");
  zone.GetTransform().SetPosition({0, 4, 0});
  zone.AddComponent<BoxCollider>(Vector3(4, 1, 4)).SetTrigger(true);
  zone.AddComponent<ContactLog>(&journal);
  zone.SetTag("Zone");
  engine::SceneObject& ball = engine.CreateObject("ball");
  ball.GetTransform().SetPosition({0, 7, 0});
  ball.AddComponent<SphereCollider>(0.25f);
  ball.AddComponent<Rigidbody>();
  ball.AddComponent<ContactLog>(&journal);
  // Added here so that both sides of the landing are noted.
  floorCollider->GetObject().AddComponent<ContactLog>(&journal);
  Run(2.0f);
  // The whole journal is compared, so order and count both matter: each event reaches both
  // objects, and neither repeats while the ball overlaps the zone or lies on the floor. From y = 7
  // the ball lands after about 1.2 s, well within the 2 s run.
  EXPECT_EQ(journal, (Journal{"zone enter ball", "ball enter zone", "zone exit ball", "ball exit zone",
                              "floor hit ball", "ball hit floor"}));
  // The zone has no rigid body, so a trigger needs one on the other object only to report here.
  EXPECT_EQ(zone.GetComponent<BoxCollider>()->AttachedRigidbody(), nullptr);
  EXPECT_EQ(ball.GetComponent<SphereCollider>()->AttachedRigidbody(), ball.GetComponent<Rigidbody>());
}

TEST_F(ComponentsTest, DestroyingTheOtherObjectInsideTriggerEnterIsSafe) {
  engine::SceneObject& zone = engine.CreateObject("zone");
  zone.GetTransform().SetPosition({0, 1, 0});
  zone.AddComponent<BoxCollider>(Vector3(4, 2, 4)).SetTrigger(true);
  zone.AddComponent<DestroyOnEnter>();
  zone.AddComponent<ContactLog>(&journal);
  for (int i = 0; i < 3; ++i) {
    // The crates stand at x = -1, 0 and 1, all inside the zone's range of -2 to 2 from the start,
    // so they enter together and are destroyed during the same round of callbacks.
    engine::SceneObject& crate = Crate(("crate" + std::to_string(i)).c_str(), {static_cast<float>(i) - 1.0f, 0.5f, 0});
    crate.AddComponent<ContactLog>(&journal);
  }
  Run(0.5f);
  EXPECT_EQ(engine.Find("crate0"), nullptr);
  EXPECT_EQ(engine.Find("crate2"), nullptr);
  // Cutting the last character drops the crate's digit: "zone enter crate0" becomes "zone enter
  // crate", so the three crates can be counted as one text.
  Journal zoneLines;
  for (const std::string& s : journal)
    if (s.rfind("zone", 0) == 0) zoneLines.push_back(s.substr(0, s.size() - 1));
  // Each crate entered once and, once destroyed, left once; the crates heard their enter.
  EXPECT_EQ(std::count(zoneLines.begin(), zoneLines.end(), "zone enter crate"), 3);
  EXPECT_EQ(std::count(zoneLines.begin(), zoneLines.end(), "zone exit crate"), 3);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "crate1 enter zone"), 1);
  // No contact may stay behind that still refers to a destroyed crate. The frames run afterwards
  // would meet such a leftover.
  EXPECT_EQ(Physics(engine).World().TriggerContactCount(), 0u);
  Run(0.2f);
}

TEST_F(ComponentsTest, DeactivatingAnObjectEndsItsTriggerContacts) {
  engine::SceneObject& zone = engine.CreateObject("zone");
  zone.GetTransform().SetPosition({0, 1, 0});
  zone.AddComponent<BoxCollider>(Vector3(4, 2, 4)).SetTrigger(true);
  zone.AddComponent<ContactLog>(&journal);
  engine::SceneObject& crate = Crate("crate", {0, 0.5f, 0});
  Run(0.1f);
  ASSERT_EQ(std::count(journal.begin(), journal.end(), "zone enter crate"), 1);
  // Nothing moves here. Switching the object off must itself produce the exit, and switching it on
  // again counts as a new enter, which brings the total to 2.
  crate.SetActive(false);
  Run(0.1f);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "zone exit crate"), 1);
  crate.SetActive(true);
  Run(0.1f);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "zone enter crate"), 2);
}

TEST_F(ComponentsTest, CharacterControllerWalksIsGroundedAndCanBeSwitchedOff) {
  engine::SceneObject& player = engine.CreateObject("player");
  player.SetTag("Player");
  player.GetTransform().SetPosition({0, 0.05f, 0});
  auto& cc = player.AddComponent<CharacterController>(0.5f, 2.0f, Vector3(0, 1, 0));
  engine::SceneObject& wall = engine.CreateObject("wall");
  wall.GetTransform().SetPosition({0, 1, 4});
  wall.AddComponent<BoxCollider>(Vector3(10, 2, 1));
  engine::SceneObject& pad = engine.CreateObject("pad");
  pad.GetTransform().SetPosition({0, 0.5f, 2});
  pad.AddComponent<BoxCollider>(Vector3(1, 1, 1)).SetTrigger(true);
  pad.AddComponent<ContactLog>(&journal);
  float fall = 0.0f;
  for (int i = 0; i < 120; ++i) {
    engine.RunFrame(1.0f / 60.0f);
    // Uses the grounded state from the previous frame's Move, so the fall speed returns to zero on
    // landing and grows by 20 / 60 per frame in the air.
    fall = cc.IsGrounded() ? 0.0f : fall - 20.0f / 60.0f;
    cc.Move(Vector3(0, fall, 3) / 60.0f);
  }
  EXPECT_TRUE(cc.IsGrounded());
  // Without the wall, 120 frames at speed 3 would reach z = 6. The pad at z 1.5 to 2.5 lies in the
  // way too, but as a trigger it reports the player without stopping it.
  EXPECT_NEAR(player.GetTransform().Position().z, 3.0f, 0.05f);  // stopped by the wall face at 3.5
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "pad enter player"), 1);
  // Moving the transform teleports the controller.
  player.GetTransform().SetPosition({5, 0.02f, 0});
  // The small move must start from the new transform and not from where the controller stood at
  // the wall.
  cc.Move({0, -0.01f, 0});
  EXPECT_NEAR(player.GetTransform().Position().x, 5.0f, 1e-4f);
  RaycastHit hit;
  ASSERT_TRUE(Physics(engine).Raycast({5, 1, -5}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.collider, &cc);
  cc.SetEnabled(false);
  // Eight units end the ray at z = 3, short of the wall's face at 3.5, whose edge reaches this x.
  // The only thing it could hit is the controller.
  EXPECT_FALSE(Physics(engine).Raycast({5, 1, -5}, {0, 0, 1}, hit, 8.0f));
  // A switched-off controller does not move, reports no contact and leaves a warning in the
  // engine's log.
  EXPECT_EQ(cc.Move({1, 0, 0}), kCollidedNone);
  EXPECT_TRUE(engine.Log().Contains(core::LogLevel::Warning,
                                    "CharacterController.Move called on inactive controller"));
}

TEST_F(ComponentsTest, SimpleMoveFallsUnderGravityAndWalks) {
  engine::SceneObject& bot = engine.CreateObject("bot");
  bot.GetTransform().SetPosition({0, 3, 0});
  auto& cc = bot.AddComponent<CharacterController>(0.4f, 1.8f, Vector3(0, 0.9f, 0));
  bool grounded = false;
  for (int i = 0; i < 90; ++i) {
    engine.RunFrame(1.0f / 60.0f);
    // Takes a speed and not a distance, so it is not multiplied by the frame time: 2 for 90 frames
    // of 1/60 s gives 3 units. Gravity is applied inside the call, which is why no fall speed is
    // kept here.
    grounded = cc.SimpleMove({2, 50, 0});  // the vertical part does not count
  }
  EXPECT_TRUE(grounded);
  EXPECT_NEAR(bot.GetTransform().Position().y, 0.02f, 0.01f);
  EXPECT_NEAR(bot.GetTransform().Position().x, 3.0f, 0.05f);
}

// A template holds the settings without a body in the world, so its handle is null. Each copy
// makes its own handle when it is instantiated.
TEST_F(ComponentsTest, TemplateCopiesGetTheirOwnBodies) {
  engine::SceneObject& grenade = engine.Templates().Create("grenade");
  grenade.AddComponent<SphereCollider>(0.1f);
  grenade.AddComponent<Rigidbody>(0.5f);
  EXPECT_EQ(grenade.GetComponent<SphereCollider>()->Handle(), nullptr);
  engine::SceneObject& a = engine.Instantiate(grenade, {0, 3, 0}, core::math::Identity());
  engine::SceneObject& b = engine.Instantiate(grenade, {2, 3, 0}, core::math::Identity());
  EXPECT_EQ(a.Name(), "grenade(Clone)");
  ASSERT_NE(a.GetComponent<Rigidbody>()->Handle(), nullptr);
  EXPECT_NE(a.GetComponent<Rigidbody>()->Handle(), b.GetComponent<Rigidbody>()->Handle());
  a.GetComponent<Rigidbody>()->SetAngularVelocity({0, 10, 0});
  // The requested 10 is cut to the default limit of 7. Raising the limit on the other copy lets 10
  // through there, so the limit belongs to each body and is not shared through the template.
  EXPECT_NEAR(a.GetComponent<Rigidbody>()->AngularVelocity().y, 7.0f, 1e-4f);
  b.GetComponent<Rigidbody>()->SetMaxAngularVelocity(20.0f);
  b.GetComponent<Rigidbody>()->SetAngularVelocity({0, 10, 0});
  EXPECT_NEAR(b.GetComponent<Rigidbody>()->AngularVelocity().y, 10.0f, 1e-4f);
  Run(1.0f);
  EXPECT_NEAR(a.GetTransform().Position().y, 0.1f, 0.03f);
  EXPECT_NEAR(b.GetTransform().Position().x, 2.0f, 0.01f);
}

TEST_F(ComponentsTest, CollidersOfOneBodyDoNotPushEachOther) {
  engine::SceneObject& crate = engine.CreateObject("crate");
  crate.GetTransform().SetPosition({0, 3, 0});
  // The body must pick up colliders that are added after it, both on its own object and on a
  // child.
  crate.AddComponent<Rigidbody>();  // before its colliders, on purpose
  auto& shell = crate.AddComponent<BoxCollider>(Vector3(1.0f));
  engine::SceneObject& handle = crate.CreateChild("handle");
  // The sphere reaches from 0.1 to 0.7 above the crate's centre and so overlaps the box, whose top
  // is at 0.5. If the two collided, they would push the crate sideways.
  handle.GetTransform().SetLocalPosition({0, 0.4f, 0});
  auto& grip = handle.AddComponent<SphereCollider>(0.3f);
  EXPECT_TRUE(Physics(engine).GetIgnoreCollision(shell, grip));
  EXPECT_EQ(crate.GetComponent<Rigidbody>()->AttachedCollider(), &shell);
  Run(1.5f);
  const Vector3 p = crate.GetTransform().Position();
  EXPECT_NEAR(p.x, 0.0f, 0.01f);
  EXPECT_NEAR(p.z, 0.0f, 0.01f);
  EXPECT_NEAR(p.y, 0.5f, 0.03f);
  EXPECT_NEAR(handle.GetTransform().Position().y, 0.9f, 0.03f);
  RaycastHit hit;
  // With the crate at rest the box ends at y = 1.0 and the sphere at 1.2. The cast's lower edge is
  // at 1.05, so it clears the box and can hit only the grip.
  ASSERT_TRUE(Physics(engine).SphereCast({0, 1.15f, -5}, 0.1f, {0, 0, 1}, hit));  // over the box
  EXPECT_EQ(hit.collider, &grip);
}

TEST_F(ComponentsTest, WeaponThrownFromInsideItsThrowerIsNotBlockedByIt) {
  engine::SceneObject& thrower = engine.CreateObject("thrower");
  thrower.GetTransform().SetPosition({0, 0.02f, 0});
  thrower.AddComponent<CharacterController>(0.5f, 2.0f, Vector3(0, 1, 0));
  engine::SceneObject& chest = thrower.CreateChild("chest");
  chest.GetTransform().SetLocalPosition({0, 1.3f, 0});
  chest.AddComponent<BoxCollider>(Vector3(0.6f, 0.6f, 0.4f));
  // The weapon appears in the thrower's chest and is pushed forward.
  engine::SceneObject& weapon = engine.CreateObject("weapon");
  // The weapon spans z -0.2 to 0.4, inside both the chest box and the controller's capsule.
  weapon.GetTransform().SetPosition({0, 1.3f, 0.1f});
  auto& weaponCollider = weapon.AddComponent<BoxCollider>(Vector3(0.1f, 0.2f, 0.6f));
  auto& rb = weapon.AddComponent<Rigidbody>();
  weapon.AddComponent<ContactLog>(&journal);
  // Covers the thrower's own controller as well as the chest. This has to happen before the first
  // step, or the overlap would push the weapon out and could change its flight.
  for (Collider* c : thrower.GetComponentsInChildren<Collider>()) Physics(engine).IgnoreCollision(*c, weaponCollider);
  rb.AddForce(thrower.GetTransform().Forward() * 350.0f);
  Run(2.0f);
  const Vector3 p = weapon.GetTransform().Position();
  EXPECT_GT(p.z, 2.5f) << "flew forward";
  EXPECT_LT(p.y, 0.2f) << "landed";
  EXPECT_NEAR(p.x, 0.0f, 0.3f);
  EXPECT_NEAR(thrower.GetTransform().Position().z, 0.0f, 1e-4f);
  // A single line shows both that the floor was hit and that no contact with the thrower was ever
  // reported.
  EXPECT_EQ(journal, (Journal{"weapon hit floor"}));
}

// Bodies nested in one hierarchy ignore each other without being asked, while plain colliders in a
// hierarchy do not and need an explicit call.
TEST_F(ComponentsTest, LooseBodyPartsDoNotPushEachOther) {
  // Two overlapping parts of one ragdoll, each its own body.
  engine::SceneObject& body = engine.CreateObject("body");
  body.GetTransform().SetPosition({0, 2, 0});
  body.AddComponent<CapsuleCollider>(0.2f, 0.8f);
  body.AddComponent<Rigidbody>();
  engine::SceneObject& arm = body.CreateChild("arm");
  arm.GetTransform().SetLocalPosition({0.25f, 0.2f, 0});
  arm.AddComponent<CapsuleCollider>(0.1f, 0.6f, Vector3(0.0f), 0);
  arm.AddComponent<Rigidbody>(0.3f);
  EXPECT_TRUE(Physics(engine).GetIgnoreCollision(*body.GetComponent<Collider>(), *arm.GetComponent<Collider>()));
  Run(0.3f);
  // Falling together, neither pushed the other aside.
  EXPECT_NEAR(arm.GetTransform().Position().x, 0.25f, 0.01f);
  EXPECT_NEAR(body.GetTransform().Position().x, 0.0f, 0.01f);
  RaycastHit hit;
  // At x = 0.25 the line passes beside the body's 0.2 radius, so the arm is the first thing below
  // it. The second line stops at y = 5, above both parts.
  ASSERT_TRUE(Physics(engine).Linecast({0.25f, 10, 0}, {0.25f, -1, 0}, hit));
  EXPECT_EQ(hit.collider, arm.GetComponent<Collider>());
  EXPECT_FALSE(Physics(engine).Linecast({0.25f, 10, 0}, {0.25f, 5, 0}, hit));
  // Without bodies, a hierarchy's colliders collide until told otherwise.
  engine::SceneObject& rack = engine.CreateObject("rack");
  auto& left = rack.AddComponent<BoxCollider>();
  auto& right = rack.CreateChild("shelf").AddComponent<BoxCollider>();
  EXPECT_FALSE(Physics(engine).GetIgnoreCollision(left, right));
  // Works on the whole hierarchy below the rack, so the shelf's collider is covered without being
  // named.
  Physics(engine).IgnoreCollisionsWithin(rack);
  EXPECT_TRUE(Physics(engine).GetIgnoreCollision(left, right));
}

// The same ray hits in one engine and misses in the other, so the physics state is found through
// the engine passed in and is not global.
TEST(PhysicsEngines, TwoEnginesHaveSeparateWorlds) {
  engine::Engine first;
  engine::Engine second;
  first.CreateObject("box").AddComponent<BoxCollider>();
  EXPECT_TRUE(Physics(first).Raycast({0, 5, 0}, {0, -1, 0}));
  EXPECT_FALSE(Physics(second).Raycast({0, 5, 0}, {0, -1, 0}));
  EXPECT_NE(&Physics(first), &Physics(second));
}

}  // namespace
}  // namespace physics
