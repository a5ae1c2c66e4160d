// Registers the ranking, statistics and friend list components with the fields scene files set.
#pragma once

#include "platform/framework/content/registry.hpp"

void RegisterAccountScreenTypes(content::ComponentRegistry& registry);
