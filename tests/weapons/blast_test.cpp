// The blast of an explosion object: linear fall-off with truncation, the radius boundary, bots
// hit once however many colliders they have, the settings flags, the local shake, removal, a
// networked copy that deals and shakes nothing, and the team rules of a room (one engine per
// client over the loopback network).
#include <map>

#include "game/multiplayer/blast.hpp"
#include "multiplayer_fixture.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/scene_actors.hpp"
#include "weapon_fixture.hpp"

namespace weapons_test {
namespace {

using core::Vector3;

// The fields are set before any frame runs, so the blast acts with them; callers may still change
// it until then. With the default 50 damage over 50 units, a target takes 50 minus its distance,
// with the fraction cut off.
qv_Blast& MakeBlast(engine::Engine& e, const Vector3& at, float damage = 50.0f,
                    float radius = 50.0f) {
  auto& object = e.CreateObject("explosion");
  object.GetTransform().SetPosition(at);
  auto& blast = object.AddComponent<qv_Blast>();
  blast.explosionDamage = damage;
  blast.explosionRadius = radius;
  return blast;
}

// Counts the local shakes and keeps the last one. The listener holds a pointer to this object, so
// the counter must stay where it was built; a moved copy would leave the calls going to the old
// one.
struct ShakeCounter {
  int count = 0;
  framework::CameraShake last;
  core::Subscription token;
  explicit ShakeCounter(engine::Engine& e) {
    token = framework::EventHub::Of(e).LocalShake.Subscribe([this](const framework::CameraShake& s) {
      ++count;
      last = s;
    });
  }
};

TEST(Blast, DamageFallsOffLinearlyTruncatedAndEndsAtTheRadius) {
  // A hit and its damage are separate: at 49.9 the 0.1 left is cut to 0 but still counts as a hit.
  // At 50.3 the centre lies outside, yet the body still reaches into the radius, so there is a hit
  // without damage. At 60 there is none.
  struct Case {
    float distance;
    int hits;
    float damage;
  };
  const Case cases[] = {{0.0f, 1, 50.0f},  {10.0f, 1, 40.0f}, {12.5f, 1, 37.0f}, {25.0f, 1, 25.0f},
                        {49.9f, 1, 0.0f},  {50.0f, 1, 0.0f},  {50.3f, 1, 0.0f}, {60.0f, 0, 0.0f}};
  Scene s;
  std::vector<framework::BotHealth*> dummies;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Spread round the centre so the dummies' bodies never touch each other.
    const float angle = static_cast<float>(i) * 0.75f;
    // Each dummy gets its own angle, while cosine and sine keep it exactly the listed distance
    // from the centre.
    const Vector3 at(std::cos(angle) * cases[i].distance, 0.0f, std::sin(angle) * cases[i].distance);
    dummies.push_back(&s.Dummy("dummy " + std::to_string(i), Vector3(0, 100, 0) + at));
  }
  MakeBlast(s.engine, {0, 100, 0});
  s.Frames(2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "at " << cases[i].distance);
    EXPECT_EQ(dummies[i]->hitsTaken, cases[i].hits);
    EXPECT_FLOAT_EQ(dummies[i]->damageTaken, cases[i].damage);
    if (cases[i].hits) {
      // Hits that did no damage carry the weapon name too, so these checks follow the hit count
      // and not the damage.
      EXPECT_EQ(dummies[i]->lastWeapon, "[Explode]");
      EXPECT_FALSE(dummies[i]->lastFromBot);
    }
  }
}

TEST(Blast, CalculatedDamageTruncatesAndClamps) {
  struct Case {
    float damage, radius, distance;
    int expected;
  };
  // At distance 80 the fall-off would give 50 * (1 - 80 / 50) = -30, which is raised to 0. A zero
  // radius gives 0 as well, not a division by zero, and a negative damage never turns into
  // healing.
  const Case cases[] = {{50, 50, 10, 40}, {50, 50, 12.5f, 37}, {33.9f, 10, 0, 33},
                        {50, 50, 80, 0},  {50, 0, 0, 0},       {-20, 10, 0, 0}};
  Scene s;
  auto& target = s.engine.CreateObject("target");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.damage << " within " << c.radius << " at " << c.distance);
    qv_Blast& blast = MakeBlast(s.engine, {0, 0, 0}, c.damage, c.radius);
    target.GetTransform().SetPosition({c.distance, 0, 0});
    EXPECT_EQ(blast.CalculatePlayerDamage(target.GetTransform(), nullptr), c.expected);
    // No frame runs in this test, so only the calculation is tried out. Each blast is removed
    // before the next one is made.
    s.engine.Destroy(blast.GetObject());
  }
}

