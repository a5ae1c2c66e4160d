// Scenes, input snapshots and the preferences store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/engine/engine.hpp"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Both counters are optional, and null means that the event is not counted. The scene builders set
// them after AddComponent returns, which works because Awake waits until the scene is built.
struct Marker : Component {
  int* awakes = nullptr;
  int* destroys = nullptr;
  void Awake() override {
    if (awakes) ++*awakes;
  }
  void OnDestroy() override {
    if (destroys) ++*destroys;
  }
};

// Looks up a sibling in Awake: works only when the whole scene exists before Awake.
struct NeedsSibling : Component {
  bool found = false;
  void Awake() override { found = GetEngine().Find("second") != nullptr; }
};

// Gives a test its own folder and removes it afterwards. Declare it before the stores that use it,
// so that it is destroyed after them. It reads the current test's name, so it can only be made
// while a test is running.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("fieldops-engine-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by an earlier run could have the same name and feed
    // old files into this test.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The builders run at each load, not here. They capture the pointers by value, so repeated loads
// add to the same counters in the calling test.
void RegisterScenes(Engine& e, int* awakes, int* destroys) {
  e.Scenes().Register("Login", 0, [=](Engine& en) {
    // Only awakes is set, so unloading Login leaves the destroys counter alone. The tests rely on
    // that when they expect 0 after leaving it.
    en.CreateObject("login-ui").AddComponent<Marker>().awakes = awakes;
    // This object comes before the one it looks for. If Awake ran straight from AddComponent,
    // "second" would not exist yet and found would stay false.
    en.CreateObject("first").AddComponent<NeedsSibling>();
    en.CreateObject("second");
  });
  e.Scenes().Register("Lobby", 1, [=](Engine& en) {
    auto& m = en.CreateObject("lobby-ui").AddComponent<Marker>();
    m.awakes = awakes;
    m.destroys = destroys;
  });
}

}  // namespace

TEST(Scenes, LoadByNameOrIndexReplacesTheCurrentScene) {
  Engine e;
  int awakes = 0, destroys = 0;
  RegisterScenes(e, &awakes, &destroys);
  // Asked for outside a frame and outside callbacks, the load is finished when the call returns,
  // so the scene can be checked at once.
  ASSERT_TRUE(e.Scenes().LoadScene("Login"));
  EXPECT_EQ(e.Scenes().ActiveScene().name, "Login");
  EXPECT_EQ(awakes, 1);
  EXPECT_TRUE(e.Find("first")->GetComponent<NeedsSibling>()->found);
  SceneObject& session = e.CreateObject("session");
  session.AddComponent<Marker>().destroys = &destroys;
  // Has to come before the next load, which otherwise would remove the session together with the
  // Login scene's objects.
  e.DontDestroyOnLoad(session);
  ASSERT_TRUE(e.Scenes().LoadScene(1));
  EXPECT_EQ(e.Scenes().ActiveScene().name, "Lobby");
  EXPECT_EQ(e.Scenes().ActiveScene().buildIndex, 1);
  EXPECT_EQ(e.Find("login-ui"), nullptr);
  EXPECT_NE(e.Find("lobby-ui"), nullptr);
  EXPECT_EQ(e.Find("session"), &session);
  // The session is the only object so far with a destroys counter, so 0 proves that it was not
  // destroyed.
  EXPECT_EQ(destroys, 0);
  // Loading the scene that is already active is not skipped: the old lobby is torn down and built
  // anew.
  e.Scenes().LoadScene("Lobby");
  EXPECT_EQ(destroys, 1);  // the old lobby went, the session stayed
  EXPECT_EQ(e.Find("session"), &session);
}

TEST(Scenes, ObjectsCreatedWhileUnloadingGoWithTheScene) {
  Engine e;
  int awakes = 0, destroys = 0;
  RegisterScenes(e, &awakes, &destroys);
  e.Scenes().LoadScene("Login");
  struct Spawner : Component {
    // Runs while Login is being torn down. The new object must be swept up with the old scene and
    // not appear in the Lobby.
    void OnDestroy() override { GetEngine().CreateObject("debris"); }
  };
  e.CreateObject("crate").AddComponent<Spawner>();
  e.Scenes().LoadScene("Lobby");
  EXPECT_EQ(e.Find("debris"), nullptr);
  EXPECT_EQ(e.ObjectCount(), 1u);  // only the lobby's object
}

