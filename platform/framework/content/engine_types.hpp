// Registers the engine's and the physics' component types with their content fields: Camera,
// AudioSource, Animator (states as data), ParticleSystem, the box, sphere, capsule and mesh
// colliders, CharacterController and Rigidbody.
#pragma once

#include "platform/framework/content/registry.hpp"

namespace content {

void RegisterEngineTypes(ComponentRegistry& registry);

}  // namespace content
