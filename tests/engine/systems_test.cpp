// Engine systems, event delivery to components, and scheduling details other pieces rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/engine.hpp"

using namespace engine;

namespace {

// Writes each event into one list, so a test can check the order as well as the arrival. Name()
// gives the name of the object that owns the component.
struct Contacts : Component {
  std::vector<std::string> seen;
  void OnTriggerEnter(Component& other) override { seen.push_back("enter " + other.Name()); }
  void OnTriggerExit(Component& other) override { seen.push_back("exit " + other.Name()); }
  void OnCollisionEnter(Component& other) override { seen.push_back("hit " + other.Name()); }
  void OnPreRender() override { seen.push_back("pre"); }
  void OnPostRender() override { seen.push_back("post"); }
  void OnRenderImage(RenderImage& image) override {
    seen.push_back("image");
    // Tells the sender that the image was dealt with; the camera test reads the flag back after
    // the call.
    image.handled = true;
  }
};

struct Marker : Component {};

// A stand-in for a physics world: delivers a trigger contact after each fixed step.
struct FakeContacts : EngineSystem {
  Engine* engine = nullptr;
  Component* a = nullptr;
  Component* b = nullptr;
  int steps = 0;
  std::vector<std::string> destroyed;
  // Called by AddSystem itself, so the pointer is set before the first frame.
  void OnAttach(Engine& e) override { engine = &e; }
  void BeforeFixedStep(float) override { ++steps; }
  void AfterFixedStep() override {
    // Both ends must be set. Each object is told about the other, and the pair is then cleared, so
    // several fixed steps in one frame still deliver a single contact.
    if (a && b) {
      a->GetObject().SendTriggerEnter(*b);
      b->GetObject().SendTriggerEnter(*a);
      a = b = nullptr;
    }
  }
  // Reads the name inside the callback, which only works if the engine calls it before taking the
  // object apart.
  void OnComponentDestroyed(Component& c) override { destroyed.push_back("component " + c.Name()); }
  void OnObjectDestroyed(SceneObject& o) override { destroyed.push_back("object " + o.Name()); }
};

struct BrokenSystem : EngineSystem {
  int frames = 0;
  void OnFrameBegin() override {
    // Counted before the throw, so frames shows how often the engine called in, not how often the
    // call succeeded.
    ++frames;
    throw std::runtime_error("system broke");
  }
};

}  // namespace

TEST(Systems, RegisteredSystemsAreFoundAndCalled) {
  Engine e;
  // The engine takes ownership and returns a base reference. The cast restores the concrete type,
  // and the reference is good as long as the engine lives.
  auto& contacts = static_cast<FakeContacts&>(e.AddSystem(std::make_unique<FakeContacts>()));
  EXPECT_EQ(contacts.engine, &e);
  EXPECT_EQ(e.GetSystem<FakeContacts>(), &contacts);
  EXPECT_EQ(e.GetSystem<BrokenSystem>(), nullptr);
  e.RunFrame(0.05f);
  // By default 0.05 s holds two whole fixed steps; what is left over does not run as a partial
  // step.
  EXPECT_EQ(contacts.steps, 2);
}

TEST(Systems, TriggerEventsReachEveryEnabledComponentOfBothObjects) {
  Engine e;
  auto& sys = static_cast<FakeContacts&>(e.AddSystem(std::make_unique<FakeContacts>()));
  SceneObject& player = e.CreateObject("player");
  SceneObject& pickup = e.CreateObject("pickup");
  auto& p1 = player.AddComponent<Contacts>();
  auto& p2 = player.AddComponent<Contacts>();
  auto& disabled = player.AddComponent<Contacts>();
  disabled.SetEnabled(false);
  auto& k = pickup.AddComponent<Contacts>();
  // The contact names one component on each side, yet p2 must hear of it too, because events go to
  // the whole object.
  sys.a = &p1;
  sys.b = &k;
  // Long enough for one fixed step, without which AfterFixedStep would not deliver the contact.
  e.RunFrame(0.02f);
  EXPECT_EQ(p1.seen, (std::vector<std::string>{"enter pickup"}));
  EXPECT_EQ(p2.seen, (std::vector<std::string>{"enter pickup"}));
  EXPECT_TRUE(disabled.seen.empty());
  EXPECT_EQ(k.seen, (std::vector<std::string>{"enter player"}));
  // Sent directly, so no frame is needed. The exit comes first and the hit second, which makes the
  // hit the last entry.
  player.SendTriggerExit(k);
  player.SendCollisionEnter(k);
  EXPECT_EQ(p1.seen.back(), "hit pickup");
}

