/*
 * Looks up the scene's relay and remembers the last pick-up entered, both through weak references,
 * so neither keeps its object alive.
 */
#include "platform/framework/player/pick_up_relay.hpp"

#include "platform/engine/engine.hpp"
#include "platform/framework/player/gun_pick_up.hpp"

namespace framework {

namespace {
struct PickUpRelayCache {
  engine::Weak<PickUpRelay> instance;
};
}  // namespace

PickUpRelay* PickUpRelay::Instance(engine::Engine& engine) {
  auto& cache = engine.Context<PickUpRelayCache>();
  // A search that finds nothing leaves the cache empty, so the next call searches again.
  if (!cache.instance) cache.instance = engine.FindObjectOfType<PickUpRelay>(true);
  return cache.instance.Get();
}

GunPickUp* PickUpRelay::LastTrigger() const { return lastTrigger_.Get(); }

void PickUpRelay::SetLastTrigger(GunPickUp* pickUp) { lastTrigger_ = pickUp; }

}  // namespace framework
