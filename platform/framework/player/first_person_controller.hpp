// Walks the local player on the physics character controller: walk, run, crouch and jump from
// the input axes and keys (and the touch buttons), gravity, the movement state the weapons and
// the state stream read, a field-of-view offset while running, footsteps, and fall and
// small-impact events on landing. Also turns the player with the look input.
#pragma once

#include "game/definitions/types.hpp"
#include "platform/core/event.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/scene_object.hpp"

namespace physics {
class CharacterController;
}

namespace framework {

class FirstPersonController : public engine::ManagedBehaviour {
 public:
  float WalkSpeed = 4.5f;
  float RunSpeed = 8.0f;
  float CrouchSpeed = 2.0f;
  float JumpSpeed = 7.0f;
  float Gravity = 20.0f;
  // Field of view added while running, degrees, reached at RunFovSpeed per second.
  float RunFieldOfView = 8.0f;
  float RunFovSpeed = 20.0f;
  // Height of the capsule standing and crouching.
  float StandHeight = 2.0f;
  float CrouchHeight = 1.2f;
  // Look sensitivity, degrees per unit of "Mouse X" / "Mouse Y" (and of touch pad input).
  float LookSensitivity = 2.0f;
  float MinPitch = -80.0f;
  float MaxPitch = 80.0f;
  // The node that pitches (the head); the root yaws.
  engine::Weak<engine::Transform> HeadNode;
  // Seconds between footsteps walking (half of it running).
  float StepInterval = 0.5f;
  qv_FootStepsLibrary FootSteps;
  engine::Weak<engine::AudioSource> FootstepSource;
  // Landing after falling more than this many units raises a small impact; more than
  // FallEventHeight also the fall event.
  float SmallImpactHeight = 1.0f;
  float FallEventHeight = 4.0f;
  // Reads keyboard, mouse and touch buttons; off for scripted or remote players.
  bool ReadInput = true;

  PlayerState State() const { return state_; }
  bool isGrounded() const { return grounded_; }
  bool IsCrouching() const { return crouching_; }
  core::Vector3 Velocity() const { return velocity_; }
  float Speed() const;
  // Current running field-of-view offset (0 when not running).
  float RunFovOffset() const { return fovOffset_; }
  float Pitch() const { return pitch_; }
  int FootstepCount() const { return footsteps_; }

  // Scripted driving (bots, tests, the firing range): overrides the axes while set.
  void SetMoveInput(const core::Vector2& move, bool run);
  void ClearMoveInput() { scripted_ = false; }
  void SetCrouch(bool crouch);
  void ToggleCrouch() { SetCrouch(!crouching_); }
  void Jump();
  // Look input in degrees (yaw, pitch).
  void Look(float yawDegrees, float pitchDegrees);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnUpdate() override;

 private:
  void UpdateState(const core::Vector2& move, bool run);
  void Land(float fallen);

  physics::CharacterController* character_ = nullptr;
  PlayerState state_ = PlayerState::Idle;
  core::Vector3 velocity_{0.0f};
  bool grounded_ = false;
  bool crouching_ = false;
  bool jumpRequested_ = false;
  bool scripted_ = false;
  core::Vector2 scriptedMove_{0.0f};
  bool scriptedRun_ = false;
  float fovOffset_ = 0.0f;
  float pitch_ = 0.0f;
  float airborneFrom_ = 0.0f;
  bool airborne_ = false;
  float stepTimer_ = 0.0f;
  int footsteps_ = 0;
  core::Subscription crouchEvent_;
  core::Subscription jumpEvent_;
};

}  // namespace framework
