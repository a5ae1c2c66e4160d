/*
 * Ties scene components to one simulation world held by PhysicsSystem. A collider gets its world
 * handle when it is first enabled and registers with the system; Link then decides which collider
 * of an object carries the body of its Rigidbody. In a fixed step, changed transforms are pushed
 * into the world, the world steps, and the poses of moving bodies are written back; contact events
 * go out afterwards as scene messages. A hash of the transform chain is stored after copies in
 * either direction, so a pose written by the simulation is not mistaken for a move by the game.
 */
#include "platform/physics/physics.hpp"

#include <algorithm>
#include <cmath>

#include "platform/core/format.hpp"

namespace physics {

namespace {

// Changes whenever the transform or any ancestor is moved or re-parented.
std::uint64_t Signature(const engine::Transform& transform) {
  // The address is mixed in along with the change count, so a new parent alters the hash even when
  // its count equals the old parent's. The walk goes up to the root, because moving an ancestor
  // moves the collider too.
  std::uint64_t h = 1469598103934665603ull;
  for (const engine::Transform* t = &transform; t != nullptr; t = t->Parent()) {
    h ^= reinterpret_cast<std::uintptr_t>(t) + 0x9e3779b97f4a7c15ull + t->ChangeCount();
    h *= 1099511628211ull;
  }
  return h;
}

Vector3 Abs(const Vector3& v) { return glm::abs(v); }

// Relies on userData holding a Collider pointer, which OnEnable stores. The result is null for a
// handle that has no component, so callers have to check it.
Collider* ComponentOf(const sim::Collider* c) {
  return c != nullptr ? static_cast<Collider*>(c->userData) : nullptr;
}

// The SceneObject message that carries one kind of contact event.
using Delivery = void (engine::SceneObject::*)(engine::Component&);
Delivery DeliveryFor(sim::ContactEventType type) {
  switch (type) {
    case sim::ContactEventType::TriggerEnter: return &engine::SceneObject::SendTriggerEnter;
    case sim::ContactEventType::TriggerExit: return &engine::SceneObject::SendTriggerExit;
    case sim::ContactEventType::CollisionEnter: return &engine::SceneObject::SendCollisionEnter;
    case sim::ContactEventType::CollisionExit: return &engine::SceneObject::SendCollisionExit;
  }
  // Reached for a value outside the enum; OnContact then drops the event.
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Collider

Collider::Collider(const Collider& other)
    : engine::Component(other), isTrigger_(other.isTrigger_), center_(other.center_) {}

Collider::~Collider() {
  // Normally released in OnDestroy; this covers a component destroyed without it.
  if (handle_ != nullptr && system_ != nullptr) {
    system_->Unregister(*this);
    handle_->userData = nullptr;  // no callbacks about a half-destroyed component
    DestroyHandle();
  }
}

// Remembers the scale the shape was built with, so SyncCollider can tell a change that needs a new
// shape from one that needs just a new pose.
void Collider::CreateHandle() {
  engine::Transform& t = GetTransform();
  syncedScale_ = t.LossyScale();
  handle_ = system_->World().CreateCollider(MakeShape(syncedScale_),
                                            sim::Pose{t.Position(), t.Rotation()}, isTrigger_,
                                            GetObject().Layer());
}

// handle_ is cleared before the world destroys the collider, so code that runs during the
// destruction finds a component without a handle.
void Collider::DestroyHandle() {
  sim::Collider* h = handle_;
  handle_ = nullptr;
  system_->World().Destroy(h);
}

// The first enable builds the handle. Later ones reuse it and force a sync, because SyncTransforms
// skips inactive colliders and the pose may be out of date.
void Collider::OnEnable() {
  active_ = true;
  if (handle_ == nullptr) {
    system_ = &PhysicsSystem::Of(GetEngine());
    CreateHandle();
    if (handle_ == nullptr) {
      GetEngine().Log().Error(
          core::Format("{0} on '{1}' has no usable shape", TypeName(), GetObject().Name()));
      // Without a handle the other methods do nothing or return defaults, and the next enable
      // tries to create the shape again.
      return;
    }
    handle_->userData = this;
    system_->Register(*this);
  } else {
    system_->SyncCollider(*this, true);
    handle_->SetEnabled(true);
  }
  system_->Link(GetObject());
}

// Keeps the handle for the next enable. active_ has to be cleared before Link runs, so that the
// body passes to another active collider of the object or is removed.
void Collider::OnDisable() {
  active_ = false;
  if (handle_ == nullptr) return;
  handle_->SetEnabled(false);
  system_->Link(GetObject());
}

void Collider::OnDestroy() {
  active_ = false;
  if (handle_ == nullptr) return;
  system_->Unregister(*this);
  DestroyHandle();
  // Runs last, when handle_ is null, so Link cannot pick this collider again and replaces the
  // Rigidbody's pointer to it.
  system_->Link(GetObject());
}

void Collider::SetTrigger(bool trigger) {
  isTrigger_ = trigger;
  if (handle_ != nullptr) handle_->SetTrigger(trigger);
}

void Collider::SetCenter(const Vector3& center) {
  center_ = center;
  Rebuild();
}

// Does nothing until a handle exists, since CreateHandle reads the current values anyway. This
// also lets the derived constructors call SetCenter without MakeShape running on a half-built
// object.
void Collider::Rebuild() {
  if (handle_ == nullptr) return;
  syncedScale_ = GetTransform().LossyScale();
  handle_->SetShape(MakeShape(syncedScale_));
}

// Goes by the pairing made in Link, not by mere presence on the object: with two active boxes and
// one enabled Rigidbody, the first box returns it and the second returns null.
Rigidbody* Collider::AttachedRigidbody() const {
  if (handle_ == nullptr || handle_->Body() == nullptr) return nullptr;
  for (Rigidbody* rb : GetObject().GetComponents<Rigidbody>())
    if (rb->collider_ == this) return rb;
  return nullptr;
}

// With no handle, or a disabled one, both corners are the origin, which looks the same as a real
// point there.
void Collider::GetBounds(Vector3& min, Vector3& max) const {
  if (handle_ == nullptr || !handle_->Enabled()) {
    min = max = Vector3(0.0f);
    return;
  }
  handle_->GetBounds(min, max);
}

BoxCollider::BoxCollider(const Vector3& size, const Vector3& center) : size_(size) {
  SetCenter(center);
}

void BoxCollider::SetSize(const Vector3& size) {
  size_ = size;
  Rebuild();
}

// A mirrored scale must not give a negative size, but it does move the center: size (1, 2, 1) and
// center x 0.5 under scale (-2, 1, 1) give size (2, 2, 1) and center x -1.
sim::Shape BoxCollider::MakeShape(const Vector3& scale) const {
  return sim::Shape::Box(Abs(size_ * scale), Center() * scale);
}

SphereCollider::SphereCollider(float radius, const Vector3& center) : radius_(radius) {
  SetCenter(center);
}

void SphereCollider::SetRadius(float radius) {
  radius_ = radius;
  Rebuild();
}

// A sphere cannot be stretched, so the largest axis decides: radius 0.5 under scale (1, 3, 2)
// becomes 1.5.
sim::Shape SphereCollider::MakeShape(const Vector3& scale) const {
  const Vector3 s = Abs(scale);
  return sim::Shape::Sphere(std::abs(radius_) * std::max({s.x, s.y, s.z}), Center() * scale);
}

CapsuleCollider::CapsuleCollider(float radius, float height, const Vector3& center, int direction)
    : radius_(radius), height_(height), direction_(std::clamp(direction, 0, 2)) {
  SetCenter(center);
}

void CapsuleCollider::SetRadius(float radius) {
  radius_ = radius;
  Rebuild();
}

void CapsuleCollider::SetHeight(float height) {
  height_ = height;
  Rebuild();
}

void CapsuleCollider::SetDirection(int direction) {
  direction_ = std::clamp(direction, 0, 2);
  Rebuild();
}

// direction_ indexes the axis of the capsule, hence the clamp to 0..2 where it is set. Height
// follows that axis and radius the larger of the other two: radius 0.5, height 2 and direction 1
// under scale (2, 3, 1) give radius 1 and height 6.
sim::Shape CapsuleCollider::MakeShape(const Vector3& scale) const {
  const Vector3 s = Abs(scale);
  const float along = s[direction_];
  const float across = std::max(s[(direction_ + 1) % 3], s[(direction_ + 2) % 3]);
  return sim::Shape::Capsule(std::abs(radius_) * across, std::abs(height_) * along,
                             Center() * scale, direction_);
}

MeshCollider::MeshCollider(std::vector<Vector3> vertices, std::vector<int> triangles)
    : vertices_(std::move(vertices)), triangles_(std::move(triangles)) {}

void MeshCollider::SetMesh(std::vector<Vector3> vertices, std::vector<int> triangles) {
  vertices_ = std::move(vertices);
  triangles_ = std::move(triangles);
  Rebuild();
}

// Scales a copy, so a later change of scale starts again from the unscaled mesh. The center is
// baked into the vertices: vertex x 1 with center x 1 under scale 2 ends up at 4.
sim::Shape MeshCollider::MakeShape(const Vector3& scale) const {
  std::vector<Vector3> scaled = vertices_;
  for (Vector3& v : scaled) v = v * scale + Center() * scale;
  return sim::Shape::Mesh(std::move(scaled), triangles_);
}


// ---------------------------------------------------------------------------------------------
// CharacterController

CharacterController::CharacterController(float radius, float height, const Vector3& center) {
  settings_.radius = radius;
  settings_.height = height;
  settings_.skinWidth = 0.02f;
  SetCenter(center);
}

// Takes over the settings but no simulation state; the copy builds its own body when it is
// enabled.
CharacterController::CharacterController(const CharacterController& other)
    : Collider(other), settings_(other.settings_) {}

sim::Shape CharacterController::MakeShape(const Vector3& scale) const {
  // The scale argument is not needed, because ScaledSettings reads the transform itself.
  const sim::CharacterSettings s = ScaledSettings();
  (void)scale;
  return sim::Shape::Capsule(s.radius, s.height, s.center);
}

// The capsule stands upright, so radius follows the wider of x and z, and height follows y. Radius
// 0.5 and height 2 under scale (3, 1, 1) give radius 1.5 and height 2, which the simulation then
// raises to 3, twice the radius. Step offset, skin width and slope limit are not scaled.
sim::CharacterSettings CharacterController::ScaledSettings() const {
  sim::CharacterSettings s = settings_;
  const Vector3 scale = Abs(GetTransform().LossyScale());
  s.radius = std::abs(settings_.radius) * std::max(scale.x, scale.z);
  s.height = std::abs(settings_.height) * scale.y;
  s.center = Center() * scale;
  s.layer = GetObject().Layer();
  return s;
}

// The simulation character owns its collider. handle_ just borrows it, so that the code shared
// with other colliders works on characters too.
void CharacterController::CreateHandle() {
  engine::Transform& t = GetTransform();
  syncedScale_ = t.LossyScale();
  body_ = system_->World().CreateCharacter(ScaledSettings(), t.Position());
  handle_ = &body_->GetCollider();
}

// Destroying the character destroys its collider as well, so handle_ is dropped here and must not
// be destroyed separately.
void CharacterController::DestroyHandle() {
  sim::CharacterController* body = body_;
  body_ = nullptr;
  handle_ = nullptr;
  system_->World().Destroy(body);
}

// Before the body exists, a changed value simply waits in settings_ until CreateHandle passes it
// on.
void CharacterController::ApplySettings() {
  if (body_ == nullptr) return;
  syncedScale_ = GetTransform().LossyScale();
  body_->SetSettings(ScaledSettings());
}

void CharacterController::SetRadius(float radius) {
  settings_.radius = radius;
  ApplySettings();
}
void CharacterController::SetHeight(float height) {
  settings_.height = height;
  ApplySettings();
}
void CharacterController::SetSlopeLimit(float degrees) {
  settings_.slopeLimit = degrees;
  ApplySettings();
}
void CharacterController::SetStepOffset(float stepOffset) {
  settings_.stepOffset = stepOffset;
  ApplySettings();
}
void CharacterController::SetSkinWidth(float skinWidth) {
  settings_.skinWidth = skinWidth;
  ApplySettings();
}

unsigned CharacterController::Move(const Vector3& displacement) {
  if (body_ == nullptr || !IsActiveAndEnabled() || !body_->Enabled()) {
    GetEngine().Log().Warning("CharacterController.Move called on inactive controller");
    return kCollidedNone;
  }
  // Picks up a transform the game has changed since the last sync, so the sweep starts from where
  // the object is now.
  system_->SyncCollider(*this, false);
  const unsigned flags = body_->Move(displacement, GetEngine().Clock().DeltaTime());
  engine::Transform& t = GetTransform();
  t.SetPosition(body_->Position());
  // Without the new signature, the next sync would take this move for one made by the game and set
  // the position again.
  syncedSignature_ = Signature(t);
  return flags;
}

// speed is in units per second and its y is ignored; gravity supplies the fall. On the ground the
// fall speed restarts at zero but still gains one step of gravity, and that small downward move
// keeps ground contact detected. With gravity -10 and a step of 0.1, a grounded character moves
// down by 0.1; if it is then airborne, the next step is 0.2.
bool CharacterController::SimpleMove(const Vector3& speed) {
  const float dt = GetEngine().Clock().DeltaTime();
  if (IsGrounded()) fallSpeed_ = 0.0f;
  fallSpeed_ += system_ != nullptr ? system_->Gravity().y * dt : 0.0f;
  Move(Vector3(speed.x * dt, fallSpeed_ * dt, speed.z * dt));
  return IsGrounded();
}

bool CharacterController::IsGrounded() const { return body_ != nullptr && body_->IsGrounded(); }
unsigned CharacterController::Flags() const { return body_ != nullptr ? body_->Flags() : 0u; }
Vector3 CharacterController::Velocity() const {
  return body_ != nullptr ? body_->Velocity() : Vector3(0.0f);
}

// ---------------------------------------------------------------------------------------------
// Rigidbody

Rigidbody::Rigidbody(float mass) : mass_(mass) {}

// Copies the settings but not the pairing with a collider, which Link makes once the copy is
// enabled.
Rigidbody::Rigidbody(const Rigidbody& other)
    : engine::Component(other),
      mass_(other.mass_),
      drag_(other.drag_),
      angularDrag_(other.angularDrag_),
      maxAngularVelocity_(other.maxAngularVelocity_),
      useGravity_(other.useGravity_),
      isKinematic_(other.isKinematic_),
      freezeRotation_(other.freezeRotation_) {}

Rigidbody::~Rigidbody() = default;

// The body lives on the collider chosen by Link, which may change or go away, so it is looked up
// on each call and not cached. Null means that no suitable collider carries it at the moment.
sim::RigidBody* Rigidbody::Handle() const {
  return collider_ != nullptr && collider_->handle_ != nullptr ? collider_->handle_->Body() : nullptr;
}

// Replays the stored settings on a body that Link has just created. Setters store their value even
// without a body, so nothing set earlier is lost.
void Rigidbody::Apply() {
  sim::RigidBody* b = Handle();
  if (b == nullptr) return;
  b->SetMass(mass_);
  b->SetKinematic(isKinematic_);
  b->SetUseGravity(useGravity_);
  b->SetDrag(drag_);
  b->SetAngularDrag(angularDrag_);
  b->SetFreezeRotation(freezeRotation_);
  b->SetMaxAngularVelocity(maxAngularVelocity_);
}

void Rigidbody::SetMaxAngularVelocity(float maxAngularVelocity) {
  maxAngularVelocity_ = std::max(maxAngularVelocity, 0.0f);
  if (auto* b = Handle()) b->SetMaxAngularVelocity(maxAngularVelocity_);
}

void Rigidbody::OnEnable() {
  wanted_ = true;
  system_ = &PhysicsSystem::Of(GetEngine());
  // TopBody starts its walk at this object, which holds at least this Rigidbody, so the result is
  // not null.
  system_->IgnoreWithinBody(*PhysicsSystem::TopBody(GetObject()));
  system_->Link(GetObject());
}

void Rigidbody::OnDisable() {
  // Cleared before Link, which then gives the body to another wanted Rigidbody on the object or
  // removes it.
  wanted_ = false;
  if (system_ != nullptr) system_->Link(GetObject());
}

void Rigidbody::OnDestroy() {
  wanted_ = false;
  if (system_ != nullptr) system_->Link(GetObject());
}

void Rigidbody::SetMass(float mass) {
  // Zero and negative masses become a tiny positive one.
  mass_ = std::max(mass, 1e-6f);
  if (auto* b = Handle()) b->SetMass(mass_);
}

void Rigidbody::SetKinematic(bool kinematic) {
  isKinematic_ = kinematic;
  // A body from Handle implies that collider_ is set, so it can be dereferenced below.
  if (auto* b = Handle()) {
    // Start from where the object is now.
    if (!kinematic) system_->SyncCollider(*collider_, false);
    b->SetKinematic(kinematic);
  }
}

void Rigidbody::SetUseGravity(bool useGravity) {
  useGravity_ = useGravity;
  if (auto* b = Handle()) b->SetUseGravity(useGravity);
}

void Rigidbody::SetFreezeRotation(bool freeze) {
  freezeRotation_ = freeze;
  if (auto* b = Handle()) b->SetFreezeRotation(freeze);
}

void Rigidbody::SetDrag(float drag) {
  drag_ = drag;
  if (auto* b = Handle()) b->SetDrag(drag);
}

void Rigidbody::SetAngularDrag(float angularDrag) {
  angularDrag_ = angularDrag;
  if (auto* b = Handle()) b->SetAngularDrag(angularDrag);
}

Vector3 Rigidbody::Velocity() const {
  auto* b = Handle();
  return b != nullptr ? b->Velocity() : Vector3(0.0f);
}
// Unlike mass or drag, velocity is not kept in the component: without a body the call has no
// effect, and a body created later does not receive it.
void Rigidbody::SetVelocity(const Vector3& velocity) {
  if (auto* b = Handle()) b->SetVelocity(velocity);
}
Vector3 Rigidbody::AngularVelocity() const {
  auto* b = Handle();
  return b != nullptr ? b->AngularVelocity() : Vector3(0.0f);
}
void Rigidbody::SetAngularVelocity(const Vector3& angularVelocity) {
  if (auto* b = Handle()) b->SetAngularVelocity(angularVelocity);
}
void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
  if (auto* b = Handle()) b->AddForce(force, mode);
}
void Rigidbody::AddRelativeForce(const Vector3& force, ForceMode mode) {
  if (auto* b = Handle()) b->AddRelativeForce(force, mode);
}
void Rigidbody::AddTorque(const Vector3& torque, ForceMode mode) {
  if (auto* b = Handle()) b->AddTorque(torque, mode);
}
void Rigidbody::AddRelativeTorque(const Vector3& torque, ForceMode mode) {
  if (auto* b = Handle()) b->AddRelativeTorque(torque, mode);
}
bool Rigidbody::IsSleeping() const {
  auto* b = Handle();
  return b != nullptr && b->IsSleeping();
}
void Rigidbody::WakeUp() {
  if (auto* b = Handle()) b->WakeUp();
}
// Reads the simulated pose, which can differ from the Transform until the next sync or write-back.
Vector3 Rigidbody::Position() const {
  auto* b = Handle();
  return b != nullptr ? b->GetPose().position : GetTransform().Position();
}
Quaternion Rigidbody::Rotation() const {
  auto* b = Handle();
  return b != nullptr ? b->GetPose().rotation : GetTransform().Rotation();
}

// ---------------------------------------------------------------------------------------------
// PhysicsSystem

PhysicsSystem::PhysicsSystem() { world_.SetListener(this); }

PhysicsSystem::~PhysicsSystem() {
  // Detached first, so that the world cannot call OnContact on a system that is being torn down.
  world_.SetListener(nullptr);
  // Components outliving the system (not the case with an Engine) must not reach back.
  for (Collider* c : colliders_) {
    // The handles die with the world. With the pointers null, the collider's destructor and the
    // character's accessors take their early exits.
    c->handle_ = nullptr;
    c->system_ = nullptr;
    if (auto* cc = dynamic_cast<CharacterController*>(c)) cc->body_ = nullptr;
  }
}

// Creates the system on first use, so a scene without physics components need not set one up.
PhysicsSystem& PhysicsSystem::Of(engine::Engine& engine) {
  if (auto* existing = engine.GetSystem<PhysicsSystem>()) return *existing;
  return static_cast<PhysicsSystem&>(engine.AddSystem(std::make_unique<PhysicsSystem>()));
}

void PhysicsSystem::OnAttach(engine::Engine& engine) { engine_ = &engine; }

void PhysicsSystem::Register(Collider& collider) {
  // The stored index lets Unregister find the entry without a search.
  collider.index_ = colliders_.size();
  colliders_.push_back(&collider);
  // The handle was just built from this transform, so the first regular sync has no pose to push.
  collider.syncedSignature_ = Signature(collider.GetTransform());
  // Colliders of one object never collide with each other, nor does a character with the
  // colliders of its own hierarchy.
  engine::SceneObject& object = collider.GetObject();
  for (Collider* other : object.GetComponents<Collider>())
    if (other != &collider && other->handle_ != nullptr) IgnoreCollision(collider, *other);
  // Both directions are needed, because a character may register before or after the colliders
  // around it. Whichever comes second finds the other's handle and sets up the pair.
  if (dynamic_cast<CharacterController*>(&collider) != nullptr) {
    for (Collider* other : object.GetComponentsInChildren<Collider>(true))
      if (other != &collider && other->handle_ != nullptr) IgnoreCollision(collider, *other);
  } else if (auto* owner = object.GetComponentInParent<CharacterController>()) {
    if (owner->handle_ != nullptr) IgnoreCollision(collider, *owner);
  }
  if (Rigidbody* top = TopBody(object)) IgnoreWithinBody(*top);
}

// Keeps overwriting the result on the way up, so the highest Rigidbody wins: for a limb with its
// own body under a root that has one, this is the root's. Null when there is none on the chain.
Rigidbody* PhysicsSystem::TopBody(engine::SceneObject& object) {
  Rigidbody* top = nullptr;
  for (engine::Transform* t = &object.GetTransform(); t != nullptr; t = t->Parent())
    if (Rigidbody* rb = t->GetObject().GetComponent<Rigidbody>()) top = rb;
  return top;
}

void PhysicsSystem::IgnoreWithinBody(Rigidbody& rb) {
  // Colliders under one body (its own, its children's, and those of loose parts such as a
  // ragdoll's limbs, which have no joints to keep them apart) never collide with each other.
  IgnoreCollisionsWithin(rb.GetObject());
}

// Moves the last entry into the gap, so order is not kept: removing index 0 of three puts the
// third at 0 and leaves two. The check against the stored pointer makes a repeated call harmless,
// even if the slot now belongs to another collider.
void PhysicsSystem::Unregister(Collider& collider) {
  const std::size_t i = collider.index_;
  if (i >= colliders_.size() || colliders_[i] != &collider) return;
  colliders_[i] = colliders_.back();
  colliders_[i]->index_ = i;
  colliders_.pop_back();
}

// Works out the pairing afresh, so it can be called after any change to the object's colliders or
// bodies. The first wanted Rigidbody gets the first active collider that is neither a character
// nor a mesh. If that collider already has a body, the body is left alone and keeps its motion.
void PhysicsSystem::Link(engine::SceneObject& object) {
  Rigidbody* rb = nullptr;
  for (Rigidbody* r : object.GetComponents<Rigidbody>()) {
    if (r->wanted_) {
      rb = r;
      break;
    }
  }
  // May stay null although a Rigidbody is wanted; it then has no body until a suitable collider is
  // enabled and Link runs again.
  Collider* target = nullptr;
  const std::vector<Collider*> colliders = object.GetComponents<Collider>();
  if (rb != nullptr) {
    for (Collider* c : colliders) {
      if (c->handle_ == nullptr || !c->active_ || dynamic_cast<CharacterController*>(c) != nullptr ||
          c->handle_->Type() == sim::ShapeType::Mesh)
        continue;
      target = c;
      break;
    }
  }
  // Old bodies go before a new one is added, so the object does not end up with two. When the box
  // that carried the body is disabled, the box loses it here and the sphere beside it gets a fresh
  // one below.
  for (Collider* c : colliders)
    if (c != target && c->handle_ != nullptr && c->handle_->Body() != nullptr)
      world_.RemoveRigidBody(*c->handle_);
  for (Rigidbody* r : object.GetComponents<Rigidbody>())
    if (r != rb) r->collider_ = nullptr;
  if (rb == nullptr) return;
  rb->collider_ = target;
  if (target != nullptr && target->handle_->Body() == nullptr) {
    // Forced, so the new body starts from the current pose and scale even if the signature has not
    // changed.
    SyncCollider(*target, true);
    world_.AddRigidBody(*target->handle_, rb->mass_);
    rb->Apply();
  }
}

void PhysicsSystem::SyncCollider(Collider& c, bool force) {
  if (c.handle_ == nullptr) return;
  engine::Transform& t = c.GetTransform();
  const std::uint64_t signature = Signature(t);
  // Done before the early return, because a change of layer does not alter the transform's
  // signature.
  c.handle_->SetLayer(c.GetObject().Layer());
  if (!force && signature == c.syncedSignature_) return;
  c.syncedSignature_ = signature;
  auto* character = dynamic_cast<CharacterController*>(&c);
  // Building a shape costs more than setting a pose, so it is done just when the scale differs
  // from the one last used.
  if (t.LossyScale() != c.syncedScale_) {
    if (character != nullptr) character->ApplySettings();
    else c.Rebuild();
  }
  // A character takes the position alone: its capsule stays upright whatever the rotation. body_
  // is valid here because it is created and cleared together with handle_.
  if (character != nullptr) character->body_->SetPosition(t.Position());
  else c.handle_->SetPose(sim::Pose{t.Position(), t.Rotation()});
}

void PhysicsSystem::SyncTransforms() {
  for (Collider* c : colliders_)
    if (c->active_) SyncCollider(*c, false);
}

// Copies simulated poses to the transforms. Kinematic bodies are skipped because they follow their
// transforms, not the other way round.
void PhysicsSystem::WriteBack() {
  for (const auto& body : world_.Bodies()) {
    if (body->IsKinematic() || body->IsSleeping()) continue;
    sim::Collider& handle = body->GetCollider();
    Collider* c = ComponentOf(&handle);
    if (c == nullptr || !handle.Enabled()) continue;
    const sim::Pose pose = handle.GetPose();
    engine::Transform& t = c->GetTransform();
    t.SetPositionAndRotation(pose.position, pose.rotation);
    // Marks the new pose as already known to the world. Child colliders still see a changed
    // signature, since theirs covers the parents, and are moved along at the next sync.
    c->syncedSignature_ = Signature(t);
  }
}

// The order matters: moves by the game must reach the world before it steps, and write-back must
// follow the step, or the transforms would show the previous one.
void PhysicsSystem::BeforeFixedStep(float step) {
  SyncTransforms();
  world_.Step(step);
  WriteBack();
}

// Events are sent apart from the step, so receivers find the transforms already written back.
void PhysicsSystem::AfterFixedStep() { world_.DispatchEvents(); }

// e.destroying names the collider that is going away, or is null for an ordinary event, in which
// case both sides are told. If it is a, then b alone hears of it, unless b's object is marked for
// destruction too.
void PhysicsSystem::OnContact(const sim::ContactEvent& e) {
  Collider* a = ComponentOf(e.a);
  Collider* b = ComponentOf(e.b);
  if (a == nullptr || b == nullptr) return;
  if (e.destroying != nullptr && !engine_->InFrame()) return;  // the engine is shutting down
  // A side being destroyed hears nothing more; the other side still learns of the exit.
  engine::SceneObject& objectA = a->GetObject();
  engine::SceneObject& objectB = b->GetObject();
  const bool toA = e.destroying != e.a && !(e.destroying != nullptr && objectA.IsMarkedForDestroy());
  const bool toB = e.destroying != e.b && !(e.destroying != nullptr && objectB.IsMarkedForDestroy());
  const Delivery send = DeliveryFor(e.type);
  if (send == nullptr) return;
  if (toA) (objectA.*send)(*b);
  if (toB) (objectB.*send)(*a);
}

// A hit on a collider without a component keeps its point, normal and distance, but its collider
// is null. rigidbody is set just when the collider that was hit is the one carrying the body.
RaycastHit PhysicsSystem::Convert(const sim::RaycastHit& h) const {
  RaycastHit hit;
  hit.point = h.point;
  hit.normal = h.normal;
  hit.distance = h.distance;
  hit.collider = ComponentOf(h.collider);
  if (hit.collider != nullptr) {
    hit.transform = &hit.collider->GetTransform();
    hit.rigidbody = hit.collider->AttachedRigidbody();
  }
  return hit;
}

sim::QueryFilter PhysicsSystem::Filter(std::uint32_t layerMask, QueryTriggers triggers,
                                       const Collider* from) const {
  sim::QueryFilter f;
  f.layerMask = layerMask;
  f.triggers = triggers;
  // A component that has no handle yet counts the same as passing none.
  f.from = from != nullptr ? from->handle_ : nullptr;
  return f;
}

// On a miss, hit is left as the caller had it.
bool PhysicsSystem::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                            float maxDistance, std::uint32_t layerMask, QueryTriggers triggers,
                            const Collider* from) {
  BeforeQuery();
  sim::RaycastHit h;
  if (!world_.Raycast(origin, direction, h, maxDistance, Filter(layerMask, triggers, from)))
    return false;
  hit = Convert(h);
  return true;
}

bool PhysicsSystem::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance,
                            std::uint32_t layerMask, QueryTriggers triggers, const Collider* from) {
  RaycastHit hit;
  // Goes through the overload above, which already calls BeforeQuery.
  return Raycast(origin, direction, hit, maxDistance, layerMask, triggers, from);
}

