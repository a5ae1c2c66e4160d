// Registers the definitions' scene components (qv_PrefsLoader) with the content registry, so
// scene files set their fields.
#pragma once

#include "platform/framework/content/registry.hpp"

void RegisterDefinitionsTypes(content::ComponentRegistry& registry);
