// The physics demonstration (`sim --physics-demo`): a small scene run for a fixed number of
// simulated seconds. A character walks a course with a low step, a wall, a ramp and a gap,
// jumping twice, while a crate is thrown across the room; each second the state is printed, and
// trigger and collision callbacks are printed as they happen.
#include <cstdio>
#include <string>

#include "platform/core/format.hpp"
#include "platform/core/log.hpp"
#include "platform/engine/engine.hpp"
#include "platform/physics/physics.hpp"
#include "apps/sim/programs.hpp"

namespace {

using core::Vector3;

std::string Text(const Vector3& v) {
  // The text is cut at 63 characters rather than overrunning the buffer, and returning it builds a
  // std::string, so nothing points at the local array afterwards.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
  return buffer;
}

std::string Seconds(float t) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.2f", t);
  return buffer;
}

// Walks its character controller along a scripted course, the way a simple desktop controller
// would from the keyboard: input only counts on the ground, gravity always.
class Walker : public engine::Component {
 public:
  float speed = 2.5f;
  // With gravity 20 a jump on level ground lasts 2 * 7 / 20 = 0.7 s and rises 7 * 7 / (2 * 20),
  // about 1.2 units. At speed 2.5 it carries the walker 1.75 units forward, so changing any of the
  // three changes which gaps can be crossed.
  float jumpSpeed = 7.0f;
  float gravity = 20.0f;
  int jumps = 0;

  void Start() override { controller_ = GetComponent<physics::CharacterController>(); }
  // On the ground the velocity is rebuilt from the script each frame. In the air the last
  // horizontal velocity is kept and only gravity changes it, so a jump can't be steered.
  void Update() override {
    if (controller_ == nullptr) return;
    const float t = GetEngine().Clock().Time();
    if (controller_->IsGrounded()) {
      Vector3 input(0.0f, 0.0f, 1.0f);
      // The input isn't normalised, so the forward speed stays the same while the walker also
      // moves sideways: 0.8 s at 2.5 is 2 units, from x = 0.5 to about -1.5, clear of the wall,
      // which begins at x = 1.
      if (t > 2.8f && t < 3.6f) input.x = -1.0f;  // step aside to pass the wall
      moveDirection_ = GetTransform().TransformDirection(input) * speed;
      // Each jump has its own flag, so it happens once, on the first grounded frame at or after
      // its time, even if the walker was in the air when that time came.
      if ((t >= 1.2f && !jumpedOnce_) || (t >= 6.5f && !jumpedTwice_)) {
        (t >= 6.5f ? jumpedTwice_ : jumpedOnce_) = true;
        // This has to follow the rebuild of moveDirection_ above, which sets the vertical part
        // back to that of the level input.
        moveDirection_.y = jumpSpeed;
        ++jumps;
        GetEngine().Log().Info(core::Format("t={0} {1} jumps", Seconds(t), Name()));
      }
    }
    const float dt = GetEngine().Clock().DeltaTime();
    // Gravity is applied on the ground too: at 60 frames a second it adds 20 / 60 = 0.33
    // downwards, which the next grounded frame clears, so falling speed doesn't build up while
    // walking.
    moveDirection_.y -= gravity * dt;
    controller_->Move(moveDirection_ * dt);
  }

 private:
  physics::CharacterController* controller_ = nullptr;
  Vector3 moveDirection_{0.0f};
  bool jumpedOnce_ = false;
  bool jumpedTwice_ = false;
};

// Prints the contacts its object takes part in.
class Announcer : public engine::Component {
 public:
  void OnTriggerEnter(engine::Component& other) override { Say(other, "enters"); }
  void OnTriggerExit(engine::Component& other) override { Say(other, "leaves"); }
  void OnCollisionEnter(engine::Component& other) override {
    GetEngine().Log().Info(core::Format("t={0} {1} hits {2}", Seconds(GetEngine().Clock().Time()),
                                        Name(), other.Name()));
  }

 private:
  // The visitor is named first and the announcing zone last, the reverse of the collision message,
  // where the announcer is the one that hits.
  void Say(engine::Component& other, const char* what) {
    GetEngine().Log().Info(core::Format("t={0} {1} [{2}] {3} {4}", Seconds(GetEngine().Clock().Time()),
                                        other.Name(), other.GetObject().Tag(), what, Name()));
  }
};

engine::SceneObject& Block(engine::Engine& e, const char* name, const Vector3& position,
                           const Vector3& size) {
  engine::SceneObject& o = e.CreateObject(name);
  o.GetTransform().SetPosition(position);
  o.AddComponent<physics::BoxCollider>(size);
  return o;
}

