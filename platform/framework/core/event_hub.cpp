/*
 * Looks the hub up by type in the given engine's context.
 */
#include "platform/framework/core/event_hub.hpp"

#include "platform/engine/engine.hpp"

namespace framework {

EventHub& EventHub::Of(engine::Engine& engine) { return engine.Context<EventHub>(); }

}  // namespace framework
