#include "game/multiplayer/jump_platform.hpp"

#include "platform/engine/engine.hpp"
#include "platform/framework/player/first_person_controller.hpp"

void qv_JumpPlatform::OnTriggerEnter(engine::Component& other) {
  if (!other.GetObject().CompareTag("Player")) return;
  auto* controller = other.GetComponent<framework::FirstPersonController>();
  if (!controller) return;
  controller->PlatformJump(JumpForce);
  ++launches_;
  if (!JumpSound.IsValid()) return;
  // Once, at the pad: a source of its own made on first use.
  auto* source = GetComponent<engine::AudioSource>();
  if (!source) {
    source = &GetObject().AddComponent<engine::AudioSource>();
    source->playOnAwake = false;
  }
  source->PlayOneShot(JumpSound);
}
