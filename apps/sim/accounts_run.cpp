// `sim --accounts`: the account service binary on loopback with a fresh SQLite file, and a
// scripted player who goes through the game's own account client: the sign-up form, the e-mail
// activation the service asks for, the sign-in form, the firing range as the local match, the
// account session's saves of kills, deaths, score, coins and play time, and the ranking and
// statistics read back. Every step prints what the screens show, the service's reply texts and
// the service's own access log lines. Passwords and the shared secret are never printed.
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/sim/account_service_process.hpp"
#include "apps/sim/programs.hpp"
#include "apps/sim/range_director.hpp"
#include "game/accounts/account_screens.hpp"
#include "game/accounts/data_base.hpp"
#include "game/accounts/login_screen.hpp"
#include "game/accounts/protocol.hpp"
#include "game/accounts/ranking_pro.hpp"
#include "game/accounts/statistics.hpp"
#include "game/content_types/game_types.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/accounts/account_settings.hpp"
#include "platform/framework/accounts/account_utils.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/content/engine_types.hpp"
#include "platform/framework/content_types/framework_types.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/http/http_client.hpp"

namespace sim {

namespace {

namespace fs = std::filesystem;

// The step handed to every RunFrame call; RunFor also uses it to turn seconds into a number of
// frames.
constexpr float kFrame = 1.0f / 60.0f;
constexpr const char* kLogin = "rangeplayer";
constexpr const char* kNick = "RangeRookie";
constexpr const char* kEmail = "rangeplayer@example.org";
constexpr const char* kHidden = "********";

// Score of the range: every hit counts, head shots and knock-downs more.
constexpr int kScorePerHit = 10;
constexpr int kScorePerHeadShot = 10;
constexpr int kScorePerKill = 50;
constexpr int kCoinsPerKill = 5;

// Thrown by Fail and caught in Run. It does not derive from std::exception, so expected failures
// are reported without the "unexpected error" prefix.
struct Failure {
  std::string message;
};

std::string NewPassword() {
  static const char* alphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device device;
  std::string password;
  // 57 is the length of the alphabet, which leaves out the look-alikes l, I, O, 0 and 1. The two
  // must change together, or the index runs past the end or misses characters.
  for (int i = 0; i < 16; ++i) password.push_back(alphabet[device() % 57]);
  return password;
}

// Replies are printed as the service sent them, one quoted line per reply line.
void PrintReply(const std::string& label, const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // "a\nb\n" splits into "a", "b" and an empty piece, which is dropped here. An empty reply keeps
  // its single empty piece and is still shown as "".
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  const std::string pad(label.size(), ' ');
  for (std::size_t i = 0; i < lines.size(); ++i)
    std::printf("    %s \"%s\"\n", i == 0 ? label.c_str() : pad.c_str(), lines[i].c_str());
}

// Holds the state of one scripted run. The steps hand results to each other through the members,
// so they work only in the order in which Run calls them, and an object is meant for a single run.
class AccountsRun {
 public:
  explicit AccountsRun(const AccountsOptions& options) : options_(options), password_(NewPassword()) {}

  // Returns 0 when every step passed and the service exited with code 0, otherwise 1. The folder
  // comes first because the engine keeps its preferences there, and the engine comes before the
  // service because the service is started with the initial coins from the game settings. A
  // failing step skips the rest but still reaches the shutdown below.
  int Run() {
    int code = 0;
    try {
      MakeFolder();
      CreateEngine();
      StartService();
      StartClient();
      Register();
      Activate();
      SignIn();
      PlayMatch();
      SaveProgress();
      ReadBack();
      std::printf("\naccounts run: done, every step confirmed by the service\n");
    } catch (const Failure& f) {
      Report(f.message);
      code = 1;
    } catch (const std::exception& e) {
      Report(std::string("unexpected error: ") + e.what());
      code = 1;
    }
    // The engine goes first: its transfers end before the service does.
    engine_.reset();
    if (service_ && service_->Running()) {
      const std::string line = service_->Stop();
      // Read after Stop, so that lines written during the shutdown are included.
      PrintServiceLines();
      std::printf("%s\n", line.c_str());
      // A service that was killed or exited with another code turns a passed run into a failed
      // one. After an earlier failure the code is already 1, and that first message stays the one
      // on standard error.
      if (line.find("(exit code 0)") == std::string::npos && code == 0) {
        std::fprintf(stderr, "sim --accounts: %s\n", line.c_str());
        code = 1;
      }
    }
    return code;
  }