bool PhysicsSystem::SphereCast(const Vector3& origin, float radius, const Vector3& direction,
                               RaycastHit& hit, float maxDistance, std::uint32_t layerMask,
                               QueryTriggers triggers, const Collider* from) {
  BeforeQuery();
  sim::RaycastHit h;
  if (!world_.SphereCast(origin, radius, direction, h, maxDistance, Filter(layerMask, triggers, from)))
    return false;
  hit = Convert(h);
  return true;
}

bool PhysicsSystem::Linecast(const Vector3& start, const Vector3& end, RaycastHit& hit,
                             std::uint32_t layerMask, QueryTriggers triggers, const Collider* from) {
  const Vector3 delta = end - start;
  const float length = glm::length(delta);
  // Written as a negation so that a NaN length is rejected along with zero.
  if (!(length > 0.0f)) return false;
  // delta is not normalised, so this relies on the world treating it as a direction and measuring
  // the distance separately: from the origin to (0, 0, 4) it passes that vector with a limit of 4.
  return Raycast(start, delta, hit, length, layerMask, triggers, from);
}

std::vector<RaycastHit> PhysicsSystem::RaycastAll(const Vector3& origin, const Vector3& direction,
                                                  float maxDistance, std::uint32_t layerMask,
                                                  QueryTriggers triggers, const Collider* from) {
  std::vector<RaycastHit> hits;
  RaycastAll(origin, direction, hits, maxDistance, layerMask, triggers, from);
  return hits;
}

