// Registers the scope components with the content registry, so scene files set the vignette's
// public settings ("EdgeshadeShader" is a shader name) and the scope set-up's parts
// ("VignetteTexture" is a texture file, "ScopeRTMaterial" a material name or an inline material).
#pragma once

#include "platform/framework/content/registry.hpp"

void RegisterScopeTypes(content::ComponentRegistry& registry);
