// Registers every game component type with the content registry: each subsystem's own
// registration (definitions, input, weapons) in one call. The engine's and the framework's
// types are registered by content::RegisterEngineTypes and framework::RegisterFrameworkTypes.
#pragma once

#include "platform/framework/content/registry.hpp"

void RegisterGameTypes(content::ComponentRegistry& registry);
