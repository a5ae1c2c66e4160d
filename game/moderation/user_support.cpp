/*
 * Drives the ticket panel from button and text events, through coroutines that talk to the account
 * service. Awake sets the signed-out look and hooks the inputs; OnLogin lifts the login block and
 * looks for an open ticket; Send and CloseTicket start the other two requests. Each request
 * brackets its wait with Begin and End, which share the sending flag and the Loading object. The
 * slide animation is a task of its own, independent of the requests.
 */
#include "game/moderation/user_support.hpp"

#include "game/moderation/moderation_texts.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/accounts/account_settings.hpp"
#include "platform/framework/accounts/account_utils.hpp"

namespace {
// Characters as the user sees them: UTF-8 sequences, not bytes.
std::size_t CharacterCount(const std::string& text) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so each sequence counts once
  // through its lead byte. "é" is C3 A9: C3 counts, A9 does not, giving 1.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}
}  // namespace

void qv_UserSupport::Awake() {
  engine::Engine& e = GetEngine();
  LoginPro = e.FindObjectOfType<qv_LoginPro>(true);
  DataBase = qv_DataBase::Instance(e);
  if (LoginBlock) LoginBlock->SetActive(true);
  if (ReplyWindow) ReplyWindow->SetActive(false);
  if (Loading) Loading->SetActive(false);
  if (SummitButton) SummitButton->interactable = false;
  if (CloseButton) CloseButton->interactable = false;
  // The lambdas capture this, so their ids are kept for OnDestroy to remove; an input field that
  // outlived the panel would otherwise call into a destroyed component.
  if (TitleInput) titleListener_ = TitleInput->onValueChanged.AddListener([this](std::string) { CheckTexts(); });
  if (ContentInput) contentListener_ = ContentInput->onValueChanged.AddListener([this](std::string) { CheckTexts(); });
  RegisterInvokable("OnLogin", [this] { OnLogin(); });
  RegisterInvokable("Show", [this] { Show(); });
  RegisterInvokable("CheckTexts", [this] { CheckTexts(); });
  RegisterInvokable("Send", [this] { Send(); });
  RegisterInvokable("CloseTicket", [this] { CloseTicket(); });
}

void qv_UserSupport::OnDestroy() {
  if (TitleInput && titleListener_) TitleInput->onValueChanged.RemoveListener(titleListener_);
  if (ContentInput && contentListener_) ContentInput->onValueChanged.RemoveListener(contentListener_);
  titleListener_ = contentListener_ = 0;
}

std::string qv_UserSupport::NickName() const {
  return DataBase && DataBase->LocalUser ? DataBase->LocalUser->NickName : std::string();
}

void qv_UserSupport::Status(const std::string& text) {
  if (LoginPro) LoginPro->SetLogText(text);
}

void qv_UserSupport::OnLogin() {
  // Fetched again because LookUpTask gives up without a database, and Awake may have run before
  // there was one.
  DataBase = qv_DataBase::Instance(GetEngine());
  if (LoginBlock) LoginBlock->SetActive(false);
  StartTask(LookUpTask());
}

void qv_UserSupport::CheckTexts() {
  if (!SummitButton) return;
  const std::size_t title = TitleInput ? CharacterCount(TitleInput->Text()) : 0;
  const std::size_t content = ContentInput ? CharacterCount(ContentInput->Text()) : 0;
  // At least 3 characters of title and 14 of message. A missing input counts as 0 and keeps the
  // button off.
  SummitButton->interactable = title > 2 && content > 13;
}

void qv_UserSupport::Send() {
  // The button alone is no guard: an edit during a request runs CheckTexts, which can switch it on
  // again, so the sending flag is what stops a second submission.
  if (sending || !DataBase || !DataBase->isLogged() || !DataBase->LocalUser) return;
  const std::string title = TitleInput ? TitleInput->Text() : std::string();
  const std::string content = ContentInput ? ContentInput->Text() : std::string();
  if (title.empty() || content.empty()) return;
  StartTask(SubmitTask(title, content));
}

void qv_UserSupport::CloseTicket() {
  if (CloseButton) CloseButton->interactable = false;
  StartTask(CloseTask(PendingReplyID));
}

// Called only after a task's early exits, so that no co_return can leave sending set. The submit
// button goes off here and End leaves it off; the next edit lets CheckTexts decide again.
void qv_UserSupport::Begin() {
  if (Loading) Loading->SetActive(true);
  if (SummitButton) SummitButton->interactable = false;
  sending = true;
}

void qv_UserSupport::End() {
  sending = false;
  if (Loading) Loading->SetActive(false);
}

