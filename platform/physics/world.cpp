/*
 * Runs rigid-body simulation and spatial queries on a Bullet dynamics world. Each collider owns
 * one Bullet object whose user pointer leads back to it, which is how contacts, rays and sweeps
 * find their collider; giving it a rigid body swaps that object for a btRigidBody. Step applies
 * pending accelerations, advances Bullet once, then compares the touching pairs with the previous
 * ones and queues enter and exit events. They wait for DispatchEvents, except that destroying a
 * collider delivers its exits at once. Changing a shape, trigger state or kinematic state takes
 * the object out of the world and puts it back.
 */
#include "platform/physics/world.hpp"

#include <BulletCollision/CollisionShapes/btTriangleCallback.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/detail/bullet.hpp"

namespace physics::sim {

using detail::ToBt;
using detail::ToGlm;

namespace {

// Null when the Bullet object carries no collider, so callers test the result before using it.
Collider* ColliderOf(const btCollisionObject* object) {
  return static_cast<Collider*>(object->getUserPointer());
}

// Ray casts test every broadphase proxy they cross, so the layer bit and the trigger flag are
// mirrored on the Bullet object itself (which the narrow phase reads next anyway) and the
// collider is only looked at when ignored pairs matter.
constexpr int kTriggerBit = 1;

// Reads the bits that MirrorBits writes and tests the cheapest first; the search through the
// ignore list comes last and only runs when the query names a `from` collider. It must accept the
// same colliders as AcceptsCollider, or rays and overlap queries would disagree.
inline bool AcceptsObject(const btCollisionObject* object, const QueryFilter& filter) {
  if ((static_cast<std::uint32_t>(object->getUserIndex()) & filter.layerMask) == 0) return false;
  if (filter.triggers == QueryTriggers::Ignore && (object->getUserIndex2() & kTriggerBit) != 0)
    return false;
  if (filter.from != nullptr) {
    const Collider* c = ColliderOf(object);
    if (c == nullptr || c == filter.from || c->IgnoresCollisionWith(*filter.from)) return false;
  }
  return true;
}

// The filter every query applies.
inline bool AcceptsCollider(const Collider& c, const QueryFilter& filter) {
  // The mask has one bit per layer: a collider on layer 3 passes a mask of 8 (binary 1000), since
  // 8 >> 3 leaves the lowest bit set.
  if (((filter.layerMask >> static_cast<unsigned>(c.Layer())) & 1u) == 0) return false;
  if (filter.triggers == QueryTriggers::Ignore && c.IsTrigger()) return false;
  if (filter.from != nullptr && (&c == filter.from || c.IgnoresCollisionWith(*filter.from))) return false;
  return true;
}

// Broadphase pair filter: triggers never get Bullet contacts (their overlaps are computed
// separately), and ignored pairs never meet.
struct OverlapFilter final : btOverlapFilterCallback {
  // A custom callback replaces Bullet's own group and mask test, so both directions of that test
  // are repeated here first. Objects without a collider get past it on their groups alone. Bullet
  // caches the pairs it accepts, so a later change to the trigger flag or the ignore list needs
  // the pair removed or the object added again.
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    if ((p0->m_collisionFilterGroup & p1->m_collisionFilterMask) == 0) return false;
    if ((p1->m_collisionFilterGroup & p0->m_collisionFilterMask) == 0) return false;
    const Collider* a = ColliderOf(static_cast<btCollisionObject*>(p0->m_clientObject));
    const Collider* b = ColliderOf(static_cast<btCollisionObject*>(p1->m_clientObject));
    if (a == nullptr || b == nullptr) return true;
    if (a->IsTrigger() || b->IsTrigger()) return false;
    return !a->IgnoresCollisionWith(*b);
  }
};

// Gathers whatever the broadphase finds in a box. Only bounding boxes have been compared at that
// point, so callers still need an exact test; returning true keeps the search going.
struct CandidateCollector final : btBroadphaseAabbCallback {
  std::vector<btCollisionObject*>* out = nullptr;
  bool process(const btBroadphaseProxy* proxy) override {
    out->push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

// Records whether two objects really touch: points that Bullet reports with a positive distance
// are still apart and do not count.
struct AnyContact final : btCollisionWorld::ContactResultCallback {
  bool found = false;
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    if (cp.getDistance() <= 0.0f) found = true;
    return 0.0f;
  }
};

struct ClosestRay final : btCollisionWorld::RayResultCallback {
  explicit ClosestRay(const QueryFilter& f) : filter(f) {}
  const QueryFilter& filter;
  btVector3 normal{0, 0, 0};
  bool normalInWorld = true;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return AcceptsObject(static_cast<const btCollisionObject*>(proxy->m_clientObject), filter);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    // Bullet only reports hits nearer than m_closestHitFraction, so each call is the new nearest.
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    normal = r.m_hitNormalLocal;
    normalInWorld = normalInWorldSpace;
    return r.m_hitFraction;
  }
};

struct ClosestSweep final : btCollisionWorld::ConvexResultCallback {
  explicit ClosestSweep(const QueryFilter& f) : filter(f) {}
  const QueryFilter& filter;
  btVector3 normal{0, 0, 0};
  btVector3 point{0, 0, 0};
  const btCollisionObject* object = nullptr;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return AcceptsObject(static_cast<const btCollisionObject*>(proxy->m_clientObject), filter);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    // A sweep may report a hit farther than the best one so far; it is dropped here so that
    // object, normal and point always belong to the nearest hit.
    if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    object = r.m_hitCollisionObject;
    normal = normalInWorldSpace
                 ? r.m_hitNormalLocal
                 : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    point = r.m_hitPointLocal;  // world space for sweeps
    return r.m_hitFraction;
  }
};

// Collects one entry per collider along the ray. Unlike ClosestRay it never lowers
// m_closestHitFraction, because Bullet would then skip everything behind the first hit.
struct AllRays final : btCollisionWorld::RayResultCallback {
  struct Entry {
    const btCollisionObject* object;
    float fraction;
    btVector3 normal;
  };
  explicit AllRays(const QueryFilter& f, std::vector<Entry>& e) : filter(f), entries(e) {}
  const QueryFilter& filter;
  std::vector<Entry>& entries;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return AcceptsObject(static_cast<const btCollisionObject*>(proxy->m_clientObject), filter);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    btVector3 n = normalInWorldSpace
                      ? r.m_hitNormalLocal
                      : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    m_collisionObject = r.m_collisionObject;
    // Meshes report every triangle crossed; keep the nearest per collider.
    for (Entry& e : entries) {
      if (e.object == r.m_collisionObject) {
        // If a mesh reports fraction 0.7 and then 0.3, its entry ends up with 0.3 and the normal
        // of that triangle.
        if (r.m_hitFraction < e.fraction) e = {r.m_collisionObject, r.m_hitFraction, n};
        return m_closestHitFraction;
      }
    }
    entries.push_back({r.m_collisionObject, r.m_hitFraction, n});
    return m_closestHitFraction;
  }
};

