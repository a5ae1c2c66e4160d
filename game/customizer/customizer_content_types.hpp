// Registers the customisation components for content files.
#pragma once

#include "platform/framework/content/registry.hpp"

void RegisterCustomizerTypes(content::ComponentRegistry& registry);
