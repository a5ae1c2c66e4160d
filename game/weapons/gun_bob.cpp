/*
 * Swings the weapon node in a repeating wave while the player walks, runs or stands, and times the
 * footstep sounds by the same wave. The frame update picks a set of speed, size and tilt values
 * for the controller's state; the fixed update advances the phase with them and eases the node and
 * the camera root towards the result. The two halves feed each other through shared fields:
 * Movement works out the step sizes that StateControl chooses from, so a new speed reaches the
 * phase only after the next frame update. Awake has to come before both, as it stores the rest
 * pose they swing around.
 */
#include "game/weapons/gun_bob.hpp"

#include <cmath>

#include "platform/engine/engine.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/physics/physics.hpp"

namespace {
constexpr float kTwoPi = 6.2831855f;
constexpr float kMoving = 0.1f;
// The sine is at or above 0.97 from about 1.33 to 1.82 radians, and at or below -0.97 half a turn
// later. A phase step wider than that window of 0.49 can jump over it and lose a footstep; with
// the walk factor 0.06 and a multiplier of 1 this starts at a speed of about 8.
constexpr float kFootAt = 0.97f;
constexpr float kWalkPhase = 0.06f;
constexpr float kRunPhase = 0.03f;
constexpr float kRestRotationRate = 12.0f;
constexpr float kIdleRotationRate = 10.0f;
constexpr float kCameraRoll = 0.9f;

core::Quaternion EulerQ(const core::Vector3& degrees) { return core::math::Euler(degrees); }
}  // namespace

void qv_GunBob::Awake() {
  m_Transform = &GetTransform();
  engine::SceneObject& root = GetTransform().Root().GetObject();
  player = &root;
  motor = root.GetComponent<framework::FirstPersonController>();
  midpoint = m_Transform->LocalPosition();
  localRotation = m_Transform->LocalEulerAngles();
  intensitity_ = 1.0f;
}

void qv_GunBob::OnCloned(const engine::CloneMap& map) {
  CameraRoot = map.Remap(CameraRoot.Get());
  // The copied pointer still names the original's node. Once cleared, Movement fetches the clone's
  // own node when it finds null.
  m_Transform = nullptr;
}

void qv_GunBob::AnimatedThis(std::function<void(PlayerState)> callback, bool useAnim) {
  AnimateCallback = std::move(callback);
  useAnimation_ = useAnim;
}

void qv_GunBob::OnUpdate() {
  framework::FirstPersonController* c = motor.Get();
  if (!c) return;
  if (!useAnimation_) {
    StateControl();
  } else if (AnimateCallback) {
    AnimateCallback(c->State());
  }
}

void qv_GunBob::OnFixedUpdate() {
  if (!useAnimation_ && motor) Movement();
}

float qv_GunBob::MoveSpeed(const framework::FirstPersonController& c) const {
  switch (c.State()) {
    case PlayerState::Running: return c.RunSpeed;
    case PlayerState::Crouching: return c.CrouchSpeed;
    default: return c.WalkSpeed;
  }
}

void qv_GunBob::StateControl() {
  framework::FirstPersonController* c = motor.Get();
  if (!c) return;
  const PlayerState state = c->State();
  // In the air the last chosen values stay in force.
  if (state == PlayerState::Jumping) return;
  const float v = core::math::Magnitude(c->Velocity());
  if (state != PlayerState::Running && v > kMoving) {
    lerp = WalkLerpSpeed;
    bobbingSpeed = tempWalkSpeed;
    BobbingAmount = WalkOscillationAmount;
    eulerZ = EulerZAmount;
    eulerX = EulerXAmount;
  } else if (state == PlayerState::Running) {
    lerp = RunLerpSpeed;
    bobbingSpeed = tempRunSpeed;
    BobbingAmount = RunOscillationAmount;
    eulerZ = RunEulerZAmount;
    eulerX = RunEulerXAmount;
  }
  const engine::Input& input = GetEngine().Input();
  const bool cursorFree = !input.TouchSupported() && !input.CursorLocked();
  // This test comes second so that it can override the choice above: with a free cursor and no
  // touch support even a running player gets the idle values. The amplitude drops to a tenth, from
  // 0.04 to 0.004 with the defaults.
  if ((state != PlayerState::Running && v < kMoving) || cursorFree) {
    lerp = WalkLerpSpeed;
    bobbingSpeed = tempIdleSpeed;
    BobbingAmount = WalkOscillationAmount * 0.1f;
    eulerZ = EulerZAmount;
    eulerX = EulerXAmount;
  }
}

