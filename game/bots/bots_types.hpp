// Registers the bots' scene components (qv_AIShooterWeapon with its weapon list, the bot agent,
// the bot manager, navigation links) with the content registry, so scene files set them.
#pragma once

#include "platform/framework/content/registry.hpp"

void RegisterBotsTypes(content::ComponentRegistry& registry);
