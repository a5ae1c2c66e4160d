// The physics world bound to the engine: collider, rigid body and character controller
// components that follow their objects' transforms, and the system that steps the world on the
// fixed step and delivers trigger and collision callbacks to both objects of a contact.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine/engine.hpp"
#include "platform/physics/world.hpp"

namespace physics {

class PhysicsSystem;
class Rigidbody;

// Base of every collider component; contacts and queries name one of these.
class Collider : public engine::Component {
 public:
  ~Collider() override;

  bool IsTrigger() const { return isTrigger_; }
  void SetTrigger(bool trigger);
  // Offset of the shape from the object's origin, in the object's local space.
  const Vector3& Center() const { return center_; }
  void SetCenter(const Vector3& center);
  Rigidbody* AttachedRigidbody() const;
  // World-space bounds; zero while the collider is not in the world.
  void GetBounds(Vector3& min, Vector3& max) const;
  // The collider inside the simulation (null before the first enable and after destruction).
  sim::Collider* Handle() const { return handle_; }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 protected:
  Collider() = default;
  // A copy (from a template) has the settings, not the original's place in the world.
  Collider(const Collider& other);
  // The shape for the object's current scale.
  virtual sim::Shape MakeShape(const Vector3& scale) const = 0;
  // Applies changed settings to the shape in the world.
  virtual void Rebuild();
  PhysicsSystem* System() const { return system_; }

 private:
  friend class PhysicsSystem;
  friend class Rigidbody;
  virtual void CreateHandle();
  virtual void DestroyHandle();

  bool isTrigger_ = false;
  Vector3 center_{0.0f};
  bool active_ = false;
  std::size_t index_ = 0;

 protected:
  Vector3 syncedScale_{1.0f};
  std::uint64_t syncedSignature_ = 0;
  sim::Collider* handle_ = nullptr;
  PhysicsSystem* system_ = nullptr;
};

class BoxCollider final : public Collider {
 public:
  explicit BoxCollider(const Vector3& size = Vector3(1.0f), const Vector3& center = Vector3(0.0f));
  const Vector3& Size() const { return size_; }
  void SetSize(const Vector3& size);

 private:
  sim::Shape MakeShape(const Vector3& scale) const override;
  Vector3 size_;
};

class SphereCollider final : public Collider {
 public:
  explicit SphereCollider(float radius = 0.5f, const Vector3& center = Vector3(0.0f));
  float Radius() const { return radius_; }
  void SetRadius(float radius);

 private:
  sim::Shape MakeShape(const Vector3& scale) const override;
  float radius_;
};

class CapsuleCollider final : public Collider {
 public:
  // direction: 0 = X, 1 = Y, 2 = Z.
  explicit CapsuleCollider(float radius = 0.5f, float height = 2.0f,
                           const Vector3& center = Vector3(0.0f), int direction = 1);
  float Radius() const { return radius_; }
  float Height() const { return height_; }
  int Direction() const { return direction_; }
  void SetRadius(float radius);
  void SetHeight(float height);
  void SetDirection(int direction);

 private:
  sim::Shape MakeShape(const Vector3& scale) const override;
  float radius_;
  float height_;
  int direction_;
};

// Static triangle mesh (level geometry); three indices per triangle, vertices in local space.
class MeshCollider final : public Collider {
 public:
  MeshCollider() = default;
  MeshCollider(std::vector<Vector3> vertices, std::vector<int> triangles);
  const std::vector<Vector3>& Vertices() const { return vertices_; }
  const std::vector<int>& Triangles() const { return triangles_; }
  void SetMesh(std::vector<Vector3> vertices, std::vector<int> triangles);

 private:
  sim::Shape MakeShape(const Vector3& scale) const override;
  std::vector<Vector3> vertices_;
  std::vector<int> triangles_;
};

// A kinematic capsule moved by Move(); its position is the object's position.
class CharacterController final : public Collider {
 public:
  explicit CharacterController(float radius = 0.5f, float height = 2.0f,
                               const Vector3& center = Vector3(0.0f));
  CharacterController(const CharacterController& other);

  // Moves the object by `displacement` with collisions; returns CollisionFlags. Does nothing
  // (with a warning) while the controller is disabled or its object inactive.
  unsigned Move(const Vector3& displacement);
  // Walks at `speed` (its vertical part ignored) for this frame, falling under the world's
  // gravity while not grounded; returns whether it is grounded afterwards.
  bool SimpleMove(const Vector3& speed);
  bool IsGrounded() const;
  unsigned Flags() const;
  // Displacement of the last move divided by that frame's time.
  Vector3 Velocity() const;

