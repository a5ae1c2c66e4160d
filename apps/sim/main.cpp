// Headless main job for now: a small physics scene run for a fixed number of simulated seconds.
// A character walks a course with a low step, a wall, a ramp and a gap, jumping now and then,
// while a box is thrown across the room; each second the state and the trigger contacts are
// printed. A match replaces this once the game's pieces land.
#include <cstdio>
#include <string>

#include "platform/core/format.hpp"
#include "platform/core/log.hpp"
#include "platform/physics/world.hpp"

namespace {

using core::Vector3;

std::string Text(const Vector3& v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
  return buffer;
}

struct Names {
  physics::sim::Collider* checkpoint = nullptr;
  physics::sim::Collider* finish = nullptr;
  physics::sim::Collider* box = nullptr;
  physics::sim::Collider* floor = nullptr;
  physics::sim::Collider* step = nullptr;
  std::string Of(const physics::sim::Collider* c, const physics::sim::CharacterController& character) const {
    if (c == checkpoint) return "checkpoint";
    if (c == finish) return "finish";
    if (c == box) return "box";
    if (c == floor) return "floor";
    if (c == step) return "the low step";
    if (c == &character.GetCollider()) return "character";
    return "something";
  }
};

struct Reporter final : physics::sim::ContactListener {
  core::Log* log = nullptr;
  const Names* names = nullptr;
  const physics::sim::CharacterController* character = nullptr;
  float* clock = nullptr;
  void OnContact(const physics::sim::ContactEvent& e) override {
    const char* what = nullptr;
    switch (e.type) {
      case physics::sim::ContactEventType::TriggerEnter: what = "enters"; break;
      case physics::sim::ContactEventType::TriggerExit: what = "leaves"; break;
      case physics::sim::ContactEventType::CollisionEnter: what = "hits"; break;
      case physics::sim::ContactEventType::CollisionExit: return;
    }
    if (e.type == physics::sim::ContactEventType::CollisionEnter && e.a != names->box && e.b != names->box) return;
    char time[16];
    std::snprintf(time, sizeof time, "%.2f", *clock);
    log->Info(core::Format("t={0} {1} {2} {3}", std::string(time), names->Of(e.b, *character), what,
                           names->Of(e.a, *character)));
  }
};

}  // namespace

int main() {
  core::Log log;
  log.SetSink(core::Log::PrintTo(stdout));

  constexpr float kFrame = 1.0f / 60.0f;
  constexpr float kSeconds = 10.0f;
  constexpr float kGravity = 20.0f;

  physics::sim::World world;
  using physics::sim::Pose;
  using physics::sim::Shape;
  physics::sim::Collider* floor = world.CreateCollider(Shape::Box({60, 1, 60}), Pose{{0, -0.5f, 0}, {}});
  physics::sim::Collider* step = world.CreateCollider(Shape::Box({4, 0.25f, 1}), Pose{{0, 0.125f, 4}, {}});
  world.CreateCollider(Shape::Box({1, 2, 3}), Pose{{1.5f, 1, 9}, {}});              // wall to slide past
  world.CreateCollider(Shape::Mesh({{-3, 0, 12}, {3, 0, 12}, {3, 2, 18}, {-3, 2, 18}},  // ramp
                                   {0, 1, 2, 0, 2, 3}),
                       Pose{});
  world.CreateCollider(Shape::Box({6, 2, 4}), Pose{{0, 1, 20}, {}});                // landing on the ramp top
  Names names;
  names.floor = floor;
  names.step = step;
  names.checkpoint = world.CreateCollider(Shape::Box({6, 3, 1}), Pose{{0, 1.5f, 9}, {}}, true);
  names.finish = world.CreateCollider(Shape::Box({6, 3, 2}), Pose{{0, 3.5f, 21}, {}}, true);

  physics::sim::CharacterSettings settings;
  settings.center = {0, 1, 0};
  physics::sim::CharacterController* character = world.CreateCharacter(settings, {0.5f, 0.05f, 0});

  names.box = world.CreateCollider(Shape::Box({0.5f, 0.5f, 0.5f}), Pose{{-6, 1.5f, 2}, {}});
  physics::sim::RigidBody* box = world.AddRigidBody(*names.box, 2.0f);
  box->AddForce({9, 5, 3}, physics::ForceMode::Impulse);
  box->AddTorque({0, 1, 2}, physics::ForceMode::Impulse);

  float clock = 0.0f;
  Reporter reporter;
  reporter.log = &log;
  reporter.names = &names;
  reporter.character = character;
  reporter.clock = &clock;
  world.SetListener(&reporter);

  log.Info("sim: physics scene, 10 simulated seconds");
  float accumulator = 0.0f;
  float fall = 0.0f;
  int frames = 0;
  int jumps = 0;
  const int framesTotal = static_cast<int>(kSeconds / kFrame + 0.5f);
  for (int frame = 1; frame <= framesTotal; ++frame) {
    clock = static_cast<float>(frame) * kFrame;
    accumulator += kFrame;
    while (accumulator >= physics::kDefaultFixedStep) {
      world.Step(physics::kDefaultFixedStep);
      world.DispatchEvents();
      accumulator -= physics::kDefaultFixedStep;
    }
    // Walk forward (sideways past the wall), jump at 1.2 s and 6.5 s.
    const bool jump = frame == 72 || frame == 390;
    Vector3 walk(0.0f, 0.0f, 2.5f);
    if (clock > 2.8f && clock < 3.6f) walk.x = -2.5f;
    if (character->IsGrounded()) {
      fall = 0.0f;
      if (jump) {
        fall = 7.0f;
        ++jumps;
        log.Info(core::Format("t={0} character jumps", std::to_string(clock).substr(0, 4)));
      }
    }
    fall -= kGravity * kFrame;
    character->Move((walk + Vector3(0, fall, 0)) * kFrame, kFrame);
    ++frames;
    if (frame % 60 == 0) {
      log.Info(core::Format("t={0}s character {1} grounded={2} speed={3} | box {4}",
                            frame / 60, Text(character->Position()),
                            character->IsGrounded() ? "yes" : "no",
                            std::to_string(glm::length(character->Velocity())).substr(0, 4),
                            Text(names.box->GetPose().position)));
    }
  }
  physics::sim::RaycastHit hit;
  const bool seen = world.Raycast(character->Position() + Vector3(0, 1, 0), {0, -1, 0}, hit);
  log.Info(core::Format("sim: done after {0} frames, {1} jumps; ground under the character at {2}",
                        frames, jumps, seen ? Text(hit.point) : std::string("nowhere")));
  return 0;
}
