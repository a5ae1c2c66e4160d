// Registers the shooter framework's component types with the fields content files set, the
// user-interface elements its HUD points at, and the game's shared enumerations by name.
#pragma once

#include "platform/framework/content/registry.hpp"

namespace framework {

// Also registers the user-interface types and the match family (RegisterUiTypes,
// RegisterMatchTypes).
void RegisterFrameworkTypes(content::ComponentRegistry& registry);
// Match flow, room menu, kill camera and feed, name tags, remote weapons and animations, hit
// boxes, the customizer and the weapon pick-up.
void RegisterMatchTypes(content::ComponentRegistry& registry);
// Canvas, RectTransform, CanvasGroup, Text, Image, Button, Toggle (and group), Slider,
// InputField and the layout groups.
void RegisterUiTypes(content::ComponentRegistry& registry);

}  // namespace framework
