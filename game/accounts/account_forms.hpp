// The small forms on the sign-in screen's panels: sign-in, sign-up, password reset and password
// change. Each checks what the user typed, shows the first problem on the controller's status
// line and hands the rest to the controller.
#pragma once

#include <string>

#include "game/accounts/login_user_info.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/selectable.hpp"

class qv_LoginPro;

class SignInForm : public engine::Component {
 public:
  static constexpr const char* kRememberKey = "login.remember.bool";

  engine::Weak<ui::InputField> UserInput;
  engine::Weak<ui::InputField> PasswordInput;
  engine::Weak<ui::Toggle> RememberToggle;
  engine::Weak<ui::Text> KillsText;
  engine::Weak<ui::Text> DeathsText;
  engine::Weak<ui::Text> ScoreText;
  engine::Weak<ui::Text> PlayTimeText;
  engine::Weak<ui::Text> CoinsText;
  engine::Weak<engine::SceneObject> ClanNameObject;

  void Awake() override;
  void OnDisable() override;
  // The sign-in button.
  void SignIn();
  // After a sign-in: the account's figures.
  void ShowInfo(const LoginUserInfo& info);

 private:
  engine::Weak<qv_LoginPro> login_;
};

class SignUpForm : public engine::Component {
 public:
  int MaxNameLenght = 15;
  engine::Weak<ui::InputField> UserInput;
  engine::Weak<ui::InputField> NickInput;
  engine::Weak<ui::InputField> EmailInput;
  engine::Weak<ui::InputField> PasswordInput;
  engine::Weak<ui::InputField> RePasswordInput;
  engine::Weak<engine::SceneObject> EmailObject;  // holds the e-mail input

  void Awake() override;
  void Update() override;
  // The register button.
  void Register();

  // The checks of the register button, in order; empty when every check passes.
  std::string Check(const std::string& user, const std::string& nick, const std::string& email,
                    const std::string& pass, const std::string& repass) const;

 private:
  engine::Weak<qv_LoginPro> login_;
};

class ResetPasswordForm : public engine::Component {
 public:
  engine::Weak<ui::InputField> UserInput;
  engine::Weak<ui::InputField> EmailInput;
  engine::Weak<ui::InputField> KeyInput;
  engine::Weak<ui::InputField> NewPasswordInput;
  engine::Weak<ui::InputField> RePasswordInput;
  // The login name given at step 1.
  std::string user;

  void Awake() override;
  void RequestKey();    // step 1 button
  void ResetPassword();  // step 2 button

 private:
  engine::Weak<qv_LoginPro> login_;
};

class ChangePasswordForm : public engine::Component {
 public:
  engine::Weak<ui::InputField> PasswordInput;
  engine::Weak<ui::InputField> NewPasswordInput;
  engine::Weak<ui::InputField> RePasswordInput;

  void Awake() override;
  void Open();     // the open button
  void Confirm();  // the confirm button

 private:
  engine::Weak<qv_LoginPro> login_;
};