 private:
  void Report(const std::string& message) {
    // Standard output is buffered separately; flushing it first keeps the error after the steps
    // that led to it when both streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "sim --accounts: %s\n", message.c_str());
    std::printf("\naccounts run: FAILED: %s\n", message.c_str());
    PrintServiceLines();
    if (service_ && !service_->ErrorOutput().empty())
      std::printf("    service error output:\n%s\n", service_->ErrorOutput().c_str());
  }

  void Step(const std::string& title) { std::printf("\n[%d] %s\n", ++step_, title.c_str()); }

  [[noreturn]] void Fail(const std::string& message) { throw Failure{message}; }

  // The service's access log since the last call; runs of the same request with the same
  // outcome (the session's periodic ban checks) are shown once with their count.
  void PrintServiceLines() {
    if (!service_) return;
    // The key is the text before the third space: "a b c d" gives "a b c". A line with fewer than
    // three spaces is its own key, because end becomes npos and substr takes the whole line.
    auto key = [](const std::string& line) {
      std::size_t end = 0;
      for (int words = 0; words < 3 && end != std::string::npos; ++words) end = line.find(' ', end + 1);
      return line.substr(0, end);
    };
    const std::vector<std::string> lines = service_->NewOutputLines();
    // Only neighbouring lines are merged: keys A, A, B, A print as three entries, the first marked
    // with one more alike. The order of the log is kept.
    for (std::size_t i = 0; i < lines.size();) {
      std::size_t j = i + 1;
      while (j < lines.size() && key(lines[j]) == key(lines[i])) ++j;
      if (j - i > 1)
        std::printf("    service log: %s (and %zu more alike)\n", lines[i].c_str(), j - i - 1);
      else
        std::printf("    service log: %s\n", lines[i].c_str());
      i = j;
    }
  }

  // Game log lines are echoed while an account step runs; the range's own lines are only counted.
  void OnLogLine(const core::LogEntry& entry) {
    // Errors are counted even while echoing is off, because SaveProgress compares this count to
    // detect a failed save.
    if (entry.level == core::LogLevel::Error) ++errors_;
    if (!echo_ && !options_.verbose) return;
    std::printf("    game log [%s]: %s\n", core::LogLevelName(entry.level), entry.message.c_str());
  }

