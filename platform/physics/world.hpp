// Bullet-backed physics world: colliders, triggers, rigid bodies, character controllers, ray casts
// and sphere overlaps. Knows nothing of the engine; the engine binding (physics.hpp) sits on top.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/core/math.hpp"

class btCollisionObject;
class btCollisionShape;
class btDiscreteDynamicsWorld;
class btRigidBody;
class btStridingMeshInterface;
class btConvexShape;

namespace physics {

using core::Quaternion;
using core::Vector3;

inline constexpr int kLayerCount = 32;
inline constexpr std::uint32_t kAllLayers = 0xFFFFFFFFu;
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();
inline constexpr float kDefaultFixedStep = 0.02f;

constexpr std::uint32_t LayerBit(int layer) { return 1u << static_cast<unsigned>(layer & 31); }

enum class QueryTriggers { Ignore, Collide };
enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };
// What a character's move touched.
enum CollisionFlags : unsigned { kCollidedNone = 0, kCollidedSides = 1, kCollidedAbove = 2, kCollidedBelow = 4 };

// The simulation itself, in world terms; the engine components wrap it.
namespace sim {

class World;
class RigidBody;
class CharacterController;

enum class ShapeType { Box, Sphere, Capsule, Mesh };

// Geometry of one collider in its own local frame (already scaled).
struct Shape {
  ShapeType type = ShapeType::Box;
  Vector3 size{1.0f, 1.0f, 1.0f};  // box: full extents
  float radius = 0.5f;             // sphere and capsule
  float height = 2.0f;             // capsule: total height, caps included
  int direction = 1;               // capsule axis: 0 = X, 1 = Y, 2 = Z
  Vector3 center{0.0f, 0.0f, 0.0f};
  std::vector<Vector3> vertices;  // mesh (static only)
  std::vector<int> indices;       // mesh: three per triangle

  static Shape Box(const Vector3& size, const Vector3& center = Vector3(0.0f));
  static Shape Sphere(float radius, const Vector3& center = Vector3(0.0f));
  static Shape Capsule(float radius, float height, const Vector3& center = Vector3(0.0f),
                       int direction = 1);
  static Shape Mesh(std::vector<Vector3> vertices, std::vector<int> indices);
};

struct Pose {
  Vector3 position{0.0f, 0.0f, 0.0f};
  Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// What a ray cast or overlap may report. `from` is the asking collider: it and every collider
// whose collisions with it are ignored are skipped.
struct QueryFilter {
  std::uint32_t layerMask = kAllLayers;
  QueryTriggers triggers = QueryTriggers::Collide;
  const class Collider* from = nullptr;
};

struct RaycastHit {
  Vector3 point{0.0f};
  Vector3 normal{0.0f};
  float distance = 0.0f;
  class Collider* collider = nullptr;
};

enum class ContactEventType { TriggerEnter, TriggerExit, CollisionEnter, CollisionExit };

// For trigger events `a` is the trigger and `b` the collider that entered or left it.
// `destroying` is set on exits sent while `a` or `b` is being destroyed (still valid during the call).
struct ContactEvent {
  ContactEventType type = ContactEventType::TriggerEnter;
  class Collider* a = nullptr;
  class Collider* b = nullptr;
  class Collider* destroying = nullptr;
};

class ContactListener {
 public:
  virtual ~ContactListener() = default;
  virtual void OnContact(const ContactEvent& event) = 0;
};

// One shape placed in the world: static, trigger, the shape of a rigid body, or a character's capsule.
class Collider {
 public:
  Collider(const Collider&) = delete;
  Collider& operator=(const Collider&) = delete;
  ~Collider();

  World& GetWorld() const { return *world_; }
  const Shape& GetShape() const { return shape_; }
  ShapeType Type() const { return shape_.type; }

  bool IsTrigger() const { return trigger_; }
  void SetTrigger(bool trigger);
  // A disabled collider leaves the world: queries, contacts and triggers no longer see it.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  int Layer() const { return layer_; }
  void SetLayer(int layer);

  // Pose of the collider's frame (the shape's center is offset from it). Moving a dynamic body
  // this way teleports it.
  Pose GetPose() const;
  void SetPose(const Pose& pose);
  // World-space axis-aligned bounds of the shape.
  void GetBounds(Vector3& min, Vector3& max) const;
  // Replaces the geometry (a rigid body keeps its mass; a mesh cannot replace a body's shape).
  void SetShape(const Shape& shape);

  RigidBody* Body() const { return body_; }
  CharacterController* Character() const { return character_; }
  bool IgnoresCollisionWith(const Collider& other) const;

  // Free for the owner (the engine binding keeps its component here).
  void* userData = nullptr;

  btCollisionObject* BulletObject() const { return object_.get(); }

 private:
  friend class World;
  friend class RigidBody;
  friend class CharacterController;
  Collider(World& world, Shape shape);

