/*
 * Hands out the TouchEvents kept in the engine's context, creating no instance itself.
 */
#include "platform/framework/player/touch_events.hpp"

#include "platform/engine/engine.hpp"

namespace framework {

TouchEvents& TouchEvents::Of(engine::Engine& engine) { return engine.Context<TouchEvents>(); }

}  // namespace framework
