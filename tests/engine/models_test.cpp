// Animator, audio source and particle system models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/engine.hpp"

using namespace engine;

namespace {

// Drives the animator, audio source and particle system with chosen frame times and reads back
// what they recorded. A state, clip or effect is just a length plus settings here, and RunFrame
// moves it along. Play calls go into bounded record lists, while queries about the current state,
// playing or being alive follow the clock. MakeWeaponAnimator builds the state machine that
// several animator tests share, and ThrowListener receives its animation event through a
// registered name.
struct ThrowListener : Component {
  std::vector<float> throws;
  void Awake() override {
    RegisterInvokable("ThrowEvent", [this] { throws.push_back(GetEngine().Clock().Time()); });
  }
};

Animator& MakeWeaponAnimator(Engine& e) {
  SceneObject& o = e.CreateObject("weapon");
  auto& a = o.AddComponent<Animator>();
  a.AddState({"Idle", 1.0f, true, 1.0f, {}});
  a.AddState({"Draw", 0.6f, false, 1.0f, {}});
  a.AddState({"Throw", 1.0f, false, 2.0f, {{0.5f, "ThrowEvent", ""}}});  // 0.5 s at double speed
  a.AddState({"Fire", 0.2f, false, 1.0f, {}});
  a.AddTransition({"", "Fire", {{"Fire", ConditionMode::If, 0}}, -1.0f});
  // Needs no condition and leaves at exit time 1, after one full pass: 0.6 s for Draw, and 0.2 s
  // for Fire below.
  a.AddTransition({"Draw", "Idle", {}, 1.0f});
  a.AddTransition({"Fire", "Idle", {}, 1.0f});
  return a;
}

}  // namespace

TEST(Animator, PlayReportsStateAndLengthAndRecords) {
  Engine e;
  auto& a = MakeWeaponAnimator(e);
  EXPECT_EQ(a.GetCurrentAnimatorStateInfo(0).name, "Idle");  // the first state is the default
  a.Play("Draw", 0, 0.0f);
  const AnimatorStateInfo info = a.GetCurrentAnimatorStateInfo(0);
  EXPECT_TRUE(info.IsName("Draw"));
  EXPECT_FLOAT_EQ(info.length, 0.6f);
  EXPECT_FLOAT_EQ(a.StateLength("Throw"), 0.5f);
  ASSERT_EQ(a.Plays().size(), 1u);
  EXPECT_EQ(a.Plays()[0].state, "Draw");
  e.RunFrame(0.3f);
  EXPECT_NEAR(a.GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f, 1e-5);
  e.RunFrame(0.3f);  // reaches the exit time: back to Idle
  EXPECT_EQ(a.GetCurrentAnimatorStateInfo(0).name, "Idle");
  a.Play("Missing");
  EXPECT_TRUE(e.Log().ContainsFragment("state 'Missing' not found"));
  EXPECT_EQ(a.GetCurrentAnimatorStateInfo(0).name, "Idle");
  // Still one: the list holds successful Play calls, so neither the automatic return to Idle nor
  // the failed call adds to it.
  EXPECT_EQ(a.Plays().size(), 1u);
}

TEST(Animator, PlayFromANormalizedTime) {
  Engine e;
  auto& a = MakeWeaponAnimator(e);
  a.Play("Draw", 0, 0.5f);
  EXPECT_NEAR(a.GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f, 1e-6);
}

TEST(Animator, EventsCallRegisteredMethodsOnTheObject) {
  Engine e;
  auto& a = MakeWeaponAnimator(e);
  // The event calls its function on the animator's own object, so the listener goes there and
  // registers the same name as the event.
  auto& listener = a.GetObject().AddComponent<ThrowListener>();
  std::vector<std::string> heard;
  a.SetEventListener([&](const AnimationEvent& ev) { heard.push_back(ev.function); });
  e.RunFrame(0.1f);
  a.Play("Throw");
  e.RunFrame(0.2f);
  EXPECT_TRUE(listener.throws.empty());
  e.RunFrame(0.1f);  // 0.3 s in at double speed = 0.6 of the state's 1.0: passed 0.5
  ASSERT_EQ(listener.throws.size(), 1u);
  EXPECT_NEAR(listener.throws[0], 0.4f, 1e-5);
  e.RunFrame(0.5f);
  EXPECT_EQ(listener.throws.size(), 1u);  // not a looping state: once
  EXPECT_EQ(heard, (std::vector<std::string>{"ThrowEvent"}));
  ASSERT_EQ(a.FiredEvents().size(), 1u);
  EXPECT_EQ(a.FiredEvents()[0].state, "Throw");
}

