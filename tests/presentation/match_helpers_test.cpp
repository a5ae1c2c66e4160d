// The kill-camera panel, decal timers and the event cosmetic, driven through Engine::RunFrame.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "game/definitions/game_texts.hpp"
#include "game/presentation/decal_destroyer.hpp"
#include "game/presentation/event_cosmetics.hpp"
#include "game/presentation/kill_cam_ui.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/object_pool.hpp"
#include "platform/framework/core/scene_actors.hpp"
#include "presentation_test_support.hpp"

namespace {

using core::Vector3;

// ---- kill camera ----

class KillCam : public ::testing::Test {
 protected:
  engine::Engine e{presentationtest::Config("killcam")};
  // Set in SetUp and owned by the engine, like the objects below it.
  qv_KillCamUI* panel = nullptr;

  void SetUp() override {
    // The order of this list gives the gun ids that Show takes: 0 is "m4a1" and 1 is "Desert
    // Eagle".
    auto& weapons = framework::GameSettings::Of(e).Weapons;
    for (auto [name, icon] : {std::pair{"m4a1", "icon_m4"}, std::pair{"Desert Eagle", "icon_deagle"}}) {
      auto gun = std::make_shared<qv_GunInfo>();
      gun->Name = name;
      gun->GunIcon = icon;
      weapons.push_back(gun);
    }
    engine::SceneObject& root = e.CreateObject("KillCam");
    panel = &root.AddComponent<qv_KillCamUI>();
    panel->KillerNameText = &root.CreateChild("Killer").AddComponent<ui::Text>();
    panel->KillerHealthText = &root.CreateChild("Health").AddComponent<ui::Text>();
    panel->GunNameText = &root.CreateChild("Gun").AddComponent<ui::Text>();
    panel->GunImage = &root.CreateChild("Icon").AddComponent<ui::Image>();
    panel->KillCamSpectatingText = &root.CreateChild("Spectating").AddComponent<ui::Text>();

    auto& actors = framework::SceneActors::Of(e);
    engine::SceneObject& rex = e.CreateObject("Rex");
    // The fraction is there on purpose: 37.9 must show as 37, while rounding to the nearest number
    // would give 38.
    rex.AddComponent<framework::PlayerDamageManager>().health = 37.9f;
    // The last argument tells players (true) from bots (false), and so which kind of damage
    // receiver the panel looks for.
    actors.Add("Rex", rex, true);
    engine::SceneObject& bot = e.CreateObject("Bot Ann");
    bot.AddComponent<framework::BotHealth>().health = 80.2f;
    actors.Add("Bot Ann", bot, false);
    // A player actor whose object carries no damage receiver (a spectator camera, say).
    actors.Add("Eye", e.CreateObject("Eye"), true);
    // A bot registered as a player: the player receiver is what is looked for, and it is absent.
    actors.Add("Mislabelled", bot, true);
    engine::SceneObject& gone = e.CreateObject("Gone");
    gone.AddComponent<framework::PlayerDamageManager>();
    actors.Add("Gone", gone, true);
    e.Destroy(gone);
    // Runs a frame so that Gone is really destroyed before a test asks for it. It was registered
    // first, so it stands for a killer who left the match.
    ASSERT_TRUE(e.RunFrame(presentationtest::kDt));
  }
};

TEST_F(KillCam, ShowFillsWeaponKillerSpectatingAndHealth) {
  struct Case {
    const char* killer;
    int gunID;
    const char* gunName;
    const char* icon;
    // Health line before and after Show.
    const char* before;
    const char* health;
  };
  const Case cases[] = {
      {"Rex", 1, "DESERT EAGLE", "icon_deagle", "old", "HEALTH: 37"},
      {"Bot Ann", 0, "M4A1", "icon_m4", "old", "HEALTH: 80"},
      // Ids outside the catalogue show its first entry.
      {"Rex", -1, "M4A1", "icon_m4", "old", "HEALTH: 37"},
      {"Rex", 2, "M4A1", "icon_m4", "old", "HEALTH: 37"},
      // Nobody by that name, or the killer left: an empty health line.
      {"Stranger", 1, "DESERT EAGLE", "icon_deagle", "old", ""},
      {"Gone", 1, "DESERT EAGLE", "icon_deagle", "old", ""},
      // An actor without the receiver its kind needs keeps the line as it was.
      {"Eye", 0, "M4A1", "icon_m4", "old", "old"},
      {"Mislabelled", 0, "M4A1", "icon_m4", "kept", "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.killer) + " with " + std::to_string(c.gunID));
    // The line is filled beforehand so that a cleared line ("") can be told from one that Show
    // didn't touch.
    panel->KillerHealthText->text = c.before;
    panel->Show(c.killer, c.gunID);
    // Gun names are shown in capitals, while the killer's name keeps its own spelling.
    EXPECT_EQ(panel->GunNameText->text, c.gunName);
    EXPECT_EQ(panel->GunImage->sprite, c.icon);
    EXPECT_EQ(panel->KillerNameText->text, c.killer);
    EXPECT_EQ(panel->KillCamSpectatingText->text,
              std::string("<size=8>SPECTATING:</size>\n") + c.killer);
    EXPECT_EQ(panel->KillerHealthText->text, c.health);
  }
  // The stored text is in mixed case, although the panel's line shows the word in capitals.
  EXPECT_STREQ(qv_GameTexts::Spectating, "Spectating");
}

TEST_F(KillCam, HealthIsRoundedDown) {
  auto* rex = e.Find("Rex")->GetComponent<framework::PlayerDamageManager>();
  // 0.99 is the telling case: a killer who is barely alive reads 0, because the fraction is cut
  // off and not rounded up.
  for (auto [health, text] : {std::pair{100.0f, "HEALTH: 100"}, std::pair{0.99f, "HEALTH: 0"},
                              std::pair{12.5f, "HEALTH: 12"}}) {
    rex->health = health;
    // The panel takes the health at the moment of the call, so every new value needs another Show.
    panel->Show("Rex", 0);
    EXPECT_EQ(panel->KillerHealthText->text, text);
  }
}

// ---- decals ----

class Decals : public ::testing::Test {
 protected:
  // A quarter of a second is exact in binary, so the frame times add up without error and a
  // lifetime of 5 s ends on frame 20, not one frame early or late.
  static constexpr float dt = 0.25f;
  engine::Engine e{presentationtest::Config("decals")};

  // The fields are set on the template, so each copy has its lifetime before its timer starts.
  void MakeTemplate(bool pooled, float lifeTime) {
    engine::SceneObject& t = e.Templates().Create("BulletHole");
    auto& d = t.AddComponent<DecalDestroyer>();
    d.Pooled = pooled;
    d.lifeTime = lifeTime;
  }
};

TEST_F(Decals, UnpooledDecalIsDestroyedAfterItsLifetime) {
  MakeTemplate(false, 5.0f);
  // The weak reference turns false once the object is destroyed, where a plain pointer would be
  // left dangling.
  engine::Weak<engine::SceneObject> decal = &e.Instantiate(*e.Templates().Find("BulletHole"));
  ASSERT_TRUE(e.RunFrames(19, dt));  // 4.75 s
  EXPECT_TRUE(decal);
  // The twentieth frame reaches 5 s, and the decal has to be gone by the end of that same frame.
  ASSERT_TRUE(e.RunFrame(dt));
  EXPECT_FALSE(decal);
}

TEST_F(Decals, PooledDecalGoesBackUnderThePoolAndIsReused) {
  MakeTemplate(true, 5.0f);
  engine::SceneObject& poolObject = e.CreateObject("Pool");
  auto& pool = poolObject.AddComponent<framework::ObjectPool>();
  engine::SceneObject& wall = e.CreateObject("Wall");
  engine::SceneObject* decal =
      pool.Instantiate("BulletHole", Vector3(1.0f, 2.0f, 3.0f), core::math::Identity());
  ASSERT_NE(decal, nullptr);
  decal->GetTransform().SetParent(&wall.GetTransform());  // stuck on what it hit
  // The plain pointer is used again below, which is valid only while the decal lives. This weak
  // reference proves that before each later use relies on it.
  engine::Weak<engine::SceneObject> alive = decal;

  ASSERT_TRUE(e.RunFrames(19, dt));
  EXPECT_TRUE(decal->ActiveSelf());
  ASSERT_TRUE(e.RunFrame(dt));
  ASSERT_TRUE(alive) << "returned, not destroyed";
  EXPECT_FALSE(decal->ActiveSelf());
  // The decal has left the wall and hangs under the pool's object again, so it no longer depends
  // on what it hit.
  EXPECT_EQ(decal->GetTransform().Parent(), &poolObject.GetTransform());
  EXPECT_EQ(decal->GetTransform().Position(), Vector3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(pool.FreeCount("BulletHole"), 1);

  // Handed out again: a new lifetime starts with the reactivation.
  ASSERT_TRUE(e.RunFrames(8, dt));
  // The decal spent 2 s idle in the pool. Getting the same pointer back shows that it is reused,
  // and the 19 frames below show that the idle time doesn't count against its new lifetime.
  EXPECT_EQ(pool.Instantiate("BulletHole", Vector3(0.0f), core::math::Identity()), decal);
  EXPECT_TRUE(decal->ActiveSelf());
  ASSERT_TRUE(e.RunFrames(19, dt));
  EXPECT_TRUE(decal->ActiveSelf());
  ASSERT_TRUE(e.RunFrame(dt));
  EXPECT_FALSE(decal->ActiveSelf());
  // Two uses, but only one object was ever created.
  EXPECT_EQ(pool.CreatedCount("BulletHole"), 1);
}

TEST_F(Decals, PooledDecalWithoutAPoolIsDestroyed) {
  MakeTemplate(true, 1.0f);
  // The copy comes straight from the engine and the scene has no pool, so there is nowhere to
  // return it although Pooled is set. It ends after 4 frames of 0.25 s.
  engine::Weak<engine::SceneObject> decal = &e.Instantiate(*e.Templates().Find("BulletHole"));
  ASSERT_TRUE(e.RunFrames(4, dt));
  EXPECT_FALSE(decal);
}

TEST_F(Decals, EnablingAgainRestartsTheLifetime) {
  MakeTemplate(false, 2.0f);
  engine::SceneObject& decal = e.Instantiate(*e.Templates().Find("BulletHole"));
  engine::Weak<engine::SceneObject> alive = &decal;
  ASSERT_TRUE(e.RunFrames(4, dt));  // 1 s
  decal.SetActive(false);
  decal.SetActive(true);  // 2 s from here, not from creation
  // Now 1.75 s after enabling but 2.75 s after creation. A timer left over from the first
  // activation would have destroyed the decal at 2 s.
  ASSERT_TRUE(e.RunFrames(7, dt));
  EXPECT_TRUE(alive);
  ASSERT_TRUE(e.RunFrame(dt));
  EXPECT_FALSE(alive);
}

// ---- event cosmetics ----

TEST(EventCosmetics, ShownOnlyWhenTheSwitchHoldsOne) {
  struct Case {
    const char* name;
    // Empty means that the preference is never written, which differs from a stored 0 although
    // both hide the model.
    std::optional<int> stored;
    bool shown;
  };
  const Case cases[] = {{"missing", std::nullopt, false},
                        {"off", 0, false},
                        {"on", 1, true},
                        {"two", 2, false},
                        {"negative", -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own engine and configuration name, so a preference stored by one case
    // can't leak into the next.
    engine::Engine e{presentationtest::Config(std::string("cosmetics-") + c.name)};
    if (c.stored) e.Preferences().SetInt("fs.settings.mememode", *c.stored);
    engine::SceneObject& head = e.CreateObject("LennyHead");
    head.SetActive(!c.shown);  // the opposite, so the decision is visible either way
    // The model is assigned after the component is added, which is still in time because the
    // choice is made in the first frame.
    e.CreateObject("Cosmetics").AddComponent<qv_EventCosmetics>().lennyHead = &head;
    ASSERT_TRUE(e.RunFrame(presentationtest::kDt));
    EXPECT_EQ(head.ActiveSelf(), c.shown);
    // Decided once: a later change of the preference shows nothing until the next scene.
    e.Preferences().SetInt("fs.settings.mememode", c.shown ? 0 : 1);
    ASSERT_TRUE(e.RunFrames(3, presentationtest::kDt));
    EXPECT_EQ(head.ActiveSelf(), c.shown);
  }
}

TEST(EventCosmetics, MissingModelIsSkipped) {
  engine::Engine e{presentationtest::Config("cosmetics-none")};
  // The switch is on, so the component does want to show its model. With the switch off, the
  // missing reference might never be reached and the test would prove nothing.
  e.Preferences().SetInt("fs.settings.mememode", 1);
  e.CreateObject("Cosmetics").AddComponent<qv_EventCosmetics>();
  ASSERT_TRUE(e.RunFrame(presentationtest::kDt));
  EXPECT_EQ(e.Log().Count(core::LogLevel::Error), 0u);
}

}  // namespace
