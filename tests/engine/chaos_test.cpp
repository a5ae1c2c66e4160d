// Components that create, destroy, enable, activate and re-parent objects from every calling
// moment, driven by a fixed pseudo-random sequence: the engine must stay consistent (and clean
// under the address sanitizer).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/engine/engine.hpp"

using namespace engine;

namespace {

// Runs a small engine for 300 frames while its components change the object graph at random from
// inside their own callbacks. Calling moments, delayed invokes and resumed tasks all end in
// Mischief, which draws one of ten actions and picks its targets from World's list of weak
// handles. An action can set off further callbacks, so Mischief may be entered again before it
// returns. The draws start from the test parameter, so a failing seed can be replayed. World must
// outlive the engine, because teardown still calls into it.
struct Rng {
  std::uint64_t state;
  std::uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
  // n must not be zero, as the modulo would divide by zero; callers check for an empty list or
  // component count first.
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }
};

struct World {
  Rng rng{12345};
  std::vector<Weak<SceneObject>> objects;
  SceneObject* tpl = nullptr;
  int created = 0;
};

struct World;
void Mischief(Component& self, World& w);

struct ChaosImp : Component {
  World* world = nullptr;
  void Awake() override { RegisterInvokable("Poke", [this] { Mischief(*this, *world); }); }
  void Update() override { Mischief(*this, *world); }
};

void Mischief(Component& self, World& w) {
  Engine& e = self.GetEngine();
  // Gives null when the list is empty or the chosen object has already died, so every use tests
  // the result.
  auto pick = [&]() -> SceneObject* {
    if (w.objects.empty()) return nullptr;
    return w.objects[w.rng.Below(static_cast<std::uint32_t>(w.objects.size()))].Get();
  };
  switch (w.rng.Below(10)) {
    case 0:
      if (w.created < 400) {
        // Counted before Instantiate, since the copy's Awake calls Mischief and may land here
        // again; counting afterwards would let nested calls pass the limit of 400.
        ++w.created;
        w.objects.emplace_back(&e.Instantiate(*w.tpl));
      }
      break;
    case 1:
      if (SceneObject* o = pick()) e.Destroy(*o, w.rng.Below(3) * 0.01f);
      break;
    case 2:
      if (SceneObject* o = pick()) o->SetActive(!o->ActiveSelf());
      break;
    case 3:
      if (SceneObject* o = pick())
        if (SceneObject* p = pick())
          if (!p->GetTransform().IsChildOf(o->GetTransform()))  // cycles are refused (tested elsewhere)
            o->GetTransform().SetParent(w.rng.Below(2) ? &p->GetTransform() : nullptr);
      break;
    case 4:
      if (SceneObject* o = pick())
        if (o->ComponentCount() > 0)
          if (Component* c = o->ComponentAt(w.rng.Below(static_cast<std::uint32_t>(o->ComponentCount()))))
            c->SetEnabled(!c->IsEnabled());
      break;
    case 5:
      if (SceneObject* o = pick())
        if (Component* c = o->ComponentAt(0)) e.Destroy(*c);
      break;
    case 6:
      self.Invoke("Poke", w.rng.Below(3) * 0.02f);
      break;
    case 7:
      if (SceneObject* o = pick()) {
        if (w.rng.Below(2))
          o->AddComponent<ChaosImp>().world = &w;
        else if (Component* c = o->ComponentAt(0))
          c->StopAllTasks();
      }
      break;
    case 8:
      // One action in ten gets here and one in forty of those loads a scene, about one call in
      // 400, so objects can build up between loads.
      if (w.rng.Below(40) == 0)
        e.Scenes().LoadScene(w.rng.Below(2) ? "A" : "B");
      else if (SceneObject* o = pick())
        if (w.rng.Below(8) == 0) e.DontDestroyOnLoad(*o);
      break;
    default:
      break;
  }
}

struct Gremlin : ManagedBehaviour {
  World* world = nullptr;
  int ticks = 0;
  void Awake() override {
    RegisterInvokable("Poke", [this] { Mischief(*this, *world); });
    Mischief(*this, *world);
  }
  void OnEnable() override { Mischief(*this, *world); }
  void OnUpdate() override {
    ++ticks;
    Mischief(*this, *world);
    if (ticks % 3 == 0) StartTask(Later());
  }
  void OnFixedUpdate() override { Mischief(*this, *world); }
  void OnDisable() override { Mischief(*this, *world); }
  void OnDestroy() override { Mischief(*this, *world); }
  Task Later() {
    co_await WaitForSeconds(0.03f);
    Mischief(*this, *world);
    co_await WaitForNextFrame();
    Mischief(*this, *world);
  }
};

struct Imp : Component {
  World* world = nullptr;
  void Awake() override { RegisterInvokable("Poke", [this] { Mischief(*this, *world); }); }
  void Update() override { Mischief(*this, *world); }
  void LateUpdate() override { Mischief(*this, *world); }
};

}  // namespace

class Chaos : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(Chaos, MutationsFromEveryMomentKeepTheEngineConsistent) {
  World w;
  w.rng.state = GetParam();
  {
    Engine e;
    SceneObject& tpl = e.Templates().Create("Gremlin");
    // Gremlin's Awake reads world at once, so the pointer has to be on the template before a copy
    // is made.
    tpl.AddComponent<Gremlin>().world = &w;
    tpl.AddComponent<Imp>().world = &w;
    tpl.CreateChild("Tail").AddComponent<Imp>().world = &w;
    w.tpl = &tpl;
    for (const char* name : {"A", "B"}) {
      e.Scenes().Register(name, name[0] == 'A' ? 0 : 1, [&w](Engine& en) {
        for (int i = 0; i < 3; ++i) w.objects.emplace_back(&en.Instantiate(*w.tpl));
      });
    }
    for (int i = 0; i < 10; ++i) w.objects.emplace_back(&e.Instantiate(tpl));
    for (int frame = 0; frame < 300; ++frame) {
      // Frames cycle through 0.013, 0.023, 0.033 and 0.043 s. With the 0.02 s step the first four
      // run 0, 1, 2 and 2 fixed steps.
      ASSERT_TRUE(e.RunFrame(0.013f + 0.01f * static_cast<float>(frame % 4)));
      std::erase_if(w.objects, [](const Weak<SceneObject>& o) { return !o; });
      // Every registered behaviour is enabled on an active object.
      std::size_t live = 0;
      // Gremlin is the only managed behaviour here, so the counts must match exactly: a stale
      // registration makes Count too high, a lost one too low.
      for (Gremlin* g : e.FindObjectsOfType<Gremlin>(true))
        if (g->IsActiveAndEnabled()) ++live;
      ASSERT_EQ(e.Updates().Count(), live) << "frame " << frame;
    }
    EXPECT_GT(w.created, 0);
    for (const auto& line : e.Log().Entries())
      if (line.level == core::LogLevel::Error) ADD_FAILURE() << line.message;
  }
  // The engine died with the inner block and must have taken its objects along, so no handle may
  // still resolve.
  EXPECT_TRUE(std::all_of(w.objects.begin(), w.objects.end(), [](const auto& o) { return !o; }));
}

INSTANTIATE_TEST_SUITE_P(Seeds, Chaos, ::testing::Values(1u, 12345u, 987654321u, 42u));
INSTANTIATE_TEST_SUITE_P(Many, Chaos, ::testing::Range<std::uint64_t>(100, 116));