  float Radius() const { return settings_.radius; }
  float Height() const { return settings_.height; }
  float SlopeLimit() const { return settings_.slopeLimit; }
  float StepOffset() const { return settings_.stepOffset; }
  float SkinWidth() const { return settings_.skinWidth; }
  void SetRadius(float radius);
  void SetHeight(float height);
  void SetSlopeLimit(float degrees);
  void SetStepOffset(float stepOffset);
  void SetSkinWidth(float skinWidth);

  sim::CharacterController* Body() const { return body_; }

 private:
  friend class PhysicsSystem;
  sim::Shape MakeShape(const Vector3& scale) const override;
  void CreateHandle() override;
  void DestroyHandle() override;
  void Rebuild() override { ApplySettings(); }
  sim::CharacterSettings ScaledSettings() const;
  void ApplySettings();

  sim::CharacterSettings settings_;
  sim::CharacterController* body_ = nullptr;
  float fallSpeed_ = 0.0f;
};

// Makes the first collider of its object a dynamic (or kinematic) body; the object's transform
// then follows the body after every fixed step.
class Rigidbody final : public engine::Component {
 public:
  explicit Rigidbody(float mass = 1.0f);
  Rigidbody(const Rigidbody& other);
  ~Rigidbody() override;

  float Mass() const { return mass_; }
  void SetMass(float mass);
  bool IsKinematic() const { return isKinematic_; }
  void SetKinematic(bool kinematic);
  bool UseGravity() const { return useGravity_; }
  void SetUseGravity(bool useGravity);
  bool FreezeRotation() const { return freezeRotation_; }
  void SetFreezeRotation(bool freeze);
  float Drag() const { return drag_; }
  void SetDrag(float drag);
  float AngularDrag() const { return angularDrag_; }
  void SetAngularDrag(float angularDrag);
  // Radians per second; 7 by default.
  float MaxAngularVelocity() const { return maxAngularVelocity_; }
  void SetMaxAngularVelocity(float maxAngularVelocity);

  Vector3 Velocity() const;
  void SetVelocity(const Vector3& velocity);
  // Radians per second.
  Vector3 AngularVelocity() const;
  void SetAngularVelocity(const Vector3& angularVelocity);
  void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
  void AddRelativeForce(const Vector3& force, ForceMode mode = ForceMode::Force);
  void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
  void AddRelativeTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
  bool IsSleeping() const;
  void WakeUp();
  // Pose of the body in the simulation (the transform gets it after each step).
  Vector3 Position() const;
  Quaternion Rotation() const;

  // The collider this body moves (null when the object has none).
  Collider* AttachedCollider() const { return collider_; }
  sim::RigidBody* Handle() const;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class PhysicsSystem;
  friend class Collider;
  void Apply();

  float mass_;
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  float maxAngularVelocity_ = 7.0f;
  bool useGravity_ = true;
  bool isKinematic_ = false;
  bool freezeRotation_ = false;
  bool wanted_ = false;
  Collider* collider_ = nullptr;
  PhysicsSystem* system_ = nullptr;
};

struct RaycastHit {
  Vector3 point{0.0f};
  Vector3 normal{0.0f};
  float distance = 0.0f;
  Collider* collider = nullptr;
  engine::Transform* transform = nullptr;
  Rigidbody* rigidbody = nullptr;
};

// The engine's physics: owns the world, keeps it in step with the scene and answers queries.
class PhysicsSystem final : public engine::EngineSystem, private sim::ContactListener {
 public:
  PhysicsSystem();
  ~PhysicsSystem() override;

  // The engine's physics system, added on first use.
  static PhysicsSystem& Of(engine::Engine& engine);

  sim::World& World() { return world_; }
  engine::Engine& GetEngine() const { return *engine_; }
  void SetGravity(const Vector3& gravity) { world_.SetGravity(gravity); }
  Vector3 Gravity() const { return world_.Gravity(); }

