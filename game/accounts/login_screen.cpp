#include "game/accounts/login_screen.hpp"

#include "game/accounts/data_base.hpp"
#include "platform/engine/engine.hpp"

namespace {

using core::Vector2;

ui::RectTransform& Place(engine::SceneObject& o, float x, float y, float w, float h) {
  auto* rect = o.GetComponent<ui::RectTransform>();
  if (!rect) rect = &o.AddComponent<ui::RectTransform>();
  rect->SetAnchoredRect(Vector2(0.5f, 0.5f), Vector2(w, h), Vector2(x, y));
  return *rect;
}

ui::Text& Label(engine::SceneObject& parent, const std::string& name, const std::string& text, float x, float y,
                float w = 600.0f) {
  auto& o = parent.CreateChild(name);
  Place(o, x, y, w, 48.0f);
  auto& t = o.AddComponent<ui::Text>();
  t.text = text;
  t.fontSize = 28;
  t.raycastTarget = false;
  return t;
}

ui::Button& MakeButton(engine::SceneObject& parent, const std::string& name, const std::string& caption, float x,
                       float y) {
  auto& o = parent.CreateChild(name);
  Place(o, x, y, 360.0f, 72.0f);
  o.AddComponent<ui::Image>().sprite = "button";
  auto& b = o.AddComponent<ui::Button>();
  Label(o, "Text", caption, 0.0f, 0.0f, 340.0f);
  return b;
}

ui::InputField& MakeInput(engine::SceneObject& parent, const std::string& name, float x, float y,
                          ui::InputField::ContentType type = ui::InputField::ContentType::Standard) {
  auto& o = parent.CreateChild(name);
  Place(o, x, y, 560.0f, 64.0f);
  o.AddComponent<ui::Image>().sprite = "input";
  auto& text = Label(o, "Text", "", 0.0f, 0.0f, 540.0f);
  auto& field = o.AddComponent<ui::InputField>();
  field.contentType = type;
  field.textComponent = &text;
  return field;
}

engine::SceneObject& Panel(engine::SceneObject& parent, const std::string& name) {
  auto& o = parent.CreateChild(name);
  o.AddComponent<ui::RectTransform>().Stretch();
  return o;
}

}  // namespace

void RegisterAccountSessionTemplate(engine::Engine& engine) {
  if (engine.Templates().Find(kAccountSessionTemplate)) return;
  auto& root = engine.Templates().Create(kAccountSessionTemplate);
  root.AddComponent<qv_DataBase>();
  root.AddComponent<qv_DataBaseCreator>();
}

