// The game-wide events of one Engine: the local player's spawn and death, ammunition kits,
// weapon pick-ups, round end, falls, small impacts and camera shakes. Subscribers keep the
// returned token and release it when they are disabled.
#pragma once

#include "game/definitions/types.hpp"
#include "platform/core/event.hpp"

namespace engine {
class Engine;
}

namespace framework {

// A shake of the local camera.
struct CameraShake {
  float amount = 0.0f;
  float duration = 0.0f;
  float intensity = 0.0f;
  bool aiming = false;
};

struct EventHub {
  static EventHub& Of(engine::Engine& engine);

  core::Event<> LocalPlayerSpawn;
  core::Event<> LocalPlayerDeath;
  // bullets, clips, projectiles
  core::Event<int, int, int> AmmoKit;
  core::Event<const qv_OnPickUpInfo&> WeaponPickUp;
  core::Event<> RoundEnd;
  // Height fallen, in units, when the local player lands from a fall.
  core::Event<float> Fall;
  core::Event<> SmallImpact;
  core::Event<const CameraShake&> LocalShake;
  // Every hit this client's own bullets dealt, after the receiver applied it (head shot and
  // multiplier included), for HUD hit markers and match statistics. Networked copies raise none.
  core::Event<const DamageData&> DamageDealt;
};

}  // namespace framework