TEST(Animator, LoopingEventsFireEveryCycle) {
  Engine e;
  SceneObject& o = e.CreateObject("walker");
  auto& a = o.AddComponent<Animator>();
  a.AddState({"Walk", 0.5f, true, 1.0f, {{0.25f, "Step", ""}}});
  // 0.15 s does not divide the 0.5 s cycle, so some frames cross the wrap, such as the one from
  // 0.45 to 0.60 s. The event must be neither lost nor fired twice there.
  for (int i = 0; i < 10; ++i) e.RunFrame(0.15f);  // 1.5 s = three cycles
  EXPECT_EQ(a.FiredEvents().size(), 3u);
}

TEST(Animator, ParametersAndTriggers) {
  Engine e;
  auto& a = MakeWeaponAnimator(e);
  a.SetInteger("Reload", 2);
  a.SetBool("Aim", true);
  a.SetFloat("Speed", 0.5f);
  EXPECT_EQ(a.GetInteger("Reload"), 2);
  EXPECT_TRUE(a.GetBool("Aim"));
  EXPECT_FLOAT_EQ(a.GetFloat("Speed"), 0.5f);
  EXPECT_EQ(a.GetInteger("Speed"), 0);  // another type reads as zero
  a.SetTrigger("Fire");
  EXPECT_TRUE(a.IsTriggerSet("Fire"));
  e.RunFrame(0.01f);
  EXPECT_EQ(a.GetCurrentAnimatorStateInfo(0).name, "Fire");
  EXPECT_FALSE(a.IsTriggerSet("Fire"));  // consumed by the transition
  e.RunFrame(0.25f);
  EXPECT_EQ(a.GetCurrentAnimatorStateInfo(0).name, "Idle");
  a.SetTrigger("Fire");
  // Cleared before a frame runs, so the transition never sees the trigger.
  a.ResetTrigger("Fire");
  e.RunFrame(0.01f);
  EXPECT_EQ(a.GetCurrentAnimatorStateInfo(0).name, "Idle");
}

TEST(Animator, LayersAreIndependent) {
  Engine e;
  SceneObject& o = e.CreateObject("body");
  auto& a = o.AddComponent<Animator>();
  a.AddState({"Run", 1.0f, true, 1.0f, {}});
  // Layer 0 exists from the start, so the first added layer gets index 1. The states below need
  // that index to land on it.
  const int upper = a.AddLayer("Upper", 0.5f);
  a.AddState({"Reload", 2.0f, false, 1.0f, {}}, upper);
  a.AddState({"Empty", 1.0f, false, 1.0f, {}}, upper);
  EXPECT_EQ(a.GetLayerIndex("Upper"), 1);
  a.Play("Empty");  // found on the upper layer
  EXPECT_EQ(a.GetCurrentAnimatorStateInfo(upper).name, "Empty");
  EXPECT_EQ(a.GetCurrentAnimatorStateInfo(0).name, "Run");
  EXPECT_FLOAT_EQ(a.GetLayerWeight(upper), 0.5f);
}

TEST(AudioSource, PlaysForTheClipLengthAndRecordsEveryPlay) {
  Engine e;
  SceneObject& o = e.CreateObject("gun");
  auto& s = o.AddComponent<AudioSource>();
  s.playOnAwake = false;
  s.clip = {"Take", 0.5f};
  s.volume = 0.8f;
  s.spatialBlend = 1.0f;
  s.Play();
  EXPECT_TRUE(s.IsPlaying());
  e.RunFrame(0.4f);
  EXPECT_TRUE(s.IsPlaying());
  e.RunFrame(0.2f);
  EXPECT_FALSE(s.IsPlaying());
  s.PlayOneShot({"Fire", 0.3f}, 0.5f);
  EXPECT_TRUE(s.IsPlaying());
  ASSERT_EQ(s.Plays().size(), 2u);
  EXPECT_EQ(s.Plays()[1].clip, "Fire");
  EXPECT_TRUE(s.Plays()[1].oneShot);
  // The one-shot's own scale multiplies the source volume: 0.5 times 0.8 is 0.4.
  EXPECT_FLOAT_EQ(s.Plays()[1].volume, 0.4f);
  EXPECT_EQ(s.clip.name, "Take");  // a one-shot leaves the clip alone
  s.Stop();
  EXPECT_FALSE(s.IsPlaying());
}

