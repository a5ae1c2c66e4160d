// Calling moments, their order within a frame, the clock and the fixed step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/engine.hpp"

using namespace engine;

namespace {

using Journal = std::vector<std::string>;

// Checks when the engine calls components, systems and tasks, how the clock turns frame times into
// fixed steps, and what happens when a frame time is bad or a callback throws. The recorder types
// append one entry per call to a shared Journal, and tests compare whole lists, so order, gaps and
// repeats all count. Clearing the journal between phases isolates a single frame. Counting types
// take over where only totals matter. The last tests run two engines, first in turn and then on
// two threads, to show that they share no state.
struct Recorder : Component {
  explicit Recorder(Journal* j, std::string tag = "") : journal(j), tag(std::move(tag)) {}
  Journal* journal;
  std::string tag;
  void Note(const std::string& what) { journal->push_back(tag + what); }
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void Update() override { Note("Update"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
};

struct ManagedRecorder : ManagedBehaviour {
  explicit ManagedRecorder(Journal* j) : journal(j) {}
  Journal* journal;
  void OnUpdate() override { journal->push_back("OnUpdate"); }
  void OnFixedUpdate() override { journal->push_back("OnFixedUpdate"); }
  void OnLateUpdate() override { journal->push_back("OnLateUpdate"); }
  void OnSlowUpdate() override { journal->push_back("OnSlowUpdate"); }
};

struct SystemRecorder : EngineSystem {
  explicit SystemRecorder(Journal* j) : journal(j) {}
  Journal* journal;
  void OnFrameBegin() override { journal->push_back("FrameBegin"); }
  void BeforeFixedStep(float step) override {
    // Written as whole milliseconds, 0.02 becoming 20, so the text does not depend on how a float
    // prints.
    journal->push_back("BeforeFixedStep " + std::to_string(static_cast<int>(std::lround(step * 1000))));
  }
  void AfterFixedStep() override { journal->push_back("AfterFixedStep"); }
  void OnRender() override { journal->push_back("Render"); }
  void OnFrameEnd() override { journal->push_back("FrameEnd"); }
  void OnObjectDestroyed(SceneObject& o) override { journal->push_back("ObjectDestroyed " + o.Name()); }
};

struct TaskRecorder : Component {
  explicit TaskRecorder(Journal* j) : journal(j) {}
  Journal* journal;
  void Start() override {
    // Both tasks start in the same frame but wait for different points: EndTask resumes at the end
    // of that frame, FrameTask not before the next.
    StartTask(FrameTask());
    StartTask(EndTask());
  }
  Task FrameTask() {
    co_await WaitForNextFrame();
    journal->push_back("TaskResumed");
  }
  Task EndTask() {
    co_await WaitForEndOfFrame();
    journal->push_back("EndOfFrameResumed");
  }
};

}  // namespace

TEST(Frame, CallingMomentsRunInOrder) {
  Journal j;  // outlives the engine, which still calls OnDisable/OnDestroy
  Engine e;
  e.AddSystem(std::make_unique<SystemRecorder>(&j));
  SceneObject& o = e.CreateObject("thing");
  o.AddComponent<Recorder>(&j);
  EXPECT_EQ(j, (Journal{"Awake", "OnEnable"}));
  j.clear();

  // 0.045 s = two fixed steps of 0.02 s.
  ASSERT_TRUE(e.RunFrame(0.045f));
  EXPECT_EQ(j, (Journal{"FrameBegin", "Start", "BeforeFixedStep 20", "FixedUpdate", "AfterFixedStep",
                        "BeforeFixedStep 20", "FixedUpdate", "AfterFixedStep", "Update", "LateUpdate",
                        "Render", "FrameEnd"}));
  j.clear();
  e.Destroy(o);
  // The 0.005 s left from the last frame is less than a step, so no FixedUpdate appears. Destroy
  // only marks the object: it still gets Update and LateUpdate and goes after Render.
  e.RunFrame(0.0f);
  EXPECT_EQ(j, (Journal{"FrameBegin", "Update", "LateUpdate", "Render", "OnDisable",
                        "ObjectDestroyed thing", "OnDestroy", "FrameEnd"}));
}

TEST(Frame, TasksAndManagedBehavioursSitBetweenUpdateAndLateUpdate) {
  Journal j;  // outlives the engine, which still calls OnDisable/OnDestroy
  Engine e;
  SceneObject& o = e.CreateObject("thing");
  o.AddComponent<Recorder>(&j);
  o.AddComponent<ManagedRecorder>(&j);
  o.AddComponent<TaskRecorder>(&j);
  e.RunFrame(0.01f);  // Start runs, tasks begin waiting
  j.clear();
  e.RunFrame(0.01f);  // accumulated 0.02: one fixed step
  // EndTask already resumed in the first frame, whose entries were cleared, so only FrameTask
  // shows up here.
  EXPECT_EQ(j, (Journal{"FixedUpdate", "OnFixedUpdate", "Update", "OnUpdate", "TaskResumed",
                        "LateUpdate", "OnLateUpdate"}));
}

TEST(Frame, EndOfFrameTaskResumesInTheFrameItWaited) {
  Journal j;  // outlives the engine, which still calls OnDisable/OnDestroy
  Engine e;
  e.AddSystem(std::make_unique<SystemRecorder>(&j));
  e.CreateObject("t").AddComponent<TaskRecorder>(&j);
  e.RunFrame(0.0f);
  EXPECT_EQ(j, (Journal{"FrameBegin", "Render", "EndOfFrameResumed", "FrameEnd"}));
}

TEST(Frame, StartRunsOnceBeforeFirstUpdateEvenWhenEnabledLater) {
  Journal j;  // outlives the engine, which still calls OnDisable/OnDestroy
  Engine e;
  SceneObject& o = e.CreateObject("thing");
  auto& r = o.AddComponent<Recorder>(&j);
  r.SetEnabled(false);
  e.RunFrame(0.0f);
  r.SetEnabled(true);
  e.RunFrame(0.0f);
  r.SetEnabled(false);
  r.SetEnabled(true);
  e.RunFrame(0.0f);
  EXPECT_EQ(j, (Journal{"Awake", "OnEnable", "OnDisable", "OnEnable", "Start", "Update", "LateUpdate",
                        "OnDisable", "OnEnable", "Update", "LateUpdate"}));
}

TEST(Frame, InactiveObjectDelaysAwakeAndDeactivationDisablesChildren) {
  Journal j;  // outlives the engine, which still calls OnDisable/OnDestroy
  Engine e;
  SceneObject& parent = e.CreateObject("parent");
  SceneObject& child = parent.CreateChild("child");
  parent.SetActive(false);
  // Awake waits for the whole chain of parents to be active, not just the object itself: the
  // child's own flag stays true while its parent is off.
  child.AddComponent<Recorder>(&j);
  EXPECT_TRUE(j.empty());
  EXPECT_FALSE(child.ActiveInHierarchy());
  EXPECT_TRUE(child.ActiveSelf());
  parent.SetActive(true);
  EXPECT_EQ(j, (Journal{"Awake", "OnEnable"}));
  parent.SetActive(false);
  EXPECT_EQ(j.back(), "OnDisable");
  e.RunFrame(0.1f);
  EXPECT_EQ(j.size(), 3u);  // nothing runs while inactive
}

namespace {
class PrivateUpdates : public Component {
 public:
  int updates = 0, lates = 0, fixeds = 0;

