// Tasks (coroutines owned by components) and delayed calls by name.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/engine/engine.hpp"

using namespace engine;

namespace {

// Drives tasks and named delayed calls through hand-stepped frames and checks in which frame they
// act. A test starts work on a component, then calls RunFrame with chosen steps; the tasks leave
// their trace in log, frames and counter, and the expectations read these back. Sequencer supplies
// the general tasks, SelfStopper and SharedWaiter cover stopping from inside and shared wait
// state, and Invoker covers calls by name. Starting a task already runs it up to its first wait,
// so counts begin before the first frame.
struct Sequencer : Component {
  std::vector<std::string> log;
  std::vector<std::int64_t> frames;
  int counter = 0;
  bool flag = false;
  Completion<int> completion;

  void Mark(const std::string& what) {
    log.push_back(what);
    // The frame number is stored at the same index as the text, so frames[i] tells when log[i] was
    // written.
    frames.push_back(GetEngine().Clock().FrameCount());
  }

  Task Seconds(float s) {
    Mark("begin");
    co_await WaitForSeconds(s);
    Mark("after");
  }
  Task Counting() {
    for (;;) {
      ++counter;
      co_await WaitForNextFrame();
    }
  }
  Task UntilFlag() {
    co_await WaitUntil([this] { return flag; });
    Mark("flag");
  }
  Task AwaitCompletion() {
    const int v = co_await completion;
    Mark("completed " + std::to_string(v));
  }
  Task Inner() {
    Mark("inner begin");
    co_await WaitForSeconds(0.2f);
    Mark("inner end");
  }
  Task Outer() {
    Mark("outer begin");
    // Outer stays suspended until Inner has run to its end, so "outer end" can only follow "inner
    // end".
    co_await Inner();
    Mark("outer end");
  }
  Task Failing() {
    co_await WaitForNextFrame();
    throw std::runtime_error("task broke");
  }
};

Sequencer& MakeSequencer(Engine& e) { return e.CreateObject("seq").AddComponent<Sequencer>(); }

}  // namespace

TEST(Tasks, RunAtOnceUpToFirstWaitThenResumeAtTheRightFrame) {
  Engine e;
  auto& s = MakeSequencer(e);
  s.StartTask(s.Seconds(0.5f));
  EXPECT_EQ(s.log, (std::vector<std::string>{"begin"}));
  for (int i = 0; i < 4; ++i) e.RunFrame(0.1f);
  EXPECT_EQ(s.log.size(), 1u);
  e.RunFrame(0.1f);  // time reaches 0.5
  ASSERT_EQ(s.log.size(), 2u);
  // Five steps of 0.1 bring the clock to 0.5, so the second mark belongs to frame 5; the four
  // steps before reach only 0.4.
  EXPECT_EQ(s.frames[1], 5);
}

TEST(Tasks, SecondsWaitUsesTheEngineClockWithUnevenFrames) {
  Engine e;
  auto& s = MakeSequencer(e);
  // Moves the clock off zero first, so the wait has to count from its own start at 0.3; counted
  // from engine start it would end at 1.0.
  e.RunFrame(0.3f);
  s.StartTask(s.Seconds(1.0f));  // due at 1.3
  e.RunFrame(0.7f);   // 1.0
  e.RunFrame(0.25f);  // 1.25
  EXPECT_EQ(s.log.size(), 1u);
  e.RunFrame(0.05f);  // 1.3
  EXPECT_EQ(s.log.size(), 2u);
}

TEST(Tasks, NextFrameResumesOncePerFrame) {
  Engine e;
  auto& s = MakeSequencer(e);
  s.StartTask(s.Counting());
  EXPECT_EQ(s.counter, 1);
  // Zero-length frames show that this wait counts frames and not time: one pass at the start plus
  // three resumes gives 4.
  e.RunFrame(0.0f);
  e.RunFrame(0.0f);
  e.RunFrame(0.0f);
  EXPECT_EQ(s.counter, 4);
}