LoginScreen BuildLoginScreen(engine::Engine& engine) {
  using Type = ui::InputField::ContentType;
  RegisterAccountSessionTemplate(engine);
  LoginScreen s;
  auto& canvasObject = engine.CreateObject("LoginCanvas");
  canvasObject.SetActive(false);  // everything exists before the controller wakes
  canvasObject.AddComponent<ui::Canvas>();
  canvasObject.AddComponent<ui::RectTransform>();
  auto& login = canvasObject.AddComponent<qv_LoginPro>();
  login.DataBasePrefab = kAccountSessionTemplate;
  s.login = &login;

  auto& panels = canvasObject.CreateChild("Panels");
  panels.AddComponent<ui::RectTransform>().Stretch();
  const char* names[] = {"SignIn", "Register", "Activate", "SignedIn", "Registered", "ChangePassword",
                         "ResetRequest", "ResetKey"};
  std::vector<engine::SceneObject*> panel;
  for (const char* n : names) {
    panel.push_back(&Panel(panels, n));
    login.Panels.push_back(panel.back());
  }

  // Sign-in.
  auto& signIn = panel[0]->AddComponent<SignInForm>();
  s.signIn = &signIn;
  signIn.UserInput = &MakeInput(*panel[0], "User", 0, 200);
  signIn.PasswordInput = &MakeInput(*panel[0], "Password", 0, 110, Type::Password);
  {
    auto& o = panel[0]->CreateChild("Remember");
    Place(o, -200, 30, 64, 64);
    o.AddComponent<ui::Image>().sprite = "toggle";
    auto& check = o.CreateChild("Checkmark");
    Place(check, 0, 0, 48, 48);
    auto& mark = check.AddComponent<ui::Image>();
    mark.sprite = "checkmark";
    auto& toggle = o.AddComponent<ui::Toggle>();
    toggle.graphic = &mark;
    signIn.RememberToggle = &toggle;
  }
  s.signInButton = &MakeButton(*panel[0], "SignInButton", "Sign in", 0, -60);
  s.guestButton = &MakeButton(*panel[0], "GuestButton", "Play as guest", 0, -150);
  login.GuestButton = s.guestButton;
  auto& toRegister = MakeButton(*panel[0], "ToRegister", "Create account", -400, -260);
  auto& toReset = MakeButton(*panel[0], "ToReset", "Forgot password", 400, -260);
  s.toRegisterButton = &toRegister;
  s.toResetButton = &toReset;
  auto& toTerms = MakeButton(*panel[0], "ToTerms", "Terms", 0, -340);

  // Registration.
  auto& signUp = panel[1]->AddComponent<SignUpForm>();
  s.signUp = &signUp;
  signUp.UserInput = &MakeInput(*panel[1], "User", 0, 300);
  signUp.NickInput = &MakeInput(*panel[1], "Nick", 0, 210);
  {
    auto& holder = panel[1]->CreateChild("EmailHolder");
    holder.AddComponent<ui::RectTransform>().Stretch();
    signUp.EmailInput = &MakeInput(holder, "Email", 0, 120, Type::Email);
    signUp.EmailObject = &holder;
  }
  signUp.PasswordInput = &MakeInput(*panel[1], "Password", 0, 30, Type::Password);
  signUp.RePasswordInput = &MakeInput(*panel[1], "RePassword", 0, -60, Type::Password);
  s.registerButton = &MakeButton(*panel[1], "RegisterButton", "Register", 0, -170);
  auto& registerBack = MakeButton(*panel[1], "Back", "Back", 0, -260);

  // Notices.
  Label(*panel[2], "Notice", "Check your mail to activate the account.", 0, 100);
  auto& activateBack = MakeButton(*panel[2], "Back", "Back", 0, -100);
  Label(*panel[4], "Notice", "Your account is ready.", 0, 100);
  auto& registeredBack = MakeButton(*panel[4], "Back", "Sign in", 0, -100);

  // Signed in.
  login.LoginSuccessText = &Label(*panel[3], "Welcome", "", 0, 300);
  signIn.KillsText = &Label(*panel[3], "Kills", "0", -300, 200, 200);
  signIn.DeathsText = &Label(*panel[3], "Deaths", "0", -100, 200, 200);
  signIn.ScoreText = &Label(*panel[3], "Score", "0", 100, 200, 200);
  signIn.CoinsText = &Label(*panel[3], "Coins", "0", 300, 200, 200);
  signIn.PlayTimeText = &Label(*panel[3], "PlayTime", "00h:00m", 0, 140, 200);
  {
    auto& clan = panel[3]->CreateChild("ClanName");
    Place(clan, 0, 90, 400, 48);
    clan.AddComponent<ui::Text>().text = "";
    signIn.ClanNameObject = &clan;
  }
  s.continueButton = &MakeButton(*panel[3], "ContinueButton", "Play", 0, 0);
  s.changeOpenButton = &MakeButton(*panel[3], "ChangePasswordButton", "Change password", 0, -90);
  auto& adminButton = MakeButton(*panel[3], "AdminPanelButton", "Administration", 0, -180);
  login.AdminPanelButon = &adminButton.GetObject();
  s.adminButton = &adminButton.GetObject();
  auto& clanButton = MakeButton(*panel[3], "ClanButton", "Clans", 0, -270);
  login.ClanButton = &clanButton.GetObject();

  // Password change.
  auto& changeFormObject = canvasObject.CreateChild("ChangePasswordForm");
  auto& change = changeFormObject.AddComponent<ChangePasswordForm>();
  s.change = &change;
  change.PasswordInput = &MakeInput(*panel[5], "Password", 0, 200, Type::Password);
  change.NewPasswordInput = &MakeInput(*panel[5], "NewPassword", 0, 110, Type::Password);
  change.RePasswordInput = &MakeInput(*panel[5], "RePassword", 0, 20, Type::Password);
  s.changeConfirmButton = &MakeButton(*panel[5], "ConfirmButton", "Change", 0, -90);
  auto& changeBack = MakeButton(*panel[5], "Back", "Back", 0, -180);

  // Reset, both steps.
  auto& resetFormObject = canvasObject.CreateChild("ResetPasswordForm");
  auto& reset = resetFormObject.AddComponent<ResetPasswordForm>();
  s.reset = &reset;
  reset.UserInput = &MakeInput(*panel[6], "User", 0, 200);
  reset.EmailInput = &MakeInput(*panel[6], "Email", 0, 110, Type::Email);
  s.requestKeyButton = &MakeButton(*panel[6], "RequestKeyButton", "Send key", 0, 0);
  auto& resetBack = MakeButton(*panel[6], "Back", "Back", 0, -90);
  reset.KeyInput = &MakeInput(*panel[7], "Key", 0, 200);
  reset.NewPasswordInput = &MakeInput(*panel[7], "NewPassword", 0, 110, Type::Password);
  reset.RePasswordInput = &MakeInput(*panel[7], "RePassword", 0, 20, Type::Password);
  s.resetButton = &MakeButton(*panel[7], "ResetButton", "Reset password", 0, -90);

  // Overlays: terms, status line, busy indicator, fade cover (drawn last, over everything).
  auto& terms = Panel(canvasObject, "Terms");
  Label(terms, "Text", "Terms and conditions", 0, 200);
  auto& termsClose = MakeButton(terms, "Close", "Close", 0, -300);
  login.TermsAndConditions = &terms;
  terms.SetActive(false);
  s.status = &Label(canvasObject, "Status", "", 0, -460, 1600);
  login.LogText = s.status;
  auto& loading = canvasObject.CreateChild("Loading");
  Place(loading, 0, 0, 160, 160);
  loading.AddComponent<ui::Image>().sprite = "spinner";
  login.LoadingUI = &loading;
  s.loading = &loading;
  auto& fade = Panel(canvasObject, "Fade");
  auto& cover = fade.AddComponent<ui::Image>();
  cover.color = core::Color(0.0f, 0.0f, 0.0f, 1.0f);
  cover.raycastTarget = false;
  auto& group = fade.AddComponent<ui::CanvasGroup>();
  group.alpha = 0.0f;
  group.blocksRaycasts = false;
  login.FadeAlpha = &group;

  // Wiring.
  qv_LoginPro* l = &login;
  SignInForm* in = &signIn;
  SignUpForm* up = &signUp;
  ResetPasswordForm* rs = &reset;
  ChangePasswordForm* ch = &change;
  auto goTo = [l](LoginPanel p) { return [l, p] { l->ChangePanel(static_cast<int>(p)); }; };
  s.signInButton->onClick.AddListener([in] { in->SignIn(); });
  s.guestButton->onClick.AddListener([l] { l->PlayAsGuest(); });
  toRegister.onClick.AddListener(goTo(LoginPanel::Register));
  toReset.onClick.AddListener(goTo(LoginPanel::ResetRequest));
  toTerms.onClick.AddListener([l] { l->ShowTerms(true); });
  termsClose.onClick.AddListener([l] { l->ShowTerms(false); });
  s.registerButton->onClick.AddListener([up] { up->Register(); });
  for (ui::Button* back : {&registerBack, &activateBack, &registeredBack, &changeBack, &resetBack})
    back->onClick.AddListener(goTo(LoginPanel::SignIn));
  s.continueButton->onClick.AddListener([l] { l->Continue(); });
  s.changeOpenButton->onClick.AddListener([ch] { ch->Open(); });
  s.changeConfirmButton->onClick.AddListener([ch] { ch->Confirm(); });
  adminButton.onClick.AddListener([l] { l->LoadAdminPanel(); });
  clanButton.onClick.AddListener([l] { l->LoadClanMenu(); });
  s.requestKeyButton->onClick.AddListener([rs] { rs->RequestKey(); });
  s.resetButton->onClick.AddListener([rs] { rs->ResetPassword(); });

  canvasObject.SetActive(true);
  return s;
}

engine::SceneObject* LoginPanelObject(const LoginScreen& screen, LoginPanel panel) {
  const auto index = static_cast<std::size_t>(panel);
  if (!screen.login || index >= screen.login->Panels.size()) return nullptr;
  return screen.login->Panels[index].Get();
}