  void BuildShape();
  void MirrorBits();
  void AddToWorld();
  void RemoveFromWorld();

  World* world_;
  Shape shape_;
  // Declared so that the object goes first, then the shapes, then the mesh data they point at.
  std::unique_ptr<btStridingMeshInterface> mesh_;
  std::unique_ptr<btCollisionShape> child3d_;   // the real shape when wrapped in a compound
  std::unique_ptr<btCollisionShape> shape3d_;   // the shape given to Bullet (compound when offset)
  std::unique_ptr<btCollisionObject> object_;
  RigidBody* body_ = nullptr;
  CharacterController* character_ = nullptr;
  std::vector<const Collider*> ignored_;
  bool trigger_ = false;
  bool enabled_ = true;
  bool inWorld_ = false;
  int layer_ = 0;
  std::size_t index_ = 0;
  std::uint64_t serial_ = 0;
};

// Dynamic (or kinematic) body moving its collider.
class RigidBody {
 public:
  RigidBody(const RigidBody&) = delete;
  RigidBody& operator=(const RigidBody&) = delete;

  Collider& GetCollider() const { return *collider_; }

  float Mass() const { return mass_; }
  void SetMass(float mass);
  // A kinematic body does not fall or react to forces; its pose is set from outside.
  bool IsKinematic() const { return kinematic_; }
  void SetKinematic(bool kinematic);
  bool UseGravity() const { return useGravity_; }
  void SetUseGravity(bool useGravity);
  void SetFreezeRotation(bool freeze);
  // Damping per second, as drag coefficients.
  void SetDrag(float drag);
  void SetAngularDrag(float angularDrag);
  // Angular speed cap in radians per second.
  void SetMaxAngularVelocity(float maxAngularVelocity) { maxAngularVelocity_ = maxAngularVelocity; }

  Vector3 Velocity() const;
  void SetVelocity(const Vector3& velocity);
  // Radians per second, world axes.
  Vector3 AngularVelocity() const;
  void SetAngularVelocity(const Vector3& angularVelocity);

  void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
  void AddRelativeForce(const Vector3& force, ForceMode mode = ForceMode::Force);
  void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
  void AddRelativeTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);

  Pose GetPose() const { return collider_->GetPose(); }
  void SetPose(const Pose& pose) { collider_->SetPose(pose); }
  bool IsSleeping() const;
  void WakeUp();

  btRigidBody* BulletBody() const;

 private:
  friend class World;
  friend class Collider;
  explicit RigidBody(Collider& collider, float mass);
  void ApplyMassProperties();
  void ApplyGravity();

  Collider* collider_;
  float mass_;
  bool kinematic_ = false;
  bool useGravity_ = true;
  float maxAngularVelocity_ = 7.0f;
  Vector3 pendingAcceleration_{0.0f};
  Vector3 pendingAngularAcceleration_{0.0f};
};

struct CharacterSettings {
  float radius = 0.5f;
  float height = 2.0f;
  Vector3 center{0.0f, 0.0f, 0.0f};  // capsule center relative to the character's position
  float slopeLimit = 45.0f;          // degrees; steeper surfaces are walls
  float stepOffset = 0.3f;
  float skinWidth = 0.02f;           // gap kept between the capsule and what it touches
  float minMoveDistance = 0.0f;
  int layer = 0;
};

// A kinematic capsule moved by displacements; it slides along what it hits, climbs steps and
// walkable slopes, and is stopped by walls and steep slopes.
class CharacterController {
 public:
  CharacterController(const CharacterController&) = delete;
  CharacterController& operator=(const CharacterController&) = delete;
  ~CharacterController();

  // Moves by `displacement` with collisions; returns CollisionFlags. With deltaTime > 0 the
  // velocity becomes the displacement actually made divided by it.
  unsigned Move(const Vector3& displacement, float deltaTime = 0.0f);
  bool IsGrounded() const { return grounded_; }
  unsigned Flags() const { return flags_; }
  Vector3 Velocity() const { return velocity_; }

  Vector3 Position() const { return position_; }
  // Teleports without collisions.
  void SetPosition(const Vector3& position);
  const CharacterSettings& Settings() const { return settings_; }
  void SetSettings(const CharacterSettings& settings);

  Collider& GetCollider() const { return *collider_; }
  // The controller is enabled with its collider; a disabled controller does not move.
  bool Enabled() const;
  void SetEnabled(bool enabled);

 private:
  friend class World;
  CharacterController(World& world, const CharacterSettings& settings, const Vector3& position);

