// The staff's ban panel (scene "AdminPanel"): looks an account up by login name, shows its
// record, bans it with a reason, lifts a ban and changes its status. Every request carries the
// signed-in staff member's credentials; the service refuses them to anyone else.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "game/accounts/login_user_info.hpp"
#include "game/accounts/protocol.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/selectable.hpp"

class qv_BanManagerPro : public engine::Component {
 public:
  engine::Weak<ui::InputField> SearchInput;
  engine::Weak<ui::InputField> ReasonText;
  engine::Weak<ui::Text> UserNameText;
  engine::Weak<ui::Text> KillsText;
  engine::Weak<ui::Text> ScoreText;
  engine::Weak<ui::Text> DeathsText;
  engine::Weak<ui::Text> PlayTimeText;
  engine::Weak<ui::Text> IPText;
  engine::Weak<ui::Text> StatusText;
  engine::Weak<ui::Text> LogText;
  // 0 and 1: the ban action (shown for an account that is not banned); 2: the unban action.
  std::vector<engine::Weak<engine::SceneObject>> BanUI;
  // Indexed by the status each sets (0 NormalUser, 1 Admin, 2 Moderator).
  std::vector<engine::Weak<ui::Button>> StatusButtons;
  engine::Weak<engine::SceneObject> LoadingUI;
  framework::AccountServiceSettings* DataBase = nullptr;
  std::optional<LoginUserInfo> CurrentUser;
  bool isRequesting = false;

  void Awake() override;

  void OnDisable() override;

  void Search();
  void Ban();
  void UnBan();
  void ChangeStatus(int newstatus);
  void ShowUserInfo(const LoginUserInfo& info);
  void LoadLevel(const std::string& l);
  std::string Md5Sum(const std::string& input) const;

 private:
  engine::Task SearchTask(std::string name);
  engine::Task BanTask(std::string reason);
  engine::Task UnBanTask();
  engine::Task StatusTask(int newstatus);
  // The signed-in staff member's login name and access token.
  AccountCredentials StaffCredentials();
  void SetLog(const std::string& text);
  void SetText(engine::Weak<ui::Text>& text, const std::string& value);
  void ShowBanUI(std::size_t index, bool shown);
  void ShowStatusButtons(bool shown);
  void EnableStatusButtons(bool interactable, int except);
  void Busy(bool busy);
};
