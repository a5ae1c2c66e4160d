// Registers the weapon components with the content registry, so scene files and object
// templates set their fields.
#pragma once

#include "platform/framework/content/registry.hpp"

void RegisterWeaponTypes(content::ComponentRegistry& registry);
