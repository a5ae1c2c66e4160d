/*
 * Makes the account components available to scene files under fixed names, each with the members a
 * document may set. Most entries are plain name-to-member pairs. The login event is the exception:
 * it needs a custom reader and a matching check, because a list of binding strings has to be
 * turned into calls on the event. Members left out here, such as the forms' controller references,
 * are found or filled at run time.
 */
#include "game/accounts/account_types.hpp"

#include "game/accounts/account_forms.hpp"
#include "game/accounts/data_base.hpp"
#include "game/accounts/login_pro.hpp"

void RegisterAccountTypes(content::ComponentRegistry& registry) {
  // Registered by name alone, with no fields for a document to set.
  registry.Register<qv_DataBase>("qv_DataBase");
  registry.Register<qv_DataBaseCreator>("qv_DataBaseCreator");

  // EnsureAccountScreenTypes searches for this exact name to decide whether the login screen types
  // still need registering.
  registry.Register<qv_LoginPro>("qv_LoginPro")
      .Field("Panels", &qv_LoginPro::Panels)
      .Field("LoadingUI", &qv_LoginPro::LoadingUI)
      .TemplateName("DataBasePrefab", &qv_LoginPro::DataBasePrefab)
      .Field("TermsAndConditions", &qv_LoginPro::TermsAndConditions)
      .Field("AdminPanelButon", &qv_LoginPro::AdminPanelButon)
      .Field("ClanButton", &qv_LoginPro::ClanButton)
      .Field("PanelAnim", &qv_LoginPro::PanelAnim)
      .Field("LogText", &qv_LoginPro::LogText)
      .Field("LoginSuccessText", &qv_LoginPro::LoginSuccessText)
      .Field("FadeAlpha", &qv_LoginPro::FadeAlpha)
      .Field("GuestButton", &qv_LoginPro::GuestButton)
      .Custom(
          "OnLogin",
          [](qv_LoginPro& l, const content::Json& j) {
            // Clearing first makes the document's list replace existing bindings, so applying it
            // again does not add them twice.
            l.OnLogin.ClearBindings();
            for (const content::Json& t : j) l.OnLogin.AddBinding(t.get<std::string>());
          },
          [](const content::Json& j) -> std::string {
            // The returned text describes the expected form. The reader above takes each item as a
            // string without testing it, so both the list and its items are checked here.
            if (!j.is_array()) return "a list of bindings \"object/Component.Method\"";
            for (const content::Json& t : j)
              if (!t.is_string()) return "a list of bindings \"object/Component.Method\"";
            // An empty string means the value is accepted; an empty list passes too and leaves the
            // event without bindings.
            return {};
          });

  registry.Register<SignInForm>("SignInForm")
      .Field("UserInput", &SignInForm::UserInput)
      .Field("PasswordInput", &SignInForm::PasswordInput)
      .Field("RememberToggle", &SignInForm::RememberToggle)
      .Field("KillsText", &SignInForm::KillsText)
      .Field("DeathsText", &SignInForm::DeathsText)
      .Field("ScoreText", &SignInForm::ScoreText)
      .Field("PlayTimeText", &SignInForm::PlayTimeText)
      .Field("CoinsText", &SignInForm::CoinsText)
      .Field("ClanNameObject", &SignInForm::ClanNameObject);

  // MaxNameLenght keeps its default of 15 unless the document sets it.
  registry.Register<SignUpForm>("SignUpForm")
      .Field("MaxNameLenght", &SignUpForm::MaxNameLenght)
      .Field("UserInput", &SignUpForm::UserInput)
      .Field("NickInput", &SignUpForm::NickInput)
      .Field("EmailInput", &SignUpForm::EmailInput)
      .Field("PasswordInput", &SignUpForm::PasswordInput)
      .Field("RePasswordInput", &SignUpForm::RePasswordInput)
      .Field("EmailObject", &SignUpForm::EmailObject);

  // The user member is left out on purpose of its role: RequestKey fills it from UserInput, and it
  // is state between the two steps, not scene data.
  registry.Register<ResetPasswordForm>("ResetPasswordForm")
      .Field("UserInput", &ResetPasswordForm::UserInput)
      .Field("EmailInput", &ResetPasswordForm::EmailInput)
      .Field("KeyInput", &ResetPasswordForm::KeyInput)
      .Field("NewPasswordInput", &ResetPasswordForm::NewPasswordInput)
      .Field("RePasswordInput", &ResetPasswordForm::RePasswordInput);

  registry.Register<ChangePasswordForm>("ChangePasswordForm")
      .Field("PasswordInput", &ChangePasswordForm::PasswordInput)
      .Field("NewPasswordInput", &ChangePasswordForm::NewPasswordInput)
      .Field("RePasswordInput", &ChangePasswordForm::RePasswordInput);
}