engine::Task qv_UserSupport::LookUpTask() {
  auto* settings = framework::AccountServiceSettings::Find(GetEngine());
  if (!settings || !DataBase || !DataBase->LocalUser) co_return;
  auto& log = GetEngine().Log();
  Begin();
  const std::string nick = NickName();
  auto request = SendAccountRequest(GetEngine(), *settings,
                                    account_requests::TicketLookUp(nick, DataBase->Credentials(), settings->SecretKey()));
  http::Response reply = co_await request.Completion();
  if (FullTestFailed(reply)) {
    log.Error(reply.error);
  } else {
    const std::string text = reply.Text();
    const auto f = SplitFields(text, '|');
    // A short record or an id that is not a number counts as no open ticket.
    const auto id = f.size() >= 4 ? framework::ParseInt(f[3]) : std::nullopt;
    // Field 1 is the user's message, field 2 the staff reply and field 3 the ticket id. With "Lost
    // my items", an empty reply and 17, the window opens with the awaiting text, PendingReplyID
    // becomes 17 and the close button is not enabled.
    if (HasMarker(f.front(), "reply") && id) {
      if (MessageText) MessageText->text = std::string(f[1]);
      if (f[2].empty()) {
        if (ReplyText) ReplyText->text = qv_ModerationTexts::AwaitingReply;
      } else {
        if (ReplyText) ReplyText->text = std::string(f[2]);
        if (CloseButton) CloseButton->interactable = true;
      }
      PendingReplyID = *id;
      if (ReplyWindow) ReplyWindow->SetActive(true);
    }
  }
  End();
}

// The texts are taken by value because they must live in the coroutine's frame: Send's locals are
// gone by the time the reply arrives, and content is still needed then.
engine::Task qv_UserSupport::SubmitTask(std::string title, std::string content) {
  auto* settings = framework::AccountServiceSettings::Find(GetEngine());
  if (!settings) co_return;
  auto& log = GetEngine().Log();
  Begin();
  auto request = SendAccountRequest(
      GetEngine(), *settings,
      account_requests::TicketSubmit(NickName(), title, content, DataBase->Credentials(), settings->SecretKey()));
  http::Response reply = co_await request.Completion();
  if (FullTestFailed(reply)) {
    log.Error(reply.error);
  } else {
    const std::string text = reply.Text();
    if (HasMarker(text, "success")) {
      Status(qv_ModerationTexts::Submitted);
      if (MessageText) MessageText->text = content;
      if (ReplyText) ReplyText->text = qv_ModerationTexts::AwaitingReply;
      // This reply yields no ticket id; PendingReplyID is filled only by LookUpTask, so closing
      // stays off here.
      if (CloseButton) CloseButton->interactable = false;
      if (ReplyWindow) ReplyWindow->SetActive(true);
    } else {
      log.Warning(text);
    }
  }
  End();
}

engine::Task qv_UserSupport::CloseTask(int id) {
  auto* settings = framework::AccountServiceSettings::Find(GetEngine());
  if (!settings || !DataBase || !DataBase->LocalUser) co_return;
  auto& log = GetEngine().Log();
  Begin();
  auto request = SendAccountRequest(
      GetEngine(), *settings, account_requests::TicketClose(NickName(), id, DataBase->Credentials(), settings->SecretKey()));
  http::Response reply = co_await request.Completion();
  if (FullTestFailed(reply)) {
    log.Error(reply.error);
  } else {
    const std::string text = reply.Text();
    if (HasMarker(text, "success")) {
      Status(qv_ModerationTexts::TicketClosed);
      if (ReplyWindow) ReplyWindow->SetActive(false);
    } else {
      log.Warning(text);
    }
  }
  End();
}

void qv_UserSupport::Show() {
  ShowWindow = !ShowWindow;
  // A slide still under way is stopped first, or two tasks would write the position in turn. The
  // new one starts from wherever the window stands.
  if (IsTaskRunning(slide_)) StopTask(slide_);
  slide_ = StartTask(Slide(ShowWindow));
}

engine::Task qv_UserSupport::Slide(bool show) {
  if (!WindowTransform) co_return;
  core::Vector2 position = WindowTransform->anchoredPosition;
  // With the default ShowSpeed of 100 this is 1000 units per second, so the default width of 141
  // takes about 0.14 seconds.
  const float speed = ShowSpeed * 10.0f;
  if (show) {
    while (position.x > 0.0f) {
      position.x -= GetEngine().Clock().DeltaTime() * speed;
      if (WindowTransform) WindowTransform->anchoredPosition = position;
      co_await engine::WaitForNextFrame();
    }
    position.x = 0.0f;
  } else {
    while (position.x < WindowSize) {
      position.x += GetEngine().Clock().DeltaTime() * speed;
      if (WindowTransform) WindowTransform->anchoredPosition = position;
      co_await engine::WaitForNextFrame();
    }
    position.x = WindowSize;
  }
  // The last step usually overshoots, so the exact end value is written once more. The reference
  // is tested after each wait because the window may have gone meanwhile.
  if (WindowTransform) WindowTransform->anchoredPosition = position;
}

// Disabling stops the request task; a busy flag left set would refuse every later request.
void qv_UserSupport::OnDisable() {
  sending = false;
}