  // Nearest hit within maxDistance (kInfinity = unlimited). `from` skips that collider and the
  // colliders whose collisions with it are ignored.
  bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
               float maxDistance = kInfinity, std::uint32_t layerMask = kAllLayers,
               QueryTriggers triggers = QueryTriggers::Collide, const Collider* from = nullptr);
  bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance = kInfinity,
               std::uint32_t layerMask = kAllLayers,
               QueryTriggers triggers = QueryTriggers::Collide, const Collider* from = nullptr);
  // The nearest hit on the segment from `start` to `end`.
  bool Linecast(const Vector3& start, const Vector3& end, RaycastHit& hit,
                std::uint32_t layerMask = kAllLayers,
                QueryTriggers triggers = QueryTriggers::Collide, const Collider* from = nullptr);
  // Every collider along the ray, nearest first.
  std::vector<RaycastHit> RaycastAll(const Vector3& origin, const Vector3& direction,
                                     float maxDistance = kInfinity,
                                     std::uint32_t layerMask = kAllLayers,
                                     QueryTriggers triggers = QueryTriggers::Collide,
                                     const Collider* from = nullptr);
  bool SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                  float maxDistance = kInfinity, std::uint32_t layerMask = kAllLayers,
                  QueryTriggers triggers = QueryTriggers::Collide, const Collider* from = nullptr);
  std::vector<Collider*> OverlapSphere(const Vector3& center, float radius,
                                       std::uint32_t layerMask = kAllLayers,
                                       QueryTriggers triggers = QueryTriggers::Collide,
                                       const Collider* from = nullptr);
  // Without allocating once `out` has grown: fills `out`, returns the count.
  int OverlapSphere(const Vector3& center, float radius, std::vector<Collider*>& out,
                    std::uint32_t layerMask = kAllLayers,
                    QueryTriggers triggers = QueryTriggers::Collide, const Collider* from = nullptr);
  int RaycastAll(const Vector3& origin, const Vector3& direction, std::vector<RaycastHit>& out,
                 float maxDistance = kInfinity, std::uint32_t layerMask = kAllLayers,
                 QueryTriggers triggers = QueryTriggers::Collide, const Collider* from = nullptr);
  bool CheckSphere(const Vector3& center, float radius, std::uint32_t layerMask = kAllLayers,
                   QueryTriggers triggers = QueryTriggers::Collide);

  void IgnoreCollision(Collider& a, Collider& b, bool ignore = true);
  bool GetIgnoreCollision(const Collider& a, const Collider& b) const;
  // Every pair of colliders in the hierarchy (enabled so far) stops colliding, for bodies made
  // of loose parts such as a ragdoll.
  void IgnoreCollisionsWithin(engine::SceneObject& root);

  // Moves colliders whose objects were moved since the last sync. Runs before every fixed step;
  // queries see the scene as of then (colliders enabled since, and characters after Move, are
  // current) unless this is called, or auto sync is on, which syncs before every query at a
  // cost that grows with the number of colliders.
  void SyncTransforms();
  void SetAutoSyncTransforms(bool autoSync) { autoSync_ = autoSync; }
  bool AutoSyncTransforms() const { return autoSync_; }

  void OnAttach(engine::Engine& engine) override;
  void BeforeFixedStep(float step) override;
  void AfterFixedStep() override;

 private:
  friend class Collider;
  friend class Rigidbody;
  friend class CharacterController;

  void Register(Collider& collider);
  void Unregister(Collider& collider);
  static Rigidbody* TopBody(engine::SceneObject& object);
  void IgnoreWithinBody(Rigidbody& rb);
  // Puts the object's rigid body (if any) on its first usable collider.
  void Link(engine::SceneObject& object);
  void SyncCollider(Collider& collider, bool force);
  void WriteBack();
  void OnContact(const sim::ContactEvent& event) override;
  RaycastHit Convert(const sim::RaycastHit& hit) const;
  sim::QueryFilter Filter(std::uint32_t layerMask, QueryTriggers triggers,
                          const Collider* from) const;

  void BeforeQuery() {
    if (autoSync_) SyncTransforms();
  }

  engine::Engine* engine_ = nullptr;
  bool autoSync_ = false;
  sim::World world_;
  std::vector<Collider*> colliders_;
  std::vector<sim::RaycastHit> scratchHits_;
  std::vector<sim::Collider*> scratchColliders_;
};

// physics::Physics(engine).Raycast(...)
inline PhysicsSystem& Physics(engine::Engine& engine) { return PhysicsSystem::Of(engine); }

}  // namespace physics