// A long match plays thousands of shots; the records keep only the latest ones, in order.
TEST(Models, RecordsStayBoundedAndKeepTheLatest) {
  Engine e;
  SceneObject& o = e.CreateObject("gun");
  auto& s = o.AddComponent<AudioSource>();
  auto& a = o.AddComponent<Animator>();
  AnimatorStateDef fire;
  fire.name = "Fire";
  fire.length = 0.1f;
  a.AddState(fire);
  auto& p = o.AddComponent<ParticleSystem>();
  constexpr int kShots = 5000;
  // No frame runs in this loop, so the limits must hold as records are added, not through a
  // clean-up during a frame.
  for (int i = 0; i < kShots; ++i) {
    s.PlayOneShot({"Shot" + std::to_string(i), 0.1f});
    a.Play("Fire");
    p.Play();
  }
  EXPECT_LE(s.Plays().size(), 256u);
  EXPECT_GE(s.Plays().size(), 128u);
  EXPECT_EQ(s.Plays().back().clip, "Shot" + std::to_string(kShots - 1));
  // The kept records must be an unbroken run up to the last shot. With 200 kept, say, the first
  // would be Shot4800 and the last Shot4999.
  EXPECT_EQ(s.Plays().front().clip, "Shot" + std::to_string(kShots - static_cast<int>(s.Plays().size())));
  EXPECT_LE(a.Plays().size(), 256u);
  EXPECT_LE(p.Records().size(), 256u);
  EXPECT_EQ(p.PlayCount(), kShots);  // the count is kept apart from the records
}

TEST(AudioSource, PitchLoopAndPlayOnAwake) {
  Engine e;
  SceneObject& tpl = e.Templates().Create("Speaker");
  auto& t = tpl.AddComponent<AudioSource>();
  // Set on the template because the copy starts playing inside Instantiate; a clip given to the
  // copy afterwards would come too late for that.
  t.clip = {"Loop", 1.0f};
  t.loop = true;
  SceneObject& copy = e.Instantiate(tpl);
  auto* s = copy.GetComponent<AudioSource>();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->IsPlaying());  // played when enabled
  for (int i = 0; i < 10; ++i) e.RunFrame(0.5f);
  EXPECT_TRUE(s->IsPlaying());
  s->loop = false;
  s->pitch = 2.0f;
  s->Play();
  e.RunFrame(0.6f);
  EXPECT_FALSE(s->IsPlaying());  // 1 s clip at double pitch lasts 0.5 s
  s->clip = {};
  s->Play();
  EXPECT_TRUE(e.Log().ContainsFragment("has no clip"));
}

TEST(ParticleSystem, PlayStopEmitAreRecorded) {
  Engine e;
  auto& p = e.CreateObject("muzzle").AddComponent<ParticleSystem>();
  p.duration = 0.1f;
  p.startLifetime = 0.2f;
  EXPECT_FALSE(p.IsPlaying());
  p.Play();
  EXPECT_TRUE(p.IsEmitting());
  // Emission ends at 0.1 s, and a particle born then lives 0.2 s more, until 0.3 s. At 0.15 s the
  // system therefore plays without emitting, and at 0.35 s it has finished.
  e.RunFrame(0.15f);
  EXPECT_FALSE(p.IsEmitting());
  EXPECT_TRUE(p.IsPlaying());  // particles still alive
  e.RunFrame(0.2f);
  EXPECT_FALSE(p.IsPlaying());
  p.Emit(5);
  p.Emit(3);
  EXPECT_EQ(p.EmittedCount(), 8);
  EXPECT_TRUE(p.IsAlive());
  p.Stop();
  p.Clear();
  EXPECT_FALSE(p.IsPlaying());
  EXPECT_EQ(p.PlayCount(), 1);
  // Play, two Emits, Stop and Clear make five records. Emit does not raise PlayCount, which is why
  // that stays at 1.
  ASSERT_EQ(p.Records().size(), 5u);
  EXPECT_EQ(p.Records()[1].action, ParticleSystem::Action::Emit);
  EXPECT_EQ(p.Records()[1].count, 5);
}

TEST(ParticleSystem, LoopingPlaysUntilStopped) {
  Engine e;
  auto& p = e.CreateObject("smoke").AddComponent<ParticleSystem>();
  p.loop = true;
  p.Play();
  for (int i = 0; i < 20; ++i) e.RunFrame(0.5f);
  EXPECT_TRUE(p.IsEmitting());
  // Stop ends emission but leaves living particles to run out, so the system still counts as alive
  // right afterwards.
  p.Stop();
  EXPECT_FALSE(p.IsEmitting());
  EXPECT_TRUE(p.IsAlive());
}
