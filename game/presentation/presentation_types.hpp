// Registers the presentation components with their scene fields, so content files set them.
#pragma once

#include "platform/framework/content/registry.hpp"

void RegisterPresentationTypes(content::ComponentRegistry& registry);
