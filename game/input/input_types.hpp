// Registers the input components (touch controls, desktop test controls) with the content
// registry, so scene files set their fields.
#pragma once

#include "platform/framework/content/registry.hpp"

void RegisterInputTypes(content::ComponentRegistry& registry);