void qv_GunBob::Movement() {
  framework::FirstPersonController* c = motor.Get();
  if (!c) return;
  if (!m_Transform) m_Transform = &GetTransform();
  engine::Transform& node = *m_Transform;
  engine::Transform* cameraRoot = CameraRoot.Get();
  const float d = GetEngine().Clock().SmoothDeltaTime();
  const float s = MoveSpeed(*c);
  const float v = core::math::Magnitude(c->Velocity());

  tempWalkSpeed = tempRunSpeed = tempIdleSpeed = 0.0f;
  if (idleBobbingSpeed != 0.0f) {
    tempWalkSpeed = s * kWalkPhase * WalkSpeedMultiplier;
    tempRunSpeed = s * kRunPhase * RunSpeedMultiplier;
    tempIdleSpeed = idleBobbingSpeed;
  }
  // The height wave runs at twice the rate of the sideways wave, which draws the figure of eight.
  // Both are sampled before the phase advances, so phase 0 gives exactly 0 and takes the rest
  // branch below.
  waveslice = std::sin(2.0f * timer);
  waveslice2 = std::sin(timer);
  timer += bobbingSpeed;
  if (timer > kTwoPi) timer -= kTwoPi;
  // A phase that went wrong (a broken speed in the data) starts again rather than spreading.
  if (!std::isfinite(timer)) timer = 0.0f;

  // This branch sets the whole target, z included; the grounded branches write x and y alone. In
  // the air, with a wave other than 0, no target is written and the node keeps easing towards the
  // last one.
  if (waveslice == 0.0f) {
    currentPosition = midpoint;
    node.SetLocalRotation(core::math::Slerp(node.LocalRotation(), core::math::Identity(),
                                            d * kRestRotationRate));
    if (cameraRoot)
      cameraRoot->SetLocalRotation(
          core::math::Slerp(cameraRoot->LocalRotation(), core::math::Identity(), d * lerp));
  } else if (c->isGrounded()) {
    if (v > kMoving && c->State() != PlayerState::Idle) {
      // intensitity_ scales the position alone; tilt and camera roll keep their full size.
      currentPosition.x = midpoint.x + intensitity_ * BobbingAmount * waveslice2;
      currentPosition.y = midpoint.y + intensitity_ * BobbingAmount * waveslice;
      currentRotation = core::Vector3(localRotation.x + waveslice * eulerX, localRotation.y,
                                      localRotation.z + waveslice2 * eulerZ);
      node.SetLocalRotation(
          core::math::Slerp(node.LocalRotation(), EulerQ(currentRotation), d * lerp));
      // At the peak of the sideways wave an eulerZ of 5 aims for a roll of 5 * 0.9 = 4.5 degrees.
      if (cameraRoot)
        cameraRoot->SetLocalRotation(core::math::Slerp(
            cameraRoot->LocalRotation(),
            EulerQ(core::Vector3(0.0f, 0.0f, waveslice2 * eulerZ * kCameraRoll)), d * lerp));
    } else {
      currentPosition.x = midpoint.x;
      currentPosition.y = midpoint.y + waveslice * BobbingAmount * intensitity_;
      node.SetLocalRotation(core::math::Slerp(node.LocalRotation(), core::math::Identity(),
                                              d * kIdleRotationRate));
      if (cameraRoot)
        cameraRoot->SetLocalRotation(
            core::math::Slerp(cameraRoot->LocalRotation(), core::math::Identity(), d * lerp));
    }
  }
  node.SetLocalPosition(core::math::Lerp(node.LocalPosition(), currentPosition, d * lerp));

  if (v > kMoving) {
    // rightFoot is a latch: several steps can fall inside one window, but the next sound needs the
    // opposite peak.
    if (waveslice2 >= kFootAt && !rightFoot) {
      PlayFootstep(*c);
      rightFoot = true;
    } else if (waveslice2 <= -kFootAt && rightFoot) {
      PlayFootstep(*c);
      rightFoot = false;
    }
  }
}

void qv_GunBob::PlayFootstep(framework::FirstPersonController& c) {
  // Counted ahead of the checks, so the total also rises when there is no source or clip to play.
  ++footsteps_;
  engine::AudioSource* source = c.FootstepSource.Get();
  if (!source) return;
  // The surface under the feet picks the list, as the controller's own steps do.
  const std::vector<engine::AudioClip>* clips = &c.FootSteps.m_FootstepSounds;
  engine::Engine& e = GetEngine();
  physics::RaycastHit ground;
  // The ray starts 0.1 above the controller's position, so it does not begin in the floor, and
  // with a length of 0.5 it ends 0.4 below that position.
  const core::Vector3 origin = c.GetTransform().Position() + core::Vector3(0.0f, 0.1f, 0.0f);
  if (physics::Physics(e).Raycast(origin, core::Vector3(0.0f, -1.0f, 0.0f), ground, 0.5f,
                                  physics::kAllLayers, physics::QueryTriggers::Ignore,
                                  c.GetComponent<physics::CharacterController>()) &&
      ground.collider) {
    const engine::SceneObject& surface = ground.collider->GetObject();
    if (surface.CompareTag(c.WaterTag) && !c.FootSteps.WatertepSounds.empty())
      clips = &c.FootSteps.WatertepSounds;
    else if (surface.CompareTag(c.MetalTag) && !c.FootSteps.MetalStepSounds.empty())
      clips = &c.FootSteps.MetalStepSounds;
  }
  // Has to precede the draw, as an empty list has no valid index.
  if (clips->empty()) return;
  const int index = framework::Random::Of(e).Range(0, static_cast<int>(clips->size()));
  source->PlayOneShot((*clips)[static_cast<std::size_t>(index)], c.FootStepVolume);
}