// Clips an unlimited ray to the bounds of everything in the world; false when it misses them.
bool RayLength(const btBroadphaseInterface& broadphase, const Vector3& origin, const Vector3& dir,
               float maxDistance, float& length, float pad = 1.0f) {
  // A finite distance is used as given, and zero or less finds nothing. NaN would fall through to
  // the clipping below, so the queries reject it before calling.
  if (std::isfinite(maxDistance)) {
    length = maxDistance;
    return maxDistance > 0.0f;
  }
  btVector3 bmin, bmax;
  broadphase.getBroadphaseAabb(bmin, bmax);
  // Slab test: each axis narrows the stretch [tMin, tMax] of the ray that lies inside the padded
  // bounds. As tMin starts at 0, bounds wholly behind the origin are rejected. With x from -10 to
  // 10, pad 1, origin x = -21 and direction +x, t0 is 10 and t1 is 32, so the ray gets length 32.
  // `dir` must have unit length for these values to be distances.
  float tMin = 0.0f;
  float tMax = std::numeric_limits<float>::max();
  for (int axis = 0; axis < 3; ++axis) {
    const float lo = bmin[axis] - pad;
    const float hi = bmax[axis] + pad;
    // A ray parallel to this pair of planes never crosses them, so it only has to start between
    // them; dividing by such a small component would give huge or undefined values.
    if (std::fabs(dir[axis]) < 1e-12f) {
      if (origin[axis] < lo || origin[axis] > hi) return false;
      continue;
    }
    float t0 = (lo - origin[axis]) / dir[axis];
    float t1 = (hi - origin[axis]) / dir[axis];
    if (t0 > t1) std::swap(t0, t1);
    tMin = std::max(tMin, t0);
    tMax = std::min(tMax, t1);
    if (tMin > tMax) return false;
  }
  // The length runs to where the ray leaves the bounds, not to where it enters, so that everything
  // inside can be hit.
  length = tMax;
  return length > 0.0f;
}

Vector3 ClosestOnSegment(const Vector3& p, const Vector3& a, const Vector3& b) {
  const Vector3 ab = b - a;
  const float len2 = glm::dot(ab, ab);
  // A segment shorter than a millionth of a unit counts as a point, which avoids dividing by zero.
  // A capsule no taller than its two caps arrives here with a == b and so behaves as a sphere.
  if (len2 <= 1e-12f) return a;
  const float t = std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f);
  return a + ab * t;
}

