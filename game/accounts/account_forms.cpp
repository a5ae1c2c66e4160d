/*
 * Turns the text typed on the account panels into calls on one shared controller. On Awake each
 * form looks up a qv_LoginPro, keeps a weak reference to it and registers its button actions by
 * name. A button press then reads the inputs, tests them in a fixed order and stops at the first
 * failure, so only input that passes reaches the controller's request methods. Password reset runs
 * in two steps joined by the user member: RequestKey has to store a login name before
 * ResetPassword can send anything.
 */
#include "game/accounts/account_forms.hpp"

#include <algorithm>
#include <regex>

#include "game/accounts/account_texts.hpp"
#include "game/accounts/login_pro.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/accounts/account_settings.hpp"
#include "platform/framework/accounts/account_utils.hpp"

namespace {

// A controller above the form in the hierarchy wins; the engine-wide search is the fallback for a
// form placed elsewhere. The result can be null, and the button handlers then return without doing
// anything.
qv_LoginPro* FindController(const engine::Component& form) {
  if (auto* parent = form.GetComponentInParent<qv_LoginPro>()) return parent;
  return form.GetEngine().FindObjectOfType<qv_LoginPro>(true);
}

// A missing input reads as empty text, so the handlers' empty-field checks also cover a field the
// scene left unassigned.
std::string TextOf(const engine::Weak<ui::InputField>& input) { return input ? input->Text() : std::string(); }

// Characters, not bytes: a UTF-8 continuation byte does not start one.
std::size_t CharacterCount(const std::string& text) {
  // A continuation byte has the top bits 10. The two bytes of é, 0xC3 and 0xA9, mask to 0xC0 and
  // 0x80, so only the first is counted and the result is 1.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The explicit ranges keep the answer independent of the locale, and each byte of a multi-byte
// character fails. The empty test is needed because all_of is true for an empty range.
bool NameCharactersOnly(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ' ';
  });
}

bool EmailFormat(const std::string& email) {
  // Long texts are no address, and the matcher's recursion grows with the length.
  if (email.size() > 254) return false;
  static const std::regex pattern(
      R"(^[-!#$%&'*+/0-9=?A-Z^_a-z{|}~](\.?[-!#$%&'*+/0-9=?A-Z^_a-z{|}~])*@[a-zA-Z](-?[a-zA-Z0-9])*(\.[a-zA-Z](-?[a-zA-Z0-9])*)+$)");
  return std::regex_match(email, pattern);
}

// Works on its own copy and changes ASCII letters only; other bytes pass through as they are.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

// ---- sign-in ----

void SignInForm::Awake() {
  login_ = FindController(*this);
  RegisterInvokable("SignIn", [this] { SignIn(); });
  // The key holds the login name itself, not a flag, whatever its ending suggests. An empty string
  // means nothing is remembered, so the same value also sets the toggle.
  std::string remembered = GetEngine().Preferences().GetString(kRememberKey, "");
  if (RememberToggle) RememberToggle->SetIsOnWithoutNotify(!remembered.empty());
  if (!remembered.empty() && UserInput) UserInput->SetTextWithoutNotify(remembered);
}

// Drops the typed password whenever the form is disabled, so it is not waiting in the field when
// the panel comes back. The login name stays.
void SignInForm::OnDisable() {
  if (PasswordInput) PasswordInput->SetTextWithoutNotify("");
}

void SignInForm::SignIn() {
  qv_LoginPro* login = login_.Get();
  if (!login) return;
  const std::string user = TextOf(UserInput);
  const std::string pass = TextOf(PasswordInput);
  auto refuse = [&](const char* message) {
    login->SetLogText(message);
    GetEngine().Log().Info(message);
  };
  if (user.empty()) return refuse(qv_AccountTexts::UserNameEmpty);
  if (pass.empty()) return refuse(qv_AccountTexts::PasswordEmptySignIn);
  login->Login(user, pass);
  // Only the login name is remembered, never the password.
  const bool remember = RememberToggle && RememberToggle->IsOn();
  auto& preferences = GetEngine().Preferences();
  // With the toggle off, the empty string overwrites a name remembered earlier, which Awake then
  // reads as off.
  preferences.SetString(kRememberKey, remember ? user : std::string());
  preferences.Save();
}

