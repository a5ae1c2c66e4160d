/*
 * Runs the account screen from sign-in to leaving for the next scene. Login, registration and the
 * password methods first ask Ready, then start a task that calls Begin, sends one request, turns
 * the reply into a message or another panel, and calls End. The isRequesting flag shared by these
 * steps lets one such request run at a time. A successful sign-in hands the record and token to
 * the session, which outlives this screen, while Continue and the menu methods leave through the
 * fade in LoadLevel.
 */
#include "game/accounts/login_pro.hpp"

#include <cctype>

#include "game/accounts/account_forms.hpp"
#include "game/accounts/account_texts.hpp"
#include "game/accounts/data_base.hpp"
#include "game/accounts/protocol.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/accounts/account_utils.hpp"
#include "platform/framework/core/game_settings.hpp"

void qv_LoginPro::Awake() {
  auto& e = GetEngine();
  // What the screen's buttons name in their click bindings.
  RegisterInvokable("PlayAsGuest", [this] { PlayAsGuest(); });
  RegisterInvokable("Continue", [this] { Continue(); });
  RegisterInvokable("LoadAdminPanel", [this] { LoadAdminPanel(); });
  RegisterInvokable("LoadClanMenu", [this] { LoadClanMenu(); });
  RegisterInvokable("ShowTerms", [this] { ShowTerms(true); });
  RegisterInvokable("HideTerms", [this] { ShowTerms(false); });
  // Gives buttons the names ChangePanel0 to ChangePanel7, so a binding can pick a panel without an
  // argument. The number is captured by value because each callback needs its own.
  for (int i = 0; i < 8; ++i) RegisterInvokable("ChangePanel" + std::to_string(i), [this, i] { ChangePanel(i); });
  // The session survives scene loads, so coming back to this screen finds the old one and creates
  // no second.
  if (!qv_DataBase::Instance(e) && !DataBasePrefab.empty()) {
    if (const engine::SceneObject* prefab = e.Templates().Find(DataBasePrefab))
      e.Instantiate(*prefab);
    else
      e.Log().Warning("Account session template '" + DataBasePrefab + "' is missing");
  }
  // Asked again because the session may just have been created. It stays null without a template,
  // which is why later uses test it.
  DataBase = qv_DataBase::Instance(e);
  Ban = e.FindObjectOfType<AccountBanCheck>();
  SignIn = GetComponentInChildren<SignInForm>(true);
  if (GuestButton) GuestButton->interactable = false;
  SetActive(AdminPanelButon, false);
  SetActive(ClanButton, false);
}

void qv_LoginPro::Start() {
  ChangePanel(0);
  SetActive(LoadingUI, false);
  // Started early so the address is likely known by the time a form is sent; until it arrives,
  // sign-in and registration use an empty string.
  StartTask(PublicAddress());
}

void qv_LoginPro::SetActive(const engine::Weak<engine::SceneObject>& object, bool active) {
  if (object) object->SetActive(active);
}

// The settings test is what allows the request tasks to dereference their settings pointer without
// checking it.
bool qv_LoginPro::Ready() const {
  return !isRequesting && framework::AccountServiceSettings::Find(GetEngine()) != nullptr;
}

// Each Begin needs an End on the way out, or Ready keeps refusing requests. The one deliberate
// exception is a banned account in SignInTask.
void qv_LoginPro::Begin() {
  isRequesting = true;
  SetActive(LoadingUI, true);
  SetLogText("");
}

void qv_LoginPro::End() {
  SetActive(LoadingUI, false);
  isRequesting = false;
}

void qv_LoginPro::ShowTransportFailure(const http::Response& reply, const char* prefix) {
  const std::string line = prefix + reply.error;
  GetEngine().Log().Error(line);
  SetLogText(line);
}

void qv_LoginPro::SetLogText(const std::string& text) {
  if (LogText) LogText->text = text;
}

void qv_LoginPro::ErrorType(const std::string& error) {
  SetLogText(ErrorMessage(error));
  // Code 7 also opens panel 2; for other codes the player stays on the current panel and sees only
  // the message.
  if (ErrorCodeOf(error) == 7) ChangePanel(2);
}

