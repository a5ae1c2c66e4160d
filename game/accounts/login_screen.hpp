// The sign-in screen, described in content/scenes/login.json: canvas, the controller, its
// panels (sign-in, registration, activation notice, signed-in welcome, registration done,
// password change, reset step 1, reset step 2), status line, busy indicator, fade cover and the
// four forms, with every button bound. The document also holds the account session's template
// "DataBase".
#pragma once

#include <filesystem>
#include <string>

#include "game/accounts/account_forms.hpp"
#include "game/accounts/login_pro.hpp"
#include "platform/framework/content/registry.hpp"

namespace engine {
class Engine;
}

// Panel indices the controller switches to (the registration form sits on panel 1).
enum class LoginPanel : int {
  SignIn = 0,
  Register = 1,
  Activate = 2,
  SignedIn = 3,
  Registered = 4,
  ChangePassword = 5,
  ResetRequest = 6,
  ResetKey = 7,
};

// Handles into a loaded screen, found through the controller.
struct LoginScreen {
  qv_LoginPro* login = nullptr;
  SignInForm* signIn = nullptr;
  SignUpForm* signUp = nullptr;
  ResetPasswordForm* reset = nullptr;
  ChangePasswordForm* change = nullptr;
  ui::Button* signInButton = nullptr;
  ui::Button* guestButton = nullptr;
  ui::Button* toRegisterButton = nullptr;
  ui::Button* toResetButton = nullptr;
  ui::Button* registerButton = nullptr;
  ui::Button* requestKeyButton = nullptr;
  ui::Button* resetButton = nullptr;
  ui::Button* changeOpenButton = nullptr;
  ui::Button* changeConfirmButton = nullptr;
  ui::Button* continueButton = nullptr;
  ui::Text* status = nullptr;
  engine::SceneObject* loading = nullptr;
  engine::SceneObject* adminButton = nullptr;
  bool Complete() const;
};

inline constexpr const char* kAccountSessionTemplate = "DataBase";

// content/scenes/login.json under the content root.
std::filesystem::path LoginSceneFile();
// The UI and account component types the document names.
void RegisterLoginScreenTypes(content::ComponentRegistry& registry);
// Registers the types and the scene (checked now; false with one error line on a fault).
bool RegisterLoginScene(engine::Engine& engine, std::string sceneName = "Login", int buildIndex = 0,
                        const std::filesystem::path& file = LoginSceneFile());
// Builds the document into the active scene (no scene load); false on a fault.
bool LoadLoginScreen(engine::Engine& engine, const std::filesystem::path& file = LoginSceneFile());
// The handles of the screen in the loaded scenes (empty when there is none).
LoginScreen FindLoginScreen(engine::Engine& engine);
// Registers the account session template in code when no document provided it.
void RegisterAccountSessionTemplate(engine::Engine& engine);
engine::SceneObject* LoginPanelObject(const LoginScreen& screen, LoginPanel panel);
