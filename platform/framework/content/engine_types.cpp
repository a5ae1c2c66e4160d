/*
 * Makes the engine's and the physics' own components available to content files, giving each a
 * type name and the fields a file may set. Plain values go through the codecs of the registry,
 * either straight into a data member or through a setter. Animator states, collider meshes and the
 * capsule axis have their own pairs of functions: the check runs while a document is validated and
 * returns what was expected, or an empty text when the value is fine. The apply step runs later,
 * only on values that passed, so it reads them without checking again.
 */
#include "platform/framework/content/engine_types.hpp"

#include <string>
#include <vector>

#include "platform/engine/animator.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/camera.hpp"
#include "platform/engine/particle_system.hpp"
#include "platform/physics/physics.hpp"

namespace content {

namespace {

// Shared by CheckStates and CheckEvent, and shown after "expected" in the error line, so it has to
// change along with the keys they accept.
constexpr const char* kStatesExpected =
    "a list of states {\"name\": text, \"length\": seconds, \"loop\": true or false, \"speed\": "
    "number, \"events\": [{\"time\": seconds, \"function\": text, \"argument\": text}]}";

// Returns an empty text for a good event. An unknown key fails the whole event, so a misspelt
// "time" is reported instead of being ignored.
std::string CheckEvent(const Json& e) {
  if (!e.is_object()) return kStatesExpected;
  for (auto it = e.begin(); it != e.end(); ++it) {
    const bool ok = (it.key() == "time" && it->is_number() && it->get<float>() >= 0.0f) ||
                    (it.key() == "function" && it->is_string()) ||
                    (it.key() == "argument" && it->is_string());
    if (!ok) return kStatesExpected;
  }
  // ApplyStates reads "function" with operator[] on a const Json, which needs the key to exist;
  // time and argument have fallbacks there and may be left out.
  if (!e.contains("function")) return kStatesExpected;
  return {};
}

// Accepts a list in which each state has a non-empty name; the other keys are optional. An empty
// list passes and adds no states. Speed may be negative, length may not.
std::string CheckStates(const Json& j) {
  if (!j.is_array()) return kStatesExpected;
  for (const Json& s : j) {
    if (!s.is_object()) return kStatesExpected;
    auto name = s.find("name");
    if (name == s.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
      return kStatesExpected;
    for (auto it = s.begin(); it != s.end(); ++it) {
      const std::string& k = it.key();
      if (k == "name") continue;
      if (k == "length" && it->is_number() && it->get<float>() >= 0.0f) continue;
      if (k == "speed" && it->is_number()) continue;
      if (k == "loop" && it->is_boolean()) continue;
      if (k == "events" && it->is_array()) {
        for (const Json& e : *it)
          if (auto bad = CheckEvent(e); !bad.empty()) return bad;
        continue;
      }
      return kStatesExpected;
    }
  }
  return {};
}

// Adds the states in file order, on top of whatever the animator already holds.
void ApplyStates(engine::Animator& animator, const Json& j) {
  for (const Json& s : j) {
    engine::AnimatorStateDef state;
    state.name = s["name"].get<std::string>();
    // A key left out keeps the default of AnimatorStateDef: {"name": "Run", "loop": true} sets the
    // name and loop and leaves length and speed as constructed.
    state.length = s.value("length", state.length);
    state.speed = s.value("speed", state.speed);
    state.loop = s.value("loop", state.loop);
    if (auto events = s.find("events"); events != s.end()) {
      // An event without a time fires at 0, and one without an argument gets an empty text.
      for (const Json& e : *events)
        state.events.push_back({e.value("time", 0.0f), e["function"].get<std::string>(),
                                e.value("argument", std::string())});
    }
    animator.AddState(std::move(state));
  }
}

// Wants a whole number: 1 passes, while 3 and 1.0 are answered with the expected text.
std::string CheckAxis(const Json& j) {
  return j.is_number_integer() && j.get<int>() >= 0 && j.get<int>() <= 2 ? ""
                                                                           : "0 (X), 1 (Y) or 2 (Z)";
}

constexpr const char* kMeshExpected =
    "{\"vertices\": [[x, y, z], ...], \"triangles\": [three vertex indices per triangle]}";

std::string CheckMesh(const Json& j) {
  // Exactly two members with both names present leaves no room for an unknown key.
  if (!j.is_object() || j.size() != 2 || !j.contains("vertices") || !j.contains("triangles"))
    return kMeshExpected;
  const Json& vertices = j["vertices"];
  const Json& triangles = j["triangles"];
  // The indices form one flat list, three per triangle: 6 make two triangles, 7 are refused. Two
  // empty lists pass.
  if (!vertices.is_array() || !triangles.is_array() || triangles.size() % 3 != 0) return kMeshExpected;
  for (const Json& v : vertices)
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
      return kMeshExpected;
  // Each index must point into the vertex list: with 4 vertices, 0 to 3 pass and 4 fails.
  // ApplyMesh hands the indices on without looking at them again.
  for (const Json& t : triangles)
    if (!t.is_number_integer() || t.get<std::int64_t>() < 0 ||
        t.get<std::int64_t>() >= static_cast<std::int64_t>(vertices.size()))
      return kMeshExpected;
  return {};
}

void ApplyMesh(physics::MeshCollider& collider, const Json& j) {
  std::vector<core::Vector3> vertices;
  for (const Json& v : j["vertices"]) vertices.emplace_back(v[0].get<float>(), v[1].get<float>(), v[2].get<float>());
  std::vector<int> triangles = j["triangles"].get<std::vector<int>>();
  collider.SetMesh(std::move(vertices), std::move(triangles));
}

}  // namespace

// Registering a name again replaces its earlier entry. Field deduces the value type from the data
// member, but Property must be told it, because the codec is chosen by that type and not by the
// setter.
void RegisterEngineTypes(ComponentRegistry& registry) {
  using namespace engine;
  using namespace physics;
  using core::Vector3;

  registry.Register<Camera>("Camera")
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane)
      .Field("depth", &Camera::depth);