TEST(Blast, ABotWithSeveralCollidersIsHitOnce) {
  Scene s;
  auto& bot = s.Dummy("bot", {3, 0, 0}, 5);
  // Counting one hit per name would miss this bot, so the blast has to tell bodies apart by the
  // objects themselves.
  auto& twin = s.Dummy("bot", {-3, 0, 0}, 2);  // same name, another body
  // Two bots kept under one group object: each is a body of its own.
  auto& group = s.engine.CreateObject("group");
  auto& left = s.Dummy("left", {0, 0, 3}, 1);
  auto& right = s.Dummy("right", {0, 0, -3}, 1);
  left.GetTransform().SetParent(&group.GetTransform());
  right.GetTransform().SetParent(&group.GetTransform());
  MakeBlast(s.engine, {0, 0.5f, 0});
  s.Frames(2);
  EXPECT_EQ(bot.hitsTaken, 1);
  EXPECT_EQ(twin.hitsTaken, 1);
  EXPECT_EQ(left.hitsTaken, 1);
  EXPECT_EQ(right.hitsTaken, 1);
  // Damage is reckoned at the body, not at the group: 3.04 units of 50 away gives 46.96.
  EXPECT_FLOAT_EQ(left.damageTaken, 46.0f);
}

TEST(Blast, SettingsAndKindDecideWhetherAnythingIsHurt) {
  // A row combines the two damage settings with the kind of blast. The blast is 10 units from the
  // player, so full self-damage is 50 - 10 = 40.
  struct Case {
    const char* name;
    bool kitDamage;
    bool selfDamage;
    ExplosionType type;
    int botHits;
    float selfDamageTaken;
  };
  const Case cases[] = {
      {"normal", true, true, ExplosionType::Normal, 1, 40.0f},
      {"no self-damage", true, false, ExplosionType::Normal, 1, 0.0f},
      {"kits cause no damage", false, true, ExplosionType::Normal, 0, 0.0f},
      {"a shake blast", true, true, ExplosionType::Shake, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.settings->ArriveKitsCauseDamage = c.kitDamage;
    s.settings->SelfGrenadeDamage = c.selfDamage;
    auto& health = s.player->AddComponent<framework::PlayerDamageManager>();
    // The blast looks up players among the scene's actors, so the player is registered here before
    // the first frame.
    framework::SceneActors::Of(s.engine).Add("Player", *s.player, true);
    auto& bot = s.Dummy("bot", {0, 0, 20});
    ShakeCounter shakes(s.engine);
    qv_Blast& blast = MakeBlast(s.engine, s.player->GetTransform().Position() + Vector3(10, 0, 0));
    // The kind is changed after the blast is made but before its first frame, which is when it
    // still counts.
    blast.m_Type = c.type;
    s.Frames(2);
    EXPECT_EQ(bot.hitsTaken, c.botHits);
    EXPECT_FLOAT_EQ(100.0f - health.health, c.selfDamageTaken);
    // This counts players who were really hurt, so it stays at 0 when self-damage is off although
    // the player stands in range.
    EXPECT_EQ(blast.PlayersDamaged(), c.selfDamageTaken > 0.0f ? 1 : 0);
    EXPECT_EQ(shakes.count, 1) << "the thrower is in range whatever the damage rules";
  }
}

TEST(Blast, ShakesOnlyAPlayerInRangeAndGoesAway) {
  // The middle distance is the radius itself, and it still counts as in range: the shake comes at
  // 50 but not at 60.
  for (float distance : {10.0f, 50.0f, 60.0f}) {
    SCOPED_TRACE(testing::Message() << "player at " << distance);
    Scene s;
    framework::SceneActors::Of(s.engine).Add("Player", *s.player, true);
    ShakeCounter shakes(s.engine);
    qv_Blast& blast =
        MakeBlast(s.engine, s.player->GetTransform().Position() + Vector3(0, 0, distance));
    // A weak handle can be tested after the object is gone, where the plain reference to the blast
    // would dangle.
    engine::Weak<engine::SceneObject> object = &blast.GetObject();
    s.Frames(2);
    EXPECT_EQ(shakes.count, distance <= 50.0f ? 1 : 0);
    if (shakes.count) {
      EXPECT_FLOAT_EQ(shakes.last.amount, 0.3f);
      EXPECT_FLOAT_EQ(shakes.last.duration, 1.0f);
      EXPECT_FLOAT_EQ(shakes.last.intensity, 0.25f);
      EXPECT_FALSE(shakes.last.aiming);
    }
    // Together with the two frames above, the object is still there at about 1.43 seconds and gone
    // at about 1.63, so its removal falls between the two.
    s.Seconds(1.4f);
    EXPECT_TRUE(object) << "half of DisappearIn";
    s.Seconds(0.2f);
    EXPECT_FALSE(object);
  }
}

TEST(Blast, ANetworkedGrenadeExplodesWithEffectsOnly) {
  Scene s;
  // The fuse of 0.5 seconds runs out within the 0.6 seconds below, while the blast is still there
  // to be looked up.
  s.AddGrenadeTemplates(0.5f);
  auto& health = s.player->AddComponent<framework::PlayerDamageManager>();
  framework::SceneActors::Of(s.engine).Add("Player", *s.player, true);
  auto& bot = s.Dummy("bot", {0, 0, 3});
  ShakeCounter shakes(s.engine);
  auto& thrown = s.engine.Instantiate(*s.engine.Templates().Find("grenade"),
                                      Vector3(0, 0.5f, 1.5f), core::math::Identity());
  BulletData data;
  data.Damage = 100.0f;
  data.Speed = 1.0f;
  data.WeaponID = Grenade;
  // The flag has to travel from the bullet data through the projectile to the blast it leaves
  // behind. The bot and the player are both near, so it is the flag and not the distance that
  // keeps them unhurt.
  data.isNetwork = true;
  engine::Weak<engine::SceneObject> alive = &thrown;
  thrown.GetComponent<framework::Projectile>()->SetUp(data);
  s.Seconds(0.6f);
  ASSERT_FALSE(alive) << "exploded and removed";
  const auto blasts = s.engine.FindObjectsOfType<qv_Blast>();
  ASSERT_EQ(blasts.size(), 1u);
  engine::SceneObject* explosion = &blasts.front()->GetObject();
  EXPECT_TRUE(explosion->GetComponent<qv_Blast>()->isNetwork());
  EXPECT_TRUE(explosion->GetComponent<framework::Explosion>()->Played()) << "the effects play";
  EXPECT_FALSE(explosion->GetComponent<qv_Blast>()->Acted());
  EXPECT_EQ(bot.hitsTaken, 0);
  EXPECT_FLOAT_EQ(health.health, 100.0f);
  EXPECT_EQ(shakes.count, 0);
}

TEST(Blast, AnImpactGrenadeGoesOffAtTheFirstContact) {
  Scene s;
  s.AddGrenadeTemplates(5.0f, true);
  // The small sideways part keeps the direction from being parallel to the up axis, where a look
  // rotation has no definite roll.
  auto& thrown = s.engine.Instantiate(*s.engine.Templates().Find("grenade"),
                                      Vector3(5, 2.0f, 0), core::math::LookRotation({0, -1, 0.01f}));
  BulletData data;
  data.Damage = 80.0f;
  data.Speed = 5.0f;
  auto* projectile = thrown.GetComponent<framework::Projectile>();
  projectile->SetUp(data);
  engine::Weak<engine::SceneObject> alive = &thrown;
  float age = 0.0f;
  int bounces = 0;
  // Age and bounces are copied before each frame because the projectile is destroyed when it
  // explodes and cannot be asked afterwards. The condition checks the weak handle first, so the
  // pointer is not used after that. The limit of 64 frames ends the loop if nothing explodes.
  for (int i = 0; i < 64 && alive; ++i) {
    age = projectile->Age();
    bounces = projectile->Bounces();
    s.Frames(1);
  }
  ASSERT_FALSE(alive) << "exploded and removed";
  // From a height of 2 at 5 units per second the ground is about 0.4 seconds away, far short of
  // the 5 second fuse, so an early end shows that contact set it off.
  EXPECT_LT(age, 1.0f);
  EXPECT_EQ(bounces, 0);
  const auto blasts = s.engine.FindObjectsOfType<qv_Blast>();
  ASSERT_EQ(blasts.size(), 1u);
  EXPECT_NEAR(blasts.front()->GetTransform().Position().y, 0.0f, 0.3f);
}

// ---- team rules in a room ----

class BlastRoom : public nettest::Multiplayer<nettest::LoopbackBackend> {
 protected:
  // Both damage events write to one list, so a test counts hits without caring which path they
  // took. A hit reported on both would show up as two.
  struct Victim {
    framework::PlayerDamageManager* health = nullptr;
    std::vector<DamageData> hits;
    core::Subscription damaged, remote;
  };

  // A (the thrower's client), B and C in one room with the mode; teams as given. Every player's
  // object stands in A's engine, 10 units from the blast.
  void Room(const char* mode, const char* teamA, const char* teamB, const char* teamC) {
    a = &AddPeer("A");
    b = &AddPeer("B");
    c = &AddPeer("C");
    net::RoomOptions options;
    options.properties["GameMode"] = core::Value(mode);
    // The key has to be spelled just like this to match the property the rules read. With it
    // false, team mates are spared in the team mode.
    options.properties["RoomFrienlyFire"] = core::Value(false);
    JoinAll("blast room", {a, b, c}, options);
    a->client->SetLocalPlayerProperties({{"Team", core::Value(teamA)}});
    b->client->SetLocalPlayerProperties({{"Team", core::Value(teamB)}});
    c->client->SetLocalPlayerProperties({{"Team", core::Value(teamC)}});
    // Properties travel over the network, and the blast judges teams by what A's client knows.
    // Going on before each player has a team there would make the result depend on timing.
    ASSERT_TRUE(WaitUntil([&] {
      for (net::Player* p : a->client->PlayerList())
        if (p->GetProperty("Team").IsNull()) return false;
      return true;
    }));
    engine::Engine& e = *a->engine;
    const char* names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
      auto& body = e.CreateObject(names[i]);
      // The angles are 0, 2 and 4 radians on a circle of 10 units, so each player is equally far
      // from the blast at the origin and would take 50 - 10 = 40.
      body.GetTransform().SetPosition(
          Vector3(std::cos(i * 2.0f) * 10.0f, 0.0f, std::sin(i * 2.0f) * 10.0f));
      // The listeners keep this reference. Adding entries to a std::map does not move the existing
      // ones, so it stays valid while the later victims are added; a growing vector would break
      // it.
      Victim& v = victims[names[i]];
      v.health = &body.AddComponent<framework::PlayerDamageManager>();
      // Only A is local in this engine. B and C stand for remote players, whose damage is handed
      // on through the remote event.
      v.health->isLocalPlayer = i == 0;
      v.damaged = v.health->OnDamaged.Subscribe([&v](const DamageData& d) { v.hits.push_back(d); });
      v.remote =
          v.health->OnRemoteDamage.Subscribe([&v](const DamageData& d) { v.hits.push_back(d); });
      framework::SceneActors::Of(e).Add(names[i], body, true);
    }
  }

  qv_Blast& Blast() { return MakeBlast(*a->engine, {0, 0, 0}); }

  nettest::Peer* a = nullptr;
  nettest::Peer* b = nullptr;
  nettest::Peer* c = nullptr;
  std::map<std::string, Victim> victims;
};

