// Registers every game component type with the content registry: each subsystem's own
// registration (definitions, input, weapons) in one call. The engine's and the framework's
// types are registered by content::RegisterEngineTypes and framework::RegisterFrameworkTypes;
// call this after them: it also registers the render components (meshes, materials and the
// rendered "Camera", which replaces the engine's plain one). Which renderer draws them, if any,
// is the program's choice.
#pragma once

#include "platform/framework/content/registry.hpp"

void RegisterGameTypes(content::ComponentRegistry& registry);
// The multiplayer components (also called by RegisterGameTypes).
void RegisterMultiplayerTypes(content::ComponentRegistry& registry);