TEST(Systems, CameraHooksReachComponents) {
  Engine e;
  SceneObject& cam = e.CreateObject("camera");
  auto& c = cam.AddComponent<Contacts>();
  RenderImage image;
  cam.SendPreRender();
  cam.SendRenderImage(image);
  cam.SendPostRender();
  EXPECT_EQ(c.seen, (std::vector<std::string>{"pre", "image", "post"}));
  EXPECT_TRUE(image.handled);
}

TEST(Systems, ToldAboutDestructionWhileObjectsAreIntact) {
  Engine e;
  auto& sys = static_cast<FakeContacts&>(e.AddSystem(std::make_unique<FakeContacts>()));
  SceneObject& o = e.CreateObject("crate");
  o.CreateChild("lid");
  auto& m = o.AddComponent<Marker>();
  // The component goes first, in a frame of its own. Destroying the object later must not report
  // it again, so the expected list names it once, followed by the parent and then its child.
  e.Destroy(m);
  e.RunFrame(0.0f);
  e.Destroy(o);
  e.RunFrame(0.0f);
  EXPECT_EQ(sys.destroyed,
            (std::vector<std::string>{"component crate", "object crate", "object lid"}));
}

TEST(Systems, ExceptionInASystemIsLoggedAndTheFrameGoesOn) {
  Engine e;
  auto& broken = static_cast<BrokenSystem&>(e.AddSystem(std::make_unique<BrokenSystem>()));
  struct Counter : Component {
    int n = 0;
    void Update() override { ++n; }
  };
  auto& counter = e.CreateObject("c").AddComponent<Counter>();
  e.RunFrame(0.01f);
  e.RunFrame(0.01f);
  // A system that throws is called again in the next frame, and components still get their Update.
  EXPECT_EQ(broken.frames, 2);
  EXPECT_EQ(counter.n, 2);
  // The log line names the system's type, the callback and the exception's text.
  EXPECT_TRUE(e.Log().ContainsFragment("BrokenSystem.OnFrameBegin: system broke"));
}

// ---- scheduling details

namespace {
// Tasks that append their id to a shared list as they resume, so the list is the order of
// resumption. The order pointer must be set before any of them gets that far.
struct Orderer : Component {
  std::vector<int>* order = nullptr;
  Task Wait(int id, float s) {
    co_await WaitForSeconds(s);
    order->push_back(id);
  }
  Task Spawner(int id) {
    co_await WaitForNextFrame();
    StartTask(Wait(id, 0.0f));  // started inside the task phase: at once up to its wait
  }
  // The completion is taken by value, but the copy shares its state with the caller's: completing
  // the caller's one resumes this task.
  Task Voided(Completion<> done, int id) {
    co_await done;
    order->push_back(id);
  }
  // The flag is read through the pointer at each check, so it has to outlive the task.
  Task While(bool* busy, int id) {
    co_await WaitWhile([busy] { return *busy; });
    order->push_back(id);
  }
};
}  // namespace

TEST(TaskScheduling, SameDueTimeResumesInStartOrder) {
  Engine e;
  std::vector<int> order;
  auto& o = e.CreateObject("o").AddComponent<Orderer>();
  o.order = &order;
  for (int i = 0; i < 5; ++i) o.StartTask(o.Wait(i, 0.1f));
  // Started last but due first, so due time comes before start order. The others share a due time
  // and fall back to the order they were started in.
  o.StartTask(o.Wait(99, 0.05f));
  e.RunFrame(0.1f);
  EXPECT_EQ(order, (std::vector<int>{99, 0, 1, 2, 3, 4}));
}

TEST(TaskScheduling, ZeroWaitStartedInTheTaskPhaseWaitsForTheNextFrame) {
  Engine e;
  std::vector<int> order;
  auto& o = e.CreateObject("o").AddComponent<Orderer>();
  o.order = &order;
  o.StartTask(o.Spawner(7));
  // This frame resumes Spawner, which starts the zero wait within the same task phase. The new
  // wait must not be picked up again until the next frame.
  e.RunFrame(0.1f);
  EXPECT_TRUE(order.empty());
  e.RunFrame(0.1f);
  EXPECT_EQ(order, (std::vector<int>{7}));
}