TEST(Tasks, ConditionAndCompletion) {
  Engine e;
  auto& s = MakeSequencer(e);
  s.StartTask(s.UntilFlag());
  s.StartTask(s.AwaitCompletion());
  e.RunFrame(0.1f);
  EXPECT_TRUE(s.log.empty());
  s.flag = true;
  // The thread completes its own copy, which shares its state with the one the task awaits.
  // Joining at once makes sure the value is set before the next check.
  std::thread worker([c = s.completion]() mutable { c.Complete(7); });
  worker.join();
  EXPECT_TRUE(s.log.empty());  // resumes only in the frame's task phase
  e.RunFrame(0.1f);
  // The completed task comes first although the flag task was started first, so tasks do not
  // simply resume in start order.
  EXPECT_EQ(s.log, (std::vector<std::string>{"completed 7", "flag"}));
}

TEST(Tasks, AwaitingATaskRunsItInside) {
  Engine e;
  auto& s = MakeSequencer(e);
  s.StartTask(s.Outer());
  EXPECT_EQ(s.log, (std::vector<std::string>{"outer begin", "inner begin"}));
  e.RunFrame(0.1f);
  e.RunFrame(0.1f);
  EXPECT_EQ(s.log, (std::vector<std::string>{"outer begin", "inner begin", "inner end", "outer end"}));
  EXPECT_EQ(e.Tasks().RunningCount(), 0u);
}

TEST(Tasks, DisablingStopsTasksButKeepsState) {
  Engine e;
  auto& s = MakeSequencer(e);
  const TaskHandle counting = s.StartTask(s.Counting());
  s.StartTask(s.Seconds(0.2f));
  e.RunFrame(0.1f);
  EXPECT_EQ(s.counter, 2);
  s.SetEnabled(false);
  EXPECT_FALSE(s.IsTaskRunning(counting));
  EXPECT_EQ(e.Tasks().RunningCount(), 0u);
  for (int i = 0; i < 5; ++i) e.RunFrame(0.1f);
  EXPECT_EQ(s.counter, 2);  // state kept, no more resumes
  EXPECT_EQ(s.log, (std::vector<std::string>{"begin"}));
  s.SetEnabled(true);
  e.RunFrame(0.1f);
  EXPECT_EQ(s.counter, 2);  // tasks do not come back by themselves
}

TEST(Tasks, DeactivatingTheObjectStopsTasksAndStartingWhileDisabledIsRefused) {
  Engine e;
  auto& s = MakeSequencer(e);
  s.StartTask(s.Counting());
  s.GetObject().SetActive(false);
  EXPECT_EQ(e.Tasks().RunningCount(), 0u);
  // Calling Counting() only makes the task; its body has not run yet, so a refused start leaves
  // counter at the 1 from the first task.
  const TaskHandle refused = s.StartTask(s.Counting());
  EXPECT_FALSE(refused.IsValid());
  EXPECT_TRUE(e.Log().ContainsFragment("Task not started"));
  EXPECT_EQ(s.counter, 1);
}

TEST(Tasks, StopTaskStopsOnlyThatOne) {
  Engine e;
  auto& s = MakeSequencer(e);
  const TaskHandle a = s.StartTask(s.Counting());
  const TaskHandle b = s.StartTask(s.Seconds(0.1f));
  s.StopTask(a);
  e.RunFrame(0.1f);
  EXPECT_EQ(s.counter, 1);
  EXPECT_EQ(s.log.size(), 2u);
  EXPECT_FALSE(s.IsTaskRunning(b));
}

TEST(Tasks, ExceptionInTaskIsLoggedAndEndsOnlyThatTask) {
  Engine e;
  auto& s = MakeSequencer(e);
  s.StartTask(s.Failing());
  s.StartTask(s.Counting());
  e.RunFrame(0.0f);
  EXPECT_TRUE(e.Log().ContainsFragment("Sequencer on 'seq': task broke"));
  e.RunFrame(0.0f);
  // One pass at the start and one in each of the two frames: the frame with the throw still
  // resumed this task.
  EXPECT_EQ(s.counter, 3);
  EXPECT_EQ(e.Tasks().RunningCount(), 1u);
}