void SignInForm::ShowInfo(const LoginUserInfo& info) {
  if (KillsText) KillsText->text = std::to_string(info.Kills);
  if (DeathsText) DeathsText->text = std::to_string(info.Deaths);
  if (ScoreText) ScoreText->text = std::to_string(info.Score);
  if (CoinsText) CoinsText->text = std::to_string(info.Coins);
  if (PlayTimeText) PlayTimeText->text = framework::TimeFormat(info.PlayTime);
  if (ClanNameObject) ClanNameObject->SetActive(false);
}

// ---- sign-up ----

void SignUpForm::Awake() {
  login_ = FindController(*this);
  RegisterInvokable("Register", [this] { Register(); });
  // Copied once at Awake, so a later change to MaxNameLenght does not reach the field.
  if (UserInput) UserInput->characterLimit = MaxNameLenght;
  const auto* settings = framework::AccountServiceSettings::Find(GetEngine());
  // Without settings the e-mail field stays visible, in step with Check, which then requires an
  // address.
  if (settings && !settings->RequiredEmailVerification && EmailObject) EmailObject->SetActive(false);
}

void SignUpForm::Update() {
  ui::InputField* input = UserInput.Get();
  if (!input) return;
  const std::string& text = input->Text();
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') kept.push_back(c);
  // Filtering only removes characters, so equal sizes mean equal text and the input is not
  // rewritten every frame. "Ann-1" has 5 characters and keeps 4, so it becomes "Ann1".
  if (kept.size() != text.size()) input->SetText(kept);
}

// The order decides which single message the user sees: empty fields first, then e-mail format,
// password and names. It changes nothing on screen; Register shows the result and compares its
// text to choose what to log.
std::string SignUpForm::Check(const std::string& user, const std::string& nick, const std::string& email,
                              const std::string& pass, const std::string& repass) const {
  using T = qv_AccountTexts;
  const auto* settings = framework::AccountServiceSettings::Find(GetEngine());
  // Missing settings fall back to requiring an e-mail and at least 5 password characters.
  const bool emailRequired = settings ? settings->RequiredEmailVerification : true;
  const int minLength = settings ? settings->MinPasswordLenght : 5;
  if (user.empty()) return T::LoginNameEmpty;
  if (nick.empty()) return T::NickNameEmpty;
  if (pass.empty()) return T::PasswordEmpty;
  if (repass.empty()) return T::RePasswordEmpty;
  if (emailRequired && email.empty()) return T::EmailEmpty;
  if (emailRequired && !EmailFormat(email)) return T::EmailFormat;
  // Without std::max a negative minimum would become a huge size_t and refuse every password. With
  // a minimum of 5, four characters are refused and five pass.
  if (CharacterCount(pass) < static_cast<std::size_t>(std::max(minLength, 0))) return core::Format(T::PasswordLength, minLength);
  if (pass != repass) return T::PasswordsDiffer;
  if (CharacterCount(user) <= 2) return T::LoginNameShort;
  if (!NameCharactersOnly(user)) return T::LoginNameCharacters;
  if (!NameCharactersOnly(nick)) return T::NickNameCharacters;
  if (!settings || settings->FilterUserNames) {
    const std::string lowered = Lower(nick);
    if (settings) {
      // A filter word matches anywhere in the nick name, whatever the ASCII case: "Bad" refuses
      // "xBADx". Empty words are skipped because find reports them at position 0, which would
      // refuse every nick name.
      for (const std::string& word : settings->UserNameFilters)
        if (!word.empty() && lowered.find(Lower(word)) != std::string::npos) return T::NickNameFiltered;
    }
  }
  if (nick == user) return T::NickSameAsLogin;
  return {};
}