 private:
  void Update() override { ++updates; }
  void LateUpdate() override { ++lates; }
};
struct OnlyFixed : Component {
  int fixeds = 0;
  void FixedUpdate() override { ++fixeds; }
};
// Has no FixedUpdate of its own, so it shows that an override inherited from a base class counts
// too.
struct DerivedFromOnlyFixed : OnlyFixed {};
}  // namespace

TEST(Frame, ComponentsGetThePassesTheyOverrideEvenPrivately) {
  Engine e;
  SceneObject& o = e.CreateObject("o");
  auto& p = o.AddComponent<PrivateUpdates>();
  auto& f = o.AddComponent<DerivedFromOnlyFixed>();
  e.RunFrame(0.04f);
  EXPECT_EQ(p.updates, 1);
  EXPECT_EQ(p.lates, 1);
  EXPECT_EQ(f.fixeds, 2);
  SceneObject& copy = e.Instantiate(o);  // copies keep taking part
  e.RunFrame(0.02f);
  // The copy starts with the original's field values: updates goes from 1 to 2, and fixeds from 2
  // to 3 for the one step in 0.02 s.
  EXPECT_EQ(copy.GetComponent<PrivateUpdates>()->updates, 2);
  EXPECT_EQ(copy.GetComponent<OnlyFixed>()->fixeds, 3);
}

TEST(Frame, SlowUpdateRunsEachPeriod) {
  EngineConfig config;
  config.slowUpdatePeriod = 0.5f;
  Journal j;
  Engine e(config);
  e.CreateObject("m").AddComponent<ManagedRecorder>(&j);
  int slow = 0;
  for (int i = 0; i < 30; ++i) {  // 3 s in frames of 0.1 s
    j.clear();
    e.RunFrame(0.1f);
    slow += static_cast<int>(std::count(j.begin(), j.end(), "OnSlowUpdate"));
  }
  EXPECT_EQ(slow, 6);
}

// ---- clock and fixed steps

struct StepCounter : Component {
  int steps = 0;
  float lastDelta = 0;
  void FixedUpdate() override {
    ++steps;
    // Inside FixedUpdate, DeltaTime reads as the fixed step of 0.02 s, whatever the frame's
    // length.
    lastDelta = GetEngine().Clock().DeltaTime();
  }
};

struct StepCase {
  float frame;
  int frames;
  int expectedSteps;
};

class FixedSteps : public ::testing::TestWithParam<StepCase> {};

// Steps come from time carried over between frames, not from each frame alone. Three frames of
// 0.07 s add up to 0.21 s, which makes 10 steps with 0.01 s left; taken separately they would give
// 3 each, 9 in all.
TEST_P(FixedSteps, AccumulateAcrossFrames) {
  const StepCase c = GetParam();
  Engine e;
  auto& counter = e.CreateObject("c").AddComponent<StepCounter>();
  for (int i = 0; i < c.frames; ++i) e.RunFrame(c.frame);
  EXPECT_EQ(counter.steps, c.expectedSteps);
  // The case with no steps never sets lastDelta, so there is nothing to compare.
  if (counter.steps > 0) {
    EXPECT_FLOAT_EQ(counter.lastDelta, 0.02f);
  }
  EXPECT_NEAR(e.Clock().FixedTime(), 0.02f * c.expectedSteps, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Cases, FixedSteps,
                         ::testing::Values(StepCase{0.01f, 1, 0}, StepCase{0.01f, 2, 1},
                                           StepCase{0.005f, 40, 10}, StepCase{0.02f, 10, 10},
                                           StepCase{0.03f, 2, 3}, StepCase{0.07f, 3, 10},
                                           StepCase{1.0f / 60.0f, 60, 50},
                                           StepCase{0.1f, 1, 5}));

TEST(Clock, LongFrameIsCappedAndLogged) {
  EngineConfig config;
  config.maxFixedStepsPerFrame = 5;
  Engine e(config);
  auto& counter = e.CreateObject("c").AddComponent<StepCounter>();
  EXPECT_TRUE(e.RunFrames(1, 1.0f));  // 50 steps wanted
  EXPECT_EQ(counter.steps, 5);
  EXPECT_TRUE(e.Log().ContainsFragment("needs 50 fixed steps; ran 5"));
  // Of the 50 steps wanted, 45 are gone for good. If they stayed in the accumulator, this frame
  // would run five again and the count would reach 10 instead of 6.
  e.RunFrame(0.02f);  // the dropped steps are not replayed later
  EXPECT_EQ(counter.steps, 6);
}

TEST(Clock, TracksTimeFramesAndScale) {
  Engine e;
  e.RunFrame(0.1f);
  e.RunFrame(0.3f);
  EXPECT_EQ(e.Clock().FrameCount(), 2);
  EXPECT_FLOAT_EQ(e.Clock().Time(), 0.4f);
  EXPECT_FLOAT_EQ(e.Clock().DeltaTime(), 0.3f);
  EXPECT_GT(e.Clock().SmoothDeltaTime(), 0.1f);
  EXPECT_LT(e.Clock().SmoothDeltaTime(), 0.3f);
  e.Clock().SetTimeScale(0.5f);
  e.RunFrame(0.2f);
  // Scale 0.5 turns the 0.2 s frame into 0.1 s of game time: Time goes from 0.4 to 0.5 while
  // UnscaledTime goes from 0.4 to 0.6.
  EXPECT_FLOAT_EQ(e.Clock().DeltaTime(), 0.1f);
  EXPECT_FLOAT_EQ(e.Clock().Time(), 0.5f);
  EXPECT_FLOAT_EQ(e.Clock().UnscaledTime(), 0.6f);
}

TEST(Clock, RefusesBadFrameTimes) {
  for (float bad : {-0.01f, std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::infinity()}) {
    // A new engine for each value keeps the expected error count at exactly one.
    Engine e;
    auto& counter = e.CreateObject("c").AddComponent<StepCounter>();
    e.RunFrame(0.02f);
    // A refused frame must leave no trace but the log entry: frame count, time and steps stay as
    // the good frame left them. A NaN or infinity added to the clock would spoil every later sum.
    EXPECT_FALSE(e.RunFrame(bad));
    EXPECT_EQ(e.Log().Count(core::LogLevel::Error), 1u);
    EXPECT_TRUE(e.Log().ContainsFragment("RunFrame refused frame time"));
    EXPECT_EQ(e.Clock().FrameCount(), 1);
    EXPECT_FLOAT_EQ(e.Clock().Time(), 0.02f);
    EXPECT_EQ(counter.steps, 1);
    EXPECT_TRUE(e.RunFrame(0.02f));  // and the engine goes on normally
    EXPECT_FLOAT_EQ(e.Clock().Time(), 0.04f);
  }
}

// ---- failures inside callbacks

struct Thrower : ManagedBehaviour {
  int updates = 0;
  // Throwing here does not take the component out of use: the test still expects its OnUpdate in
  // both frames.
  void Awake() override { throw std::runtime_error("awake broke"); }
  void OnUpdate() override {
    ++updates;
    throw std::runtime_error("update broke");
  }
};

struct PlainThrower : Component {
  // Throws an int, which carries no message, so the log has to fall back to "unknown exception".
  void Update() override { throw 42; }
};

struct Counter : Component {
  int updates = 0;
  void Update() override { ++updates; }
};

TEST(Frame, ExceptionsInCallbacksAreLoggedAndDoNotStopOthers) {
  Engine e;
  SceneObject& o = e.CreateObject("bad");
  auto& thrower = o.AddComponent<Thrower>();
  o.AddComponent<PlainThrower>();
  auto& counter = o.AddComponent<Counter>();
  EXPECT_TRUE(e.Log().ContainsFragment("Awake on 'bad': awake broke"));
  e.RunFrame(0.01f);
  e.RunFrame(0.01f);
  EXPECT_EQ(thrower.updates, 2);
  EXPECT_EQ(counter.updates, 2);
  EXPECT_TRUE(e.Log().ContainsFragment("OnUpdate on 'bad': update broke"));
  EXPECT_TRUE(e.Log().ContainsFragment("Update on 'bad': unknown exception"));
}

// ---- independence

struct Singleton : Component {};

TEST(Engine, TwoEnginesAreIndependent) {
  Engine a;
  Engine b;
  a.CreateObject("only-in-a").AddComponent<Singleton>();
  a.RunFrame(0.5f);
  a.Log().Warning("a only");
  EXPECT_EQ(b.Find("only-in-a"), nullptr);
  EXPECT_EQ(b.FindObjectOfType<Singleton>(), nullptr);
  EXPECT_NE(a.FindObjectOfType<Singleton>(), nullptr);
  EXPECT_FLOAT_EQ(b.Clock().Time(), 0.0f);
  EXPECT_EQ(b.Clock().FrameCount(), 0);
  EXPECT_EQ(b.Log().Count(), 0u);
  b.Input().PressKey(KeyCode::Space);
  b.RunFrame(0.1f);
  a.RunFrame(0.1f);
  // Both engines have run a frame since the key press, so the different answers come from separate
  // input state, not from a frame one of them missed.
  EXPECT_TRUE(b.Input().GetKeyDown(KeyCode::Space));
  EXPECT_FALSE(a.Input().GetKey(KeyCode::Space));
  EXPECT_EQ(a.Updates().Count(), 0u);
}

// Two engines driven at the same time from two threads see only their own state and produce the
// same deterministic results (no hidden shared mutable state).
namespace {
struct Busy : ManagedBehaviour {
  int updates = 0;
  int invokes = 0;
  int resumes = 0;
  // Awake runs before Start, so Tick is registered by the time InvokeRepeating refers to it by
  // name.
  void Awake() override { RegisterInvokable("Tick", [this] { ++invokes; }); }
  void Start() override {
    InvokeRepeating("Tick", 0.1f, 0.1f);
    StartTask(Loop());
  }
  void OnUpdate() override {
    // Copies are Busy too and go on to copy themselves, so the load on invokes and tasks grows
    // during the run.
    if (++updates % 10 == 0) GetEngine().Instantiate(GetObject());
  }
  Task Loop() {
    // Has no end of its own: it stays suspended at the co_await between resumes and counts as a
    // running task.
    for (;;) {
      co_await WaitForSeconds(0.05f);
      ++resumes;
    }
  }
};

// Keeps its engine and components local, so concurrent calls have no test data in common. The
// result holds the object count and running tasks, then updates, invokes and resumes summed over
// all Busy components.
std::vector<int> RunBusyEngine() {
  Engine e;
  SceneObject& o = e.CreateObject("busy");
  o.AddComponent<Busy>();
  for (int i = 0; i < 60; ++i) e.RunFrame(0.016f);
  std::vector<int> out{static_cast<int>(e.ObjectCount()), static_cast<int>(e.Tasks().RunningCount())};
  int updates = 0, invokes = 0, resumes = 0;
  for (Busy* b : e.FindObjectsOfType<Busy>()) {
    updates += b->updates;
    invokes += b->invokes;
    resumes += b->resumes;
  }
  out.insert(out.end(), {updates, invokes, resumes});
  return out;
}
}  // namespace

TEST(Engine, TwoEnginesOnTwoThreadsGiveTheSameResults) {
  // The baseline runs before either thread starts. Each thread writes only its own vector, and the
  // joins must come before the comparisons read them.
  const std::vector<int> alone = RunBusyEngine();
  std::vector<int> a, b;
  std::thread ta([&] { a = RunBusyEngine(); });
  std::thread tb([&] { b = RunBusyEngine(); });
  ta.join();
  tb.join();
  EXPECT_EQ(a, alone);
  EXPECT_EQ(b, alone);
  // More than one object means copying took place, so the equal results above are not those of an
  // idle engine.
  EXPECT_GT(alone[0], 1);
}
