// Scene objects, transforms, templates, destruction and searches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/engine.hpp"

using namespace engine;
namespace m = core::math;

namespace {

// Holds one pointer into its own hierarchy, one to an outside object and one to itself, so a
// cloned Health shows how each kind is treated. The awakes counter tells whether Awake ran on a
// template or on its copy.
struct Health : Component {
  int hp = 100;
  SceneObject* muzzle = nullptr;  // inside the hierarchy: remapped on copy
  SceneObject* outside = nullptr;  // outside: kept
  Health* self = nullptr;
  int awakes = 0;
  void Awake() override { ++awakes; }
  // Remap takes the current value, so on entry the fields must still hold the original's
  // addresses. A pointer to something that was copied comes back as its counterpart; a pointer to
  // anything else comes back unchanged, which is why outside can go through the same call.
  void OnCloned(const CloneMap& map) override {
    muzzle = map.Remap(muzzle);
    outside = map.Remap(outside);
    self = map.Remap(self);
  }
};

// Overrides OnUpdate, not Update, and so is counted by Updates().Count(). The tests use that count
// to see whether an instance has joined or left the update loop.
struct Tagged : ManagedBehaviour {
  std::string label = "x";
  int updates = 0;
  void OnUpdate() override { ++updates; }
};

struct NotCopyable : Component {
  // A unique_ptr member deletes the implicit copy constructor, and that alone makes this component
  // impossible to clone.
  std::unique_ptr<int> data = std::make_unique<int>(1);
};

}  // namespace

TEST(Transform, WorldAndLocalPoses) {
  Engine e;
  SceneObject& parent = e.CreateObject("parent");
  SceneObject& child = parent.CreateChild("child");
  Transform& p = parent.GetTransform();
  Transform& c = child.GetTransform();
  p.SetPosition({10, 0, 0});
  p.SetRotation(m::Euler(0, 90, 0));  // forward becomes +X
  // One unit along the parent's forward, which now points to +X, so the world position is 10 + 1 =
  // 11 on X.
  c.SetLocalPosition({0, 0, 1});
  EXPECT_TRUE(m::Approximately(c.Position(), {11, 0, 0}));
  EXPECT_TRUE(m::Approximately(c.Forward(), {1, 0, 0}));
  EXPECT_TRUE(m::Approximately(p.InverseTransformPoint({11, 0, 0}), {0, 0, 1}));
  EXPECT_TRUE(m::Approximately(p.TransformDirection({0, 0, 1}), {1, 0, 0}));
  // Scale applies to the child's offset before rotation and translation: local z of 1 becomes 2,
  // turns to +X, and 10 + 2 gives 12. The inverse must divide it out again: (12 - 10) / 2 = 1.
  p.SetLocalScale({2, 2, 2});
  EXPECT_TRUE(m::Approximately(c.Position(), {12, 0, 0}));
  EXPECT_TRUE(m::Approximately(p.InverseTransformPoint(c.Position()), {0, 0, 1}));
  EXPECT_EQ(&c.Root(), &p);
  EXPECT_EQ(p.GetChild(0), &c);
  EXPECT_EQ(p.GetChild(1), nullptr);  // out of range: an error line, no exception
  EXPECT_TRUE(e.Log().ContainsFragment("no child 1"));
  EXPECT_EQ(p.Find("child"), &c);
  EXPECT_EQ(p.Find("nobody"), nullptr);
}

