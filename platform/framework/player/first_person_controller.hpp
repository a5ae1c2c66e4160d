// Walks the local player on the physics character controller: walk, run, crouch and jump from
// the input axes and keys (and the touch buttons), gravity, the movement state the weapons and
// the state stream read, a field-of-view offset while running, footsteps, and fall and
// small-impact events on landing. Also turns the player with the look input.
#pragma once

#include <string>

#include "game/definitions/types.hpp"
#include "platform/core/event.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/framework/player/climbable.hpp"

namespace physics {
class CharacterController;
}

namespace framework {

class FirstPersonController : public engine::ManagedBehaviour {
 public:
  FirstPersonController() = default;
  // A copy (a player made from a template) takes the settings, not the original's subscriptions
  // or character.
  FirstPersonController(const FirstPersonController& other);
  float WalkSpeed = 4.5f;
  float RunSpeed = 8.0f;
  float CrouchSpeed = 2.0f;
  float JumpSpeed = 7.0f;
  float Gravity = 20.0f;
  // Field of view added while running, degrees, reached at RunFovSpeed per second.
  float RunFieldOfView = 8.0f;
  float RunFovSpeed = 20.0f;
  // Height of the capsule standing (match the CharacterController's) and crouching; crouching
  // shrinks it from the top and lowers HeadNode by the difference.
  float StandHeight = 2.0f;
  float CrouchHeight = 1.2f;
  // Look sensitivity, degrees per unit of "Mouse X" / "Mouse Y".
  float LookSensitivity = 2.0f;
  float MinPitch = -80.0f;
  float MaxPitch = 80.0f;
  // The node that pitches (the head); the root yaws.
  engine::Weak<engine::Transform> HeadNode;
  // Seconds between footsteps walking (half of it running).
  float StepInterval = 0.5f;
  qv_FootStepsLibrary FootSteps;
  engine::Weak<engine::AudioSource> FootstepSource;
  // Loudness of the footsteps (the one-shot volume scale); also the character's noise figure.
  float FootStepVolume = 1.0f;
  // Landing after falling more than this many units raises a small impact; more than
  // FallEventHeight also the fall event.
  float SmallImpactHeight = 1.0f;
  float FallEventHeight = 4.0f;
  // Reads keyboard, mouse and touch buttons; off for scripted or remote players.
  bool ReadInput = true;
  // Ground tags that pick the water and metal footstep lists.
  std::string WaterTag = "Water";
  std::string MetalTag = "Metal";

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
  // Jumps on the next update when grounded (ignored in the air); while crouching it stands up
  // instead.
  void Jump();
  // Ladders: while set the state is Climbing, gravity is off and "Vertical" moves up and down.
  void SetClimbing(bool climbing);
  bool IsClimbing() const { return climbing_; }
  // The ladder being climbed (entered through its "BottomTrigger"), or null.
  ClimbableLadder* CurrentLadder() const { return ladder_.Get(); }
  // A jump pad's throw: upwards at `force` units per second, whatever the ground says.
  void PlatformJump(float force);
  int PlatformJumps() const { return platformJumps_; }
  // Look input in degrees (yaw, pitch).
  void Look(float yawDegrees, float pitchDegrees);

  void OnCloned(const engine::CloneMap& map) override;
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnUpdate() override;
  void OnTriggerEnter(engine::Component& other) override;

 private:
  physics::CharacterController* Character(bool report);
  void ReadKeys(core::Vector2& move, bool& run);
  void UpdateState(const core::Vector2& move, bool run);
  void Land(float fallen);
  void ApplyCapsule();
  bool RoomToStand();
  void Footstep();
  void TellCrosshair(bool crouching);

  engine::Weak<physics::CharacterController> character_;
  void StartClimbing(ClimbableLadder& ladder);
  void LeaveLadder();
  void FollowLadder();
  engine::Weak<ClimbableLadder> ladder_;
  int platformJumps_ = 0;
  bool climbing_ = false;
  float verticalSpeed_ = 0.0f;
  core::Vector3 standCenter_{0.0f, 1.0f, 0.0f};
  core::Vector3 headBase_{0.0f};
  bool shapeKnown_ = false;
  bool headKnown_ = false;
  bool missingReported_ = false;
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
