/*
 * Locates the two screen documents and registers scenes from them, making sure first that the
 * component types they use are known.
 */
#include "game/accounts/account_screens.hpp"

#include "game/accounts/account_screen_types.hpp"
#include "game/accounts/login_screen.hpp"
#include "platform/framework/content/document.hpp"

std::filesystem::path RankingSceneFile() { return content::ContentRoot() / "scenes" / "ranking.json"; }
std::filesystem::path FriendsSceneFile() { return content::ContentRoot() / "scenes" / "friends.json"; }

void EnsureAccountScreenTypes(engine::Engine& engine) {
  auto& registry = content::ComponentRegistry::Of(engine);
  // One or two names stand for a whole group, so repeated calls register nothing again.
  if (!registry.Find("qv_LoginPro") || !registry.Find("InputField")) RegisterLoginScreenTypes(registry);
  if (!registry.Find("qv_RankingPro")) RegisterAccountScreenTypes(registry);
}

bool RegisterAccountScreenScene(engine::Engine& engine, std::string sceneName, int buildIndex,
                                const std::filesystem::path& file) {
  // Must come first, because the document is checked during registration.
  EnsureAccountScreenTypes(engine);
  return content::RegisterSceneFile(engine, std::move(sceneName), buildIndex, file);
}