void SignUpForm::Register() {
  qv_LoginPro* login = login_.Get();
  if (!login) return;
  const std::string user = TextOf(UserInput), nick = TextOf(NickInput), email = TextOf(EmailInput);
  const std::string pass = TextOf(PasswordInput), repass = TextOf(RePasswordInput);
  std::string problem = Check(user, nick, email, pass, repass);
  if (!problem.empty()) {
    login->SetLogText(problem);
    using T = qv_AccountTexts;
    // The empty-field messages go to the log as well (the nick name's in its own wording).
    if (problem == T::NickNameEmpty)
      GetEngine().Log().Info(T::NickNameEmptyLog);
    else if (problem == T::LoginNameEmpty || problem == T::PasswordEmpty || problem == T::RePasswordEmpty ||
             problem == T::EmailEmpty)
      GetEngine().Log().Info(problem);
    return;
  }
  // The e-mail comes last here but third in Check. All the arguments are strings, so a swapped
  // pair would still compile.
  login->SinUp(user, nick, pass, email);
}

// ---- password reset ----

void ResetPasswordForm::Awake() {
  login_ = FindController(*this);
  RegisterInvokable("RequestKey", [this] { RequestKey(); });
  RegisterInvokable("ResetPassword", [this] { ResetPassword(); });
}

void ResetPasswordForm::RequestKey() {
  qv_LoginPro* login = login_.Get();
  if (!login) return;
  // Kept in the member because ResetPassword needs it in step 2. It is assigned before the checks,
  // so a refused attempt also replaces the earlier name.
  user = TextOf(UserInput);
  const std::string email = TextOf(EmailInput);
  if (email.empty()) return login->SetLogText(qv_AccountTexts::ResetEmailEmpty);
  if (user.empty()) return login->SetLogText(qv_AccountTexts::ResetUserEmpty);
  login->RequestNewPassword(user, email);
}

void ResetPasswordForm::ResetPassword() {
  qv_LoginPro* login = login_.Get();
  if (!login) return;
  using T = qv_AccountTexts;
  const std::string pass = TextOf(NewPasswordInput), repass = TextOf(RePasswordInput), key = TextOf(KeyInput);
  auto refuse = [&](const char* message, bool logged) {
    login->SetLogText(message);
    if (logged) GetEngine().Log().Info(message);
  };
  if (pass.empty()) return refuse(T::NewPasswordEmpty, true);
  if (repass.empty()) return refuse(T::ConfirmPasswordEmpty, true);
  if (key.empty()) return refuse(T::KeyEmpty, true);
  // The key is the service's: it decides whether the typed key is right and says so.
  if (user.empty()) {
    // No stored login name means there is no account to send the key for, so the user is moved to
    // another panel instead of a request going out.
    refuse(T::LoggedOut, false);
    login->ChangePanel(6);
    return;
  }
  if (pass != repass) return refuse(T::NewPasswordsDiffer, true);
  // Clears an earlier refusal from the status line before the request starts.
  login->SetLogText("");
  login->ResetPassword(user, pass, key);
}

// ---- password change ----

void ChangePasswordForm::Awake() {
  login_ = FindController(*this);
  RegisterInvokable("Open", [this] { Open(); });
  RegisterInvokable("Confirm", [this] { Confirm(); });
}

void ChangePasswordForm::Open() {
  if (qv_LoginPro* login = login_.Get()) login->ChangePanel(5);
}

void ChangePasswordForm::Confirm() {
  qv_LoginPro* login = login_.Get();
  if (!login) return;
  using T = qv_AccountTexts;
  const std::string current = TextOf(PasswordInput), pass = TextOf(NewPasswordInput), repass = TextOf(RePasswordInput);
  auto refuse = [&](const char* message, bool logged) {
    login->SetLogText(message);
    if (logged) GetEngine().Log().Info(message);
  };
  if (current.empty()) return refuse(T::PasswordEmpty, true);
  if (pass.empty()) return refuse(T::NewPasswordEmpty, true);
  if (repass.empty()) return refuse(T::ConfirmPasswordEmpty, true);
  if (pass != repass) return refuse(T::NewPasswordsDiffer, true);
  // Tested once both new entries agree. Whether the current password is right is not decided here;
  // it travels with the request.
  if (pass == current) return refuse(T::NewPasswordSame, false);
  login->ChangePassword(current, pass);
}