struct TeamCase {
  const char* name;
  const char* mode;
  bool selfDamage;
  bool fromBot;  // a bot of team Recon threw it
  int hitsA, hitsB, hitsC;
};

class BlastTeams : public BlastRoom, public ::testing::WithParamInterface<TeamCase> {};

TEST_P(BlastTeams, HurtsWhomTheRulesSay) {
  const TeamCase& c = GetParam();
  Room(c.mode, "Delta", "Delta", "Recon");
  framework::GameSettings::Of(*a->engine).SelfGrenadeDamage = c.selfDamage;
  qv_Blast& blast = Blast();
  // The bot's identity must be set before the first frame, as the blast then acts and fills in the
  // attacker. Without this call A counts as the thrower.
  if (c.fromBot) blast.AISetUp(77, Team::Recon, "Bot Rex");
  Frame();
  Frame();
  EXPECT_EQ(victims["A"].hits.size(), static_cast<std::size_t>(c.hitsA));
  EXPECT_EQ(victims["B"].hits.size(), static_cast<std::size_t>(c.hitsB));
  EXPECT_EQ(victims["C"].hits.size(), static_cast<std::size_t>(c.hitsC));
  for (auto& [name, v] : victims)
    for (const DamageData& d : v.hits) {
      SCOPED_TRACE(name);
      EXPECT_FLOAT_EQ(d.Damage, 40.0f);
      EXPECT_EQ(d.Cause, c.fromBot ? DamageCause::Bot : DamageCause::Explosion);
      EXPECT_EQ(d.From, c.fromBot ? "Bot Rex" : "A");
      // The actor is A's player even for a bot's blast, since A's client runs it; only the cause
      // and the name point to the bot.
      EXPECT_EQ(d.Actor, a->client->LocalPlayer());
      EXPECT_FALSE(d.isHeadShot);
      EXPECT_EQ(d.Direction, Vector3(0.0f));
    }
}

