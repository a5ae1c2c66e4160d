// Kinematic capsule character: collide-and-slide with convex sweeps in three passes (step up,
// sideways, down), so steps and gentle slopes are climbed while walls and steep slopes block.
#include <algorithm>
#include <cmath>

#include "platform/physics/detail/bullet.hpp"
#include "platform/physics/world.hpp"

namespace physics::sim {

using detail::ToBt;
using detail::ToGlm;

namespace {

const Vector3 kUp(0.0f, 1.0f, 0.0f);
constexpr int kMaxSlides = 4;

struct SweepCallback final : btCollisionWorld::ConvexResultCallback {
  const Collider* self = nullptr;
  btVector3 direction{0, 0, 0};
  btVector3 normal{0, 0, 0};
  btVector3 point{0, 0, 0};
  const btCollisionObject* object = nullptr;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* c = static_cast<const Collider*>(
        static_cast<btCollisionObject*>(proxy->m_clientObject)->getUserPointer());
    if (c == nullptr || c == self || c->IsTrigger()) return false;
    return !self->IgnoresCollisionWith(*c);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    const btVector3 n =
        normalInWorldSpace
            ? r.m_hitNormalLocal
            : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // Surfaces we are moving away from, or along (touching within the skin, with contact
    // normals a hair off perpendicular), do not block.
    if (n.dot(direction) >= -5e-3f) return m_closestHitFraction;
    if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    normal = n;
    point = r.m_hitPointLocal;  // Bullet fills this in world space for sweeps
    object = r.m_hitCollisionObject;
    return r.m_hitFraction;
  }
};

struct PenetrationCallback final : btCollisionWorld::ContactResultCallback {
  const Collider* self = nullptr;
  btVector3 push{0, 0, 0};
  float deepest = 0.0f;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* c = static_cast<const Collider*>(
        static_cast<btCollisionObject*>(proxy->m_clientObject)->getUserPointer());
    if (c == nullptr || c == self || c->IsTrigger() || self->IgnoresCollisionWith(*c)) return false;
    // Moving bodies do not shove the character; it only leaves what it was placed into.
    return c->Body() == nullptr || c->Body()->IsKinematic();
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    const float depth = cp.getDistance();
    if (depth >= 0.0f) return 0.0f;
    btVector3 n = cp.m_normalWorldOnB;
    if (w0->getCollisionObject() != self->BulletObject()) n = -n;
    push += n * -depth;
    deepest = std::min(deepest, depth);
    return 0.0f;
  }
};

}  // namespace

struct CharacterController::SweepHit {
  float fraction = 1.0f;
  Vector3 normal{0.0f};
  Vector3 point{0.0f};
};

CharacterController::CharacterController(World& world, const CharacterSettings& settings,
                                         const Vector3& position)
    : world_(&world), settings_(settings), position_(position) {}

CharacterController::~CharacterController() = default;

CharacterController* World::CreateCharacter(const CharacterSettings& settings,
                                            const Vector3& position) {
  characters_.push_back(std::unique_ptr<CharacterController>(
      new CharacterController(*this, settings, position)));
  CharacterController* cc = characters_.back().get();
  cc->SetSettings(settings);
  return cc;
}

void World::Destroy(CharacterController* character) {
  if (character == nullptr) return;
  Collider* c = character->collider_;
  c->character_ = nullptr;
  Destroy(c);
  std::erase_if(characters_, [&](const auto& p) { return p.get() == character; });
}

void CharacterController::SetSettings(const CharacterSettings& settings) {
  settings_ = settings;
  settings_.radius = std::max(settings_.radius, 0.01f);
  settings_.height = std::max(settings_.height, 2.0f * settings_.radius);
  settings_.skinWidth = std::max(settings_.skinWidth, 0.001f);
  settings_.stepOffset = std::max(settings_.stepOffset, 0.0f);
  const float cylinder = settings_.height - 2.0f * settings_.radius;
  sweepShape_ = std::make_unique<btCapsuleShape>(settings_.radius, cylinder);
  const Shape shape = Shape::Capsule(settings_.radius, settings_.height, settings_.center);
  if (collider_ == nullptr) {
    collider_ = world_->CreateCollider(shape, Pose{position_, {}}, false, settings_.layer);
    const bool was = collider_->inWorld_;
    collider_->RemoveFromWorld();
    collider_->character_ = this;
    btCollisionObject* object = collider_->object_.get();
    object->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
    object->forceActivationState(DISABLE_DEACTIVATION);
    if (was) collider_->AddToWorld();
  } else {
    collider_->SetShape(shape);
    collider_->SetLayer(settings_.layer);
  }
  SyncObject();
}