TEST(Transform, RotateTranslateAndLookAt) {
  Engine e;
  Transform& t = e.CreateObject("t").GetTransform();
  t.Rotate({0, 90, 0});
  EXPECT_TRUE(m::Approximately(t.Forward(), {1, 0, 0}));
  // The same quarter turn that takes +Z to +X takes +X to -Z.
  EXPECT_TRUE(m::Approximately(t.Right(), {0, 0, -1}));
  t.Translate({0, 0, 2}, true);  // along its own forward
  EXPECT_TRUE(m::Approximately(t.Position(), {2, 0, 0}));
  t.Translate({0, 1, 0});
  EXPECT_TRUE(m::Approximately(t.Position(), {2, 1, 0}));
  // The target is 5 units away along -Z at the same X and height, so the expected forward is
  // exactly that axis, with no pitch.
  t.LookAt({2, 1, -5});
  EXPECT_TRUE(m::Approximately(t.Forward(), {0, 0, -1}));
  t.SetEulerAngles({30, 0, 0});  // positive pitch looks down
  // At 30 degrees of pitch forward.y is about -sin(30) = -0.5, so -0.4 checks the sign with room
  // to spare.
  EXPECT_LT(t.Forward().y, -0.4f);
  EXPECT_TRUE(m::Approximately(t.EulerAngles(), {30, 0, 0}));
  // The position is (2, 1, 0) here, so the next call really moves the transform. The count only
  // has to grow; no particular step is required.
  const std::uint64_t before = t.ChangeCount();
  t.SetLocalPosition({0, 0, 0});
  EXPECT_GT(t.ChangeCount(), before);
}

TEST(Transform, SetParentKeepsWorldPoseOrLocalPose) {
  Engine e;
  SceneObject& a = e.CreateObject("a");
  SceneObject& b = e.CreateObject("b");
  a.GetTransform().SetPosition({5, 0, 0});
  a.GetTransform().SetRotation(m::Euler(0, 45, 0));
  b.GetTransform().SetPosition({1, 2, 3});
  // With true the world pose is kept, so the local pose must be recomputed against a parent that
  // is both moved and turned. Detaching with true has to undo this without drift.
  b.GetTransform().SetParent(&a.GetTransform(), true);
  EXPECT_TRUE(m::Approximately(b.GetTransform().Position(), {1, 2, 3}));
  EXPECT_EQ(a.GetTransform().ChildCount(), 1u);
  b.GetTransform().SetParent(nullptr, true);
  EXPECT_TRUE(m::Approximately(b.GetTransform().Position(), {1, 2, 3}));
  // With false the local numbers are kept. As a root, b had local (1, 2, 3), and those numbers are
  // now read in a's space, which moves b in the world.
  b.GetTransform().SetParent(&a.GetTransform(), false);
  EXPECT_TRUE(m::Approximately(b.GetTransform().LocalPosition(), {1, 2, 3}));
  EXPECT_FALSE(m::Approximately(b.GetTransform().Position(), {1, 2, 3}));
  // A cycle is refused.
  a.GetTransform().SetParent(&b.GetTransform());
  // b is a child of a at this point, so accepting the call would close a loop in which neither has
  // a root. The refusal leaves a as it was.
  EXPECT_EQ(a.GetTransform().Parent(), nullptr);
  EXPECT_TRUE(e.Log().ContainsFragment("own descendant"));
}

TEST(Objects, ComponentSearches) {
  Engine e;
  SceneObject& root = e.CreateObject("player");
  SceneObject& arm = root.CreateChild("arm");
  SceneObject& gun = arm.CreateChild("gun");
  auto& h = root.AddComponent<Health>();
  auto& t1 = gun.AddComponent<Tagged>();
  auto& t2 = gun.AddComponent<Tagged>();
  // The search climbs from gun through arm to player, so it is not limited to the direct parent.
  EXPECT_EQ(gun.GetComponentInParent<Health>(), &h);
  EXPECT_EQ(root.GetComponentInChildren<Tagged>(), &t1);
  // Two components of one type may sit on the same object, and they are listed in the order they
  // were added.
  EXPECT_EQ(gun.GetComponents<Tagged>(), (std::vector<Tagged*>{&t1, &t2}));
  EXPECT_EQ(root.GetComponentsInChildren<Tagged>().size(), 2u);
  EXPECT_EQ(gun.GetComponent<Health>(), nullptr);
  // Only arm is switched off, yet gun below it vanishes from the default searches too. Passing
  // true includes inactive objects.
  arm.SetActive(false);
  EXPECT_EQ(root.GetComponentInChildren<Tagged>(), nullptr);
  EXPECT_EQ(root.GetComponentInChildren<Tagged>(true), &t1);
  EXPECT_EQ(e.FindObjectOfType<Tagged>(), nullptr);
  EXPECT_EQ(e.FindObjectOfType<Tagged>(true), &t1);
  arm.SetActive(true);
  EXPECT_EQ(e.FindObjectsOfType<Tagged>().size(), 2u);
  gun.SetTag("Weapon");
  EXPECT_EQ(e.FindWithTag("Weapon"), &gun);
  EXPECT_EQ(e.Find("gun"), &gun);
  EXPECT_EQ(e.Find("player/arm/gun"), &gun);
  EXPECT_EQ(e.Find("arm/gun"), nullptr);  // a path starts at a root
  // Objects start out as "Untagged". The gun was retagged above, which leaves player and arm.
  EXPECT_EQ(e.FindObjectsWithTag("Untagged").size(), 2u);
}