TEST(Scenes, MissingSceneLogsAnErrorAndChangesNothing) {
  Engine e;
  int awakes = 0, destroys = 0;
  RegisterScenes(e, &awakes, &destroys);
  e.Scenes().LoadScene("Login");
  // The handle identifies this particular load, so comparing it later also rules out a silent
  // reload of a scene with the same name.
  const int handle = e.Scenes().ActiveScene().handle;
  EXPECT_FALSE(e.Scenes().LoadScene("Arena"));
  EXPECT_FALSE(e.Scenes().LoadScene(7));
  // A failed background request still returns an operation. It is done from the start and
  // unsuccessful, so a caller can check it in the usual way.
  auto op = e.Scenes().LoadSceneAsync("Arena");
  EXPECT_TRUE(op->IsDone());
  EXPECT_FALSE(op->Succeeded());
  EXPECT_EQ(e.Scenes().ActiveScene().handle, handle);
  EXPECT_NE(e.Find("login-ui"), nullptr);
  // One error for each refused request: by name, by index and in the background.
  EXPECT_EQ(e.Log().Count(core::LogLevel::Error), 3u);
  EXPECT_TRUE(e.Log().ContainsFragment("Scene 'Arena' couldn't be loaded"));
}

TEST(Scenes, LoadRequestedInsideAFrameHappensAtItsEnd) {
  Engine e;
  int awakes = 0, destroys = 0;
  RegisterScenes(e, &awakes, &destroys);
  e.Scenes().LoadScene("Login");
  struct Loader : Component {
    // Loading at once would destroy this component while its own Update is running, so the request
    // has to be held until the frame is done.
    void Update() override { GetEngine().Scenes().LoadScene("Lobby"); }
  };
  e.CreateObject("loader").AddComponent<Loader>();
  e.RunFrame(0.01f);
  EXPECT_EQ(e.Scenes().ActiveScene().name, "Lobby");
  EXPECT_EQ(e.Find("loader"), nullptr);
}

TEST(Scenes, LoadRequestedFromACallbackOutsideAFrameWaitsForTheNextFrame) {
  Engine e;
  int awakes = 0, destroys = 0;
  RegisterScenes(e, &awakes, &destroys);
  e.Scenes().LoadScene("Login");
  struct EagerLoader : Component {
    void Awake() override { GetEngine().Scenes().LoadScene("Lobby"); }
  };
  e.CreateObject("eager").AddComponent<EagerLoader>();  // its Awake is still on the stack
  // AddComponent calls Awake directly here, so being outside a frame is not enough to load at
  // once. Doing so would destroy the object that AddComponent is still working on.
  EXPECT_EQ(e.Scenes().ActiveScene().name, "Login");
  EXPECT_NE(e.Find("eager"), nullptr);
  e.RunFrame(0.01f);
  EXPECT_EQ(e.Scenes().ActiveScene().name, "Lobby");
  EXPECT_EQ(e.Find("eager"), nullptr);
}

TEST(Scenes, BackgroundLoadCompletesOverFollowingFrames) {
  EngineConfig config;
  // Progress is 0 at the request, rises after the first and second frames, and the third completes
  // the load.
  config.backgroundLoadFrames = 3;
  Engine e(config);
  int awakes = 0, destroys = 0;
  RegisterScenes(e, &awakes, &destroys);
  e.Scenes().LoadScene("Login");
  auto op = e.Scenes().LoadSceneAsync("Lobby");
  EXPECT_FALSE(op->IsDone());
  EXPECT_EQ(op->Progress(), 0.0f);
  e.RunFrame(0.01f);
  // The exact value in between is not fixed; the test only asks that the next frame moves it
  // further.
  const float p1 = op->Progress();
  e.RunFrame(0.01f);
  EXPECT_GT(op->Progress(), p1);
  EXPECT_FALSE(op->IsDone());
  // The old scene stays active and usable until the load completes.
  EXPECT_EQ(e.Scenes().ActiveScene().name, "Login");
  e.RunFrame(0.01f);
  EXPECT_TRUE(op->IsDone());
  EXPECT_TRUE(op->Succeeded());
  EXPECT_EQ(op->Progress(), 1.0f);
  EXPECT_EQ(e.Scenes().ActiveScene().name, "Lobby");
}