// A zone is a block whose collider is switched to a trigger, with an Announcer on the same object
// to receive the enter and exit callbacks.
engine::SceneObject& Zone(engine::Engine& e, const char* name, const Vector3& position,
                          const Vector3& size) {
  engine::SceneObject& o = Block(e, name, position, size);
  o.GetComponent<physics::BoxCollider>()->SetTrigger(true);
  o.AddComponent<Announcer>();
  return o;
}

}  // namespace

namespace sim {

int RunPhysicsDemo() {
  constexpr float kFrame = 1.0f / 60.0f;
  constexpr int kSeconds = 10;

  engine::Engine e;
  e.Log().SetSink(core::Log::PrintTo(stdout));

  // Positions are box centres and sizes are full edge lengths: a floor 1 thick centred at y = -0.5
  // has its top at y = 0.
  Block(e, "floor", {0, -0.5f, 0}, {60, 1, 60});
  Block(e, "low step", {0, 0.125f, 4}, {4, 0.25f, 1});
  Block(e, "wall", {1.5f, 1, 9}, {1, 2, 3});
  engine::SceneObject& ramp = e.CreateObject("ramp");
  // Two triangles share the diagonal from corner 0 to corner 2. The ramp climbs 2 units over 6,
  // about 18 degrees, and its upper edge at z = 18 meets the top of the landing.
  ramp.AddComponent<physics::MeshCollider>(
      std::vector<Vector3>{{-3, 0, 12}, {3, 0, 12}, {3, 2, 18}, {-3, 2, 18}},
      std::vector<int>{0, 1, 2, 0, 2, 3});
  Block(e, "landing", {0, 1, 20}, {6, 2, 4});
  Zone(e, "checkpoint", {0, 1.5f, 9}, {6, 3, 1});
  Zone(e, "finish", {0, 3.5f, 21}, {6, 3, 2});

  engine::SceneObject& player = e.CreateObject("player");
  player.SetTag("Player");
  player.GetTransform().SetPosition({0.5f, 0.05f, 0});
  auto& controller = player.AddComponent<physics::CharacterController>(0.5f, 2.0f, Vector3(0, 1, 0));
  // Walker finds the controller through GetComponent in its Start, so both must sit on this
  // object; without a controller it would stand still.
  auto& walker = player.AddComponent<Walker>();

  engine::SceneObject& crate = e.CreateObject("crate");
  crate.GetTransform().SetPosition({-6, 1.5f, 2});
  // A yaw of 60 degrees points the crate's forward direction at about (0.87, 0, 0.5), so the push
  // sends it from x = -6 across the room.
  crate.GetTransform().SetRotation(core::math::Euler(0, 60, 0));
  crate.AddComponent<physics::BoxCollider>(Vector3(0.5f));
  auto& body = crate.AddComponent<physics::Rigidbody>(1.0f);
  crate.AddComponent<Announcer>();

  e.Log().Info(core::Format("sim: physics scene, {0} simulated seconds", kSeconds));
  for (int frame = 1; frame <= kSeconds * 60; ++frame) {
    // The push is given before frame 30 runs, so the time printed is that of the 29 frames already
    // done.
    if (frame == 30) {
      // Thrown like a dropped weapon: pushed along its forward direction, spinning.
      body.AddForce(crate.GetTransform().Forward() * 350.0f + Vector3(0, 200, 0));
      body.AddTorque({0, 2, 4}, physics::ForceMode::Impulse);
      e.Log().Info(core::Format("t={0} crate thrown", Seconds(e.Clock().Time())));
    }
    e.RunFrame(kFrame);
    if (frame % 60 == 0) {
      e.Log().Info(core::Format("t={0}s player {1} grounded={2} speed={3} | crate {4} sleeping={5}",
                                frame / 60, Text(player.GetTransform().Position()),
                                controller.IsGrounded() ? "yes" : "no",
                                Seconds(glm::length(controller.Velocity())),
                                Text(crate.GetTransform().Position()), body.IsSleeping() ? "yes" : "no"));
    }
  }
  physics::RaycastHit hit;
  // The ray starts half a unit above the player's position so that it doesn't begin inside the
  // ground, and reaches 4.5 units below it. Triggers are ignored, otherwise the finish zone could
  // be reported as the ground.
  const bool seen = physics::Physics(e).Raycast(player.GetTransform().Position() + Vector3(0, 0.5f, 0),
                                                {0, -1, 0}, hit, 5.0f, physics::kAllLayers,
                                                physics::QueryTriggers::Ignore, &controller);
  e.Log().Info(core::Format("sim: done after {0} frames, {1} jumps; under the player: {2}",
                            e.Clock().FrameCount(), walker.jumps,
                            seen ? hit.collider->Name() + " at " + Text(hit.point) : std::string("nothing")));
  return 0;
}

}  // namespace sim
