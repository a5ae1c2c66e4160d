// Ban enforcement on the sign-in screen: fetches the ban list, blocks the screen with the ban
// message when the device's public address is banned (only then is guest play allowed), and
// stops the sign-in of a banned account. An entry without an address is a ban by name only.
#pragma once

#include <string>
#include <vector>

#include "game/accounts/login_pro.hpp"
#include "game/accounts/protocol.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"
#include "platform/ui/graphic.hpp"

class qv_BanSystem : public AccountBanCheck {
 public:
  using BanUserInfo = ::BanUserInfo;

  engine::Weak<engine::SceneObject> CheckingBanUI;
  engine::Weak<engine::SceneObject> BannedUI;  // may be absent
  engine::Weak<ui::Text> BannedText;
  std::vector<BanUserInfo> BanList;
  engine::Weak<qv_LoginPro> Login;

  void Start() override;
  // Checks the device's address against the list.
  void CheckBan();
  bool CheckBanAccount(const std::string& username) override;
  void OnBan(int id);

  // The list task has ended (replied, refused or failed).
  bool ListChecked() const { return listChecked_; }

 private:
  engine::Task ListTask();
  bool listChecked_ = false;
};