TEST(Scenes, TaskCanAwaitABackgroundLoad) {
  Engine e;
  int awakes = 0, destroys = 0;
  RegisterScenes(e, &awakes, &destroys);
  struct Waiter : Component {
    bool done = false;
    Task Run() {
      // A local of a coroutine lives in its frame, so op is still valid after the wait and can be
      // asked for its result.
      auto op = GetEngine().Scenes().LoadSceneAsync("Login");
      co_await *op;
      done = op->Succeeded();
    }
  };
  SceneObject& holder = e.CreateObject("holder");
  // The awaited load replaces the current scene. The holder has to outlive that, or the task would
  // go with it and w would refer to a dead component.
  e.DontDestroyOnLoad(holder);
  auto& w = holder.AddComponent<Waiter>();
  w.StartTask(w.Run());
  // The limit on frames makes a load that never completes fail the test instead of hanging it.
  for (int i = 0; i < 4 && !w.done; ++i) e.RunFrame(0.01f);
  EXPECT_TRUE(w.done);
  EXPECT_EQ(e.Scenes().ActiveScene().name, "Login");
}

// ---- input

TEST(Input, KeysAreDownOnlyOnTheFramePressed) {
  Engine e;
  Input& in = e.Input();
  // Presses are collected as they come and become visible when RunFrame takes the snapshot, so
  // code within one frame sees one steady state.
  in.PressKey(KeyCode::B);
  EXPECT_FALSE(in.GetKeyDown(KeyCode::B));  // not before the snapshot
  e.RunFrame(0.01f);
  EXPECT_TRUE(in.GetKeyDown(KeyCode::B));
  EXPECT_TRUE(in.GetKey(KeyCode::B));
  e.RunFrame(0.01f);
  // The key is still held, but "down" lasts for one snapshot only.
  EXPECT_FALSE(in.GetKeyDown(KeyCode::B));
  EXPECT_TRUE(in.GetKey(KeyCode::B));
  in.ReleaseKey(KeyCode::B);
  e.RunFrame(0.01f);
  EXPECT_TRUE(in.GetKeyUp(KeyCode::B));
  EXPECT_FALSE(in.GetKey(KeyCode::B));
  // A tap within one frame is both down and up.
  in.PressMouseButton(0);
  in.ReleaseMouseButton(0);
  e.RunFrame(0.01f);
  EXPECT_TRUE(in.GetMouseButtonDown(0));
  EXPECT_TRUE(in.GetMouseButtonUp(0));
  EXPECT_FALSE(in.GetMouseButton(0));
  // "Fire1" follows the left mouse button, so the tap above registers as a button press too.
  EXPECT_TRUE(in.GetButtonDown("Fire1"));
}

TEST(Input, AxesAndButtons) {
  Engine e;
  Input& in = e.Input();
  in.PressKey(KeyCode::D);
  in.PressKey(KeyCode::S);
  in.PressKey(KeyCode::Space);
  in.AddMouseDelta(3, -2);
  e.RunFrame(0.01f);
  // D pushes Horizontal to +1 and S pushes Vertical to -1.
  EXPECT_EQ(in.GetAxis("Horizontal"), 1.0f);
  EXPECT_EQ(in.GetAxis("Vertical"), -1.0f);
  EXPECT_EQ(in.GetAxis("Mouse X"), 3.0f);
  EXPECT_EQ(in.GetAxis("Mouse Y"), -2.0f);
  EXPECT_TRUE(in.GetButtonDown("Jump"));
  // D is still held, yet the value set here wins over the key.
  in.SetAxis("Horizontal", -0.5f);
  e.RunFrame(0.01f);
  // Mouse movement belongs to one frame and returns to 0 when nothing new arrives.
  EXPECT_EQ(in.GetAxis("Mouse X"), 0.0f);
  EXPECT_EQ(in.GetAxis("Horizontal"), -0.5f);
  EXPECT_TRUE(in.GetButton("Jump"));
  EXPECT_FALSE(in.GetButtonDown("Jump"));
  // An unknown axis reads as 0. The second identical read shows that repeated polling does not
  // fill the log.
  EXPECT_EQ(in.GetAxis("Throttle"), 0.0f);
  EXPECT_EQ(in.GetAxis("Throttle"), 0.0f);
  EXPECT_EQ(e.Log().Count(core::LogLevel::Error), 1u);  // reported once
  in.MoveMouseTo({400, 300});  // first known position: no movement
  e.RunFrame(0.01f);
  EXPECT_EQ(in.GetAxis("Mouse X"), 0.0f);
  EXPECT_EQ(in.MousePosition(), core::Vector2(400, 300));
  in.MoveMouseTo({410, 290});
  // Moves within one frame add up: from (400, 300) to (415, 295) is 15 and -5, whatever the stops
  // between.
  in.MoveMouseTo({415, 295});
  e.RunFrame(0.01f);
  EXPECT_EQ(in.GetAxis("Mouse X"), 15.0f);
  EXPECT_EQ(in.GetAxis("Mouse Y"), -5.0f);
}

