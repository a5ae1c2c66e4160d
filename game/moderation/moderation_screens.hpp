// The moderation screens as scenes: the administration scene "AdminPanel"
// (content/scenes/admin_panel.json) and the sign-in scene with its ban enforcement and support
// panel (content/scenes/login.json together with content/scenes/login_moderation.json).
#pragma once

#include <filesystem>
#include <string>

namespace engine {
class Engine;
}

inline constexpr const char* kAdminPanelScene = "AdminPanel";
// The binding through which the support panel hears of a sign-in.
inline constexpr const char* kSupportOnLogin = "SupportCanvas/SupportPanel/qv_UserSupport.OnLogin";

std::filesystem::path AdminPanelSceneFile();
std::filesystem::path LoginModerationFile();
// The UI, account and moderation component types (each only once).
void EnsureModerationTypes(engine::Engine& engine);
// Registers the administration scene (checked now; false with one error line on a fault).
bool RegisterAdminPanelScene(engine::Engine& engine, std::string sceneName = kAdminPanelScene, int buildIndex = 2,
                             const std::filesystem::path& file = AdminPanelSceneFile());
// Registers the sign-in scene: the sign-in screen and the moderation document, built in one
// batch so that every component finds the others when it wakes. Both files are checked now.
bool RegisterSignInScene(engine::Engine& engine, std::string sceneName = "Login", int buildIndex = 0,
                         const std::filesystem::path& loginFile = {},
                         const std::filesystem::path& moderationFile = LoginModerationFile());