TEST(Templates, CloneDeeplyAndNameTheCopy) {
  Engine e;
  SceneObject& outsider = e.CreateObject("outsider");
  SceneObject& tpl = e.Templates().Create("Grenade");
  tpl.SetTag("Projectile");
  tpl.SetLayer(8);
  SceneObject& tip = tpl.CreateChild("Tip");
  tip.GetTransform().SetLocalPosition({0, 0, 0.5f});
  auto& health = tpl.AddComponent<Health>();
  health.hp = 33;
  health.muzzle = &tip;
  health.outside = &outsider;
  health.self = &health;
  tip.AddComponent<Tagged>().label = "tip";
  EXPECT_EQ(health.awakes, 0);  // templates are never awakened
  EXPECT_EQ(e.Updates().Count(), 0u);
  // Name searches skip templates, so game code looking for a live "Grenade" cannot pick up the
  // template by mistake.
  EXPECT_EQ(e.Find("Grenade"), nullptr);

  SceneObject& copy = e.Instantiate(tpl, {1, 2, 3}, m::Euler(0, 90, 0));
  EXPECT_EQ(copy.Name(), "Grenade(Clone)");
  EXPECT_EQ(copy.Tag(), "Projectile");
  EXPECT_EQ(copy.Layer(), 8);
  EXPECT_FALSE(copy.IsTemplate());
  EXPECT_TRUE(m::Approximately(copy.GetTransform().Position(), {1, 2, 3}));
  auto* h = copy.GetComponent<Health>();
  ASSERT_NE(h, nullptr);
  EXPECT_NE(h, &health);
  EXPECT_EQ(h->hp, 33);
  // The copy starts from the template's count of 0 and is awakened once.
  EXPECT_EQ(h->awakes, 1);
  Transform* copyTip = copy.GetTransform().Find("Tip");
  ASSERT_NE(copyTip, nullptr);
  EXPECT_EQ(copyTip->GetObject().Name(), "Tip");  // only the root gets the suffix
  // The pointer has to lead to the copy's own Tip. Had it kept the template's address, this copy
  // would act on an object that is not in the scene.
  EXPECT_EQ(h->muzzle, &copyTip->GetObject());
  EXPECT_EQ(h->outside, &outsider);
  EXPECT_EQ(h->self, h);
  // Tip's local offset of 0.5 along Z turns to +X under the 90 degree yaw, so 1 + 0.5 = 1.5 on X.
  EXPECT_TRUE(m::Approximately(copyTip->Position(), {1.5f, 2, 3}));
  ASSERT_NE(copyTip->GetObject().GetComponent<Tagged>(), nullptr);
  EXPECT_EQ(copyTip->GetObject().GetComponent<Tagged>()->label, "tip");
  // The template's Tagged still does not count; the one entry is the copy's.
  EXPECT_EQ(e.Updates().Count(), 1u);

  // Changing the copy leaves the template alone; a second copy starts from the template.
  h->hp = 1;
  SceneObject& second = e.Instantiate(tpl);
  EXPECT_EQ(second.GetComponent<Health>()->hp, 33);
  EXPECT_EQ(health.hp, 33);
  // A component template copies its whole object and hands back the copy's component.
  Health* fromComponent = e.Instantiate(health, {0, 0, 0}, m::Identity());
  // This overload returns a pointer, so it is checked before the lines below read through it.
  ASSERT_NE(fromComponent, nullptr);
  EXPECT_EQ(fromComponent->GetObject().Name(), "Grenade(Clone)");
  EXPECT_EQ(fromComponent->hp, 33);
  EXPECT_EQ(fromComponent->self, fromComponent);
  // A copy of a copy gets the suffix again, as the engine's naming does.
  EXPECT_EQ(e.Instantiate(copy).Name(), "Grenade(Clone)(Clone)");
}