bool CharacterController::Enabled() const { return collider_->Enabled(); }

void CharacterController::SetEnabled(bool enabled) {
  if (enabled) SyncObject();
  collider_->SetEnabled(enabled);
}

void CharacterController::SetPosition(const Vector3& position) {
  if (!core::math::IsFinite(position)) return;
  position_ = position;
  SyncObject();
}

void CharacterController::SyncObject() {
  collider_->object_->setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(position_)));
  if (collider_->inWorld_) world_->BulletWorld()->updateSingleAabb(collider_->object_.get());
}

bool CharacterController::Walkable(const Vector3& normal) const {
  return normal.y >= std::cos(settings_.slopeLimit * core::math::kDeg2Rad) - 1e-4f;
}

// `from` and `to` are capsule centers.
bool CharacterController::Sweep(const Vector3& from, const Vector3& to, SweepHit& hit) const {
  const Vector3 delta = to - from;
  if (glm::dot(delta, delta) < 1e-12f) return false;
  SweepCallback callback;
  callback.self = collider_;
  callback.direction = ToBt(glm::normalize(delta));
  const btTransform a(btQuaternion::getIdentity(), ToBt(from));
  const btTransform b(btQuaternion::getIdentity(), ToBt(to));
  world_->BulletWorld()->convexSweepTest(sweepShape_.get(), a, b, callback, 0.0f);
  if (callback.object == nullptr) return false;
  hit.fraction = callback.m_closestHitFraction;
  hit.normal = ToGlm(callback.normal.safeNormalize());
  hit.point = ToGlm(callback.point);
  return true;
}

bool CharacterController::Cast(const Vector3& from, const Vector3& dir, float length,
                               SweepHit& hit, float& moved, float snap) const {
  // The sweep reaches past the move by twice the skin, so a surface kept at skin distance is
  // still found (and counts as touched) despite rounding. Snapping (going down onto ground)
  // reaches further still and may close the gap beyond the move.
  const float skin = settings_.skinWidth;
  const float reach = length + 2.0f * skin + std::max(snap, 0.0f);
  if (!Sweep(from, from + dir * reach, hit)) {
    moved = length;
    return false;
  }
  const float approach = std::max(-glm::dot(dir, hit.normal), 0.1f);
  moved = std::clamp(hit.fraction * reach - skin / approach, 0.0f, snap >= 0.0f ? reach : length);
  return true;
}

bool CharacterController::GroundUnder(const SweepHit& hit, const Vector3& moveDir,
                                      float feetY) const {
  if (Walkable(hit.normal)) return true;
  // Higher than a step above where the feet started: the edge of something too tall to step on.
  if (hit.point.y > feetY + settings_.stepOffset + 1e-3f) return false;
  // Rounded contacts on a step's edge report a slanted normal; look at the surface just past
  // the contact in the direction of travel instead.
  const Vector3 flat(moveDir.x, 0.0f, moveDir.z);
  const float flatLen = glm::length(flat);
  const Vector3 ahead = flatLen > 1e-6f ? flat / flatLen * 0.02f : Vector3(0.0f);
  RaycastHit ray;
  QueryFilter filter;
  filter.triggers = QueryTriggers::Ignore;
  filter.from = collider_;
  return world_->Raycast(hit.point + ahead + kUp * 0.05f, -kUp, ray, 0.1f, filter) &&
         Walkable(ray.normal);
}

Vector3 CharacterController::SlideMove(Vector3 position, const Vector3& move, bool sidePass,
                                       unsigned& flags) const {
  Vector3 remaining = move;
  for (int i = 0; i < kMaxSlides; ++i) {
    const float len = glm::length(remaining);
    if (len < 1e-6f) break;
    const Vector3 dir = remaining / len;
    SweepHit hit;
    float moved = 0.0f;
    if (!Cast(position, dir, len, hit, moved)) {
      position += remaining;
      break;
    }
    position += dir * moved;
    Vector3 n = hit.normal;
    const bool walkable = Walkable(n);
    if (walkable) {
      if (!sidePass) flags |= kCollidedBelow;
    } else if (n.y < -0.5f) {
      flags |= kCollidedAbove;
    } else {
      flags |= kCollidedSides;
      if (sidePass) {
        // A steep slope is a wall for walking: slide along it without rising.
        const Vector3 flat(n.x, 0.0f, n.z);
        if (glm::dot(flat, flat) > 1e-8f) n = glm::normalize(flat);
      }
    }
    const Vector3 left = dir * (len - moved);
    remaining = left - n * glm::dot(left, n);
    if (sidePass && !walkable) remaining.y = std::min(remaining.y, 0.0f);
    if (glm::dot(remaining, move) <= 0.0f) break;
  }
  return position;
}

