/*
 * Registers the administration and sign-in scenes from content files. Component types are
 * registered first, so that the documents are prepared against a registry that knows them. The
 * sign-in scene joins two documents, and its builder runs when the scene is built, using the
 * documents prepared at registration.
 */
#include "game/moderation/moderation_screens.hpp"

#include "game/accounts/login_screen.hpp"
#include "game/moderation/moderation_types.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/content/document.hpp"

std::filesystem::path AdminPanelSceneFile() { return content::ContentRoot() / "scenes" / "admin_panel.json"; }
std::filesystem::path LoginModerationFile() { return content::ContentRoot() / "scenes" / "login_moderation.json"; }

void EnsureModerationTypes(engine::Engine& engine) {
  auto& registry = content::ComponentRegistry::Of(engine);
  // Either name missing triggers the registration, since the moderation screens need both the
  // sign-in component and the UI types.
  if (!registry.Find("qv_LoginPro") || !registry.Find("InputField")) RegisterLoginScreenTypes(registry);
  if (!registry.Find("qv_BanManagerPro")) RegisterModerationTypes(registry);
}

bool RegisterAdminPanelScene(engine::Engine& engine, std::string sceneName, int buildIndex,
                             const std::filesystem::path& file) {
  EnsureModerationTypes(engine);
  return content::RegisterSceneFile(engine, std::move(sceneName), buildIndex, file);
}

bool RegisterSignInScene(engine::Engine& engine, std::string sceneName, int buildIndex,
                         const std::filesystem::path& loginFile, const std::filesystem::path& moderationFile) {
  EnsureModerationTypes(engine);
  auto login = content::PrepareDocument(engine, loginFile.empty() ? LoginSceneFile() : loginFile);
  auto moderation = content::PrepareDocument(engine, moderationFile);
  // Both documents must be usable before anything is registered, so a failure leaves no half-built
  // sign-in scene behind.
  if (!login || !moderation) return false;
  engine.Scenes().Register(std::move(sceneName), buildIndex, [login, moderation](engine::Engine& e) {
    engine::Engine::BatchScope batch(e);
    content::BuildDocument(e, *login);
    content::BuildDocument(e, *moderation);
    // The support panel listens to the sign-in screen, which lives in the other document.
    if (auto* controller = e.FindObjectOfType<qv_LoginPro>(true)) {
      const auto& bindings = controller->OnLogin.Bindings();
      // Added only if absent; a second copy of the binding would notify the support panel twice
      // per sign-in.
      if (std::find(bindings.begin(), bindings.end(), kSupportOnLogin) == bindings.end())
        controller->OnLogin.AddBinding(kSupportOnLogin);
    }
  });
  return true;
}
