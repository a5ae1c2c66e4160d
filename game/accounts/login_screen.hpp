// The sign-in screen as a UI tree: canvas, the controller, its panels (sign-in, registration,
// activation notice, signed-in welcome, registration done, password change, reset step 1, reset
// step 2), status line, busy indicator, fade cover and the four forms, with every button wired.
// Also registers the account session's template "DataBase" when it is missing.
#pragma once

#include <string>

#include "game/accounts/account_forms.hpp"
#include "game/accounts/login_pro.hpp"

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

// Handles into the built screen (all live in the active scene).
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
};

inline constexpr const char* kAccountSessionTemplate = "DataBase";

// Registers the account session template (qv_DataBase + qv_DataBaseCreator) if it is missing.
void RegisterAccountSessionTemplate(engine::Engine& engine);
// Builds the screen in the active scene.
LoginScreen BuildLoginScreen(engine::Engine& engine);
// The screen's panel objects by index.
engine::SceneObject* LoginPanelObject(const LoginScreen& screen, LoginPanel panel);