// Replaces the contents of out, and a caller that keeps the vector can reuse its memory. The raw
// hits go through the shared scratchHits_, so two calls must not overlap.
int PhysicsSystem::RaycastAll(const Vector3& origin, const Vector3& direction,
                              std::vector<RaycastHit>& out, float maxDistance,
                              std::uint32_t layerMask, QueryTriggers triggers,
                              const Collider* from) {
  BeforeQuery();
  out.clear();
  world_.RaycastAll(origin, direction, scratchHits_, maxDistance, Filter(layerMask, triggers, from));
  for (const sim::RaycastHit& h : scratchHits_) out.push_back(Convert(h));
  return static_cast<int>(out.size());
}

std::vector<Collider*> PhysicsSystem::OverlapSphere(const Vector3& center, float radius,
                                                    std::uint32_t layerMask,
                                                    QueryTriggers triggers, const Collider* from) {
  std::vector<Collider*> out;
  OverlapSphere(center, radius, out, layerMask, triggers, from);
  return out;
}

// Colliders without a component are left out, so the count can be lower than what the world found.
// RaycastAll, by contrast, keeps such hits with a null collider.
int PhysicsSystem::OverlapSphere(const Vector3& center, float radius, std::vector<Collider*>& out,
                                 std::uint32_t layerMask, QueryTriggers triggers,
                                 const Collider* from) {
  BeforeQuery();
  out.clear();
  world_.OverlapSphere(center, radius, scratchColliders_, Filter(layerMask, triggers, from));
  for (sim::Collider* c : scratchColliders_)
    if (Collider* component = ComponentOf(c)) out.push_back(component);
  return static_cast<int>(out.size());
}