TEST(Input, TouchesCarryFingerIdPhaseAndDelta) {
  Engine e;
  Input& in = e.Input();
  in.SetTouchSupported(true);
  in.BeginTouch(3, {10, 10});
  in.BeginTouch(5, {50, 50});
  e.RunFrame(0.01f);
  ASSERT_EQ(in.TouchCount(), 2);
  // GetTouch takes a position in the list, not a finger id: finger 3 is at index 0 because it
  // began first.
  EXPECT_EQ(in.GetTouch(0).fingerId, 3);
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Began);
  in.MoveTouch(3, {14, 7});
  e.RunFrame(0.01f);
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Moved);
  // The delta is measured from the previous frame: 14 - 10 = 4 and 7 - 10 = -3.
  EXPECT_EQ(in.GetTouch(0).deltaPosition, core::Vector2(4, -3));
  EXPECT_EQ(in.GetTouch(1).phase, TouchPhase::Stationary);
  in.EndTouch(3);
  in.CancelTouch(5);
  e.RunFrame(0.01f);
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_EQ(in.GetTouch(1).phase, TouchPhase::Canceled);
  // Ended and canceled touches are reported for one frame and then leave the list.
  e.RunFrame(0.01f);
  EXPECT_EQ(in.TouchCount(), 0);
  // A touch that begins and ends between two frames is seen as Began, then Ended.
  in.BeginTouch(9, {1, 1});
  in.EndTouch(9);
  e.RunFrame(0.01f);
  ASSERT_EQ(in.TouchCount(), 1);
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Began);
  // Nothing new is sent before this frame. The end was held back so that the beginning could be
  // seen first.
  e.RunFrame(0.01f);
  ASSERT_EQ(in.TouchCount(), 1);
  EXPECT_EQ(in.GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_TRUE(in.TouchSupported());
  EXPECT_EQ(in.GetTouch(4).fingerId, -1);  // out of range: an error line, no exception
  EXPECT_TRUE(e.Log().ContainsFragment("GetTouch: index 4 out of range"));
}

// ---- preferences

TEST(Preferences, KeepsValuesAcrossRuns) {
  TempDir dir;
  {
    core::Log log;
    // The inner scope closes this store, so the one opened below has to get its values from disk.
    Preferences p(dir.path(), log);
    p.SetInt("ClassID", 2);
    p.SetFloat("sensitivity", 0.35f);
    p.SetString("cmz.att.3", "1|0|2");
    p.SetString("gone", "x");
    p.DeleteKey("gone");
    EXPECT_TRUE(p.Save());
  }
  core::Log log;
  Preferences p(dir.path(), log);
  EXPECT_EQ(p.GetInt("ClassID"), 2);
  // Exact equality is meant: a float must come back from the file without loss.
  EXPECT_EQ(p.GetFloat("sensitivity"), 0.35f);
  EXPECT_EQ(p.GetString("cmz.att.3"), "1|0|2");
  EXPECT_FALSE(p.HasKey("gone"));
  EXPECT_EQ(p.GetInt("missing", 7), 7);
  EXPECT_EQ(p.GetInt("cmz.att.3", -1), -1);  // another type reads as the default
  // A key holds one type at a time. Writing an int replaces the string, so reading the string now
  // gives the default.
  p.SetInt("cmz.att.3", 4);
  EXPECT_EQ(p.GetString("cmz.att.3", "none"), "none");
  p.DeleteAll();
  EXPECT_FALSE(p.HasKey("ClassID"));
  // Missing keys and reads of the wrong type are ordinary cases and are not logged as errors.
  EXPECT_EQ(log.Count(core::LogLevel::Error), 0u);
}

TEST(Preferences, TextThatIsNotUtf8IsStillSaved) {
  TempDir dir;
  core::Log log;
  Preferences p(dir.path(), log);
  // The bytes FF and FE never occur in valid UTF-8. One such value must not make the save fail or
  // cost the other keys.
  p.SetString("nick", std::string("ab\xff\xfe", 4));
  p.SetInt("coins", 3);
  EXPECT_TRUE(p.Save());
  core::Log log2;
  Preferences again(dir.path(), log2);
  EXPECT_EQ(again.GetInt("coins"), 3);
  // Only the key's presence is checked; the test makes no promise about how the odd bytes read
  // back.
  EXPECT_TRUE(again.HasKey("nick"));
  EXPECT_EQ(log2.Count(core::LogLevel::Error), 0u);
}