Vector3 CharacterController::MoveOnce(const Vector3& start, const Vector3& displacement,
                                      float stepUp, bool snapToGround, unsigned& flags,
                                      bool& steepLanding) const {
  Vector3 pos = start;
  const Vector3 horizontal(displacement.x, 0.0f, displacement.z);
  const float vy = displacement.y;
  const float feetY = start.y - settings_.height * 0.5f;

  // Up: the jump part plus the lift that lets the sideways pass clear a step.
  float climbed = 0.0f;
  const float up = stepUp + std::max(vy, 0.0f);
  if (up > 0.0f) {
    SweepHit hit;
    if (Cast(pos, kUp, up, hit, climbed) && vy > 0.0f) flags |= kCollidedAbove;
    pos += kUp * climbed;
  }
  const float lifted = std::min(stepUp, climbed);

  if (glm::dot(horizontal, horizontal) > 0.0f) pos = SlideMove(pos, horizontal, true, flags);

  // Down: undo the lift and apply the fall. Standing still probes for ground without moving.
  const float down = lifted + std::max(-vy, 0.0f);
  SweepHit hit;
  float moved = 0.0f;
  if (down > 0.0f) {
    // A character that was on the ground follows it down slopes it walks along.
    const float limit = std::min(settings_.slopeLimit, 80.0f) * core::math::kDeg2Rad;
    const float snap = snapToGround && vy <= 0.0f
                           ? glm::length(horizontal) * std::tan(limit) +
                                 settings_.skinWidth / std::cos(limit)
                           : 0.0f;
    if (Cast(pos, -kUp, down, hit, moved, snap)) {
      pos -= kUp * moved;
      if (GroundUnder(hit, horizontal, feetY)) {
        flags |= kCollidedBelow;
      } else {
        if (lifted > 0.0f) steepLanding = true;
        flags |= kCollidedSides;
        pos = SlideMove(pos, -kUp * (down - moved), false, flags);
      }
    } else {
      pos -= kUp * down;
    }
  } else if (vy == 0.0f) {
    if (Cast(pos, -kUp, 0.0f, hit, moved) && GroundUnder(hit, horizontal, feetY))
      flags |= kCollidedBelow;
  }
  return pos;
}

void CharacterController::RecoverFromPenetration() {
  for (int i = 0; i < 4; ++i) {
    SyncObject();
    PenetrationCallback callback;
    callback.self = collider_;
    world_->BulletWorld()->contactTest(collider_->object_.get(), callback);
    if (callback.deepest > -1e-4f) break;
    const float len = callback.push.length();
    if (len < 1e-6f) break;
    position_ += ToGlm(callback.push) + ToGlm(callback.push / len) * (settings_.skinWidth * 0.5f);
  }
  SyncObject();
}

unsigned CharacterController::Move(const Vector3& displacement, float deltaTime) {
  if (!Enabled() || !core::math::IsFinite(displacement)) return kCollidedNone;
  if (glm::length(displacement) < settings_.minMoveDistance) return flags_;
  RecoverFromPenetration();
  const Vector3 start = position_;
  const Vector3 offset = settings_.center;
  const Vector3 horizontal(displacement.x, 0.0f, displacement.z);
  const float stepUp =
      displacement.y <= 0.0f && glm::dot(horizontal, horizontal) > 1e-12f ? settings_.stepOffset : 0.0f;
  unsigned flags = kCollidedNone;
  bool steepLanding = false;
  Vector3 end = MoveOnce(start + offset, displacement, stepUp, grounded_, flags, steepLanding) - offset;
  if (steepLanding && end.y > start.y + 1e-4f) {
    // The lift carried us onto a steep slope: that is climbing it, so move again without lift.
    flags = kCollidedNone;
    steepLanding = false;
    end = MoveOnce(start + offset, displacement, 0.0f, grounded_, flags, steepLanding) - offset;
  }
  position_ = end;
  SyncObject();
  if (deltaTime > 0.0f) velocity_ = (end - start) / deltaTime;
  grounded_ = (flags & kCollidedBelow) != 0;
  flags_ = flags;
  return flags;
}

}  // namespace physics::sim
