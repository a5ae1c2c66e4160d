// The sign-in screen's controller: signs a user in, registers accounts, lets a visitor play as a
// guest, learns the device's public address, resets and changes passwords, and loads the next
// scene with a short fade. Every outcome is reported on one status line; one request of the
// screen runs at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "game/accounts/login_user_info.hpp"
#include "platform/http/http_client.hpp"
#include "platform/engine/animator.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"
#include "platform/ui/canvas.hpp"
#include "platform/ui/event.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/selectable.hpp"

class qv_DataBase;
class SignInForm;

// What the sign-in screen asks of the ban enforcement of its scene (derived by it).
class AccountBanCheck : public engine::Component {
 public:
  // True (and the ban message shown) when the account is on the fetched ban list.
  virtual bool CheckBanAccount(const std::string& username) = 0;
};

class qv_LoginPro : public engine::Component {
 public:
  std::vector<engine::Weak<engine::SceneObject>> Panels;
  engine::Weak<engine::SceneObject> LoadingUI;
  std::string DataBasePrefab;  // object template of the account session
  engine::Weak<engine::SceneObject> TermsAndConditions;
  engine::Weak<engine::SceneObject> AdminPanelButon;
  engine::Weak<engine::SceneObject> ClanButton;
  engine::Weak<engine::Animator> PanelAnim;
  engine::Weak<ui::Text> LogText;
  engine::Weak<ui::Text> LoginSuccessText;
  engine::Weak<ui::CanvasGroup> FadeAlpha;
  engine::Weak<ui::Button> GuestButton;
  ui::Event<> OnLogin;
  bool isRequesting = false;
  engine::Weak<qv_DataBase> DataBase;
  bool isLogin = false;
  std::optional<LoginUserInfo> LocalUserInfo;
  std::string lastKey;
  engine::Weak<AccountBanCheck> Ban;
  std::optional<std::string> currentIP;
  engine::Weak<SignInForm> SignIn;

  const std::string& GetKey() const { return lastKey; }
  const std::optional<std::string>& CurrentIp() const { return currentIP; }

  void Awake() override;

  void OnDisable() override;
  void Start() override;

  void Login(const std::string& user, const std::string& pass);
  void SinUp(const std::string& user, const std::string& nick, const std::string& pass, const std::string& email);
  void PlayAsGuest();
  void Continue();
  void LoadAdminPanel();
  void LoadClanMenu();
  void ShowTerms(bool active);
  void ChangePanel(int id);
  void SetLogText(const std::string& text);
  // A request that got no usable reply: the error in the log and on the status line.
  void ShowTransportFailure(const http::Response& reply, const char* prefix);
  void ErrorType(const std::string& error);
  // MD5 of the input's ASCII bytes as 32 uppercase hexadecimal digits.
  std::string Md5Sum(const std::string& input) const;

  void RequestNewPassword(const std::string& user, const std::string& email);
  // The key typed by the user goes to the service, which alone decides whether it is right.
  void ResetPassword(const std::string& user, const std::string& pass, const std::string& key);
  void ChangePassword(const std::string& pass, const std::string& newpass);

  // The task of the running scene load (fade), for tests.
  bool IsLeaving() const { return leaving_; }

 private:
  bool Ready() const;
  void Begin();
  void End();
  engine::Task PanelChange(int id);
  engine::Task PublicAddress();
  engine::Task SignInTask(std::string user, std::string pass);
  engine::Task RegisterTask(std::string user, std::string nick, std::string pass, std::string email);
  engine::Task ResetStep1Task(std::string user, std::string email);
  engine::Task ResetStep2Task(std::string user, std::string pass, std::string key);
  engine::Task ChangeTask(std::string pass, std::string newpass);
  engine::Task LoadLevel(std::string scene);
  void SetActive(const engine::Weak<engine::SceneObject>& object, bool active);

  bool leaving_ = false;
};