  registry.Register<AudioSource>("AudioSource")
      .Field("clip", &AudioSource::clip)
      .Field("volume", &AudioSource::volume)
      .Field("pitch", &AudioSource::pitch)
      .Field("spatialBlend", &AudioSource::spatialBlend)
      .Field("loop", &AudioSource::loop)
      .Field("mute", &AudioSource::mute)
      .Field("playOnAwake", &AudioSource::playOnAwake);

  registry.Register<Animator>("Animator")
      .Field("speed", &Animator::speed)
      .Custom("states", &ApplyStates, &CheckStates);

  registry.Register<ParticleSystem>("ParticleSystem")
      .Field("duration", &ParticleSystem::duration)
      .Field("loop", &ParticleSystem::loop)
      .Field("playOnAwake", &ParticleSystem::playOnAwake)
      .Field("startLifetime", &ParticleSystem::startLifetime);

  registry.Register<BoxCollider>("BoxCollider")
      .Property<bool>("isTrigger", &BoxCollider::SetTrigger)
      .Property<Vector3>("center", &BoxCollider::SetCenter)
      .Property<Vector3>("size", &BoxCollider::SetSize);

  registry.Register<SphereCollider>("SphereCollider")
      .Property<bool>("isTrigger", &SphereCollider::SetTrigger)
      .Property<Vector3>("center", &SphereCollider::SetCenter)
      .Property<float>("radius", &SphereCollider::SetRadius);

  // The direction is a Custom field because the int codec would let through any int, not just the
  // three axes.
  registry.Register<CapsuleCollider>("CapsuleCollider")
      .Property<bool>("isTrigger", &CapsuleCollider::SetTrigger)
      .Property<Vector3>("center", &CapsuleCollider::SetCenter)
      .Property<float>("radius", &CapsuleCollider::SetRadius)
      .Property<float>("height", &CapsuleCollider::SetHeight)
      .Custom("direction", [](CapsuleCollider& c, const Json& j) { c.SetDirection(j.get<int>()); },
              &CheckAxis);

  registry.Register<MeshCollider>("MeshCollider")
      .Property<bool>("isTrigger", &MeshCollider::SetTrigger)
      .Property<Vector3>("center", &MeshCollider::SetCenter)
      .Custom("mesh", &ApplyMesh, &CheckMesh);

  registry.Register<CharacterController>("CharacterController")
      .Property<Vector3>("center", &CharacterController::SetCenter)
      .Property<float>("radius", &CharacterController::SetRadius)
      .Property<float>("height", &CharacterController::SetHeight)
      .Property<float>("slopeLimit", &CharacterController::SetSlopeLimit)
      .Property<float>("stepOffset", &CharacterController::SetStepOffset)
      .Property<float>("skinWidth", &CharacterController::SetSkinWidth);

  registry.Register<Rigidbody>("Rigidbody")
      .Property<float>("mass", &Rigidbody::SetMass)
      .Property<float>("drag", &Rigidbody::SetDrag)
      .Property<float>("angularDrag", &Rigidbody::SetAngularDrag)
      .Property<float>("maxAngularVelocity", &Rigidbody::SetMaxAngularVelocity)
      .Property<bool>("useGravity", &Rigidbody::SetUseGravity)
      .Property<bool>("isKinematic", &Rigidbody::SetKinematic)
      .Property<bool>("freezeRotation", &Rigidbody::SetFreezeRotation);
}

}  // namespace content
