/*
 * Drives a player on foot and on ladders. Each frame OnUpdate reads input, applies a pending
 * ladder move, hands one displacement to the CharacterController and only then reads back
 * grounding and velocity, from which landing, state, field of view and footsteps follow. Jumps and
 * platform launches just set values that the next update uses. Crouching reshapes the capsule and
 * lowers the head, and ladder triggers switch climbing on and off between updates.
 */
#include "platform/framework/player/first_person_controller.hpp"

#include <algorithm>
#include <cmath>

#include "platform/core/format.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/framework/player/crosshair.hpp"
#include "platform/framework/player/touch_events.hpp"
#include "platform/physics/physics.hpp"

namespace framework {

namespace math = core::math;
using core::Vector2;
using core::Vector3;

namespace {
// Input below this length counts as standing still (stick dead zone).
constexpr float kMoveDeadZone = 0.01f;
}  // namespace

// Copies settings and references only. Runtime state such as subscriptions, the ladder and the
// cached controller is left out, since it belongs to the original object.
FirstPersonController::FirstPersonController(const FirstPersonController& other)
    : engine::ManagedBehaviour(other),
      WalkSpeed(other.WalkSpeed),
      RunSpeed(other.RunSpeed),
      CrouchSpeed(other.CrouchSpeed),
      JumpSpeed(other.JumpSpeed),
      Gravity(other.Gravity),
      RunFieldOfView(other.RunFieldOfView),
      RunFovSpeed(other.RunFovSpeed),
      StandHeight(other.StandHeight),
      CrouchHeight(other.CrouchHeight),
      LookSensitivity(other.LookSensitivity),
      MinPitch(other.MinPitch),
      MaxPitch(other.MaxPitch),
      HeadNode(other.HeadNode),
      StepInterval(other.StepInterval),
      FootSteps(other.FootSteps),
      FootstepSource(other.FootstepSource),
      FootStepVolume(other.FootStepVolume),
      SmallImpactHeight(other.SmallImpactHeight),
      FallEventHeight(other.FallEventHeight),
      ReadInput(other.ReadInput),
      WaterTag(other.WaterTag),
      MetalTag(other.MetalTag) {}

void FirstPersonController::OnCloned(const engine::CloneMap& map) {
  HeadNode = map.Remap(HeadNode.Get());
  FootstepSource = map.Remap(FootstepSource.Get());
}

float FirstPersonController::Speed() const {
  return std::sqrt(velocity_.x * velocity_.x + velocity_.z * velocity_.z);
}

// Returns the cached controller or looks it up again once it is gone. Awake asks quietly; OnUpdate
// asks with report set, and the missing component is then logged once rather than every frame.
physics::CharacterController* FirstPersonController::Character(bool report) {
  if (physics::CharacterController* c = character_.Get()) return c;
  physics::CharacterController* found = GetComponent<physics::CharacterController>();
  character_ = found;
  // A new controller has its own capsule, so ApplyCapsule must not use the old standing centre
  // until it has been measured again.
  shapeKnown_ = false;
  if (!found) {
    if (report && !missingReported_) {
      missingReported_ = true;
      GetEngine().Log().Error(core::Format(
          "FirstPersonController on '{0}' needs a CharacterController on the same object", Name()));
    }
    return nullptr;
  }
  // The capsule as set up is the standing one (unless we were crouching already).
  standCenter_ = crouching_ ? found->Center() + Vector3(0.0f, (StandHeight - CrouchHeight) * 0.5f, 0.0f)
                            : found->Center();
  shapeKnown_ = true;
  // The player may have crouched before the controller was found, so the crouched shape is applied
  // now.
  if (crouching_) ApplyCapsule();
  return found;
}

void FirstPersonController::Awake() { Character(false); }

void FirstPersonController::OnEnable() {
  TouchEvents& touch = TouchEvents::Of(GetEngine());
  crouchEvent_ = touch.OnCrouch.Subscribe([this] {
    if (ReadInput) ToggleCrouch();
  });
  jumpEvent_ = touch.OnJump.Subscribe([this] {
    if (ReadInput) Jump();
  });
  // OnDisable withdrew the crouch flag from the crosshair, so a player who is still crouching sets
  // it again.
  if (crouching_) TellCrosshair(true);
}

void FirstPersonController::OnDisable() {
  crouchEvent_.Release();
  jumpEvent_.Release();
  // A jump asked for just before disabling would otherwise go off on the first update after
  // enabling.
  jumpRequested_ = false;
  // A player no longer controlled leaves the weapons' crouch bonus behind.
  if (crouching_) TellCrosshair(false);
}

void FirstPersonController::SetMoveInput(const Vector2& move, bool run) {
  scripted_ = true;
  scriptedMove_ = move;
  scriptedRun_ = run;
}

void FirstPersonController::SetCrouch(bool crouch) {
  if (crouch == crouching_) return;
  // Standing up under a low ceiling would push the capsule into it.
  if (!crouch && !RoomToStand()) return;
  // The head's standing position is taken at the first change of stance, before ApplyCapsule moves
  // it; taken later, it would already include the drop.
  if (engine::Transform* head = HeadNode.Get(); head && !headKnown_) {
    headBase_ = head->LocalPosition();
    headKnown_ = true;
  }
  crouching_ = crouch;
  ApplyCapsule();
  TellCrosshair(crouch);
}

// What a jump does depends on the stance: on a ladder it lets go, in the air it does nothing,
// crouching it only tries to stand up, and standing it asks the next update for a jump.
void FirstPersonController::Jump() {
  if (climbing_) {
    // Jumping off a ladder: it stays locked for a moment so the player falls clear of it.
    if (ClimbableLadder* ladder = ladder_.Get()) ladder->JumpOut();
    LeaveLadder();
    // Must come after LeaveLadder, which sets the vertical speed to zero.
    verticalSpeed_ = JumpSpeed * 0.5f;
    return;
  }
  if (!grounded_) return;
  if (crouching_) {
    SetCrouch(false);
    return;
  }
  jumpRequested_ = true;
}

// Vertical speed and any waiting jump are dropped both ways, so neither an old fall nor an old
// jump carries over onto or off the ladder.
void FirstPersonController::SetClimbing(bool climbing) {
  climbing_ = climbing;
  verticalSpeed_ = 0.0f;
  jumpRequested_ = false;
  // Leaving or taking a ladder is not a fall.
  airborne_ = false;
}

void FirstPersonController::Look(float yawDegrees, float pitchDegrees) {
  // A single NaN would stay in pitch_ for good, since each later call adds to it.
  if (!math::IsFinite(yawDegrees) || !math::IsFinite(pitchDegrees)) return;
  if (yawDegrees != 0.0f) GetTransform().Rotate(Vector3(0.0f, yawDegrees, 0.0f), false);
  // Yaw turns the whole body while pitch tilts only the head, so looking up or down does not
  // change the walking direction.
  pitch_ = math::Clamp(pitch_ + pitchDegrees, MinPitch, MaxPitch);
  if (engine::Transform* head = HeadNode.Get()) head->SetLocalEulerAngles(Vector3(pitch_, 0.0f, 0.0f));
}

void FirstPersonController::ReadKeys(Vector2& move, bool& run) {
  engine::Engine& e = GetEngine();
  const engine::Input& input = e.Input();
  // Typing in the chat must not walk the player around.
  const bool keyboard = ReadInput && !GameSettings::Of(e).isChatOpen;
  // Scripted movement takes the place of the axes, but the crouch, jump and mouse controls below
  // still work if the keyboard is being read.
  if (scripted_) {
    move = scriptedMove_;
    run = scriptedRun_;
  } else if (keyboard) {
    move = Vector2(input.GetAxis("Horizontal"), input.GetAxis("Vertical"));
    run = input.GetKey(engine::KeyCode::LeftShift);
  }
  if (!keyboard) return;
  if (input.GetKeyDown(engine::KeyCode::C)) ToggleCrouch();
  if (input.GetButtonDown("Jump")) Jump();
  if (input.CursorLocked())
    Look(input.GetAxis("Mouse X") * LookSensitivity, -input.GetAxis("Mouse Y") * LookSensitivity);
}

void FirstPersonController::OnUpdate() {
  engine::Engine& e = GetEngine();
  const float dt = e.Clock().DeltaTime();
  Vector2 move(0.0f);
  bool run = false;
  ReadKeys(move, run);
  const float length = std::sqrt(move.x * move.x + move.y * move.y);
  // Diagonal input is cut to length 1 so that it is no faster than straight input: (1, 1) has
  // length 1.41 and becomes about (0.71, 0.71). Shorter stick input keeps its length and walks
  // slower.
  if (!math::IsFinite(length)) move = Vector2(0.0f);
  else if (length > 1.0f) move /= length;

  // Done before the move, so this frame's displacement starts from the point the ladder asked for.
  FollowLadder();
  physics::CharacterController* character = Character(true);
  if (!character || !character->IsActiveAndEnabled()) {
    // Without a usable controller the player stands still, yet the state is still updated for
    // those who read it.
    velocity_ = Vector3(0.0f);
    UpdateState(move, run);
    return;
  }

  engine::Transform& t = GetTransform();
  const bool moving = length > kMoveDeadZone;
  // Running needs forward input: backing off or pure strafing with the run key held stays at
  // walking speed.
  const bool running = run && move.y > 0.0f && !crouching_ && !climbing_;
  const float speed = crouching_ ? CrouchSpeed : (running ? RunSpeed : WalkSpeed);
  Vector3 horizontal = t.Right() * move.x + t.Forward() * move.y;
  horizontal.y = 0.0f;
  horizontal *= speed;

  const float startY = t.Position().y;
  Vector3 displacement;
  if (climbing_) {
    // On a ladder forward is up; only strafing stays sideways.
    const Vector3 side = t.Right() * (move.x * speed);
    displacement = Vector3(side.x, move.y * WalkSpeed, side.z) * dt;
  } else {
    if (jumpRequested_ && grounded_) verticalSpeed_ = JumpSpeed;
    // Cleared even when it was not used, so a request made just before walking off an edge does
    // not fire on landing.
    jumpRequested_ = false;
    verticalSpeed_ -= Gravity * dt;
    displacement = Vector3(horizontal.x, verticalSpeed_, horizontal.z) * dt;
  }
  const unsigned flags = character->Move(displacement);
  // Grounding is known only after the move, so the jump test above works with the previous frame's
  // answer.
  grounded_ = character->IsGrounded();
  // Hitting a ceiling ends the rise at once; otherwise the player would hang under it until
  // gravity used up the speed.
  if ((flags & physics::kCollidedAbove) != 0 && verticalSpeed_ > 0.0f) verticalSpeed_ = 0.0f;
  // Stops gravity from building up while standing, which would make the next step off an edge
  // start at high speed.
  if (grounded_ && verticalSpeed_ < 0.0f) verticalSpeed_ = 0.0f;
  velocity_ = character->Velocity();

  const float y = t.Position().y;
  if (climbing_) {
    airborne_ = false;
  } else if (!grounded_) {
    if (!airborne_) {
      airborne_ = true;
      // The fall is measured from the highest point reached, not from where the ground was left:
      // jumping from 2.0 to a peak of 3.0 and landing at 0.0 counts as 3.0.
      airborneFrom_ = std::max(startY, y);
    } else {
      airborneFrom_ = std::max(airborneFrom_, y);
    }
  } else if (airborne_) {
    airborne_ = false;
    Land(airborneFrom_ - y);
  }

  // Gets the filtered running flag rather than the raw key, so the Running state always matches
  // the speed used.
  UpdateState(move, running);

  const float fovTarget = state_ == PlayerState::Running ? RunFieldOfView : 0.0f;
  fovOffset_ = math::MoveTowards(fovOffset_, fovTarget, RunFovSpeed * dt);

  if (grounded_ && moving && !climbing_) {
    const float interval = state_ == PlayerState::Running ? StepInterval * 0.5f : StepInterval;
    stepTimer_ += dt;
    if (interval > 0.0f && stepTimer_ >= interval) {
      // The remainder is kept so the rhythm does not drift with the frame rate: at 0.52 with an
      // interval of 0.5, the next step starts from 0.02.
      stepTimer_ -= interval;
      Footstep();
    }
  } else {
    // Stopping, jumping or climbing restarts the count, so the first step comes a full interval
    // after walking resumes.
    stepTimer_ = 0.0f;
  }
}

void FirstPersonController::PlatformJump(float force) {
  if (!math::IsFinite(force)) return;
  // Leaving the ladder clears the vertical speed, so it has to happen before the force is set.
  if (climbing_) LeaveLadder();
  verticalSpeed_ = force;
  jumpRequested_ = false;
  // Jump refuses while this is false, so a jump pressed before the next move cannot replace the
  // launch speed.
  grounded_ = false;
  ++platformJumps_;
}

void FirstPersonController::OnTriggerEnter(engine::Component& other) {
  engine::Transform* parent = other.GetTransform().Parent();
  ClimbableLadder* ladder = parent ? parent->GetObject().GetComponent<ClimbableLadder>() : nullptr;
  // The ladder is looked for on the trigger's direct parent; triggers of anything else end here.
  if (!ladder) return;
  const std::string& name = other.GetObject().Name();
  if (name == ClimbableLadder::kBottomTrigger) {
    if (climbing_ && ladder_.Get() == ladder) {
      // Climbed back down: off the ladder at its foot.
      ladder->ToBottom();
      FollowLadder();
      LeaveLadder();
    } else if (!climbing_ && ladder->CanUse()) {
      // A climb starts only from the bottom trigger; the top trigger just ends one.
      StartClimbing(*ladder);
    }
  } else if (name == ClimbableLadder::kTopTrigger && climbing_ && ladder_.Get() == ladder) {
    // The order matters: the ladder sets its target point, FollowLadder moves the player there,
    // and LeaveLadder then forgets the ladder. Leaving first would lose the move.
    ladder->SetToTop();
    FollowLadder();
    LeaveLadder();
  }
}

void FirstPersonController::StartClimbing(ClimbableLadder& ladder) {
  ladder_ = &ladder;
  // Onto the ladder's middle line, so the climb goes straight up it.
  ladder.ToMiddle();
  const core::Vector3 middle = ladder.GetCurrent();
  // Only the horizontal place of the middle point is used. Were the move left pending,
  // FollowLadder would also pull the player to that point's height.
  ladder.SetHasPending(false);
  engine::Transform& t = GetTransform();
  t.SetPosition(core::Vector3(middle.x, t.Position().y, middle.z));
  SetClimbing(true);
}

void FirstPersonController::LeaveLadder() {
  SetClimbing(false);
  ladder_ = nullptr;
}

void FirstPersonController::FollowLadder() {
  ClimbableLadder* ladder = ladder_.Get();
  if (!ladder || !ladder->HasPending()) return;
  GetTransform().SetPosition(ladder->GetCurrent());
  ladder->SetHasPending(false);
}

// The first match wins: climbing hides being off the ground, and being off the ground hides
// crouching, so a crouched player who drops off a ledge is Jumping.
void FirstPersonController::UpdateState(const Vector2& move, bool run) {
  const bool moving = std::sqrt(move.x * move.x + move.y * move.y) > kMoveDeadZone;
  if (climbing_)
    state_ = PlayerState::Climbing;
  else if (!grounded_)
    state_ = PlayerState::Jumping;
  else if (crouching_)
    state_ = PlayerState::Crouching;
  else if (!moving)
    state_ = PlayerState::Idle;
  else
    state_ = run ? PlayerState::Running : PlayerState::Walking;
}

void FirstPersonController::Land(float fallen) {
  // Both limits must be exceeded, not just met. A fall past the larger one raises both events, the
  // small impact first.
  if (fallen <= SmallImpactHeight) return;
  EventHub& hub = EventHub::Of(GetEngine());
  hub.SmallImpact.Raise();
  if (fallen > FallEventHeight) hub.Fall.Raise(fallen);
}

void FirstPersonController::ApplyCapsule() {
  physics::CharacterController* character = character_.Get();
  // With heights of 2.0 and 1.2 the drop is 0.8. The centre goes down by half of it, 0.4, just as
  // the half height does, while the head goes down by the full 0.8.
  const float drop = crouching_ ? StandHeight - CrouchHeight : 0.0f;
  if (character && shapeKnown_) {
    // The feet stay where they are: the capsule shrinks from the top.
    character->SetHeight(crouching_ ? CrouchHeight : StandHeight);
    character->SetCenter(standCenter_ - Vector3(0.0f, drop * 0.5f, 0.0f));
  }
  engine::Transform* head = HeadNode.Get();
  if (head && headKnown_) head->SetLocalPosition(headBase_ - Vector3(0.0f, drop, 0.0f));
}

// Sweeps a sphere from the top of the crouched capsule upwards by the height to be gained. Without
// an active controller there is nothing to collide, so standing is allowed.
bool FirstPersonController::RoomToStand() {
  physics::CharacterController* character = character_.Get();
  if (!character || !character->IsActiveAndEnabled()) return true;
  const float rise = StandHeight - CrouchHeight;
  if (rise <= 0.0f) return true;
  const float radius = character->Radius();
  const Vector3 top = GetTransform().Position() + character->Center() +
                      Vector3(0.0f, std::max(0.0f, CrouchHeight * 0.5f - radius), 0.0f);
  physics::RaycastHit hit;
  // The slightly smaller radius keeps a wall the player is touching from counting as a ceiling;
  // triggers and the player's own controller are left out.
  return !physics::Physics(GetEngine())
              .SphereCast(top, radius * 0.95f, Vector3(0.0f, 1.0f, 0.0f), hit, rise,
                          physics::kAllLayers, physics::QueryTriggers::Ignore, character);
}

void FirstPersonController::Footstep() {
  // Steps are counted even when there is no audio source to play them.
  ++footsteps_;
  engine::AudioSource* source = FootstepSource.Get();
  if (!source) return;
  const std::vector<engine::AudioClip>* clips = &FootSteps.m_FootstepSounds;
  physics::RaycastHit ground;
  physics::CharacterController* character = character_.Get();
  // Starting a little above the object's position keeps the ray from beginning inside the floor;
  // it reaches 0.4 below that position.
  const Vector3 origin = GetTransform().Position() + Vector3(0.0f, 0.1f, 0.0f);
  if (physics::Physics(GetEngine())
          .Raycast(origin, Vector3(0.0f, -1.0f, 0.0f), ground, 0.5f, physics::kAllLayers,
                   physics::QueryTriggers::Ignore, character) &&
      ground.collider) {
    const engine::SceneObject& surface = ground.collider->GetObject();
    if (surface.CompareTag(WaterTag) && !FootSteps.WatertepSounds.empty())
      clips = &FootSteps.WatertepSounds;
    else if (surface.CompareTag(MetalTag) && !FootSteps.MetalStepSounds.empty())
      clips = &FootSteps.MetalStepSounds;
  }
  // A water or metal surface without sounds of its own falls back to the ordinary ones, so this is
  // empty only when those are missing too.
  if (clips->empty()) return;
  const int index = Random::Of(GetEngine()).Range(0, static_cast<int>(clips->size()));
  source->PlayOneShot((*clips)[static_cast<std::size_t>(index)], FootStepVolume);
}

void FirstPersonController::TellCrosshair(bool crouching) {
  if (Crosshair* crosshair = Crosshair::Instance(GetEngine())) crosshair->OnCrouch(crouching);
}

}  // namespace framework
