// The bot object template (network view, character, health, hit boxes tagged "AI", the agent
// and its weapon with one model per catalogue firearm) and what a match level needs for bots:
// the bot manager on the match object and a navigation link up every ladder.
#pragma once

#include "platform/engine/scene_object.hpp"

namespace bots {

inline constexpr const char* kBotTemplate = "Bot";

struct BotWorldOptions {
  // Bots wanted per room (-1: fill the room).
  int botCount = -1;
  float respawnTime = 4.0f;
  int grenades = 3;
};

// The "Bot" template; the match templates (bullet, grenade) must exist.
void BuildBotTemplate(engine::Engine& engine, const BotWorldOptions& options = {});
// The bot manager on `matchObject`, and a link from the bottom to the top of each ladder of
// the loaded scenes. Returns the number of links added.
int AddBotsToMatch(engine::SceneObject& matchObject, const BotWorldOptions& options = {});

}  // namespace bots
