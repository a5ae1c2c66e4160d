// The ranking and statistics screen (content/scenes/ranking.json) and the friend list
// (content/scenes/friends.json, with the entry template "FriendEntry") as scenes.
#pragma once

#include <filesystem>
#include <string>

#include "platform/framework/content/registry.hpp"

namespace engine {
class Engine;
}

std::filesystem::path RankingSceneFile();
std::filesystem::path FriendsSceneFile();
// The UI, account and screen component types these documents name (each only once).
void EnsureAccountScreenTypes(engine::Engine& engine);
// Registers a scene built from the document (checked now; false with one error line on a fault).
bool RegisterAccountScreenScene(engine::Engine& engine, std::string sceneName, int buildIndex,
                                const std::filesystem::path& file);
