// Registers the loadout editor's components for content files.
#pragma once

#include "platform/framework/content/registry.hpp"

void RegisterLoadoutTypes(content::ComponentRegistry& registry);