namespace {
struct SelfStopper : Component {
  int steps = 0;
  Task Run() {
    ++steps;
    co_await WaitForNextFrame();
    ++steps;
    SetEnabled(false);  // stops this very task at its next wait
    // SetEnabled returns here normally, so this step still runs; the wait after it is never left,
    // and steps ends at 3, not 4.
    ++steps;
    co_await WaitForNextFrame();
    ++steps;
  }
};
}  // namespace

TEST(Tasks, TaskDisablingItsOwnComponentEndsAtNextWait) {
  Engine e;
  auto& c = e.CreateObject("s").AddComponent<SelfStopper>();
  c.StartTask(c.Run());
  e.RunFrame(0.0f);
  e.RunFrame(0.0f);
  EXPECT_EQ(c.steps, 3);
  EXPECT_EQ(e.Tasks().RunningCount(), 0u);
}

TEST(Tasks, DestroyingTheOwnerStopsItsTasks) {
  Engine e;
  auto& s = MakeSequencer(e);
  s.StartTask(s.Counting());
  e.Destroy(s.GetObject());
  e.RunFrame(0.0f);
  EXPECT_EQ(e.Tasks().RunningCount(), 0u);
  e.RunFrame(0.0f);
  EXPECT_EQ(e.ObjectCount(), 0u);
}

// ---- delayed calls by name

namespace {
struct Invoker : Component {
  std::vector<float> drawTimes;
  int repeats = 0;
  void Awake() override {
    // Invoke finds a call by this text, so a name has to be registered before it is scheduled;
    // Awake has done so by the time AddComponent returns.
    RegisterInvokable("DrawComplete", [this] { drawTimes.push_back(GetEngine().Clock().Time()); });
    RegisterInvokable("Tick", [this] { ++repeats; });
  }
};
}  // namespace

TEST(DelayedCalls, InvokeRunsOnceAfterDelay) {
  Engine e;
  auto& c = e.CreateObject("gun").AddComponent<Invoker>();
  c.Invoke("DrawComplete", 0.3f);
  EXPECT_TRUE(c.IsInvoking("DrawComplete"));
  EXPECT_FALSE(c.IsInvoking("Tick"));
  for (int i = 0; i < 5; ++i) e.RunFrame(0.1f);
  ASSERT_EQ(c.drawTimes.size(), 1u);
  EXPECT_NEAR(c.drawTimes[0], 0.3f, 1e-5);
  EXPECT_FALSE(c.IsInvoking("DrawComplete"));
}

TEST(DelayedCalls, RepeatingKeepsItsPeriodAcrossUnevenFrames) {
  Engine e;
  auto& c = e.CreateObject("loop").AddComponent<Invoker>();
  // The arguments are first delay and period. The first call runs in the frame that reaches 1.35,
  // yet the next stays due at 2.0 and runs at 2.15; counted from 1.35 it would wait until 2.6.
  c.InvokeRepeating("Tick", 1.0f, 1.0f);
  // Frames of 0.3, 0.45, 0.6, 0.35, ... : calls are due at 1, 2, 3, ... regardless.
  const float pattern[] = {0.3f, 0.45f, 0.6f, 0.35f, 0.15f};
  double t = 0;
  for (int i = 0; i < 40; ++i) {
    const float dt = pattern[i % 5];
    t += dt;
    e.RunFrame(dt);
    // Frame 11 ends at about 4.0, where rounding can leave the sum just below; the added 1e-6
    // keeps floor from giving 3.
    EXPECT_EQ(c.repeats, static_cast<int>(std::floor(t + 1e-6))) << "at " << t;
  }
}

