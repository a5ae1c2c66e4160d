// The support panel beside the sign-in screen: a signed-in user opens one ticket (title and
// message), sees whether staff have replied, reads the reply and closes the ticket. The panel
// slides in and out at the side of the screen.
#pragma once

#include "game/accounts/data_base.hpp"
#include "game/accounts/login_pro.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"
#include "platform/ui/canvas.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/selectable.hpp"

class qv_UserSupport : public engine::Component {
 public:
  float WindowSize = 141.0f;
  float ShowSpeed = 100.0f;
  engine::Weak<engine::SceneObject> LoginBlock;
  engine::Weak<engine::SceneObject> ReplyWindow;
  engine::Weak<ui::InputField> TitleInput;
  engine::Weak<ui::InputField> ContentInput;
  engine::Weak<ui::Button> SummitButton;
  engine::Weak<ui::Button> CloseButton;
  engine::Weak<ui::Text> MessageText;
  engine::Weak<ui::Text> ReplyText;
  engine::Weak<engine::SceneObject> Loading;
  engine::Weak<ui::RectTransform> WindowTransform;
  engine::Weak<qv_LoginPro> LoginPro;
  engine::Weak<qv_DataBase> DataBase;
  bool sending = false;
  int PendingReplyID = 0;
  bool ShowWindow = false;

  void Awake() override;

  void OnDisable() override;
  void OnDestroy() override;

  void OnLogin();
  void Show();
  void CheckTexts();
  void Send();
  void CloseTicket();

  bool IsSliding() const { return IsTaskRunning(slide_); }

 private:
  engine::Task LookUpTask();
  engine::Task SubmitTask(std::string title, std::string content);
  engine::Task CloseTask(int id);
  engine::Task Slide(bool show);
  void Begin();
  void End();
  void Status(const std::string& text);
  std::string NickName() const;

  engine::TaskHandle slide_{};
  int titleListener_ = 0;
  int contentListener_ = 0;
};