TEST(TaskScheduling, VoidCompletionAndWaitWhile) {
  Engine e;
  std::vector<int> order;
  auto& o = e.CreateObject("o").AddComponent<Orderer>();
  o.order = &order;
  Completion<> done;
  bool busy = true;
  o.StartTask(o.Voided(done, 1));
  o.StartTask(o.While(&busy, 2));
  e.RunFrame(0.1f);
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(done.Complete());
  EXPECT_FALSE(done.Complete());  // only once
  busy = false;
  e.RunFrame(0.1f);
  // Both became ready between the same two frames and resume in the order they were started.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// A result already in when the task asks for it still arrives in the task phase, never inside
// the call that started the task (a caller would otherwise see its request start and finish).
TEST(TaskScheduling, CompletionBeforeAwaitResumesInTheTaskPhase) {
  Engine e;
  std::vector<int> order;
  auto& o = e.CreateObject("o").AddComponent<Orderer>();
  o.order = &order;
  Completion<> done;
  // Completed before any task waits on it, so the result must be remembered for a later wait.
  done.Complete();
  o.StartTask(o.Voided(done, 3));
  EXPECT_TRUE(order.empty());
  e.RunFrame(0.1f);
  EXPECT_EQ(order, (std::vector<int>{3}));
}

TEST(Engine, ShutdownCallsOnDisableAndOnDestroyOnce) {
  int disables = 0;
  int destroys = 0;
  struct Watch : Component {
    int* disables;
    int* destroys;
    Watch(int* a, int* b) : disables(a), destroys(b) {}
    void OnDisable() override { ++*disables; }
    void OnDestroy() override {
      ++*destroys;
      // Adds an object while the engine is clearing its objects, so shutdown has to cope with a
      // list that grows.
      GetEngine().CreateObject("late");  // created during shutdown: also cleaned up
    }
  };
  {
    // The inner scope runs the engine's destructor before the checks. The counters are declared
    // outside it because OnDisable and OnDestroy write to them during that shutdown.
    Engine e;
    SceneObject& root = e.CreateObject("root");
    root.AddComponent<Watch>(&disables, &destroys);
    root.CreateChild("child").AddComponent<Watch>(&disables, &destroys);
  }
  // One call for each of the two watchers; the child is reached both through its parent and on its
  // own, but must be told once.
  EXPECT_EQ(disables, 2);
  EXPECT_EQ(destroys, 2);
}

TEST(TaskScheduling, LongWaitsAndLongFramesKeepTimeOrder) {
  Engine e;
  std::vector<int> order;
  auto& o = e.CreateObject("o").AddComponent<Orderer>();
  o.order = &order;
  // Waits far beyond a few seconds, given out of order.
  o.StartTask(o.Wait(3, 40.0f));
  o.StartTask(o.Wait(1, 0.5f));
  o.StartTask(o.Wait(4, 100.0f));
  o.StartTask(o.Wait(2, 17.25f));
  o.StartTask(o.Wait(5, 250.0f));
  // Lands on the due time of the 0.5 s wait, and reaching it is enough to resume.
  e.RunFrames(25, 0.02f);  // 0.5 s
  EXPECT_EQ(order, (std::vector<int>{1}));
  // 42 frames of 0.4 s add 16.8 s, which just passes the 17.25 s wait.
  e.RunFrames(42, 0.4f);  // 17.3 s
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  e.RunFrame(22.69f);  // 39.99 s: not yet
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  e.RunFrame(0.01f);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  e.RunFrame(500.0f);  // one huge frame: both remaining, in due order
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(TaskScheduling, ManyWaitsResumeInDueOrder) {
  Engine e;
  std::vector<int> order;
  auto& o = e.CreateObject("o").AddComponent<Orderer>();
  o.order = &order;
  // 37 and 200 share no factor, so i * 37 % 200 gives each value from 0 to 199 once: 200 different
  // due times in shuffled order.
  for (int i = 0; i < 200; ++i) o.StartTask(o.Wait(i, static_cast<float>((i * 37) % 200) * 0.013f));
  // The longest wait is 199 * 0.013 = 2.587 s and the frames cover 5.19 s, so every task has
  // finished. A frame is longer than the gap between due times, so some frames must order two.
  e.RunFrames(300, 0.0173f);
  ASSERT_EQ(order.size(), 200u);
  // Works the due rank out again from the id. For example, id 173 has rank 6401 % 200 = 1 and so
  // follows id 0.
  for (std::size_t k = 1; k < order.size(); ++k)
    EXPECT_LE((order[k - 1] * 37) % 200, (order[k] * 37) % 200) << "at " << k;
}