TEST(DelayedCalls, RunOnWhileDisabledAndEndWhenDestroyed) {
  Engine e;
  auto& c = e.CreateObject("loop").AddComponent<Invoker>();
  c.InvokeRepeating("Tick", 0.1f, 0.1f);
  c.SetEnabled(false);
  c.GetObject().SetActive(false);
  for (int i = 0; i < 3; ++i) e.RunFrame(0.1f);
  EXPECT_EQ(c.repeats, 3);
  e.Destroy(c);
  e.RunFrame(0.1f);  // still due this frame (destruction is at the end)
  e.RunFrame(0.1f);
  EXPECT_EQ(e.DelayedCalls().Count(), 0u);
}

TEST(DelayedCalls, CancelByNameOrAll) {
  Engine e;
  auto& c = e.CreateObject("c").AddComponent<Invoker>();
  c.InvokeRepeating("Tick", 0.1f, 0.1f);
  c.Invoke("DrawComplete", 0.2f);
  e.RunFrame(0.1f);
  c.CancelInvoke("Tick");
  EXPECT_FALSE(c.IsInvoking("Tick"));
  EXPECT_TRUE(c.IsInvoking());
  e.RunFrame(0.1f);
  EXPECT_EQ(c.repeats, 1);
  EXPECT_EQ(c.drawTimes.size(), 1u);
  c.InvokeRepeating("Tick", 0.1f, 0.1f);
  c.Invoke("DrawComplete", 0.1f);
  c.CancelInvoke();
  e.RunFrame(0.1f);
  EXPECT_EQ(c.repeats, 1);
  EXPECT_EQ(c.drawTimes.size(), 1u);
}

TEST(DelayedCalls, UnknownNameIsAnErrorAndSchedulesNothing) {
  Engine e;
  auto& c = e.CreateObject("c").AddComponent<Invoker>();
  c.Invoke("CancelFiring", 0.12f);
  EXPECT_FALSE(c.IsInvoking("CancelFiring"));
  EXPECT_TRUE(e.Log().ContainsFragment("has no method named \"CancelFiring\""));
  // A period of zero is refused as well, and this adds the second of the two errors counted below.
  c.InvokeRepeating("Tick", 0.0f, 0.0f);
  EXPECT_FALSE(c.IsInvoking("Tick"));
  EXPECT_EQ(e.Log().Count(core::LogLevel::Error), 2u);
}

// The ways of waiting on shared state that g++ 12 lowers correctly (see task.hpp): a named
// closure, and a completion returned by a function.
namespace {
struct SharedWaiter : Component {
  Completion<int> issued;
  int got = 0;
  Completion<int> Issue() {
    Completion<int> c;
    // Both copies share one state, so completing issued later wakes the task that awaits the
    // returned one.
    issued = c;
    return c;
  }
  // Taking the pointer by value puts a copy into the coroutine's own frame, so it lives across the
  // wait; a reference could outlast its target.
  Task ByNamedClosure(std::shared_ptr<int> flag) {
    auto ready = [flag] { return *flag == 1; };
    co_await WaitUntil(ready);
    got += 1;
  }
  // The right side of += is evaluated first, so got is read only after the resume and keeps what
  // the other task added meanwhile.
  Task ByReturnedCompletion() { got += co_await Issue(); }
};
}  // namespace

TEST(Tasks, SafeWaysToWaitOnSharedState) {
  Engine e;
  auto& w = e.CreateObject("w").AddComponent<SharedWaiter>();
  auto flag = std::make_shared<int>(0);
  w.StartTask(w.ByNamedClosure(flag));
  w.StartTask(w.ByReturnedCompletion());
  e.RunFrame(0.1f);
  EXPECT_EQ(w.got, 0);
  *flag = 1;
  w.issued.Complete(10);
  e.RunFrame(0.1f);
  EXPECT_EQ(w.got, 11);
  EXPECT_EQ(flag.use_count(), 1);  // every copy the task made is gone, none twice
  EXPECT_EQ(e.Tasks().RunningCount(), 0u);
}