TEST(Templates, InstantiateUnderParentAndUncopyableComponent) {
  Engine e;
  SceneObject& holder = e.CreateObject("holder");
  holder.GetTransform().SetPosition({0, 10, 0});
  SceneObject& tpl = e.Templates().Create("Row");
  tpl.GetTransform().SetLocalPosition({1, 0, 0});
  tpl.AddComponent<NotCopyable>();
  tpl.AddComponent<Health>();
  // No pose is passed, so the template's local position is kept under the new parent: (0, 10, 0) +
  // (1, 0, 0).
  SceneObject& row = e.Instantiate(tpl, &holder.GetTransform());
  EXPECT_EQ(row.GetTransform().Parent(), &holder.GetTransform());
  EXPECT_TRUE(m::Approximately(row.GetTransform().Position(), {1, 10, 0}));
  // One component that cannot be copied does not stop the clone. It is left out with a log line,
  // and the Health added after it still arrives.
  EXPECT_EQ(row.GetComponent<NotCopyable>(), nullptr);
  EXPECT_NE(row.GetComponent<Health>(), nullptr);
  EXPECT_TRUE(e.Log().ContainsFragment("cannot be copied"));
  EXPECT_EQ(e.Templates().Find("Row"), &tpl);
  // A live object cannot go under a template.
  SceneObject& stray = e.CreateObject("stray", &tpl);
  // Only the parenting is refused. The object is still created, as a live root, so the caller gets
  // a usable reference.
  EXPECT_EQ(stray.GetTransform().Parent(), nullptr);
  EXPECT_FALSE(stray.IsTemplate());
  EXPECT_TRUE(e.Log().ContainsFragment("cannot go under 'Row'"));
}

// ---- destruction and creation inside callbacks

namespace {
// tpl must be set before the first update, because OnUpdate dereferences it. The counter limits
// the spawning to three copies.
struct Spawner : ManagedBehaviour {
  SceneObject* tpl = nullptr;
  int spawned = 0;
  void OnUpdate() override {
    if (spawned < 3) {
      ++spawned;
      GetEngine().Instantiate(*tpl);  // joins the update loop after this pass
    }
  }
};

struct Suicidal : ManagedBehaviour {
  int updates = 0;
  void OnUpdate() override {
    ++updates;
    // Destroy only marks the object; removal comes later in the frame. That is why GetObject()
    // still works on the next line and this method can return normally.
    GetEngine().Destroy(GetObject());
    GetEngine().Destroy(GetObject());  // twice is harmless
  }
};

struct Killer : Component {
  std::vector<SceneObject*> victims;
  void Update() override {
    for (SceneObject* v : victims) GetEngine().Destroy(*v);
    // The victims are gone after this frame, so keeping the pointers would make the next Update
    // use dead objects.
    victims.clear();
  }
};

// Each link destroys the next from its own OnDestroy, so the queue of pending destructions grows
// while it is being worked through. The destroyed counter must be set before the object dies.
struct Chain : Component {
  SceneObject* next = nullptr;
  int* destroyed = nullptr;
  void OnDestroy() override {
    ++*destroyed;
    if (next) GetEngine().Destroy(*next);  // destroying from OnDestroy
    GetEngine().CreateObject("phoenix");  // creating from OnDestroy
  }
};
}  // namespace

