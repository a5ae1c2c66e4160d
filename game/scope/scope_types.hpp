// Registers the scope components with the content registry, so scene files set the vignette's
// public settings ("EdgeshadeShader" is a shader name).
#pragma once

#include "platform/framework/content/registry.hpp"

void RegisterScopeTypes(content::ComponentRegistry& registry);