bool PhysicsSystem::CheckSphere(const Vector3& center, float radius, std::uint32_t layerMask,
                                QueryTriggers triggers) {
  BeforeQuery();
  return world_.CheckSphere(center, radius, Filter(layerMask, triggers, nullptr));
}

// Needs both handles. A pair requested before both exist is not remembered, so the call has to be
// repeated once they do.
void PhysicsSystem::IgnoreCollision(Collider& a, Collider& b, bool ignore) {
  if (a.handle_ == nullptr || b.handle_ == nullptr) return;
  world_.IgnoreCollision(*a.handle_, *b.handle_, ignore);
}

// Visits each pair once: four colliders with handles make six calls, so the cost grows with the
// square of their number.
void PhysicsSystem::IgnoreCollisionsWithin(engine::SceneObject& root) {
  std::vector<Collider*> all = root.GetComponentsInChildren<Collider>(true);
  std::erase_if(all, [](const Collider* c) { return c->handle_ == nullptr; });
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = i + 1; j < all.size(); ++j) IgnoreCollision(*all[i], *all[j]);
}

// False while either collider lacks a handle.
bool PhysicsSystem::GetIgnoreCollision(const Collider& a, const Collider& b) const {
  return a.handle_ != nullptr && b.handle_ != nullptr && a.handle_->IgnoresCollisionWith(*b.handle_);
}

}  // namespace physics