TEST(Destruction, CreatingAndDestroyingInsideCallbacksIsSafe) {
  Engine e;
  SceneObject& tpl = e.Templates().Create("Spawned");
  tpl.AddComponent<Suicidal>();
  auto& spawner = e.CreateObject("spawner").AddComponent<Spawner>();
  spawner.tpl = &tpl;
  // Copies are made in the first three frames and each one destroys itself on its first update, so
  // six frames leave time for the last copy to go as well.
  for (int i = 0; i < 6; ++i) e.RunFrame(0.016f);
  EXPECT_EQ(spawner.spawned, 3);
  EXPECT_EQ(e.FindObjectsOfType<Suicidal>().size(), 0u);
  // The spawner is the one object left; the template is not part of the count.
  EXPECT_EQ(e.ObjectCount(), 1u);
  EXPECT_EQ(e.Log().Count(core::LogLevel::Error), 0u);
}

TEST(Destruction, DestroyingOthersDuringAPassAndFromOnDestroy) {
  Engine e;
  int destroyed = 0;
  SceneObject& c = e.CreateObject("c");
  SceneObject& b = e.CreateObject("b");
  SceneObject& a = e.CreateObject("a");
  auto& ca = a.AddComponent<Chain>();
  ca.next = &b;
  ca.destroyed = &destroyed;
  auto& cb = b.AddComponent<Chain>();
  cb.next = &c;
  cb.destroyed = &destroyed;
  c.AddComponent<Chain>().destroyed = &destroyed;
  auto& killer = e.CreateObject("killer").AddComponent<Killer>();
  // The same object is listed twice, yet its OnDestroy may run only once: the total below must be
  // 3, not 4.
  killer.victims = {&a, &a};
  // A single frame has to finish the whole chain: a's OnDestroy queues b, and b's queues c.
  e.RunFrame(0.01f);
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(e.Find("a"), nullptr);
  EXPECT_EQ(e.Find("c"), nullptr);
  EXPECT_EQ(e.FindObjectsOfType<Chain>().size(), 0u);
  EXPECT_NE(e.Find("phoenix"), nullptr);
}

TEST(Destruction, DelayedDestroyAndChildrenGoWithParent) {
  Engine e;
  SceneObject& parent = e.CreateObject("parent");
  SceneObject& child = parent.CreateChild("child");
  Weak<SceneObject> weakChild(&child);
  auto& h = child.AddComponent<Health>();
  Weak<Health> weakHealth(&h);
  // After two frames 0.2 s have passed and the delay still holds; the third brings 0.3 s and
  // passes 0.25. Until then the parent is not even marked.
  e.Destroy(parent, 0.25f);
  e.RunFrame(0.1f);
  e.RunFrame(0.1f);
  EXPECT_TRUE(weakChild);
  EXPECT_FALSE(parent.IsMarkedForDestroy());
  e.RunFrame(0.1f);
  EXPECT_FALSE(weakChild);
  // Nobody destroyed the child or its Health directly. They go with the parent, and weak
  // references to either must notice.
  EXPECT_FALSE(weakHealth);
  EXPECT_EQ(e.ObjectCount(), 0u);
}

TEST(Destruction, DestroyingOneComponent) {
  Engine e;
  SceneObject& o = e.CreateObject("o");
  auto& t = o.AddComponent<Tagged>();
  o.AddComponent<Health>();
  e.Destroy(t);
  // The reference t stays usable until the frame ends, which is what allows this check after
  // Destroy.
  EXPECT_TRUE(t.IsMarkedForDestroy());
  e.RunFrame(0.01f);
  EXPECT_EQ(o.GetComponent<Tagged>(), nullptr);
  EXPECT_NE(o.GetComponent<Health>(), nullptr);
  // Removing the Tagged also takes it out of the update loop; the remaining Health never joined
  // it.
  EXPECT_EQ(e.Updates().Count(), 0u);
}

TEST(Objects, WeakReferencesReadNullAfterDestruction) {
  Engine e;
  SceneObject& o = e.CreateObject("o");
  Weak<SceneObject> w(&o);
  EXPECT_EQ(w.Get(), &o);
  e.Destroy(o);
  EXPECT_TRUE(w);  // still there until the end of the frame
  // Even a frame of zero length carries out pending destruction.
  e.RunFrame(0.0f);
  EXPECT_FALSE(w);
}