// The teams are Delta, Delta and Recon. In TDM A's blast spares B, while FFA ignores teams and
// hits B as well. A bot of Recon spares C and hits A and B, and the self-damage setting changes
// nothing there because A did not throw it.
INSTANTIATE_TEST_SUITE_P(
    Rules, BlastTeams,
    ::testing::Values(TeamCase{"TeamsWithSelfDamage", "TDM", true, false, 1, 0, 1},
                      TeamCase{"TeamsWithoutSelfDamage", "TDM", false, false, 0, 0, 1},
                      TeamCase{"FreeForAllWithSelfDamage", "FFA", true, false, 1, 1, 1},
                      TeamCase{"FreeForAllWithoutSelfDamage", "FFA", false, false, 0, 1, 1},
                      TeamCase{"BotOfReconInTeams", "TDM", true, true, 1, 1, 0},
                      TeamCase{"BotOfReconWithoutSelfDamage", "TDM", false, true, 1, 1, 0}),
    [](const ::testing::TestParamInfo<TeamCase>& info) { return std::string(info.param.name); });

TEST_F(BlastRoom, APlayerWithoutAnObjectIsLeftOutAndTheOthersAreHit) {
  Room("FFA", "None", "None", "None");
  // B stays in the room's player list but no longer has a body among the actors. The blast has to
  // skip that entry without logging an error and go on to C.
  framework::SceneActors::Of(*a->engine).Remove("B");
  Blast();
  Frame();
  Frame();
  EXPECT_TRUE(victims["B"].hits.empty());
  EXPECT_EQ(victims["C"].hits.size(), 1u);
  EXPECT_EQ(a->engine->Log().Count(core::LogLevel::Error), 0u);
}

