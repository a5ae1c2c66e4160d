// Registers the account screens' and session's component types with the fields scene files set.
#pragma once

#include "platform/framework/content/registry.hpp"

void RegisterAccountTypes(content::ComponentRegistry& registry);
