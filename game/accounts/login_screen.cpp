/*
 * Makes the sign-in screen available to the engine and hands out pointers to its parts. Both the
 * scene registration and the direct build first make sure that the component types are registered,
 * because the document refers to them by name. Once the document is loaded, a lookup starts at the
 * controller's object and collects forms, buttons and status elements into a plain struct of
 * pointers. The account session template can also be created in code.
 */
#include "game/accounts/login_screen.hpp"

#include "game/accounts/account_types.hpp"
#include "game/accounts/data_base.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/content_types/framework_types.hpp"

std::filesystem::path LoginSceneFile() { return content::ContentRoot() / "scenes" / "login.json"; }

void RegisterLoginScreenTypes(content::ComponentRegistry& registry) {
  framework::RegisterUiTypes(registry);
  RegisterAccountTypes(registry);
}

bool RegisterLoginScene(engine::Engine& engine, std::string sceneName, int buildIndex,
                        const std::filesystem::path& file) {
  auto& registry = content::ComponentRegistry::Of(engine);
  // Two names act as probes for the whole set: if either is missing, both type groups are
  // registered before the document is used.
  if (!registry.Find("qv_LoginPro") || !registry.Find("InputField")) RegisterLoginScreenTypes(registry);
  return content::RegisterSceneFile(engine, std::move(sceneName), buildIndex, file);
}

bool LoadLoginScreen(engine::Engine& engine, const std::filesystem::path& file) {
  auto& registry = content::ComponentRegistry::Of(engine);
  if (!registry.Find("qv_LoginPro") || !registry.Find("InputField")) RegisterLoginScreenTypes(registry);
  return content::LoadDocument(engine, file);
}

namespace {
// A path that leads nowhere gives null instead of a failure, so a renamed object shows up as an
// empty handle.
template <typename T>
T* At(engine::SceneObject& root, std::string_view path) {
  engine::Transform* t = root.GetTransform().Find(path);
  return t ? t->GetObject().GetComponent<T>() : nullptr;
}
}  // namespace

LoginScreen FindLoginScreen(engine::Engine& engine) {
  LoginScreen s;
  s.login = engine.FindObjectOfType<qv_LoginPro>(true);
  // Without a controller every handle stays null, and Complete() answers false.
  if (!s.login) return s;
  engine::SceneObject& root = s.login->GetObject();
  s.signIn = root.GetComponentInChildren<SignInForm>(true);
  s.signUp = root.GetComponentInChildren<SignUpForm>(true);
  s.reset = root.GetComponentInChildren<ResetPasswordForm>(true);
  s.change = root.GetComponentInChildren<ChangePasswordForm>(true);
  // These paths start at the controller's object and must match the object names in the scene
  // document.
  s.signInButton = At<ui::Button>(root, "Panels/SignIn/SignInButton");
  s.guestButton = s.login->GuestButton.Get();
  s.toRegisterButton = At<ui::Button>(root, "Panels/SignIn/ToRegister");
  s.toResetButton = At<ui::Button>(root, "Panels/SignIn/ToReset");
  s.registerButton = At<ui::Button>(root, "Panels/Register/RegisterButton");
  s.requestKeyButton = At<ui::Button>(root, "Panels/ResetRequest/RequestKeyButton");
  s.resetButton = At<ui::Button>(root, "Panels/ResetKey/ResetButton");
  s.changeOpenButton = At<ui::Button>(root, "Panels/SignedIn/ChangePasswordButton");
  s.changeConfirmButton = At<ui::Button>(root, "Panels/ChangePassword/ConfirmButton");
  s.continueButton = At<ui::Button>(root, "Panels/SignedIn/ContinueButton");
  s.status = s.login->LogText.Get();
  s.loading = s.login->LoadingUI.Get();
  s.adminButton = s.login->AdminPanelButon.Get();
  return s;
}

bool LoginScreen::Complete() const {
  return login && signIn && signUp && reset && change && signInButton && guestButton && toRegisterButton &&
         toResetButton && registerButton && requestKeyButton && resetButton && changeOpenButton &&
         changeConfirmButton && continueButton && status && loading && adminButton;
}

void RegisterAccountSessionTemplate(engine::Engine& engine) {
  // An existing template wins, so a second call adds no duplicate.
  if (engine.Templates().Find(kAccountSessionTemplate)) return;
  auto& root = engine.Templates().Create(kAccountSessionTemplate);
  root.AddComponent<qv_DataBase>();
  root.AddComponent<qv_DataBaseCreator>();
}

engine::SceneObject* LoginPanelObject(const LoginScreen& screen, LoginPanel panel) {
  // The cast turns a negative value into a huge one, so the single upper bound check covers both
  // ends; ResetKey, 7, needs at least eight entries in Panels.
  const auto index = static_cast<std::size_t>(panel);
  if (!screen.login || index >= screen.login->Panels.size()) return nullptr;
  return screen.login->Panels[index].Get();
}