// Closest point on triangle abc to p (Ericson, Real-Time Collision Detection 5.1.5).
btVector3 ClosestOnTriangle(const btVector3& p, const btVector3& a, const btVector3& b,
                            const btVector3& c) {
  const btVector3 ab = b - a, ac = c - a, ap = p - a;
  const float d1 = ab.dot(ap), d2 = ac.dot(ap);
  // The corner regions are tested before the edges and the edges before the face; the later
  // formulas rely on the earlier cases having been ruled out.
  if (d1 <= 0 && d2 <= 0) return a;
  const btVector3 bp = p - b;
  const float d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const btVector3 cp = p - c;
  const float d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  // The projection falls inside the face, and va, vb and vc are the unscaled weights of a, b and
  // c. For a = (0,0,0), b = (1,0,0), c = (0,1,0) and p = (0.25,0.25,1) they are 0.5, 0.25 and
  // 0.25, which gives (0.25,0.25,0).
  const float denom = 1.0f / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

// Tells whether a sphere touches any triangle it is shown. The center has to be in the mesh's
// local space, as the triangles are. Bullet offers no way to stop the walk, so after the first hit
// the remaining triangles return at once.
struct SphereTriangleTest final : btTriangleCallback {
  btVector3 center;
  float radius2 = 0.0f;
  bool hit = false;
  void processTriangle(btVector3* tri, int, int) override {
    if (hit) return;
    if ((ClosestOnTriangle(center, tri[0], tri[1], tri[2]) - center).length2() <= radius2) hit = true;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shape

Shape Shape::Box(const Vector3& size, const Vector3& center) {
  Shape s;
  s.type = ShapeType::Box;
  s.size = size;
  s.center = center;
  return s;
}

Shape Shape::Sphere(float radius, const Vector3& center) {
  Shape s;
  s.type = ShapeType::Sphere;
  s.radius = radius;
  s.center = center;
  return s;
}

Shape Shape::Capsule(float radius, float height, const Vector3& center, int direction) {
  Shape s;
  s.type = ShapeType::Capsule;
  s.radius = radius;
  s.height = height;
  s.center = center;
  // The direction is later used as an index into a vector's axes, so it is held to 0, 1 or 2.
  s.direction = std::clamp(direction, 0, 2);
  return s;
}

Shape Shape::Mesh(std::vector<Vector3> vertices, std::vector<int> indices) {
  Shape s;
  s.type = ShapeType::Mesh;
  s.vertices = std::move(vertices);
  s.indices = std::move(indices);
  return s;
}

// ---------------------------------------------------------------------------------------------
// World internals

struct World::Impl {
  // The world keeps plain pointers to the four members above it, so they have to be declared
  // before it: they are then built first and destroyed after it.
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  OverlapFilter filter;
  // Scratch buffers that const queries refill, so that repeated calls need not allocate. They are
  // shared (candidates by DetectTriggers and OverlapSphere, rayEntries by RaycastAll), so two such
  // calls on one world must not run at the same time.
  mutable std::vector<btCollisionObject*> candidates;
  mutable std::vector<AllRays::Entry> rayEntries;

  Impl() {
    world.getPairCache()->setOverlapFilterCallback(&filter);
    // Static colliders refresh their bounds when moved; no need to touch them every step.
    world.setForceUpdateAllAabbs(false);
    world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
  }
};

// ---------------------------------------------------------------------------------------------
// Collider

Collider::Collider(World& world, Shape shape) : world_(&world), shape_(std::move(shape)) {}

Collider::~Collider() = default;

// Builds the Bullet shape from shape_. The old shape is freed first, so an object that used it
// must already be out of the world and must be given shape3d_ afterwards, as SetShape does.
void Collider::BuildShape() {
  child3d_.reset();
  shape3d_.reset();
  mesh_.reset();
  std::unique_ptr<btCollisionShape> real;
  switch (shape_.type) {
    case ShapeType::Box: {
      // Bullet takes half sizes. Negative sizes are mirrored to positive and flat ones get a
      // minimum thickness. The margin below then follows the thinnest side: a unit cube has halves
      // of 0.5 and gets the full 0.04, while a plate 0.1 thick has a half of 0.05 and gets 0.01.
      const Vector3 half = glm::max(glm::abs(shape_.size) * 0.5f, Vector3(1e-4f));
      auto box = std::make_unique<btBoxShape>(ToBt(half));
      // Bullet rounds box edges by the margin; keep it small next to the box's size.
      box->setMargin(std::min(0.04f, 0.2f * std::min({half.x, half.y, half.z})));
      real = std::move(box);
      break;
    }
    case ShapeType::Sphere:
      real = std::make_unique<btSphereShape>(std::max(shape_.radius, 1e-4f));
      break;
    case ShapeType::Capsule: {
      const float r = std::max(shape_.radius, 1e-4f);
      // Our height runs from tip to tip, Bullet's only covers the cylinder between the caps.
      // Radius 0.5 and height 2 leave a cylinder of 1; height 0.8 would give -0.2 and is raised to
      // 0, a plain sphere.
      const float cylinder = std::max(0.0f, shape_.height - 2.0f * r);
      if (shape_.direction == 0) real = std::make_unique<btCapsuleShapeX>(r, cylinder);
      else if (shape_.direction == 2) real = std::make_unique<btCapsuleShapeZ>(r, cylinder);
      else real = std::make_unique<btCapsuleShape>(r, cylinder);
      break;
    }
    case ShapeType::Mesh: {
      // Bullet reads the vertices and indices straight from shape_ without copying them, so those
      // vectors must stay unchanged for as long as this shape lives, and Vector3 must be laid out
      // as plain floats. The array itself is kept alive in mesh_.
      auto array = std::make_unique<btTriangleIndexVertexArray>(
          static_cast<int>(shape_.indices.size() / 3), shape_.indices.data(),
          static_cast<int>(3 * sizeof(int)), static_cast<int>(shape_.vertices.size()),
          reinterpret_cast<btScalar*>(shape_.vertices.data()), static_cast<int>(sizeof(Vector3)));
      real = std::make_unique<btBvhTriangleMeshShape>(array.get(), true);
      mesh_ = std::move(array);
      shape3d_ = std::move(real);
      // Meshes return before the offset step, so their center is not applied; Overlaps leaves it
      // out for them too.
      return;
    }
  }
  // Bullet's primitives are centered on their own origin, so an offset needs a compound around the
  // primitive. The compound does not own its child, which is why child3d_ keeps it. A rigid body's
  // center of mass stays at the object's origin, not at the offset center.
  if (glm::dot(shape_.center, shape_.center) > 0.0f) {
    auto compound = std::make_unique<btCompoundShape>(false, 1);
    btTransform local;
    local.setIdentity();
    local.setOrigin(ToBt(shape_.center));
    compound->addChildShape(local, real.get());
    child3d_ = std::move(real);
    shape3d_ = std::move(compound);
  } else {
    shape3d_ = std::move(real);
  }
}

// Picks the broadphase groups from the collider's present role, so whoever changes the role must
// remove the collider before and add it again after. Triggers get an empty mask and form no Bullet
// pairs, yet box, ray and sweep queries still find them. Static colliders leave out their own
// group, and characters pair only with the default group, the one dynamic bodies are in.
void Collider::AddToWorld() {
  if (inWorld_) return;
  auto& w = world_->impl_->world;
  if (body_ != nullptr) {
    auto* rb = btRigidBody::upcast(object_.get());
    if (trigger_) w.addRigidBody(rb, btBroadphaseProxy::SensorTrigger, 0);
    else w.addRigidBody(rb);
  } else if (character_ != nullptr) {
    w.addCollisionObject(object_.get(), btBroadphaseProxy::CharacterFilter,
                         btBroadphaseProxy::DefaultFilter);
  } else if (trigger_) {
    w.addCollisionObject(object_.get(), btBroadphaseProxy::SensorTrigger, 0);
  } else {
    w.addCollisionObject(object_.get(), btBroadphaseProxy::StaticFilter,
                         btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
  }
  w.updateSingleAabb(object_.get());
  inWorld_ = true;
}

// Must run while body_ and object_ still belong together, because body_ decides which Bullet call
// is used. Does nothing when the collider is already out.
void Collider::RemoveFromWorld() {
  if (!inWorld_) return;
  auto& w = world_->impl_->world;
  if (body_ != nullptr) w.removeRigidBody(btRigidBody::upcast(object_.get()));
  else w.removeCollisionObject(object_.get());
  inWorld_ = false;
}

void Collider::SetTrigger(bool trigger) {
  if (trigger == trigger_) return;
  const bool was = inWorld_;
  RemoveFromWorld();
  // Exits for the pairs it was part of are queued now, since a trigger and a solid collider are
  // tracked in different lists.
  world_->DropPairsOf(this, false);
  trigger_ = trigger;
  MirrorBits();
  int flags = object_->getCollisionFlags();
  if (trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  else flags &= ~btCollisionObject::CF_NO_CONTACT_RESPONSE;
  object_->setCollisionFlags(flags);
  if (was) AddToWorld();
}

void Collider::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled) {
    AddToWorld();
    if (body_ != nullptr) body_->WakeUp();
  } else {
    // Bullet leaves sleeping bodies asleep when their support disappears, so a crate resting on
    // this collider would hang in the air unless woken.
    world_->WakeBodiesNear(*this);
    RemoveFromWorld();
    world_->DropPairsOf(this, false);
  }
}

void Collider::SetLayer(int layer) {
  // The layer only matters to queries; the broadphase groups do not depend on it, so the collider
  // can stay in the world.
  layer_ = std::clamp(layer, 0, kLayerCount - 1);
  MirrorBits();
}

// Has to run after every change of layer_ or trigger_ and whenever object_ is replaced, because a
// new Bullet object starts without these bits and ray filtering reads nothing else.
void Collider::MirrorBits() {
  object_->setUserIndex(static_cast<int>(LayerBit(layer_)));
  object_->setUserIndex2(trigger_ ? kTriggerBit : 0);
}

Pose Collider::GetPose() const {
  const btTransform& t = object_->getWorldTransform();
  return {ToGlm(t.getOrigin()), ToGlm(t.getRotation())};
}

void Collider::SetPose(const Pose& pose) {
  // A non-finite pose would poison the broadphase; keep the last good one.
  if (!core::math::IsFinite(pose.position) || !std::isfinite(pose.rotation.x) ||
      !std::isfinite(pose.rotation.y) || !std::isfinite(pose.rotation.z) ||
      !std::isfinite(pose.rotation.w))
    return;
  const btTransform t(ToBt(pose.rotation), ToBt(pose.position));
  object_->setWorldTransform(t);
  // Only dynamic bodies are treated as teleported, and they keep their velocity. A kinematic body
  // keeps its old interpolation pose: Bullet compares it with the new one to work out the speed
  // with which the body pushes others.
  if (body_ != nullptr && !body_->IsKinematic()) {
    // Teleport: no motion between the old and the new pose.
    auto* rb = btRigidBody::upcast(object_.get());
    rb->setInterpolationWorldTransform(t);
    rb->activate(true);
  }
  if (inWorld_) world_->impl_->world.updateSingleAabb(object_.get());
}

// Computed from the shape and the pose, not from the broadphase, so it also works while the
// collider is out of the world.
void Collider::GetBounds(Vector3& min, Vector3& max) const {
  btVector3 bmin, bmax;
  object_->getCollisionShape()->getAabb(object_->getWorldTransform(), bmin, bmax);
  min = ToGlm(bmin);
  max = ToGlm(bmax);
}

void Collider::SetShape(const Shape& shape) {
  // Bullet's triangle mesh shape only works for objects that do not move by simulation, so a mesh
  // is refused for bodies and characters, and the old shape stays.
  if (shape.type == ShapeType::Mesh && (body_ != nullptr || character_ != nullptr)) return;
  if (shape.type == ShapeType::Mesh && shape.indices.size() < 3) return;
  const bool was = inWorld_;
  RemoveFromWorld();
  shape_ = shape;
  BuildShape();
  object_->setCollisionShape(shape3d_.get());
  // The inertia depends on the shape, so a body has to recompute it; for a dynamic body this also
  // wakes it.
  if (body_ != nullptr) body_->ApplyMassProperties();
  if (was) AddToWorld();
}

// IgnoreCollision enters each pair in both lists, so searching one side is enough. The search is
// linear and runs for each candidate pair or hit.
bool Collider::IgnoresCollisionWith(const Collider& other) const {
  for (const Collider* c : ignored_)
    if (c == &other) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// RigidBody

RigidBody::RigidBody(Collider& collider, float mass) : collider_(&collider), mass_(mass) {}

// Looked up on each call because the Bullet object belongs to the collider, which can replace it.
btRigidBody* RigidBody::BulletBody() const { return btRigidBody::upcast(collider_->object_.get()); }

// Brings mass, inertia, flags and gravity of the Bullet body in line with the fields here. Needed
// after a change of shape, mass or kinematic state.
void RigidBody::ApplyMassProperties() {
  btRigidBody* rb = BulletBody();
  int flags = rb->getCollisionFlags();
  if (kinematic_) {
    // Mass 0 makes Bullet mark the body as static. Writing back the flags read earlier, plus the
    // kinematic one, undoes that, so the flags have to be set after the mass.
    rb->setMassProps(0.0f, btVector3(0, 0, 0));
    rb->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    rb->setActivationState(DISABLE_DEACTIVATION);
    rb->setLinearVelocity(btVector3(0, 0, 0));
    rb->setAngularVelocity(btVector3(0, 0, 0));
  } else {
    btVector3 inertia(0, 0, 0);
    const float mass = std::max(mass_, 1e-6f);
    rb->getCollisionShape()->calculateLocalInertia(mass, inertia);
    rb->setCollisionFlags(flags & ~(btCollisionObject::CF_KINEMATIC_OBJECT |
                                    btCollisionObject::CF_STATIC_OBJECT));
    rb->setMassProps(mass, inertia);
    // A body that was kinematic is in DISABLE_DEACTIVATION, a state that the ordinary setter and
    // activate() leave alone; without forcing it, the body could never fall asleep again.
    rb->forceActivationState(ACTIVE_TAG);
    rb->activate(true);
  }
  rb->updateInertiaTensor();
  ApplyGravity();
}

void RigidBody::ApplyGravity() {
  btRigidBody* rb = BulletBody();
  // The flag keeps Bullet from handing the world's gravity back to the body when it is next added
  // to the world or when the world's gravity changes.
  if (useGravity_ && !kinematic_) {
    rb->setFlags(rb->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    rb->setGravity(collider_->world_->impl_->world.getGravity());
  } else {
    rb->setFlags(rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    rb->setGravity(btVector3(0, 0, 0));
  }
}

void RigidBody::SetMass(float mass) {
  // Bullet treats mass 0 as immovable, hence the small minimum. A kinematic body only remembers
  // the value until SetKinematic(false) applies it.
  mass_ = std::max(mass, 1e-6f);
  if (!kinematic_) ApplyMassProperties();
}

void RigidBody::SetKinematic(bool kinematic) {
  if (kinematic == kinematic_) return;
  // Bullet sorts bodies into static/dynamic broadphase groups when they are added.
  const bool was = collider_->inWorld_;
  collider_->RemoveFromWorld();
  kinematic_ = kinematic;
  ApplyMassProperties();
  if (!kinematic) {
    // The speed Bullet derived from the kinematic moves is not the body's own: start at rest.
    btRigidBody* rb = BulletBody();
    rb->setLinearVelocity(btVector3(0, 0, 0));
    rb->setAngularVelocity(btVector3(0, 0, 0));
    rb->setInterpolationWorldTransform(rb->getWorldTransform());
  }
  if (was) collider_->AddToWorld();
}

void RigidBody::SetUseGravity(bool useGravity) {
  useGravity_ = useGravity;
  ApplyGravity();
  WakeUp();
}

void RigidBody::SetFreezeRotation(bool freeze) {
  // A zero factor stops the solver from turning the body. SetAngularVelocity multiplies by the
  // same factor, so the body cannot be spun through it either while frozen.
  BulletBody()->setAngularFactor(freeze ? 0.0f : 1.0f);
  if (freeze) BulletBody()->setAngularVelocity(btVector3(0, 0, 0));
}

void RigidBody::SetDrag(float drag) {
  btRigidBody* rb = BulletBody();
  // Bullet multiplies the velocity by (1 - damping)^step, so this conversion yields a decay of
  // exp(-drag * step) whatever the step length. Drag 1 becomes a damping of about 0.632, and a
  // step of 0.02 s keeps about 98% of the speed. Negative drag counts as 0.
  rb->setDamping(1.0f - std::exp(-std::max(drag, 0.0f)), rb->getAngularDamping());
}

void RigidBody::SetAngularDrag(float angularDrag) {
  btRigidBody* rb = BulletBody();
  rb->setDamping(rb->getLinearDamping(), 1.0f - std::exp(-std::max(angularDrag, 0.0f)));
}

Vector3 RigidBody::Velocity() const { return ToGlm(BulletBody()->getLinearVelocity()); }

void RigidBody::SetVelocity(const Vector3& velocity) {
  if (kinematic_ || !core::math::IsFinite(velocity)) return;
  BulletBody()->setLinearVelocity(ToBt(velocity));
  WakeUp();
}

Vector3 RigidBody::AngularVelocity() const { return ToGlm(BulletBody()->getAngularVelocity()); }

void RigidBody::SetAngularVelocity(const Vector3& angularVelocity) {
  if (kinematic_ || !core::math::IsFinite(angularVelocity)) return;
  Vector3 w = angularVelocity;
  const float len = glm::length(w);
  // Shortens the vector but keeps its axis: with a limit of 7, (0, 14, 0) becomes (0, 7, 0).
  if (len > maxAngularVelocity_ && len > 0.0f) w *= maxAngularVelocity_ / len;
  BulletBody()->setAngularVelocity(ToBt(w) * BulletBody()->getAngularFactor());
  WakeUp();
}

// Force and Acceleration act over the next step, the other two change the velocity at once;
// Acceleration and VelocityChange ignore the mass. For mass 2, an argument of 10 and a step of
// 0.02 s, the speed changes by 0.1 with Force, 0.2 with Acceleration, 5 with Impulse and 10 with
// VelocityChange. Kinematic bodies and non-finite values are ignored.
void RigidBody::AddForce(const Vector3& force, ForceMode mode) {
  if (kinematic_ || !core::math::IsFinite(force)) return;
  btRigidBody* rb = BulletBody();
  switch (mode) {
    case ForceMode::Force: rb->applyCentralForce(ToBt(force)); break;
    // Bullet has no such mode, and the step length is not known here, so the sum waits for Step to
    // multiply it.
    case ForceMode::Acceleration: pendingAcceleration_ += force; break;
    case ForceMode::Impulse: rb->applyCentralImpulse(ToBt(force)); break;
    case ForceMode::VelocityChange:
      rb->setLinearVelocity(rb->getLinearVelocity() + ToBt(force) * rb->getLinearFactor());
      break;
  }
  WakeUp();
}

void RigidBody::AddRelativeForce(const Vector3& force, ForceMode mode) {
  // The direction is turned by the body's rotation at the time of the call and does not follow the
  // body afterwards.
  AddForce(core::math::Rotate(GetPose().rotation, force), mode);
}

void RigidBody::AddTorque(const Vector3& torque, ForceMode mode) {
  if (kinematic_ || !core::math::IsFinite(torque)) return;
  btRigidBody* rb = BulletBody();
  switch (mode) {
    case ForceMode::Force: rb->applyTorque(ToBt(torque)); break;
    case ForceMode::Acceleration: pendingAngularAcceleration_ += torque; break;
    case ForceMode::Impulse: rb->applyTorqueImpulse(ToBt(torque)); break;
    case ForceMode::VelocityChange:
      // The spin limit is not applied here; Step enforces it after the simulation.
      rb->setAngularVelocity(rb->getAngularVelocity() + ToBt(torque) * rb->getAngularFactor());
      break;
  }
  WakeUp();
}

void RigidBody::AddRelativeTorque(const Vector3& torque, ForceMode mode) {
  AddTorque(core::math::Rotate(GetPose().rotation, torque), mode);
}

bool RigidBody::IsSleeping() const { return BulletBody()->getActivationState() == ISLAND_SLEEPING; }

void RigidBody::WakeUp() {
  // Kinematic bodies are kept permanently active, so there is nothing to wake.
  if (!kinematic_) BulletBody()->activate(true);
}

// ---------------------------------------------------------------------------------------------
// World

World::World() : impl_(std::make_unique<Impl>()) {}

// The listener goes first so that no callback runs during teardown. Each collider then leaves the
// Bullet world while its body still exists, because RemoveFromWorld needs both and Bullet holds
// plain pointers to the objects freed afterwards.
World::~World() {
  listener_ = nullptr;
  events_.clear();
  for (auto& c : colliders_) c->RemoveFromWorld();
  characters_.clear();
  bodies_.clear();
  colliders_.clear();
}

btDiscreteDynamicsWorld* World::BulletWorld() const { return &impl_->world; }

// The world owns the result, and its address stays the same while the list grows, since the list
// holds pointers. Returns null for a mesh without vertices or with incomplete triangles.
Collider* World::CreateCollider(const Shape& shape, const Pose& pose, bool isTrigger, int layer) {
  if (shape.type == ShapeType::Mesh &&
      (shape.indices.size() < 3 || shape.indices.size() % 3 != 0 || shape.vertices.empty()))
    return nullptr;
  if (shape.type == ShapeType::Mesh) {
    // Bullet reads vertices through these indices without checking them, so one bad index rejects
    // the whole mesh.
    for (int i : shape.indices)
      if (i < 0 || static_cast<std::size_t>(i) >= shape.vertices.size()) return nullptr;
  }
  std::unique_ptr<Collider> c(new Collider(*this, shape));
  c->BuildShape();
  c->object_ = std::make_unique<btCollisionObject>();
  c->object_->setCollisionShape(c->shape3d_.get());
  c->object_->setUserPointer(c.get());
  c->object_->setWorldTransform(btTransform(ToBt(pose.rotation), ToBt(pose.position)));
  c->object_->setFriction(0.6f);
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  c->object_->setCollisionFlags(flags);
  // Static objects never need Bullet's per-step activity bookkeeping.
  c->object_->setActivationState(ISLAND_SLEEPING);
  // Assigned directly because the Bullet flags are already set above. SetLayer then mirrors both
  // layer and trigger onto the object, so it has to come after object_ and trigger_ are in place
  // and before the collider is added.
  c->trigger_ = isTrigger;
  c->SetLayer(layer);
  c->index_ = colliders_.size();
  c->serial_ = nextSerial_++;
  c->AddToWorld();
  colliders_.push_back(std::move(c));
  return colliders_.back().get();
}

// Turns a static collider into a dynamic body by replacing its Bullet object, keeping pose, layer
// and trigger state. If there is a body already, it is returned and `mass` is ignored; characters
// and meshes get null.
RigidBody* World::AddRigidBody(Collider& collider, float mass) {
  if (collider.body_ != nullptr) return collider.body_;
  if (collider.character_ != nullptr || collider.Type() == ShapeType::Mesh) return nullptr;
  const bool was = collider.inWorld_;
  collider.RemoveFromWorld();
  btRigidBody::btRigidBodyConstructionInfo info(std::max(mass, 1e-6f), nullptr,
                                                collider.shape3d_.get(), btVector3(0, 0, 0));
  info.m_startWorldTransform = collider.object_->getWorldTransform();
  info.m_friction = 0.6f;
  // The same conversion as in SetAngularDrag, for a drag of 0.05.
  info.m_angularDamping = 1.0f - std::exp(-0.05f);
  auto rb = std::make_unique<btRigidBody>(info);
  rb->setUserPointer(&collider);
  if (collider.trigger_)
    rb->setCollisionFlags(rb->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  // Frees the static object, which is why the collider had to leave the world first.
  collider.object_ = std::move(rb);
  collider.MirrorBits();
  bodies_.push_back(std::unique_ptr<RigidBody>(new RigidBody(collider, std::max(mass, 1e-6f))));
  collider.body_ = bodies_.back().get();
  // Must precede AddToWorld, which sorts the body into groups by its flags and already needs body_
  // to take the rigid body path.
  collider.body_->ApplyMassProperties();
  if (was) collider.AddToWorld();
  return collider.body_;
}

// The reverse of AddRigidBody: the collider becomes static at its present pose. Pointers to its
// RigidBody are invalid afterwards.
void World::RemoveRigidBody(Collider& collider) {
  if (collider.body_ == nullptr) return;
  const bool was = collider.inWorld_;
  collider.RemoveFromWorld();
  auto object = std::make_unique<btCollisionObject>();
  object->setCollisionShape(collider.shape3d_.get());
  object->setUserPointer(&collider);
  object->setWorldTransform(collider.object_->getWorldTransform());
  object->setFriction(0.6f);
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (collider.trigger_) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  object->setCollisionFlags(flags);
  object->setActivationState(ISLAND_SLEEPING);
  collider.object_ = std::move(object);
  collider.MirrorBits();
  RigidBody* body = collider.body_;
  // Cleared before the collider is added again, so that AddToWorld treats it as static.
  collider.body_ = nullptr;
  std::erase_if(bodies_, [&](const auto& b) { return b.get() == body; });
  if (was) collider.AddToWorld();
}

void World::Destroy(Collider* collider) {
  if (collider == nullptr) return;
  // A character's collider is destroyed through the character, so nothing below may run for it.
  if (collider->character_ != nullptr) {
    Destroy(collider->character_);
    return;
  }
  // Comes first because the listener is called from here and should still find the collider
  // complete.
  DropPairsOf(collider, true);
  // Ignore lists hold plain pointers on both sides; without this the other colliders would keep a
  // dangling one.
  for (const Collider* other : collider->ignored_)
    std::erase(const_cast<Collider*>(other)->ignored_, collider);
  if (collider->inWorld_) WakeBodiesNear(*collider);
  collider->RemoveFromWorld();
  if (collider->body_ != nullptr) {
    RigidBody* body = collider->body_;
    std::erase_if(bodies_, [&](const auto& b) { return b.get() == body; });
  }
  // The last collider fills the gap, so removal does not shift the rest. Destroying index 1 of 5
  // moves the one at index 4 to 1, and its index_ must follow. The order of the list is therefore
  // not stable.
  const std::size_t index = collider->index_;
  if (index + 1 != colliders_.size()) {
    std::swap(colliders_[index], colliders_.back());
    colliders_[index]->index_ = index;
  }
  colliders_.pop_back();
}

void World::SetGravity(const Vector3& gravity) {
  impl_->world.setGravity(ToBt(gravity));
  // Bullet passes new gravity only to bodies that are awake, so each body is updated here, which
  // also respects its own gravity setting. Waking them lets resting bodies react.
  for (auto& b : bodies_) {
    b->ApplyGravity();
    b->WakeUp();
  }
}

Vector3 World::Gravity() const { return ToGlm(impl_->world.getGravity()); }

void World::IgnoreCollision(Collider& a, Collider& b, bool ignore) {
  if (&a == &b) return;
  if (ignore) {
    if (a.IgnoresCollisionWith(b)) return;
    a.ignored_.push_back(&b);
    b.ignored_.push_back(&a);
    if (a.inWorld_ && b.inWorld_) {
      // Bullet applies the overlap filter only when a pair is formed, so an existing pair has to
      // be removed by hand, together with its cached contacts.
      impl_->world.getPairCache()->removeOverlappingPair(
          a.object_->getBroadphaseHandle(), b.object_->getBroadphaseHandle(), &impl_->dispatcher);
    }
    // An ignored pair stops touching at once; a trigger it was in sees it leave.
    for (auto it = triggerPairs_.begin(); it != triggerPairs_.end();) {
      if ((it->a == &a && it->b == &b) || (it->a == &b && it->b == &a)) {
        Queue({ContactEventType::TriggerExit, it->a, it->b, nullptr});
        it = triggerPairs_.erase(it);
      } else {
        ++it;
      }
    }
    // Unlike the trigger pairs above, a colliding pair is forgotten without an exit event.
    std::erase(collisionPairs_, Ordered(&a, &b));
  } else {
    if (!a.IgnoresCollisionWith(b)) return;
    std::erase(a.ignored_, &b);
    std::erase(b.ignored_, &a);
    // Let the broadphase find the pair again.
    if (a.inWorld_) impl_->world.refreshBroadphaseProxy(a.object_.get());
  }
}

void World::Step(float step) {
  // Written as a negation so that NaN is refused as well.
  if (!(step > 0.0f) || !std::isfinite(step)) return;
  for (auto& b : bodies_) {
    if (b->kinematic_) continue;
    btRigidBody* rb = b->BulletBody();
    if (glm::dot(b->pendingAcceleration_, b->pendingAcceleration_) > 0.0f) {
      // Acceleration times step gives the change of velocity: 10 over 0.02 s adds 0.2. The sum is
      // cleared afterwards, so each request acts for one step.
      rb->setLinearVelocity(rb->getLinearVelocity() +
                            ToBt(b->pendingAcceleration_ * step) * rb->getLinearFactor());
      b->pendingAcceleration_ = Vector3(0.0f);
    }
    if (glm::dot(b->pendingAngularAcceleration_, b->pendingAngularAcceleration_) > 0.0f) {
      rb->setAngularVelocity(rb->getAngularVelocity() +
                             ToBt(b->pendingAngularAcceleration_ * step) * rb->getAngularFactor());
      b->pendingAngularAcceleration_ = Vector3(0.0f);
    }
  }
  // maxSubSteps = 0: exactly one internal step of `step` seconds, no interpolation.
  impl_->world.stepSimulation(step, 0, step);
  // Contacts and torques can spin a body past its limit during the step, so the limit is enforced
  // afterwards.
  for (auto& b : bodies_) {
    if (b->kinematic_) continue;
    btRigidBody* rb = b->BulletBody();
    const btVector3 w = rb->getAngularVelocity();
    const float len = w.length();
    if (len > b->maxAngularVelocity_ && len > 0.0f)
      rb->setAngularVelocity(w * (b->maxAngularVelocity_ / len));
  }
  // Both run after the simulation so that they see the new poses. They only queue events; the
  // listener is called later by DispatchEvents.
  DetectTriggers();
  DetectCollisions();
}

// Finds the overlaps of triggers, for which Bullet makes no contacts: a box query yields
// candidates and an exact pair test confirms them. Two triggers never form a pair, so the trigger
// is always `a` and the other collider `b`.
void World::DetectTriggers() {
  scratchPairs_.clear();
  CandidateCollector collector;
  collector.out = &impl_->candidates;
  for (auto& owned : colliders_) {
    Collider* t = owned.get();
    if (!t->trigger_ || !t->inWorld_) continue;
    btVector3 bmin, bmax;
    t->object_->getCollisionShape()->getAabb(t->object_->getWorldTransform(), bmin, bmax);
    impl_->candidates.clear();
    impl_->broadphase.aabbTest(bmin, bmax, collector);
    for (btCollisionObject* object : impl_->candidates) {
      Collider* o = ColliderOf(object);
      if (o == nullptr || o == t || o->trigger_ || !o->inWorld_) continue;
      // As with contacts, at least one side must be able to move on its own.
      const bool moving = t->body_ || t->character_ || o->body_ || o->character_;
      if (!moving || t->IgnoresCollisionWith(*o)) continue;
      AnyContact contact;
      impl_->world.contactPairTest(t->object_.get(), object, contact);
      if (contact.found) scratchPairs_.push_back({t, o});
    }
  }
  std::sort(scratchPairs_.begin(), scratchPairs_.end());
  scratchPairs_.erase(std::unique(scratchPairs_.begin(), scratchPairs_.end()), scratchPairs_.end());
  std::size_t i = 0, j = 0;
  // Walks the old and the new list side by side: a pair only in the old one has left, one only in
  // the new one has entered, one in both is silent. With pairs A, B before and B, C now, this
  // queues an exit for A and an enter for C. Both lists must be sorted the same way; erasing
  // single pairs elsewhere keeps that order.
  while (i < triggerPairs_.size() || j < scratchPairs_.size()) {
    if (j == scratchPairs_.size() || (i < triggerPairs_.size() && triggerPairs_[i] < scratchPairs_[j])) {
      Queue({ContactEventType::TriggerExit, triggerPairs_[i].a, triggerPairs_[i].b, nullptr});
      ++i;
    } else if (i == triggerPairs_.size() || scratchPairs_[j] < triggerPairs_[i]) {
      Queue({ContactEventType::TriggerEnter, scratchPairs_[j].a, scratchPairs_[j].b, nullptr});
      ++j;
    } else {
      ++i;
      ++j;
    }
  }
  // The new pairs become the reference for the next step, and the old buffer is reused as scratch
  // space.
  triggerPairs_.swap(scratchPairs_);
}

void World::DetectCollisions() {
  scratchPairs_.clear();
  const int count = impl_->dispatcher.getNumManifolds();
  for (int m = 0; m < count; ++m) {
    btPersistentManifold* manifold = impl_->dispatcher.getManifoldByIndexInternal(m);
    // Bullet keeps a manifold for pairs that are merely close, so at least one point has to be
    // near contact. The tolerance of 0.01 keeps a resting body, whose gap wavers around zero, from
    // alternating between exit and enter.
    bool touching = false;
    for (int p = 0; p < manifold->getNumContacts() && !touching; ++p)
      touching = manifold->getContactPoint(p).getDistance() <= 0.01f;
    if (!touching) continue;
    Collider* a = ColliderOf(manifold->getBody0());
    Collider* b = ColliderOf(manifold->getBody1());
    if (a == nullptr || b == nullptr) continue;
    // Bullet may report the two in either order; one fixed order lets the comparison with the last
    // step and the removal of duplicates work.
    scratchPairs_.push_back(Ordered(a, b));
  }
  std::sort(scratchPairs_.begin(), scratchPairs_.end());
  scratchPairs_.erase(std::unique(scratchPairs_.begin(), scratchPairs_.end()), scratchPairs_.end());
  std::size_t i = 0, j = 0;
  while (i < collisionPairs_.size() || j < scratchPairs_.size()) {
    if (j == scratchPairs_.size() ||
        (i < collisionPairs_.size() && collisionPairs_[i] < scratchPairs_[j])) {
      Queue({ContactEventType::CollisionExit, collisionPairs_[i].a, collisionPairs_[i].b, nullptr});
      ++i;
    } else if (i == collisionPairs_.size() || scratchPairs_[j] < collisionPairs_[i]) {
      Queue({ContactEventType::CollisionEnter, scratchPairs_[j].a, scratchPairs_[j].b, nullptr});
      ++j;
    } else {
      ++i;
      ++j;
    }
  }
  collisionPairs_.swap(scratchPairs_);
}

void World::Queue(const ContactEvent& event) { events_.push_back(event); }

// Forgets the pairs that contain the collider. When it lives on, its exits join the queue; when it
// is being destroyed, they go to the listener before this returns, as no pointer to it may stay
// queued.
void World::DropPairsOf(Collider* collider, bool destroying) {
  auto involves = [collider](const auto& p) { return p.a == collider || p.b == collider; };
  std::vector<ContactEvent> now;
  for (auto it = triggerPairs_.begin(); it != triggerPairs_.end();) {
    if (involves(*it)) {
      ContactEvent e{ContactEventType::TriggerExit, it->a, it->b, destroying ? collider : nullptr};
      if (destroying) now.push_back(e);
      else Queue(e);
      it = triggerPairs_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = collisionPairs_.begin(); it != collisionPairs_.end();) {
    if (involves(*it)) {
      ContactEvent e{ContactEventType::CollisionExit, it->a, it->b, destroying ? collider : nullptr};
      if (destroying) now.push_back(e);
      else Queue(e);
      it = collisionPairs_.erase(it);
    } else {
      ++it;
    }
  }
  if (!destroying) return;
  // Pending events must not outlive the collider; exits still reach the other side now.
  for (ContactEvent& e : events_) {
    if (!involves(e)) continue;
    // An exit still waiting, for instance from disabling the collider just before, is delivered
    // now as well; waiting enter events are discarded.
    if (e.type == ContactEventType::TriggerExit || e.type == ContactEventType::CollisionExit) {
      ContactEvent copy = e;
      copy.destroying = collider;
      now.push_back(copy);
    }
    // The entry is blanked, not erased, because DispatchEvents may be in the middle of this list
    // and would skip an event if the rest moved up.
    e.a = e.b = nullptr;
  }
  if (listener_ != nullptr)
    for (const ContactEvent& e : now) listener_->OnContact(e);
}

void World::DispatchEvents() {
  // A listener that calls this again returns at once; the loop already running also reaches the
  // events added meanwhile.
  if (dispatching_) return;
  if (listener_ == nullptr) {
    events_.clear();
    return;
  }
  dispatching_ = true;
  // Index loop: listeners may queue more events or clear entries of destroyed colliders.
  for (std::size_t i = 0; i < events_.size(); ++i) {
    // A copy, because the listener may queue events and so move the list's storage.
    const ContactEvent e = events_[i];
    if (e.a == nullptr || e.b == nullptr) continue;
    listener_->OnContact(e);
  }
  events_.clear();
  dispatching_ = false;
}

// Wakes bodies whose bounds come within 0.1 of the collider's, so that bodies just resting on it
// are included. It uses its own list and leaves the shared candidate buffer alone.
void World::WakeBodiesNear(const Collider& collider) {
  Vector3 min, max;
  collider.GetBounds(min, max);
  CandidateCollector collector;
  std::vector<btCollisionObject*> near;
  collector.out = &near;
  impl_->broadphase.aabbTest(ToBt(min - Vector3(0.1f)), ToBt(max + Vector3(0.1f)), collector);
  for (btCollisionObject* object : near) {
    Collider* c = ColliderOf(object);
    if (c != nullptr && c != &collider && c->body_ != nullptr) c->body_->WakeUp();
  }
}

bool World::Accepts(const Collider& collider, const QueryFilter& filter) {
  return AcceptsCollider(collider, filter);
}

bool World::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                    float maxDistance, const QueryFilter& filter) const {
  const float dirLen = glm::length(direction);
  // The negated comparison rejects both a zero direction and one containing NaN. `hit` is only
  // written when something is found.
  if (!(dirLen > 0.0f) || !core::math::IsFinite(origin) || std::isnan(maxDistance)) return false;
  const Vector3 dir = direction / dirLen;
  float length = 0.0f;
  if (!RayLength(impl_->broadphase, origin, dir, maxDistance, length)) return false;
  const btVector3 from = ToBt(origin);
  const btVector3 to = ToBt(origin + dir * length);
  ClosestRay callback(filter);
  impl_->world.rayTest(from, to, callback);
  if (callback.m_collisionObject == nullptr) return false;
  btVector3 n = callback.normalInWorld
                    ? callback.normal
                    : callback.m_collisionObject->getWorldTransform().getBasis() * callback.normal;
  // Bullet reports the hit as a fraction of the ray: 0.25 of a ray of length 32 is a distance of
  // 8.
  hit.distance = callback.m_closestHitFraction * length;
  hit.point = origin + dir * hit.distance;
  hit.normal = ToGlm(n.safeNormalize());
  hit.collider = ColliderOf(callback.m_collisionObject);
  return true;
}

int World::RaycastAll(const Vector3& origin, const Vector3& direction,
                      std::vector<RaycastHit>& hits, float maxDistance,
                      const QueryFilter& filter) const {
  hits.clear();
  const float dirLen = glm::length(direction);
  if (!(dirLen > 0.0f) || !core::math::IsFinite(origin) || std::isnan(maxDistance)) return 0;
  const Vector3 dir = direction / dirLen;
  float length = 0.0f;
  if (!RayLength(impl_->broadphase, origin, dir, maxDistance, length)) return 0;
  // Entries arrive in the order in which the broadphase visits objects, one per collider, so the
  // hits have to be sorted by distance below.
  impl_->rayEntries.clear();
  AllRays callback(filter, impl_->rayEntries);
  impl_->world.rayTest(ToBt(origin), ToBt(origin + dir * length), callback);
  for (const AllRays::Entry& e : impl_->rayEntries) {
    RaycastHit h;
    h.distance = e.fraction * length;
    h.point = origin + dir * h.distance;
    btVector3 n = e.normal;
    h.normal = ToGlm(n.safeNormalize());
    h.collider = ColliderOf(e.object);
    hits.push_back(h);
  }
  std::sort(hits.begin(), hits.end(),
            [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
  return static_cast<int>(hits.size());
}

bool World::SphereCast(const Vector3& origin, float radius, const Vector3& direction,
                       RaycastHit& hit, float maxDistance, const QueryFilter& filter) const {
  const float dirLen = glm::length(direction);
  if (!(dirLen > 0.0f) || !(radius > 0.0f) || !core::math::IsFinite(origin) || std::isnan(maxDistance))
    return false;
  const Vector3 dir = direction / dirLen;
  float length = 0.0f;
  // The sphere can touch something while its center is still a radius outside the bounds, so the
  // padding grows by the radius.
  if (!RayLength(impl_->broadphase, origin, dir, maxDistance, length, radius + 1.0f)) return false;
  btSphereShape sphere(radius);
  ClosestSweep callback(filter);
  const btTransform from(btQuaternion::getIdentity(), ToBt(origin));
  const btTransform to(btQuaternion::getIdentity(), ToBt(origin + dir * length));
  impl_->world.convexSweepTest(&sphere, from, to, callback, 0.0f);
  if (callback.object == nullptr) return false;
  // This is how far the sphere's center travels, not the distance to the contact point: a sphere
  // of radius 0.5 facing a wall 10 away reports 9.5, with the point on the wall.
  hit.distance = callback.m_closestHitFraction * length;
  hit.point = ToGlm(callback.point);
  hit.normal = ToGlm(callback.normal.safeNormalize());
  hit.collider = ColliderOf(callback.object);
  return true;
}

bool World::Overlaps(const Collider& collider, const Vector3& center, float radius) const {
  const Shape& s = collider.shape_;
  const Pose pose = collider.GetPose();
  const Vector3 shapeCenter = pose.position + core::math::Rotate(pose.rotation, s.center);
  switch (s.type) {
    case ShapeType::Sphere: {
      const float reach = radius + s.radius;
      return glm::dot(center - shapeCenter, center - shapeCenter) <= reach * reach;
    }
    case ShapeType::Box: {
      // The conjugate of a unit rotation is its inverse, so this puts the center into the box's
      // own axes. Clamping gives the nearest point of the box: for a size of 2, a center at x =
      // 1.5 is 0.5 away and needs a radius of at least 0.5. A center inside the box gives 0 and
      // always overlaps.
      const Vector3 local = core::math::Rotate(glm::conjugate(pose.rotation), center - shapeCenter);
      const Vector3 half = glm::abs(s.size) * 0.5f;
      const Vector3 d = local - glm::clamp(local, -half, half);
      return glm::dot(d, d) <= radius * radius;
    }
    case ShapeType::Capsule: {
      Vector3 axis(0.0f);
      axis[s.direction] = 1.0f;
      axis = core::math::Rotate(pose.rotation, axis);
      // Half the distance between the cap centers: height 2 and radius 0.5 give 0.5. The test then
      // reduces to the distance from that segment.
      const float halfSegment = std::max(0.0f, s.height * 0.5f - s.radius);
      const Vector3 p = ClosestOnSegment(center, shapeCenter - axis * halfSegment,
                                         shapeCenter + axis * halfSegment);
      const float reach = radius + s.radius;
      return glm::dot(center - p, center - p) <= reach * reach;
    }
    case ShapeType::Mesh: {
      const Vector3 local = core::math::Rotate(glm::conjugate(pose.rotation), center - pose.position);
      SphereTriangleTest test;
      test.center = ToBt(local);
      test.radius2 = radius * radius;
      // The cast holds because BuildShape never wraps a mesh in a compound. Only the surface is
      // tested, so a sphere floating inside a closed mesh without touching a triangle does not
      // overlap it.
      static_cast<btConcaveShape*>(collider.shape3d_.get())->processAllTriangles(&test, ToBt(local - Vector3(radius)),
                                             ToBt(local + Vector3(radius)));
      return test.hit;
    }
  }
  return false;
}

int World::OverlapSphere(const Vector3& center, float radius, std::vector<Collider*>& colliders,
                         const QueryFilter& filter) const {
  colliders.clear();
  // Radius 0 is allowed and tests a single point; negative and NaN radii find nothing, and
  // `colliders` is left empty.
  if (!(radius >= 0.0f) || !core::math::IsFinite(center)) return 0;
  CandidateCollector collector;
  collector.out = &impl_->candidates;
  impl_->candidates.clear();
  impl_->broadphase.aabbTest(ToBt(center - Vector3(radius)), ToBt(center + Vector3(radius)),
                             collector);
  for (btCollisionObject* object : impl_->candidates) {
    Collider* c = ColliderOf(object);
    if (c == nullptr || !c->inWorld_ || !AcceptsCollider(*c, filter)) continue;
    if (Overlaps(*c, center, radius)) colliders.push_back(c);
  }
  return static_cast<int>(colliders.size());
}

bool World::CheckSphere(const Vector3& center, float radius, const QueryFilter& filter) const {
  std::vector<Collider*> found;
  return OverlapSphere(center, radius, found, filter) > 0;
}

}  // namespace physics::sim
