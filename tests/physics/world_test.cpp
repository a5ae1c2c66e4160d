/*
 * Exercises the physics world through its public calls: ray casts, sphere casts and overlaps,
 * rigid body motion, and trigger events. Tests build on a fixture with one static floor, add
 * colliders, then either query straight away or advance time with fixed steps. Events gathered
 * while stepping wait until DispatchEvents hands them to the listener, whereas destroying a
 * collider reports its ended contacts at once. Expected values are worked out from geometry or
 * simple mechanics, so changing a size, position or step count means recomputing the numbers that
 * depend on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/physics/world.hpp"

namespace physics::sim {
namespace {

const Vector3 kDown(0.0f, -1.0f, 0.0f);
const Vector3 kForward(0.0f, 0.0f, 1.0f);

// Stores a copy of each event in arrival order, so tests can check both counts and sequence. The
// collider pointers inside may belong to colliders destroyed since; compare them, but do not
// dereference them.
struct Recorder final : ContactListener {
  std::vector<ContactEvent> events;
  void OnContact(const ContactEvent& e) override { events.push_back(e); }
  int Count(ContactEventType type) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const ContactEvent& e) { return e.type == type; }));
  }
};

// A floor whose top is at y = 0.
class WorldTest : public ::testing::Test {
 protected:
  WorldTest() {
    // Box takes full side lengths, not half extents: height 1 centred at y = -0.5 spans -1 to 0.
    floor = world.CreateCollider(Shape::Box({100.0f, 1.0f, 100.0f}), Pose{{0.0f, -0.5f, 0.0f}, {}});
    world.SetListener(&recorder);
  }
  // Steps and dispatches in turn, so events of one step reach the recorder before the next step
  // starts. Adding 0.5 before truncating rounds to the nearest step count, so a quotient such as
  // 49.9999 still gives 50 steps.
  void Run(float seconds) {
    for (int i = 0; i < static_cast<int>(seconds / kDefaultFixedStep + 0.5f); ++i) {
      world.Step(kDefaultFixedStep);
      world.DispatchEvents();
    }
  }
  World world;
  Collider* floor = nullptr;
  Recorder recorder;
};

// ------------------------------------------------------------------------------------------
// Ray casts

struct RayCase {
  std::string name;
  // Built in the collider's own space; position then moves it. The offset box shows both adding
  // up: centre z = 0 - 2, near face at -2.5, so the distance from z = -10 is 7.5.
  Shape shape;
  Vector3 position;
  float expectedDistance;  // from the ray origin (0, 1, -10) along +Z
};

TEST_F(WorldTest, RaycastReportsNearestHitOfEachShapeKind) {
  const std::vector<RayCase> cases = {
      {"box", Shape::Box({2.0f, 2.0f, 2.0f}), {0.0f, 1.0f, 0.0f}, 9.0f},
      {"sphere", Shape::Sphere(0.5f), {0.0f, 1.0f, 3.0f}, 12.5f},
      {"capsule", Shape::Capsule(0.5f, 2.0f), {0.0f, 1.0f, -4.0f}, 5.5f},
      {"offset box", Shape::Box({1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -2.0f}), {0.0f, 1.0f, 0.0f}, 7.5f},
      {"mesh", Shape::Mesh({{-1.0f, 0.0f, 2.0f}, {1.0f, 0.0f, 2.0f}, {0.0f, 3.0f, 2.0f}}, {0, 1, 2}),
       {0.0f, 0.0f, 0.0f}, 12.0f},
  };
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world for each case keeps earlier shapes from standing in the ray's way. The
    // fixture's own world and floor play no part here.
    World w;
    Collider* target = w.CreateCollider(c.shape, Pose{c.position, {}});
    RaycastHit hit;
    ASSERT_TRUE(w.Raycast({0.0f, 1.0f, -10.0f}, kForward, hit));
    EXPECT_EQ(hit.collider, target);
    EXPECT_NEAR(hit.distance, c.expectedDistance, 2e-3f);
    EXPECT_NEAR(hit.point.z, -10.0f + c.expectedDistance, 2e-3f);
    // The mesh triangle is wound so that its right-handed normal is +Z, yet -1 is expected for it
    // too: a hit normal faces back against the ray, whatever the winding.
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
  }
}

TEST_F(WorldTest, RaycastPicksNearestOfSeveralAndHonoursLength) {
  Collider* near = world.CreateCollider(Shape::Box({1.0f, 1.0f, 1.0f}), Pose{{0.0f, 1.0f, 5.0f}, {}});
  Collider* far = world.CreateCollider(Shape::Box({1.0f, 1.0f, 1.0f}), Pose{{0.0f, 1.0f, 500.0f}, {}});
  RaycastHit hit;
  ASSERT_TRUE(world.Raycast({0.0f, 1.0f, 0.0f}, kForward, hit));
  EXPECT_EQ(hit.collider, near);
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);

  // The near face is at z = 5 - 0.5 = 4.5, so a length of 4.4 stops just short and 4.6 just
  // reaches it.
  EXPECT_FALSE(world.Raycast({0.0f, 1.0f, 0.0f}, kForward, hit, 4.4f));
  EXPECT_TRUE(world.Raycast({0.0f, 1.0f, 0.0f}, kForward, hit, 4.6f));

  // Unlimited length reaches far away; from beyond the near box only the far one is left.
  ASSERT_TRUE(world.Raycast({0.0f, 1.0f, 6.0f}, kForward, hit));
  EXPECT_EQ(hit.collider, far);
  // The far face is at 499.5, and 499.5 - 6 = 493.5. The tolerance is wider than for the near box
  // because float precision drops with distance.
  EXPECT_NEAR(hit.distance, 493.5f, 0.05f);
  EXPECT_FALSE(world.Raycast({0.0f, 1.0f, 501.0f}, kForward, hit));
  // Direction need not be normalised.
  ASSERT_TRUE(world.Raycast({0.0f, 1.0f, 0.0f}, kForward * 7.0f, hit));
  // Distance is in world units, not in multiples of the direction vector; the latter would give
  // 4.5 / 7, about 0.64.
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
  // A zero vector has no direction, so the cast reports a miss instead of dividing by a zero
  // length.
  EXPECT_FALSE(world.Raycast({0.0f, 1.0f, 0.0f}, Vector3(0.0f), hit));
}

TEST_F(WorldTest, RaycastDownHitsFloorWithUpNormal) {
  RaycastHit hit;
  ASSERT_TRUE(world.Raycast({3.0f, 2.0f, 4.0f}, kDown, hit));
  EXPECT_EQ(hit.collider, floor);
  EXPECT_NEAR(hit.distance, 2.0f, 1e-3f);
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
  EXPECT_NEAR(hit.point.x, 3.0f, 1e-4f);
}

TEST_F(WorldTest, RaycastFiltersLayersTriggersIgnoredPairsAndDisabled) {
  // The last two arguments are the trigger flag and the layer. The three boxes stand one behind
  // another along the ray, so filtering out the nearest reveals the next.
  Collider* onLayer8 = world.CreateCollider(Shape::Box({1, 1, 1}), Pose{{0, 1, 2}, {}}, false, 8);
  Collider* trigger = world.CreateCollider(Shape::Box({1, 1, 1}), Pose{{0, 1, 4}, {}}, true);
  Collider* plain = world.CreateCollider(Shape::Box({1, 1, 1}), Pose{{0, 1, 6}, {}});
  Collider* shooter = world.CreateCollider(Shape::Sphere(0.3f), Pose{{0, 1, 0}, {}});
  // The shooter's sphere ends at z = 0.3, so a ray from 0.5 starts outside it and the shooter
  // cannot be the first hit in the cases using this origin.
  const Vector3 origin(0.0f, 1.0f, 0.5f);
  // Reduces a cast to the collider it meets first, or null on a miss, so each filter can be
  // checked in one line.
  auto first = [&](const QueryFilter& f) {
    RaycastHit hit;
    return world.Raycast(origin, kForward, hit, kInfinity, f) ? hit.collider : nullptr;
  };
  EXPECT_EQ(first({}), onLayer8);
  EXPECT_EQ(first({kAllLayers & ~LayerBit(8), QueryTriggers::Collide, nullptr}), trigger);
  EXPECT_EQ(first({kAllLayers & ~LayerBit(8), QueryTriggers::Ignore, nullptr}), plain);

  // An ignored pair affects a query only when the filter names one of the two as the asking
  // collider. The ray itself belongs to nobody.
  world.IgnoreCollision(*shooter, *onLayer8);
  EXPECT_EQ(first({kAllLayers, QueryTriggers::Collide, shooter}), trigger);
  EXPECT_EQ(first({}), onLayer8) << "without a from collider nothing is skipped";
  world.IgnoreCollision(*shooter, *onLayer8, false);
  EXPECT_EQ(first({kAllLayers, QueryTriggers::Collide, shooter}), onLayer8);

  // No step runs between these changes and the casts: enabling and disabling must take effect on
  // queries immediately.
  onLayer8->SetEnabled(false);
  trigger->SetEnabled(false);
  EXPECT_EQ(first({}), plain);
  onLayer8->SetEnabled(true);
  EXPECT_EQ(first({}), onLayer8);
  // The asking collider itself is never reported.
  RaycastHit hit;
  // From z = -3 the ray passes through the shooter before reaching the boxes, so here the skip
  // really matters. The second cast, without an asking collider, does report it.
  ASSERT_TRUE(world.Raycast({0, 1, -3}, kForward, hit, kInfinity, {kAllLayers, QueryTriggers::Collide, shooter}));
  EXPECT_EQ(hit.collider, onLayer8);
  ASSERT_TRUE(world.Raycast({0, 1, -3}, kForward, hit));
  EXPECT_EQ(hit.collider, shooter);
}

TEST_F(WorldTest, RaycastAllReturnsEveryColliderSortedByDistance) {
  // Created out of distance order on purpose, so creation order cannot pass for sorting. The
  // fourth box, at x = 5, is off the ray and must not be counted.
  Collider* a = world.CreateCollider(Shape::Box({1, 1, 1}), Pose{{0, 1, 6}, {}});
  Collider* b = world.CreateCollider(Shape::Sphere(0.5f), Pose{{0, 1, 2}, {}});
  Collider* c = world.CreateCollider(Shape::Box({1, 1, 1}), Pose{{0, 1, 4}, {}}, true);
  world.CreateCollider(Shape::Box({1, 1, 1}), Pose{{5, 1, 4}, {}});
  std::vector<RaycastHit> hits;
  // The count includes the trigger c, so the default filter lets triggers through.
  ASSERT_EQ(world.RaycastAll({0, 1, 0}, kForward, hits), 3);
  EXPECT_EQ(hits[0].collider, b);
  EXPECT_EQ(hits[1].collider, c);
  EXPECT_EQ(hits[2].collider, a);
  EXPECT_NEAR(hits[2].distance, 5.5f, 1e-3f);
  // The length of 5 drops a, which is hit at 5.5, and ignoring triggers drops c; b at 1.5 is left.
  EXPECT_EQ(world.RaycastAll({0, 1, 0}, kForward, hits, 5.0f, {kAllLayers, QueryTriggers::Ignore, nullptr}), 1);
}

TEST_F(WorldTest, MovedStaticColliderIsFoundAtItsNewPose) {
  Collider* box = world.CreateCollider(Shape::Box({1, 1, 1}), Pose{{0, 1, 5}, {}});
  // Static colliders may be moved too, and queries must see the new pose without a step in
  // between.
  box->SetPose(Pose{{10, 1, 5}, {}});
  RaycastHit hit;
  EXPECT_FALSE(world.Raycast({0, 1, 0}, kForward, hit, 20.0f));
  ASSERT_TRUE(world.Raycast({10, 1, 0}, kForward, hit, 20.0f));
  EXPECT_EQ(hit.collider, box);
  // A rotated box: 45 degrees about Y puts an edge towards the ray.
  box->SetPose(Pose{{10, 1, 5}, core::math::Euler(0.0f, 45.0f, 0.0f)});
  ASSERT_TRUE(world.Raycast({10, 1, 0}, kForward, hit, 20.0f));
  // Half the diagonal of a unit square is sqrt(0.5), about 0.707, so the edge is met at about
  // 4.293.
  EXPECT_NEAR(hit.distance, 5.0f - std::sqrt(0.5f), 0.05f);
}

TEST_F(WorldTest, SphereCastFindsWhatTheSphereWouldTouch) {
  Collider* box = world.CreateCollider(Shape::Box({2, 2, 2}), Pose{{0, 3, 10}, {}});  // face at z = 9
  struct Case {
    const char* name;
    Vector3 origin;
    float radius;
    bool hits;
    // How far the sphere's centre travels, not the distance to the contact point: head on, 9 - 0.5
    // = 8.5. Not read when a miss is expected.
    float distance;
  };
  const std::vector<Case> cases = {
      {"head on", {0, 3, 0}, 0.5f, true, 8.5f},
      // Touching the vertical edge at x = 1: 9 - sqrt(r^2 - offset^2).
      {"grazing the edge", {1.4f, 3, 0}, 0.5f, true, 8.7f},
      {"passing beside", {1.6f, 3, 0}, 0.5f, false, 0.0f},
      {"wide sphere beside", {2.4f, 3, 0}, 1.5f, true, 8.461f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RaycastHit hit;
    ASSERT_EQ(world.SphereCast(c.origin, c.radius, kForward, hit), c.hits);
    if (!c.hits) continue;
    EXPECT_EQ(hit.collider, box);
    EXPECT_NEAR(hit.distance, c.distance, 0.05f);
    // At an edge the normal points from the edge to the sphere's centre, so it tilts sideways. The
    // wide sphere has the flattest one: z = -0.539 / 1.5, about -0.36, which is why the bound is
    // -0.3.
    EXPECT_LT(hit.normal.z, -0.3f);
  }
  RaycastHit hit;
  // The centre would have to travel 8.5 to touch, so a length of 8 falls short.
  EXPECT_FALSE(world.SphereCast({0, 3, 0}, 0.5f, kForward, hit, 8.0f));
  EXPECT_FALSE(world.SphereCast({0, 3, 0}, 0.5f, kForward, hit, kInfinity, {kAllLayers & ~LayerBit(0), QueryTriggers::Collide, nullptr}));
}

// ------------------------------------------------------------------------------------------
// Sphere overlaps

TEST_F(WorldTest, OverlapSphereFindsTouchingCollidersOnly) {
  Collider* box = world.CreateCollider(Shape::Box({2, 2, 2}), Pose{{0, 1, 0}, {}});
  Collider* sphere = world.CreateCollider(Shape::Sphere(0.5f), Pose{{3, 1, 0}, {}});
  // The height includes both caps: 3 centred at y = 1.5 puts the top at exactly 3.0. The two
  // capsule cases below probe either side of it, reaching down to 2.95 and 3.1.
  Collider* capsule = world.CreateCollider(Shape::Capsule(0.5f, 3.0f), Pose{{0, 1.5f, 3}, {}});
  Collider* ramp = world.CreateCollider(
      Shape::Mesh({{-1, 5, -1}, {1, 5, -1}, {0, 5, 1}}, {0, 1, 2}), Pose{{10, 0, 0}, {}});
  struct Case {
    const char* name;
    Vector3 center;
    float radius;
    std::vector<Collider*> expected;
  };
  // Corner cases separate a true distance test from a bounding box test. The corner is at (1, 2,
  // 1): offsets of 0.6 on each axis give sqrt(1.08), about 1.04, beyond radius 1, while offsets of
  // 0.4 give about 0.69.
  const std::vector<Case> cases = {
      {"inside the box", {0, 1, 0}, 0.1f, {box}},
      {"near a box face", {1.4f, 1, 0}, 0.5f, {box}},
      {"beyond a box corner diagonal", {1.6f, 2.6f, 1.6f}, 1.0f, {}},
      {"within a box corner", {1.4f, 2.4f, 1.4f}, 1.0f, {box}},
      {"between box and sphere", {2.0f, 1, 0}, 1.05f, {box, sphere}},
      {"capsule cap", {0, 3.3f, 3}, 0.35f, {capsule}},
      {"above the capsule cap", {0, 3.5f, 3}, 0.4f, {}},
      {"under the mesh", {10, 4.5f, 0}, 0.6f, {ramp}},
      {"mesh out of reach", {10, 4.0f, 0}, 0.6f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Collider*> found;
    // Everything in this test is on layer 0, so masking that layer out must leave nothing,
    // whatever the sphere touches.
    world.OverlapSphere(c.center, c.radius, found, {kAllLayers & ~LayerBit(0), QueryTriggers::Collide, nullptr});
    EXPECT_TRUE(found.empty()) << "layer mask without layer 0";
    world.OverlapSphere(c.center, c.radius, found);
    // Some spheres also reach the floor, for example centre y = 1 with radius 1.05, and the case
    // table does not list it. Both lists are then sorted by address, since the order of results is
    // not under test.
    std::erase(found, floor);
    std::sort(found.begin(), found.end());
    std::vector<Collider*> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
  }
}

TEST_F(WorldTest, OverlapSphereSkipsIgnoredPairsTriggersAndRotatesBoxes) {
  Collider* box = world.CreateCollider(Shape::Box({4, 1, 1}), Pose{{0, 5, 0}, core::math::Euler(0, 90, 0)});
  Collider* trigger = world.CreateCollider(Shape::Sphere(1.0f), Pose{{0, 5, 0}, {}}, true);
  // Placed far above the others so that it never turns up in the results; it serves just as the
  // asking collider in the filters.
  Collider* asker = world.CreateCollider(Shape::Sphere(0.2f), Pose{{0, 20, 0}, {}});
  std::vector<Collider*> found;
  // Rotated 90 degrees the long side runs along Z.
  EXPECT_EQ(world.OverlapSphere({0, 5, 1.8f}, 0.1f, found), 1);
  // Across its short side the box reaches x = 0.5 and the trigger sphere x = 1, both well short of
  // the probe, which starts at x = 1.7.
  EXPECT_EQ(world.OverlapSphere({1.8f, 5, 0}, 0.1f, found), 0);
  EXPECT_EQ(world.OverlapSphere({0, 5, 0}, 0.1f, found), 2);
  EXPECT_EQ(world.OverlapSphere({0, 5, 0}, 0.1f, found, {kAllLayers, QueryTriggers::Ignore, nullptr}), 1);
  EXPECT_EQ(found.front(), box);
  world.IgnoreCollision(*asker, *box);
  EXPECT_EQ(world.OverlapSphere({0, 5, 0}, 0.1f, found, {kAllLayers, QueryTriggers::Collide, asker}), 1);
  // The output vector is replaced on each call, not appended to; otherwise the box from the first
  // query would still be in front.
  EXPECT_EQ(found.front(), trigger);
  EXPECT_TRUE(world.CheckSphere({0, 5, 1.8f}, 0.1f));
  EXPECT_FALSE(world.CheckSphere({0, 5, 1.8f}, 0.1f, {kAllLayers, QueryTriggers::Collide, asker}));
}

// ------------------------------------------------------------------------------------------
// Rigid bodies

TEST_F(WorldTest, RigidBodyFallsUnderGravityAndRestsOnFloor) {
  Collider* c = world.CreateCollider(Shape::Box({1, 1, 1}), Pose{{0, 10.5f, 0}, {}});
  RigidBody* body = world.AddRigidBody(*c, 2.0f);
  ASSERT_NE(body, nullptr);
  Run(1.0f);
  // Free fall covers 4.905 in one second. Integrating in 50 steps can differ from that by about
  // 0.1, hence the loose tolerance.
  EXPECT_NEAR(c->GetPose().position.y, 10.5f - 0.5f * 9.81f, 0.15f);
  EXPECT_NEAR(body->Velocity().y, -9.81f, 0.05f);
  // The drop of 10 takes about 1.43 s, so three more seconds leave time to settle with the centre
  // at half the box height.
  Run(3.0f);
  EXPECT_NEAR(c->GetPose().position.y, 0.5f, 0.03f);
  EXPECT_NEAR(body->Velocity().y, 0.0f, 0.05f);
  // Exactly one enter also shows that the resting contact does not flicker on and off between
  // steps.
  EXPECT_EQ(recorder.Count(ContactEventType::CollisionEnter), 1);
  EXPECT_EQ(recorder.Count(ContactEventType::TriggerEnter), 0);
}

TEST_F(WorldTest, KinematicAndGravityFreeBodiesDoNotFall) {
  Collider* k = world.CreateCollider(Shape::Sphere(0.5f), Pose{{0, 5, 0}, {}});
  Collider* g = world.CreateCollider(Shape::Sphere(0.5f), Pose{{3, 5, 0}, {}});
  RigidBody* kinematic = world.AddRigidBody(*k);
  RigidBody* floating = world.AddRigidBody(*g);
  kinematic->SetKinematic(true);
  floating->SetUseGravity(false);
  // A kinematic body ignores forces; were this impulse applied, the height check below would fail
  // by far.
  kinematic->AddForce({0, -1000, 0}, ForceMode::Impulse);
  Run(1.0f);
  EXPECT_NEAR(k->GetPose().position.y, 5.0f, 1e-4f);
  EXPECT_NEAR(g->GetPose().position.y, 5.0f, 1e-4f);
  // Back to dynamic, it falls again.
  kinematic->SetKinematic(false);
  floating->SetUseGravity(true);
  Run(0.5f);
  // Half a second of falling covers about 1.23, which leaves the centres near 3.8.
  EXPECT_LT(k->GetPose().position.y, 4.0f);
  EXPECT_LT(g->GetPose().position.y, 4.0f);
}

TEST_F(WorldTest, ForcesImpulsesAndTorquesChangeMotion) {
  Collider* c = world.CreateCollider(Shape::Box({1, 1, 1}), Pose{{0, 50, 0}, core::math::Euler(0, 90, 0)});
  RigidBody* body = world.AddRigidBody(*c, 2.0f);
  body->SetUseGravity(false);
  body->AddForce({4, 0, 0}, ForceMode::Impulse);
  // Impulses change velocity at once, before a step: 4 / mass 2 = 2. Force and Acceleration
  // instead wait for the next step.
  EXPECT_NEAR(body->Velocity().x, 2.0f, 1e-5f);
  body->AddForce({0, 0, 100}, ForceMode::Force);  // one step only: dv = F / m * dt
  world.Step(kDefaultFixedStep);
  // With the step of 0.02 this is 50 * 0.02 = 1, the value that must still stand after the second
  // step.
  EXPECT_NEAR(body->Velocity().z, 100.0f / 2.0f * kDefaultFixedStep, 1e-4f);
  world.Step(kDefaultFixedStep);
  EXPECT_NEAR(body->Velocity().z, 1.0f, 1e-4f) << "forces are cleared after the step";
  body->AddForce({0, 3, 0}, ForceMode::VelocityChange);
  EXPECT_NEAR(body->Velocity().y, 3.0f, 1e-5f);
  body->AddForce({0, 10, 0}, ForceMode::Acceleration);
  world.Step(kDefaultFixedStep);
  // Acceleration and VelocityChange leave mass out: the gain is 10 * 0.02 = 0.2, not half of it.
  EXPECT_NEAR(body->Velocity().y, 3.0f + 10.0f * kDefaultFixedStep, 1e-4f);

  // Without drag, the spins set below are not damped during a step.
  body->SetAngularDrag(0.0f);
  body->AddTorque({0, 1, 0}, ForceMode::VelocityChange);
  EXPECT_NEAR(body->AngularVelocity().y, 1.0f, 1e-5f);
  body->SetAngularVelocity({0, 0, 0});
  // The body is turned 90 degrees about Y, so its local X is world -Z.
  body->AddRelativeTorque({2, 0, 0}, ForceMode::VelocityChange);
  EXPECT_NEAR(body->AngularVelocity().z, -2.0f, 1e-4f);
  EXPECT_NEAR(body->AngularVelocity().x, 0.0f, 1e-4f);
  body->SetAngularVelocity({0, 0, 0});
  body->AddTorque({0, 0.5f, 0}, ForceMode::Impulse);
  // A solid unit cube of mass 2 has inertia 2 * (1 + 1) / 12 = 1/3, so 0.5 gives about 1.5 rad/s.
  // One step then turns it by 0.03 rad, or about 1.7 degrees.
  EXPECT_GT(body->AngularVelocity().y, 0.1f);
  const Quaternion before = c->GetPose().rotation;
  world.Step(kDefaultFixedStep);
  EXPECT_GT(core::math::Angle(before, c->GetPose().rotation), 0.1f);
  // Angular speed is capped like the default engine cap (7 rad/s).
  body->SetAngularVelocity({0, 10, 0});
  EXPECT_NEAR(glm::length(body->AngularVelocity()), 7.0f, 1e-4f);
}

TEST_F(WorldTest, IgnoredPairLetsBodyFallThroughFloor) {
  Collider* c = world.CreateCollider(Shape::Sphere(0.5f), Pose{{0, 0.6f, 0}, {}});
  world.AddRigidBody(*c);
  world.IgnoreCollision(*c, *floor);
  Run(1.0f);
  // The sphere starts just 0.1 above the floor and would stop almost at once; falling freely it
  // ends near -4.3.
  EXPECT_LT(c->GetPose().position.y, -2.0f);
  EXPECT_EQ(recorder.Count(ContactEventType::CollisionEnter), 0);
}

TEST_F(WorldTest, KinematicBodyPushesDynamicBody) {
  Collider* pusher = world.CreateCollider(Shape::Box({1, 1, 1}), Pose{{-2, 0.5f, 0}, {}});
  world.AddRigidBody(*pusher)->SetKinematic(true);
  Collider* ball = world.CreateCollider(Shape::Box({1, 1, 1}), Pose{{0, 0.5f, 0}, {}});
  world.AddRigidBody(*ball);
  Run(0.2f);
  for (int i = 0; i < 60; ++i) {
    // Moving 0.05 per 0.02 s step amounts to a speed of 2.5. The faces meet around i = 20, when
    // the pusher's centre reaches x = -1, and the last pose is -2 + 0.05 * 59 = 0.95.
    pusher->SetPose(Pose{{-2.0f + 0.05f * static_cast<float>(i), 0.5f, 0}, {}});
    world.Step(kDefaultFixedStep);
  }
  EXPECT_NEAR(pusher->GetPose().position.x, 0.95f, 1e-4f);
  // With faces just touching, the box would be at 0.95 + 1 = 1.95. The lower bound leaves room for
  // some overlap while still proving a real push.
  EXPECT_GT(ball->GetPose().position.x, 1.3f);
  // Released, the pusher starts at rest instead of flying off with its kinematic speed.
  pusher->Body()->SetKinematic(false);
  world.Step(kDefaultFixedStep);
  EXPECT_NEAR(pusher->Body()->Velocity().x, 0.0f, 1e-3f);
}

// ------------------------------------------------------------------------------------------
// Triggers

TEST_F(WorldTest, BodyFallingThroughTriggerEntersOnceAndExitsOnce) {
  Collider* trigger = world.CreateCollider(Shape::Box({4, 2, 4}), Pose{{0, 6, 0}, {}}, true);
  Collider* c = world.CreateCollider(Shape::Sphere(0.25f), Pose{{0, 9, 0}, {}});
  world.AddRigidBody(*c);
  // Lets the sphere drop clear of the trigger and keeps floor collisions out of the recorder, so
  // the events can be checked by index below.
  world.IgnoreCollision(*c, *floor);
  Run(2.0f);
  ASSERT_EQ(recorder.Count(ContactEventType::TriggerEnter), 1);
  ASSERT_EQ(recorder.Count(ContactEventType::TriggerExit), 1);
  EXPECT_EQ(recorder.events[0].type, ContactEventType::TriggerEnter);
  // In trigger events a is the trigger and b the collider that entered it.
  EXPECT_EQ(recorder.events[0].a, trigger);
  EXPECT_EQ(recorder.events[0].b, c);
  EXPECT_EQ(recorder.events[1].type, ContactEventType::TriggerExit);
  EXPECT_EQ(world.TriggerContactCount(), 0u);
}

TEST_F(WorldTest, StaticCollidersInsideTriggerDoNotFire) {
  world.CreateCollider(Shape::Box({4, 2, 4}), Pose{{0, 1, 0}, {}}, true);
  // Neither this box nor the trigger has a rigid body, and trigger contacts need one on at least
  // one side.
  world.CreateCollider(Shape::Box({1, 1, 1}), Pose{{0, 1, 0}, {}});
  Run(0.2f);
  EXPECT_TRUE(recorder.events.empty());
}

TEST_F(WorldTest, DisablingOrDestroyingEndsTriggerContact) {
  Collider* trigger = world.CreateCollider(Shape::Box({4, 4, 4}), Pose{{0, 2, 0}, {}}, true);
  Collider* resting = world.CreateCollider(Shape::Box({1, 1, 1}), Pose{{0, 0.5f, 0}, {}});
  world.AddRigidBody(*resting);
  Collider* other = world.CreateCollider(Shape::Box({1, 1, 1}), Pose{{1.2f, 0.5f, 0}, {}});
  world.AddRigidBody(*other);
  Run(0.1f);
  ASSERT_EQ(recorder.Count(ContactEventType::TriggerEnter), 2);

  resting->SetEnabled(false);
  Run(0.1f);
  // Disabling counts as leaving, and enabling again while still inside counts as a new entry,
  // which brings the enter total to 3.
  EXPECT_EQ(recorder.Count(ContactEventType::TriggerExit), 1);
  resting->SetEnabled(true);
  Run(0.1f);
  EXPECT_EQ(recorder.Count(ContactEventType::TriggerEnter), 3);

  recorder.events.clear();
  world.Destroy(other);  // reported at once, while the collider still exists
  // The box was resting on the floor, so destroying it may end that collision as well. Such events
  // are removed to leave the trigger exit alone.
  std::erase_if(recorder.events, [](const ContactEvent& e) { return e.type == ContactEventType::CollisionExit; });
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].type, ContactEventType::TriggerExit);
  EXPECT_EQ(recorder.events[0].a, trigger);
  // The destroying field names the side that is going away, so a listener can tell this from a
  // normal exit. Here it is the body; below, when the trigger is destroyed, it is the trigger.
  EXPECT_EQ(recorder.events[0].destroying, recorder.events[0].b);
  recorder.events.clear();
  world.Destroy(trigger);
  std::erase_if(recorder.events, [](const ContactEvent& e) { return e.type == ContactEventType::CollisionExit; });
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].b, resting);
  EXPECT_EQ(recorder.events[0].destroying, trigger);
  Run(0.1f);
  EXPECT_EQ(recorder.Count(ContactEventType::TriggerEnter), 0);
}

// A listener that destroys what it is told about, to show dispatch survives it.
struct Destroyer final : ContactListener {
  World* world = nullptr;
  std::vector<ContactEvent> seen;
  void OnContact(const ContactEvent& e) override {
    // Recorded before anything is destroyed, because Destroy reports exits at once and so calls
    // back into this method. Recording later would put those exits ahead of the enter that caused
    // them.
    seen.push_back(e);
    if (e.type == ContactEventType::TriggerEnter) {
      world->Destroy(e.b);
      // Reads the event again after the first Destroy has returned, so the event passed in must
      // stay valid while the world removes colliders.
      world->Destroy(e.a);
    }
  }
};

TEST_F(WorldTest, DestroyingInsideTriggerCallbackIsSafe) {
  Destroyer destroyer;
  destroyer.world = &world;
  world.SetListener(&destroyer);
  Collider* t1 = world.CreateCollider(Shape::Box({4, 4, 4}), Pose{{0, 2, 0}, {}}, true);
  Collider* t2 = world.CreateCollider(Shape::Box({4, 4, 4}), Pose{{0, 2, 0.5f}, {}}, true);
  Collider* body = world.CreateCollider(Shape::Sphere(0.5f), Pose{{0, 1, 0}, {}});
  world.AddRigidBody(*body);
  // The body overlaps both triggers, so this single step queues two enters before either is
  // delivered.
  world.Step(kDefaultFixedStep);
  world.DispatchEvents();
  // The first enter destroys the body and that trigger; the second trigger's enter (pending,
  // about the destroyed body) is dropped, and its contact ends with an immediate exit.
  ASSERT_GE(destroyer.seen.size(), 2u);
  EXPECT_EQ(destroyer.seen[0].type, ContactEventType::TriggerEnter);
  int enters = 0;
  for (const ContactEvent& e : destroyer.seen) enters += e.type == ContactEventType::TriggerEnter;
  EXPECT_EQ(enters, 1);
  // Which of the two triggers survives depends on the order of delivery, so just the number is
  // checked.
  EXPECT_EQ(world.Colliders().size(), 2u);  // the floor and one trigger
  EXPECT_TRUE(world.Bodies().empty());
  (void)t1;
  (void)t2;
  // Runs the world once more to show that no leftover contact or queued event still refers to the
  // destroyed colliders.
  world.Step(kDefaultFixedStep);
  world.DispatchEvents();
}

TEST_F(WorldTest, IgnoredPairDoesNotTrigger) {
  Collider* trigger = world.CreateCollider(Shape::Box({4, 4, 4}), Pose{{0, 2, 0}, {}}, true);
  Collider* c = world.CreateCollider(Shape::Sphere(0.5f), Pose{{0, 0.5f, 0}, {}});
  world.AddRigidBody(*c);
  world.IgnoreCollision(*trigger, *c);
  Run(0.2f);
  EXPECT_EQ(recorder.Count(ContactEventType::TriggerEnter), 0);
  world.IgnoreCollision(*trigger, *c, false);
  Run(0.1f);
  EXPECT_EQ(recorder.Count(ContactEventType::TriggerEnter), 1);
  // Ignoring a pair in the middle of a contact ends it with a normal exit, just as if the collider
  // had moved out.
  world.IgnoreCollision(*trigger, *c, true);
  Run(0.1f);
  EXPECT_EQ(recorder.Count(ContactEventType::TriggerExit), 1);
}

TEST_F(WorldTest, RejectsBadInput) {
  // The indices 1 and 2 point past the single vertex. Bad meshes yield a null collider, so callers
  // can test the result.
  EXPECT_EQ(world.CreateCollider(Shape::Mesh({{0, 0, 0}}, {0, 1, 2})), nullptr);
  EXPECT_EQ(world.CreateCollider(Shape::Mesh({}, {})), nullptr);
  Collider* mesh = world.CreateCollider(Shape::Mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2}));
  ASSERT_NE(mesh, nullptr);
  // A mesh collider can be static geometry but cannot carry a rigid body; the refusal is a null
  // result too.
  EXPECT_EQ(world.AddRigidBody(*mesh), nullptr);
  RaycastHit hit;
  EXPECT_FALSE(world.Raycast({0, 1, 0}, kDown, hit, std::nanf("")));
  // Nothing is asserted right after these two calls; the checks that follow on the same world show
  // that it still works.
  world.Step(-1.0f);
  world.Step(std::nanf(""));
  std::vector<Collider*> found;
  // The centre lies on the floor's surface, so it is the negative radius alone that makes the
  // result empty.
  EXPECT_EQ(world.OverlapSphere({0, 0, 0}, -1.0f, found), 0);
  // Non-finite poses and speeds are refused and the last good values kept.
  Collider* ball = world.CreateCollider(Shape::Sphere(0.5f), Pose{{0, 5, 0}, {}});
  RigidBody* body = world.AddRigidBody(*ball);
  const float inf = std::numeric_limits<float>::infinity();
  ball->SetPose(Pose{{std::nanf(""), 0, 0}, {}});
  body->SetVelocity({inf, 0, 0});
  body->SetAngularVelocity({0, std::nanf(""), 0});
  body->AddForce({inf, 0, 0});
  world.Step(kDefaultFixedStep);
  EXPECT_TRUE(core::math::IsFinite(ball->GetPose().position));
  EXPECT_NEAR(ball->GetPose().position.x, 0.0f, 1e-5f);
  EXPECT_TRUE(core::math::IsFinite(body->Velocity()));
  // The ball's top is near 5.5, well above the floor, so hitting it shows that the refused pose
  // did not disturb what queries see.
  EXPECT_TRUE(world.Raycast({0, 10, 0}, kDown, hit));
  EXPECT_EQ(hit.collider, ball);
}

}  // namespace
}  // namespace physics::sim