  struct SweepHit;
  bool Sweep(const Vector3& from, const Vector3& to, SweepHit& hit) const;
  // snap < 0: never move past `length`; snap >= 0: may close the gap up to that much further.
  bool Cast(const Vector3& from, const Vector3& dir, float length, SweepHit& hit, float& moved,
            float snap = -1.0f) const;
  bool GroundUnder(const SweepHit& hit, const Vector3& moveDir, float feetY) const;
  Vector3 SlideMove(Vector3 position, const Vector3& move, bool sidePass, unsigned& flags) const;
  Vector3 MoveOnce(const Vector3& start, const Vector3& displacement, float stepUp,
                   bool snapToGround, unsigned& flags, bool& steepLanding) const;
  void RecoverFromPenetration();
  void SyncObject();
  bool Walkable(const Vector3& normal) const;

  World* world_;
  CharacterSettings settings_;
  std::unique_ptr<btConvexShape> sweepShape_;
  Collider* collider_ = nullptr;
  Vector3 position_{0.0f};
  Vector3 velocity_{0.0f};
  bool grounded_ = false;
  unsigned flags_ = kCollidedNone;
};

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  Collider* CreateCollider(const Shape& shape, const Pose& pose = {}, bool isTrigger = false,
                           int layer = 0);
  // Turns a collider into a rigid body (not for meshes); returns null when it cannot.
  RigidBody* AddRigidBody(Collider& collider, float mass = 1.0f);
  void RemoveRigidBody(Collider& collider);
  CharacterController* CreateCharacter(const CharacterSettings& settings, const Vector3& position);
  // Destroys the collider (and its body); exits of triggers it was in are sent to the listener now.
  void Destroy(Collider* collider);
  void Destroy(CharacterController* character);

  void SetGravity(const Vector3& gravity);
  Vector3 Gravity() const;

  // Collisions between the two colliders are ignored (or not); queries from one skip the other.
  void IgnoreCollision(Collider& a, Collider& b, bool ignore = true);

  // One simulation step of exactly `step` seconds, then trigger and collision detection.
  void Step(float step);
  // Delivers the events found since the last dispatch; safe against destruction and disabling
  // inside the listener.
  void DispatchEvents();
  void SetListener(ContactListener* listener) { listener_ = listener; }

  // Nearest hit along the ray within maxDistance (kInfinity = unlimited).
  bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
               float maxDistance = kInfinity, const QueryFilter& filter = {}) const;
  // Every collider the ray crosses (nearest hit of each), sorted by distance; returns the count.
  int RaycastAll(const Vector3& origin, const Vector3& direction, std::vector<RaycastHit>& hits,
                 float maxDistance = kInfinity, const QueryFilter& filter = {}) const;
  // Nearest collider a sphere meets when swept along the ray (what it already overlaps at the
  // start may be missed); distance is how far the sphere's center travelled.
  bool SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                  float maxDistance = kInfinity, const QueryFilter& filter = {}) const;
  // Colliders touching or inside the sphere; returns the count.
  int OverlapSphere(const Vector3& center, float radius, std::vector<Collider*>& colliders,
                    const QueryFilter& filter = {}) const;
  bool CheckSphere(const Vector3& center, float radius, const QueryFilter& filter = {}) const;

  const std::vector<std::unique_ptr<Collider>>& Colliders() const { return colliders_; }
  const std::vector<std::unique_ptr<RigidBody>>& Bodies() const { return bodies_; }
  std::size_t TriggerContactCount() const { return triggerPairs_.size(); }

  btDiscreteDynamicsWorld* BulletWorld() const;

 private:
  friend class Collider;
  friend class RigidBody;
  friend class CharacterController;
  struct Impl;
  struct Pair {
    Collider* a;
    Collider* b;
    bool operator==(const Pair& o) const { return a == o.a && b == o.b; }
    // By creation order, so events come out in the same order on every run.
    bool operator<(const Pair& o) const {
      return a->serial_ < o.a->serial_ || (a == o.a && b->serial_ < o.b->serial_);
    }
  };

  static Pair Ordered(Collider* a, Collider* b) {
    return a->serial_ < b->serial_ ? Pair{a, b} : Pair{b, a};
  }
  static bool Accepts(const Collider& collider, const QueryFilter& filter);
  bool Overlaps(const Collider& collider, const Vector3& center, float radius) const;
  void DetectTriggers();
  void DetectCollisions();
  void Queue(const ContactEvent& event);
  void DropPairsOf(Collider* collider, bool destroying);
  void WakeBodiesNear(const Collider& collider);

  std::unique_ptr<Impl> impl_;
  std::vector<std::unique_ptr<Collider>> colliders_;
  std::vector<std::unique_ptr<RigidBody>> bodies_;
  std::vector<std::unique_ptr<CharacterController>> characters_;
  std::vector<Pair> triggerPairs_;    // sorted (trigger, other)
  std::vector<Pair> collisionPairs_;  // sorted (lower address, higher address)
  std::vector<Pair> scratchPairs_;
  std::vector<ContactEvent> events_;
  ContactListener* listener_ = nullptr;
  std::uint64_t nextSerial_ = 1;
  bool dispatching_ = false;
};

}  // namespace sim
}  // namespace physics