TEST_F(BlastRoom, ABotsBlastTellsTheBotItsTeam) {
  Room("TDM", "Delta", "Recon", "Recon");
  auto& bot = a->engine->CreateObject("bot");
  bot.SetTag("AI");
  bot.AddComponent<physics::SphereCollider>(0.5f);
  auto& health = bot.AddComponent<framework::BotHealth>();
  // This bot stands right at the blast, where damage would be greatest, so only its team can
  // explain zero hits. The enemy is 2 units away and is hit once, with the thrower's team passed
  // along.
  health.BotTeam = Team::Delta;
  auto& enemy = a->engine->CreateObject("enemy bot");
  enemy.SetTag("AI");
  enemy.GetTransform().SetPosition({2, 0, 0});
  enemy.AddComponent<physics::SphereCollider>(0.5f);
  auto& enemyHealth = enemy.AddComponent<framework::BotHealth>();
  enemyHealth.BotTeam = Team::Recon;
  Blast();  // thrown by A of team Delta
  Frame();
  Frame();
  EXPECT_EQ(health.hitsTaken, 0) << "the bot's own team";
  EXPECT_EQ(enemyHealth.hitsTaken, 1);
  EXPECT_EQ(enemyHealth.lastAttackerTeam, Team::Delta);
}

}  // namespace
}  // namespace weapons_test
