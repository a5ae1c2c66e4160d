// Registers the ban enforcement, ban panel and support components with the fields scene files set.
#pragma once

#include "platform/framework/content/registry.hpp"

void RegisterModerationTypes(content::ComponentRegistry& registry);