  // Runs frames with a little wall time between them until `done` holds.
  bool RunUntil(const std::function<bool()>& done, double seconds = 30.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the first frame and again before each deadline check, so a
    // condition that already holds runs no frame, and one met by the last frame still counts. The
    // limit is wall time, not game time.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      engine_->RunFrame(kFrame);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  void RunFor(float seconds) {
    // Adding 0.5 rounds to the nearest frame: 0.1 s gives 6 frames and 0.05 s gives 3.
    const int frames = static_cast<int>(seconds / kFrame + 0.5f);
    for (int i = 0; i < frames; ++i) {
      engine_->RunFrame(kFrame);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  std::string Status() const { return screen_.status ? screen_.status->text : std::string(); }

  // One request built by account_requests, sent through the engine's HTTP client; the reply.
  http::Response Send(const AccountRequest& request) {
    auto pending = SendAccountRequest(*engine_, *settings_, request);
    if (!RunUntil([&] { return pending.IsDone(); })) Fail("no reply from the account service within 30 s");
    http::Response reply = pending.Result();
    // A failed reply is printed but still returned, so the caller has to judge its contents; only
    // a missing reply ends the run here.
    if (reply.Failed()) std::printf("    request failed: %s\n", reply.error.c_str());
    return reply;
  }

  void MakeFolder() {
    try {
      // The constructor's exception is turned into a Failure, so Run reports it as an ordinary
      // failed step.
      service_ = std::make_unique<AccountServiceProcess>();
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  }

  void CreateEngine() {
    engine::EngineConfig config;
    // Preferences go into the temporary folder, so what the run stores there, away from the
    // player's own preferences, disappears with service_.
    config.preferencesFolder = service_->Folder() / "preferences";
    engine_ = std::make_unique<engine::Engine>(config);
    // The sink captures this object, so the engine must be destroyed while the members used by
    // OnLogLine still exist; Run does that with its reset.
    engine_->Log().SetSink([this](const core::LogEntry& entry) { OnLogLine(entry); });
    framework::Random::Of(*engine_).Seed(options_.seed);
    auto& game = framework::GameSettings::Of(*engine_);
    if (!game.Load(content::ContentRoot() / "game_settings.json", engine_->Log())) Fail("cannot load the game settings");
    // Kept for StartService, which passes it on so that new accounts begin with the amount the
    // game expects.
    initialCoins_ = game.InitialCoins;
  }

  void StartService() {
    Step("account service on loopback");
    const fs::path binary =
        options_.serviceBinary.empty() ? AccountServiceProcess::DefaultBinary() : fs::path(options_.serviceBinary);
    std::printf("    binary %s\n", binary.string().c_str());
    std::printf("    SQLite file %s, outbox %s, secret generated into %s (not shown)\n",
                service_->Database().string().c_str(), service_->Outbox().string().c_str(),
                service_->SecretFile().string().c_str());
    // The service's own policy: e-mail verification on, new accounts start with the game's
    // initial coins.
    const std::string problem =
        service_->Start(binary, {"--threads", "2", "--require-email-verification", "true", "--initial-coins",
                                 std::to_string(initialCoins_)});
    if (!problem.empty()) Fail(problem);
    // Shows what the service wrote while starting, including the line from which Start took the
    // port.
    PrintServiceLines();
  }

  void StartClient() {
    Step("game client: settings and the sign-in screen");
    const fs::path root = content::ContentRoot();

    // The account settings of content/, pointed at the local service, with the generated secret
    // read through the settings' own secret file.
    nlohmann::json record;
    {
      std::ifstream in(framework::AccountServiceSettings::DefaultFile());
      if (!in) Fail("cannot read " + framework::AccountServiceSettings::DefaultFile().string());
      try {
        record = nlohmann::json::parse(in);
      } catch (const std::exception& e) {
        Fail(std::string("account settings: ") + e.what());
      }
    }
    // The port is known only after StartService, which is why the settings are written as a new
    // file for each run instead of being used from content/ directly.
    record["PhpHostPath"] = "http://127.0.0.1:" + std::to_string(service_->Port()) + "/";
    // Only the file name is stored, since the settings file is written to the same folder as the
    // secret. The SecretKey check below ends the run if the name did not lead to a key.
    record["SecretFile"] = service_->SecretFile().filename().string();
    record["RequestTimeout"] = 20;
    // The match comes after the sign-in, from the welcome panel's continue button.
    record["OnLoginLoadLevel"] = "FiringRange";
    const fs::path settingsFile = service_->Folder() / "account_service.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Load reads it.
    std::ofstream(settingsFile) << record.dump(2) << "\n";
    if (!framework::AccountServiceSettings::Load(*engine_, settingsFile)) Fail("cannot load the account settings");
    settings_ = framework::AccountServiceSettings::Find(*engine_);
    if (settings_->SecretKey().empty()) Fail("the account settings did not read the secret");
    std::printf("    account settings: host path %s, e-mail verification %s, secret read from the SecretFile named in %s\n",
                settings_->PhpHostPath.c_str(), settings_->RequiredEmailVerification ? "on" : "off",
                settingsFile.filename().string().c_str());

    auto& registry = content::ComponentRegistry::Of(*engine_);
    content::RegisterEngineTypes(registry);
    framework::RegisterFrameworkTypes(registry);
    RegisterGameTypes(registry);
    if (!RegisterLoginScene(*engine_, "Login", 0)) Fail("cannot register the sign-in scene");
    // The scene name has to equal the OnLoginLoadLevel value set above, or the continue button in
    // PlayMatch asks for a scene that is not registered.
    if (!content::RegisterSceneFile(*engine_, "FiringRange", 1, root / "scenes" / "firing_range.json"))
      Fail("cannot register the firing range scene");
    if (!RegisterAccountScreenScene(*engine_, "Ranking", 2, RankingSceneFile()))
      Fail("cannot register the ranking scene");

    echo_ = true;
    engine_->Scenes().LoadScene("Login");
    engine_->RunFrame(kFrame);
    screen_ = FindLoginScreen(*engine_);
    if (!screen_.Complete()) Fail("the sign-in screen is incomplete");
    // CurrentIp is an optional that is empty until a usable reply has arrived; this wait makes the
    // dereference below valid.
    if (!RunUntil([&] { return screen_.login->CurrentIp().has_value(); }))
      Fail("the public address request got no usable reply");
    PrintReply("public address reply:", *screen_.login->CurrentIp());
    PrintServiceLines();
  }

  void Register() {
    Step("registration through the sign-up form");
    screen_.toRegisterButton->Click();
    RunFor(0.1f);
    SignUpForm& form = *screen_.signUp;
    form.UserInput->SetText(kLogin);
    form.NickInput->SetText(kNick);
    form.EmailInput->SetText(kEmail);
    form.PasswordInput->SetText(password_);
    form.RePasswordInput->SetText(password_);
    std::printf("    typed: login \"%s\", nick \"%s\", e-mail \"%s\", password %s twice\n", kLogin, kNick, kEmail,
                kHidden);
    screen_.registerButton->Click();
    // RunUntil tests the condition before running a frame, so this waits only because the click
    // has already raised isRequesting. The same holds for the wait in Activate.
    if (!RunUntil([&] { return !screen_.login->isRequesting; })) Fail("the registration did not finish");
    std::printf("    status line: \"%s\"\n", Status().c_str());
    PrintServiceLines();
    // Success is recognised by the exact status text, so rewording it on the login screen makes
    // this step fail.
    if (Status() != "Register success!") Fail("registration refused: " + Status());
  }

  void Activate() {
    Step("sign-in before activation, then the activation link from the mail");
    TypeSignIn();
    screen_.signInButton->Click();
    if (!RunUntil([&] { return !screen_.login->isRequesting; })) Fail("the sign-in did not finish");
    std::printf("    status line: \"%s\"\n", Status().c_str());
    PrintServiceLines();
    // This attempt is meant to be refused: being signed in here would show that the service
    // ignores the missing activation.
    if (screen_.login->isLogin) Fail("the service signed in an account that was not activated");

    std::vector<std::string> mails;
    // Each poll reads the outbox again into mails. The result is not checked, because the size
    // test below covers both a timeout, with no mails, and more than one mail.
    RunUntil([&] { return !(mails = service_->Mails()).empty(); }, 10.0);
    if (mails.size() != 1) Fail("expected one activation mail in the outbox, found " + std::to_string(mails.size()));
    const std::string& mail = mails.front();
    // The subject runs from 9 characters past the match, the length of "Subject: ", up to the
    // carriage return. For "Subject: Hi\r" at position 0 the length is 11 - 0 - 9 = 2.
    const auto subject = mail.find("Subject: ");
    std::printf("    mail: \"%s\"\n",
                subject == std::string::npos ? "" : mail.substr(subject + 9, mail.find('\r', subject) - subject - 9).c_str());
    const auto scheme = mail.find("http://");
    if (scheme == std::string::npos) Fail("the activation mail holds no link");
    // The link ends at the first space or line end; without one it runs to the end of the mail.
    const std::string link = mail.substr(scheme, mail.find_first_of(" \r\n", scheme) - scheme);
    const auto token = link.find("token=");
    // The printed link is cut after "token=", 6 characters, so the activation token does not show
    // up in the output. The request below uses the full link.
    std::printf("    link: %s\n", (token == std::string::npos ? link : link.substr(0, token + 6) + "...").c_str());
    auto pending = http::Client::Of(*engine_).Send(settings_->MakeRequest(link, nullptr));
    if (!RunUntil([&] { return pending.IsDone(); })) Fail("the activation page did not answer");
    const http::Response page = pending.Result();
    std::printf("    activation page: HTTP %ld\n", page.responseCode);
    PrintReply("reply:", page.Text());
    PrintServiceLines();
    if (page.Failed()) Fail("activation refused: " + page.error);
  }

  // Fills in the form without pressing the button, so that Activate and SignIn can each click and
  // wait for a different outcome. The frames after ChangePanel let the panel switch before the
  // fields are set.
  void TypeSignIn() {
    screen_.login->ChangePanel(static_cast<int>(LoginPanel::SignIn));
    RunFor(0.1f);
    screen_.signIn->UserInput->SetText(kLogin);
    screen_.signIn->PasswordInput->SetText(password_);
    screen_.signIn->RememberToggle->SetIsOn(true);
    std::printf("    typed: login \"%s\", password %s, remember me on\n", kLogin, kHidden);
  }

  void SignIn() {
    Step("sign-in through the sign-in form");
    TypeSignIn();
    screen_.signInButton->Click();
    // Both conditions are needed: the session is read right after this, so no request may still be
    // running. A refused sign-in leaves isLogin false and therefore fails only after the full 30
    // s.
    if (!RunUntil([&] { return screen_.login->isLogin && !screen_.login->isRequesting; }))
      Fail("sign-in failed: status line \"" + Status() + "\"");
    std::printf("    status line: \"%s\"\n", Status().c_str());
    // The session is not owned here. PlayMatch checks that the same instance is still there after
    // the scene change before using it again.
    session_ = qv_DataBase::Instance(*engine_);
    if (!session_ || !session_->LocalUser) Fail("no account session after the sign-in");
    PrintRecord("session record:", *session_->LocalUser);
    if (screen_.login->LoginSuccessText)
      std::printf("    welcome panel: \"%s\"\n", screen_.login->LoginSuccessText->text.c_str());
    PrintServiceLines();
  }

  static void PrintRecord(const char* label, const LoginUserInfo& u) {
    std::printf("    %s login %s, nick %s, id %d, kills %d, deaths %d, score %d, coins %d, play time %s, status %s\n",
                label, u.LoginName.c_str(), u.NickName.c_str(), u.ID, u.Kills, u.Deaths, u.Score, u.Coins,
                framework::TimeFormat(u.PlayTime).c_str(), StatusName(u.UserStatus).c_str());
  }

  void PlayMatch() {
    Step("the local match: the firing range, signed in");
    screen_.continueButton->Click();
    RangeDirector* director = nullptr;
    // Finding a WeaponManager is taken as the sign that the firing range has replaced the sign-in
    // scene.
    if (!RunUntil([&] { return engine_->FindObjectOfType<framework::WeaponManager>() != nullptr; }, 10.0))
      Fail("the firing range scene did not load after continue");
    echo_ = false;
    if (qv_DataBase::Instance(*engine_) != session_) Fail("the account session did not survive the scene load");
    // Starts the play time that StopAndSaveTime closes in SaveProgress; the check there requires
    // PlayTime to have grown.
    session_->RecordTime();
    const float start = engine_->Clock().Time();
    director = &engine_->CreateObject("Range director").AddComponent<RangeDirector>();
    // The loop below has no sleep and no time limit. It ends when the director is done or when
    // RunFrame returns false.
    int frames = 0;
    // The range runs at full speed; the session's periodic ban checks go out meanwhile.
    while (!director->Done() && engine_->RunFrame(kFrame)) ++frames;
    const float seconds = engine_->Clock().Time() - start;
    for (const WeaponFigures& f : director->Figures()) {
      // Totals over all weapons; SaveProgress derives the score and the coins from them.
      kills_ += f.kills;
      hits_ += f.hits;
      headShots_ += f.headShots;
      std::printf("    %-14s hits %3d, head shots %3d, knock-downs %2d\n", f.name.c_str(), f.hits, f.headShots,
                  f.kills);
    }
    // The error count covers the run since the engine was created, not just the match.
    std::printf("    %d frames, %.1f s of game time, %d errors in the game log\n", frames, seconds, errors_);
    if (director->Figures().empty()) Fail("the range director used no weapon");
    echo_ = true;
    // The ban checks the session sent during the match.
    RunUntil([&] { return http::Client::Of(*engine_).ActiveTransfers() == 0; }, 10.0);
    // A transfer still open after the 10 s wait does not fail the step. These 3 extra frames run
    // before the log lines are read.
    RunFor(0.05f);
    PrintServiceLines();
  }

  void SaveProgress() {
    Step("saving the match through the account session");
    // A head shot counts as a hit as well, so it earns both amounts. 10 hits with 2 head shots and
    // 1 knock-down give 100 + 20 + 50 = 170.
    const int score = hits_ * kScorePerHit + headShots_ * kScorePerHeadShot + kills_ * kScorePerKill;
    const int deaths = 0;  // nobody shoots back on the range
    const int coins = kills_ * kCoinsPerKill;
    // This must be a copy: the session updates LocalUser as the saves go through, and a reference
    // would compare the record with itself.
    const LoginUserInfo before = *session_->LocalUser;
    // Entries before this position are ignored, so an earlier line with the same text cannot pass
    // for a confirmation.
    const auto logStart = engine_->Log().Count();
    // The match may have logged errors already; only an increase from here on counts as a failed
    // save.
    const int errorsBefore = errors_;
    std::printf("    score %d (%d per hit, %d more per head shot, %d per knock-down), kills %d, deaths %d, coins +%d\n",
                score, kScorePerHit, kScorePerHeadShot, kScorePerKill, kills_, deaths, coins);
    session_->SaveData(score, kills_, deaths);
    session_->SaveNewCoins(coins);
    session_->StopAndSaveTime();
    auto logged = [&](std::string_view fragment) {
      const auto entries = engine_->Log().Entries();
      for (std::size_t i = logStart; i < entries.size(); ++i)
        if (entries[i].message.find(fragment) != std::string::npos) return true;
      return false;
    };
    // Without a knock-down there are no coins to add, so the wait does not ask for the coin
    // confirmation.
    const bool wantCoins = coins >= 1;
    // The saves are confirmed only through the session's log lines, so these fragments must match
    // its messages. A new error ends the wait early instead of using up the 30 s.
    const bool done = RunUntil([&] {
      return errors_ > errorsBefore ||
             (logged("User data save!") && (!wantCoins || logged("Player coins store successfully!")) &&
              logged("Save Time: "));
    });
    PrintServiceLines();
    if (errors_ > errorsBefore) Fail("a save failed (see the game log above)");
    if (!done) Fail("the saves were not confirmed within 30 s");
    const LoginUserInfo& now = *session_->LocalUser;
    // Kept as a copy for ReadBack, which compares it with the service's record, the ranking row
    // and the statistics.
    saved_ = now;
    PrintRecord("session record:", now);
    // Score, kills and coins must have grown by exactly the amounts sent. Play time only has to be
    // larger, because its exact value depends on how long the match took.
    if (now.Score != before.Score + score || now.Kills != before.Kills + kills_ || now.Coins != before.Coins + coins ||
        now.PlayTime <= before.PlayTime)
      Fail("the session's record does not hold the saved amounts");
    std::printf("    saved: kills %d, deaths %d, score %d, coins %d, play time %d s\n", now.Kills, now.Deaths,
                now.Score, now.Coins, now.PlayTime);
  }

  void ReadBack() {
    Step("reading back: the account, the ranking and the statistics");
    // The account as the service keeps it, by a sign-in request of its own.
    const http::Response signIn = Send(account_requests::SignIn(kLogin, password_));
    PrintReply("sign-in reply:", signIn.Text());
    const std::optional<LoginUserInfo> stored = ParseSignInRecord(signIn.Text());
    if (!stored) Fail("the sign-in reply is not a sign-in record");
    PrintRecord("stored record:", *stored);
    if (stored->Kills != saved_.Kills || stored->Deaths != saved_.Deaths || stored->Score != saved_.Score ||
        stored->Coins != saved_.Coins || stored->PlayTime != saved_.PlayTime)
      Fail("the service's record differs from what the session saved");

    const http::Response ranking = Send(account_requests::Ranking(10));
    PrintReply("ranking reply:", ranking.Text());
    // The reply is kept because it is parsed below into the values the statistics screen has to
    // show.
    const http::Response statistics = Send(account_requests::Statistics());
    PrintReply("statistics reply:", statistics.Text());
    PrintServiceLines();

    // The ranking and statistics screen shows the same.
    engine_->Scenes().LoadScene("Ranking");
    qv_RankingPro* screen = nullptr;
    qv_DataBaseStatictics* stats = nullptr;
    // Both components are looked up again on every poll, since they do not exist until the new
    // scene is in place; Requesting is read only once they are found.
    if (!RunUntil([&] {
          screen = engine_->FindObjectOfType<qv_RankingPro>();
          stats = engine_->FindObjectOfType<qv_DataBaseStatictics>();
          return screen && stats && !screen->Requesting;
        }))
      Fail("the ranking screen got no reply");
    const std::optional<StatisticsRecord> expected = ParseStatistics(statistics.Text(), engine_->Log());
    if (!expected) Fail("the statistics reply is not a statistics record");
    // The count is compared as text, because the record holds Players as a string.
    if (!RunUntil([&] { return stats->PlayersCountText && stats->PlayersCountText->text == expected->Players; }, 10.0))
      Fail("the statistics screen did not show the service's figures");
    RunFor(0.1f);
    PrintServiceLines();

    std::printf("    ranking screen (%zu rows):\n", screen->currentList.size());
    bool found = false;
    for (auto& object : screen->currentList) {
      RankingRow* row = object ? object->GetComponent<RankingRow>() : nullptr;
      // Entries without an object or without a RankingRow are skipped instead of failing the run.
      if (!row) continue;
      const std::string name = row->PlayerNameText->text;
      std::printf("      ranking row %s: %s score %s kills %s deaths %s\n", row->RankText->text.c_str(), name.c_str(),
                  row->ScoreText->text.c_str(), row->KillsText->text.c_str(), row->DeathsText->text.c_str());
      // Nick, score, kills and deaths must all match in the same row; a row with the right name
      // but older figures does not count.
      if (name == kNick && row->ScoreText->text == std::to_string(saved_.Score) &&
          row->KillsText->text == std::to_string(saved_.Kills) && row->DeathsText->text == std::to_string(saved_.Deaths))
        found = true;
    }
    std::printf("    statistics screen: players %s, last players %s, banned %s, play time %s\n",
                stats->PlayersCountText->text.c_str(), stats->LastPlayersCountText->text.c_str(),
                stats->BanPlayersCountText->text.c_str(), stats->GamePlayTimeText->text.c_str());
    // Checked only after the rows and the statistics have been printed, so a failure still leaves
    // them in the output.
    if (!found) Fail(std::string("the ranking does not show ") + kNick + " with the saved score");
    // The database was created for this run and one account was registered, so there must be
    // exactly one player, and the total play time must equal that player's own.
    if (expected->Players != "1" || expected->PlayTimeSeconds != saved_.PlayTime)
      Fail("the statistics do not count the one player and the saved play time");
    if (stats->GamePlayTimeText->text != framework::TimeFormat(saved_.PlayTime))
      Fail("the statistics screen shows a different play time");
  }

  AccountsOptions options_;
  std::string password_;
  // Members are destroyed in reverse order, so service_ stands before engine_: even if Run did not
  // reach its reset, the engine would go before the service and its folder.
  std::unique_ptr<AccountServiceProcess> service_;
  std::unique_ptr<engine::Engine> engine_;
  // This pointer, screen_ and session_ are obtained through the engine and not owned here, so they
  // must not be used after engine_ is reset.
  framework::AccountServiceSettings* settings_ = nullptr;
  LoginScreen screen_;
  qv_DataBase* session_ = nullptr;
  LoginUserInfo saved_;
  int initialCoins_ = 0;
  int step_ = 0;
  int errors_ = 0;
  bool echo_ = false;
  int kills_ = 0;
  int hits_ = 0;
  int headShots_ = 0;
};

}  // namespace

int RunAccounts(const AccountsOptions& options) { return AccountsRun(options).Run(); }

}  // namespace sim