std::string qv_LoginPro::Md5Sum(const std::string& input) const {
  std::string hex = framework::Md5Hex(framework::AsciiOrQuestionMarks(input));
  // The cast matters because toupper is undefined for negative char values.
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

void qv_LoginPro::ChangePanel(int id) { StartTask(PanelChange(id)); }

// Swaps the panels halfway through the animation: with a length of 0.8 seconds the swap comes
// after 0.4. Without an animator, or with a length of zero, it happens at once.
engine::Task qv_LoginPro::PanelChange(int id) {
  if (engine::Animator* animator = PanelAnim.Get()) {
    animator->Play("change", 0, 0.0f);
    const float half = animator->GetCurrentAnimatorStateInfo(0).length * 0.5f;
    if (half > 0.0f) co_await engine::WaitForSeconds(half);
  }
  for (auto& panel : Panels) SetActive(panel, false);
  // An id outside the list leaves all panels hidden, since the loop above has already switched
  // them off.
  if (id >= 0 && id < static_cast<int>(Panels.size())) SetActive(Panels[static_cast<std::size_t>(id)], true);
}

void qv_LoginPro::ShowTerms(bool active) { SetActive(TermsAndConditions, active); }

// Uses neither Begin nor End, so it runs beside a sign-in without blocking it. After a failure
// currentIP stays unset.
engine::Task qv_LoginPro::PublicAddress() {
  auto* settings = framework::AccountServiceSettings::Find(GetEngine());
  if (!settings) co_return;
  auto request = SendAccountRequest(GetEngine(), *settings, account_requests::PublicAddress());
  http::Response reply = co_await request.Completion();
  if (FullTestFailed(reply)) {
    GetEngine().Log().Error(reply.error);
    co_return;
  }
  currentIP = reply.Text();
}

void qv_LoginPro::Login(const std::string& user, const std::string& pass) {
  if (!Ready()) return;
  StartTask(SignInTask(user, pass));
}

// The strings are taken by value because the task still needs the password after waiting, when the
// caller's arguments may be gone.
engine::Task qv_LoginPro::SignInTask(std::string user, std::string pass) {
  auto& e = GetEngine();
  const auto* settings = framework::AccountServiceSettings::Find(e);
  Begin();
  auto request = SendAccountRequest(e, *settings, account_requests::SignIn(user, pass));
  http::Response reply = co_await request.Completion();
  if (NetworkTestFailed(reply)) {
    ShowTransportFailure(reply, "Error: ");
    End();
    co_return;
  }
  const std::string text = reply.Text();
  // Only the field before the first '|' decides, so the word appearing in a later field, such as a
  // name, has no effect.
  if (!HasMarker(SplitFields(text, '|')[0], "success")) {
    e.Log().Info(text);
    ErrorType(text);
    End();
    co_return;
  }
  // A reply can carry the marker and still not parse; the session is left untouched in that case.
  std::optional<LoginUserInfo> info = ParseSignInRecord(text);
  if (!info) {
    e.Log().Warning(text);
    SetLogText(qv_AccountTexts::UnreadableSignIn);
    End();
    co_return;
  }
  // Has to be set before OnLogin copies the record, because the session later sends this address
  // with a ban.
  info->IP = currentIP.value_or(std::string());
  if (qv_DataBase* session = DataBase.Get()) {
    session->OnLogin(*info);
    // The password serves as the access token of the session's later requests, so ChangeTask must
    // replace it after a change.
    session->SetCacheAccessToken(pass);
  }
  LocalUserInfo = *info;
  if (SignIn) SignIn->ShowInfo(*info);
  SetLogText(qv_AccountTexts::SignInSuccess);
  // Stands before isLogin is set and OnLogin is raised, so a banned account gets neither. The
  // check itself runs only if the settings ask for it and a checker was found.
  if (settings->DetectBan && Ban && Ban->CheckBanAccount(info->LoginName)) {
    // The screen stays blocked: busy indicator up, no further request accepted.
    co_return;
  }
  isLogin = true;
  OnLogin.Raise(*this, "OnLogin");
  // The request still counts as running during this second, so no other one can start before the
  // screen moves on.
  co_await engine::WaitForSeconds(1.0f);
  if (settings->AutomaticallyLoadScene) {
    // Only starts the fade task; End below runs without waiting for the scene to load.
    Continue();
  } else {
    if (LoginSuccessText) LoginSuccessText->text = core::Format(qv_AccountTexts::Welcome, LocalUserInfo->NickName);
    if (LocalUserInfo->IsStaff()) SetActive(AdminPanelButon, true);
    ChangePanel(3);
  }
  End();
}

void qv_LoginPro::SinUp(const std::string& user, const std::string& nick, const std::string& pass,
                        const std::string& email) {
  if (!Ready()) return;
  StartTask(RegisterTask(user, nick, pass, email));
}

engine::Task qv_LoginPro::RegisterTask(std::string user, std::string nick, std::string pass, std::string email) {
  auto& e = GetEngine();
  const auto* settings = framework::AccountServiceSettings::Find(e);
  Begin();
  account_requests::Registration r;
  r.name = user;
  r.nick = nick;
  r.password = pass;
  r.email = email;
  r.ip = currentIP.value_or(std::string());
  // The starting balance comes from the game settings and travels with the registration.
  r.coins = framework::GameSettings::Of(e).InitialCoins;
  r.requiredEmailVerification = settings->RequiredEmailVerification;
  r.canRegisterSameEmail = settings->CanRegisterSameEmail;
  auto request = SendAccountRequest(e, *settings, account_requests::Register(r, settings->SecretKey()));
  http::Response reply = co_await request.Completion();
  if (FullTestFailed(reply)) {
    ShowTransportFailure(reply, "Error:");
  } else {
    const std::string text = reply.Text();
    if (HasMarker(text, "success")) {
      ChangePanel(4);
      SetLogText(qv_AccountTexts::RegisterSuccess);
    } else {
      e.Log().Info(text);
      ErrorType(text);
    }
  }
  End();
}

void qv_LoginPro::PlayAsGuest() {
  // Set before leaving, because CanSave refuses guests and the next scene then sends no progress
  // or coins for them.
  if (qv_DataBase* session = DataBase.Get()) session->SetisGuest(true);
  Continue();
}

void qv_LoginPro::Continue() {
  const auto* settings = framework::AccountServiceSettings::Find(GetEngine());
  // Without service settings the scene name falls back to the literal given here.
  StartTask(LoadLevel(settings ? settings->OnLoginLoadLevel : std::string("NextLevelName")));
}

void qv_LoginPro::LoadAdminPanel() { StartTask(LoadLevel("AdminPanel")); }
void qv_LoginPro::LoadClanMenu() { StartTask(LoadLevel("ClanMenu")); }

engine::Task qv_LoginPro::LoadLevel(std::string scene) {
  leaving_ = true;
  while (true) {
    // Fetched anew on each pass, as the fade object may disappear during the wait; the scene then
    // loads without finishing the fade.
    ui::CanvasGroup* fade = FadeAlpha.Get();
    if (fade && fade->alpha < 1.0f) {
      // Two units per second, so a full fade from 0 takes half a second: a frame of 0.02 seconds
      // adds 0.04.
      fade->alpha += GetEngine().Clock().DeltaTime() * 2.0f;
      co_await engine::WaitForEndOfFrame();
    } else {
      GetEngine().Scenes().LoadScene(scene);
      co_return;
    }
  }
}

void qv_LoginPro::RequestNewPassword(const std::string& user, const std::string& email) {
  if (!Ready()) return;
  StartTask(ResetStep1Task(user, email));
}

engine::Task qv_LoginPro::ResetStep1Task(std::string user, std::string email) {
  auto& e = GetEngine();
  const auto* settings = framework::AccountServiceSettings::Find(e);
  Begin();
  // Each request makes a new key that replaces the previous one in lastKey; the same value is sent
  // to the service.
  lastKey = "RQ-" + framework::MakeKey(8);
  auto request = SendAccountRequest(e, *settings, account_requests::ResetStep1(user, email, lastKey, settings->SecretKey()));
  http::Response reply = co_await request.Completion();
  if (FullTestFailed(reply)) {
    ShowTransportFailure(reply, "Error: ");
  } else {
    const std::string text = reply.Text();
    if (HasMarker(text, "success")) {
      SetLogText(qv_AccountTexts::ResetMailSent);
      ChangePanel(7);
    } else {
      ErrorType(text);
    }
  }
  End();
}

void qv_LoginPro::ResetPassword(const std::string& user, const std::string& pass, const std::string& key) {
  if (!Ready()) return;
  StartTask(ResetStep2Task(user, pass, key));
}

engine::Task qv_LoginPro::ResetStep2Task(std::string user, std::string pass, std::string key) {
  auto& e = GetEngine();
  const auto* settings = framework::AccountServiceSettings::Find(e);
  Begin();
  auto request = SendAccountRequest(e, *settings, account_requests::ResetStep2(user, pass, key, settings->SecretKey()));
  http::Response reply = co_await request.Completion();
  if (FullTestFailed(reply)) {
    ShowTransportFailure(reply, "Error: ");
  } else {
    const std::string text = reply.Text();
    if (HasMarker(text, "success")) {
      SetLogText(qv_AccountTexts::ResetDone);
      // Back to the first panel, since a reset does not sign the player in.
      ChangePanel(0);
    } else {
      ErrorType(text);
    }
  }
  End();
}

void qv_LoginPro::ChangePassword(const std::string& pass, const std::string& newpass) {
  if (!Ready()) return;
  // The change is sent under the account's ID, which is known only after sign-in. Returning before
  // Begin leaves the screen free for other requests.
  if (!isLogin || !LocalUserInfo) {
    SetLogText(qv_AccountTexts::ChangeNeedsLogin);
    return;
  }
  StartTask(ChangeTask(pass, newpass));
}

engine::Task qv_LoginPro::ChangeTask(std::string pass, std::string newpass) {
  auto& e = GetEngine();
  const auto* settings = framework::AccountServiceSettings::Find(e);
  Begin();
  // Relies on the test in ChangePassword for LocalUserInfo being present.
  auto request = SendAccountRequest(e, *settings,
                                    account_requests::PasswordChange(LocalUserInfo->ID, pass, newpass, settings->SecretKey()));
  http::Response reply = co_await request.Completion();
  if (FullTestFailed(reply)) {
    ShowTransportFailure(reply, "Error: ");
  } else {
    const std::string text = reply.Text();
    if (HasMarker(text, "success")) {
      SetLogText(qv_AccountTexts::ChangeDone);
      // Saves and bans build their credentials from this token, so it has to follow the new
      // password for the rest of the session.
      if (qv_DataBase* session = DataBase.Get()) session->SetCacheAccessToken(newpass);
      ChangePanel(3);
    } else {
      ErrorType(text);
    }
  }
  End();
}

// Disabling stops the request task; a busy flag left set would refuse every later request.
void qv_LoginPro::OnDisable() {
  isRequesting = false;
}