TEST(Preferences, CrashDuringASaveLeavesThePreviousFile) {
  TempDir dir;
  {
    core::Log log;
    Preferences p(dir.path(), log);
    p.SetInt("coins", 10);
    ASSERT_TRUE(p.Save());
    p.SetInt("coins", 20);
    p.SetString("name", std::string(2000, 'n'));
    p.SimulateCrashDuringNextSave(40);
    // The failed save is reported to the caller, and the earlier file stays untouched because the
    // new content goes to a separate .tmp file first.
    EXPECT_FALSE(p.Save());
  }
  EXPECT_TRUE(fs::exists(dir.path() / "preferences.json.tmp"));  // the half-written leftover
  core::Log log;
  Preferences p(dir.path(), log);
  // The value from the completed save, not the 20 that was lost with the interrupted one.
  EXPECT_EQ(p.GetInt("coins"), 10);
  EXPECT_FALSE(p.HasKey("name"));
  EXPECT_EQ(log.Count(core::LogLevel::Error), 0u);
  p.SetInt("coins", 30);
  // The leftover .tmp file must not get in the way of later saves.
  EXPECT_TRUE(p.Save());
  core::Log log2;
  Preferences again(dir.path(), log2);
  EXPECT_EQ(again.GetInt("coins"), 30);
}

TEST(Preferences, DamagedFileIsReportedKeptAsideAndReplaced) {
  // Four kinds of damage: JSON that breaks off, text that is no JSON, valid JSON of the wrong
  // shape, and an entry whose value does not fit its type.
  const char* damaged[] = {"{\"format\":1,\"entries\":{\"coins\":{\"int\":1", "not json at all",
                           "[1,2,3]", "{\"entries\":{\"k\":{\"int\":\"text\"}}}"};
  for (const char* content : damaged) {
    // Each round gets the same folder name again, so it depends on the previous round's folder
    // being removed.
    TempDir dir;
    { std::ofstream(dir.path() / "preferences.json") << content; }
    core::Log log;
    Preferences p(dir.path(), log);
    EXPECT_FALSE(p.HasKey("coins")) << content;
    EXPECT_EQ(log.Count(core::LogLevel::Error), 1u) << content;
    EXPECT_TRUE(log.ContainsFragment("is damaged")) << content;
    ASSERT_TRUE(fs::exists(dir.path() / "preferences.json.damaged")) << content;
    std::ifstream aside(dir.path() / "preferences.json.damaged");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string kept((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, content);
    {
      core::Log log1;
      // Opened before p has saved anything, so the valid replacement must already have been
      // written when p was constructed.
      Preferences reread(dir.path(), log1);  // the replacement is a valid, empty store
      EXPECT_FALSE(reread.HasKey("coins"));
      EXPECT_EQ(log1.Count(core::LogLevel::Error), 0u) << content;
    }
    p.SetInt("coins", 5);
    EXPECT_TRUE(p.Save());
    core::Log log2;
    Preferences again(dir.path(), log2);
    EXPECT_EQ(again.GetInt("coins"), 5);
    EXPECT_EQ(log2.Count(core::LogLevel::Error), 0u);
  }
}

TEST(Preferences, EngineUsesTheConfiguredFolderAndSavesOnShutdown) {
  TempDir dir;
  {
    EngineConfig config;
    config.preferencesFolder = dir.path();
    // There is no call to Save in this test. The engine's destructor at the end of the scope has
    // to write the file before the next store opens it.
    Engine e(config);
    EXPECT_EQ(e.Settings().companyName, "FieldOps");
    e.Preferences().SetInt("login.remember.bool", 1);
  }
  core::Log log;
  Preferences p(dir.path(), log);
  EXPECT_EQ(p.GetInt("login.remember.bool"), 1);
}

TEST(Preferences, DefaultFolderIsTheUsersDataFolder) {
  const fs::path folder = DefaultPreferencesFolder("FieldOps", "FieldOps");
  // Only the last two parts of the path are checked, since what lies above them depends on the
  // user's environment.
  EXPECT_EQ(folder.filename(), "FieldOps");
  EXPECT_EQ(folder.parent_path().filename(), "FieldOps");
}
