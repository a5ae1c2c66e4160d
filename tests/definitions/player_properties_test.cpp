// Per-player and room property operations between two clients in a room over the loopback
// network, plus the saved class, team names and game-mode names.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "game/definitions/game_texts.hpp"
#include "game/definitions/player_properties.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "tests/net/multiplayer_fixture.hpp"

namespace {

// Writes properties on Ana's client and reads them on Ben's, so a passing check covers both the
// stored form and its trip over the network. SetOnAna waits until both copies agree, which lets a
// test read Ben's side straight after it. The saved class and the team names need no network and
// run on a second fixture with a single engine and its own preferences folder. The mode names need
// no fixture at all.
class PlayerPropertiesTest : public nettest::Multiplayer<nettest::LoopbackBackend> {
 protected:
  void SetUp() override {
    Multiplayer::SetUp();
    ana = &AddPeer("Ana");
    ben = &AddPeer("Ben");
    JoinAll("range", {ana, ben});
  }
  net::Player& AnaHere() { return *ana->client->LocalPlayer(); }
  // Ana as Ben's client sees her.
  net::Player& AnaThere() {
    // Each client keeps its own Player objects, so Ana is looked up by the actor number both sides
    // share. Both clients must already be in the room, as the result is dereferenced unchecked.
    return *ben->client->GetPlayer(ana->client->LocalPlayer()->ActorNumber());
  }
  void SetOnAna(const char* key, core::Value value) {
    core::Properties changes;
    changes.emplace(key, std::move(value));
    ASSERT_TRUE(AnaHere().SetCustomProperties(changes));
    // Waits for Ben's copy to equal Ana's, not merely to exist, so overwriting an earlier value is
    // waited for as well.
    ASSERT_TRUE(WaitUntil([&] { return AnaThere().GetProperty(key) == AnaHere().GetProperty(key); }));
  }

  nettest::Peer* ana = nullptr;
  nettest::Peer* ben = nullptr;
};

TEST_F(PlayerPropertiesTest, PostsWriteOneKeyWithTheSumAndTheOtherClientSeesIt) {
  struct Case {
    const char* key;
    std::function<void(net::Player&, int)> post;
    std::function<int(const net::Player&)> get;
  };
  // The three counters follow the same rules, so one loop runs them all through their post and get
  // functions.
  const Case cases[] = {
      {"Kills", PlayerProperties::PostKill, PlayerProperties::GetKills},
      {"Deaths", PlayerProperties::PostDeaths, PlayerProperties::GetDeaths},
      {"Score", PlayerProperties::PostScore, PlayerProperties::GetPlayerScore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.get(AnaThere()), 0) << "missing reads 0";
    SetOnAna(c.key, core::Value(3));
    // Drops the change that set the starting 3, leaving the recorder to count just the two posts
    // below.
    ben->recorder.playerChanges.clear();
    c.post(AnaHere(), 4);
    // The writer's copy holds the sum at once; a second post adds to it.
    EXPECT_EQ(c.get(AnaHere()), 7);
    // Posted without waiting for the first one to arrive: 3 + 4 = 7 on Ana's own copy, then 7 +
    // 100 = 107.
    c.post(AnaHere(), 100);
    ASSERT_TRUE(WaitUntil([&] { return c.get(AnaThere()) == 107; }));
    // Gives a surplus change time to arrive, so that the count of exactly two means something.
    Settle();
    ASSERT_EQ(ben->recorder.playerChanges.size(), 2u);
    for (const core::Properties& changed : ben->recorder.playerChanges) {
      ASSERT_EQ(changed.size(), 1u);
      EXPECT_EQ(changed.begin()->first, c.key);
    }
    // What travels is the new total, not the amount added: 7 and 107 rather than 4 and 100.
    EXPECT_EQ(ben->recorder.playerChanges[0].begin()->second, core::Value(7));
    EXPECT_EQ(ben->recorder.playerChanges[1].begin()->second, core::Value(107));
  }
}

TEST_F(PlayerPropertiesTest, TeamTextReadsAsTeam) {
  EXPECT_EQ(PlayerProperties::GetPlayerTeam(AnaThere()), Team::None) << "missing";
  struct Case {
    core::Value stored;
    Team expected;
  };
  // Names must match exactly, including case: "delta" reads as None, as do an empty text and a
  // value that is not text.
  const Case cases[] = {
      {core::Value("Recon"), Team::Recon}, {core::Value("Delta"), Team::Delta},
      {core::Value("All"), Team::All},     {core::Value("None"), Team::None},
      {core::Value("delta"), Team::None},  {core::Value(""), Team::None},
      {core::Value(2), Team::None},  // a number is the writer's fault
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.ToString());
    SetOnAna("Team", c.stored);
    EXPECT_EQ(PlayerProperties::GetPlayerTeam(AnaThere()), c.expected);
  }
}

TEST_F(PlayerPropertiesTest, RoomScoreByTeam) {
  EXPECT_EQ(PlayerProperties::GetRoomScore(*ben->client, Team::Delta), 0) << "missing";
  EXPECT_EQ(PlayerProperties::GetRoomScore(*ben->client, Team::Recon), 0) << "missing";
  core::Properties scores;
  scores.emplace("Team1Score", core::Value(7));
  scores.emplace("Team2Score", core::Value(4));
  // Keys a team outside Delta and Recon must never read.
  scores.emplace("Team0Score", core::Value(9));
  scores.emplace("Team3Score", core::Value(9));
  ASSERT_TRUE(ana->client->SetRoomProperties(scores));
  // The four scores are set in one call, so the arrival of Team2Score serves as the sign that Ben
  // has them.
  ASSERT_TRUE(WaitUntil([&] { return !ben->client->GetRoomProperty("Team2Score").IsNull(); }));
  // Delta reads Team1Score and Recon reads Team2Score. None and All give 0 although the room holds
  // a 9 under Team0Score and Team3Score.
  const std::pair<Team, int> cases[] = {
      {Team::Delta, 7}, {Team::Recon, 4}, {Team::None, 0}, {Team::All, 0}};
  for (const auto& [team, expected] : cases)
    EXPECT_EQ(PlayerProperties::GetRoomScore(*ben->client, team), expected) << ToString(team);
}

TEST_F(PlayerPropertiesTest, NickNameAndRole) {
  EXPECT_EQ(PlayerProperties::NickNameAndRole(AnaThere()), "Ana") << "no role";
  SetOnAna("UserRole", core::Value(" <color=#FF3030FF>[Admin]</color>"));
  // The role goes between bold tags, followed by a blank and the nickname; the blank that begins
  // the role text is kept.
  EXPECT_EQ(PlayerProperties::NickNameAndRole(AnaThere()),
            "<b> <color=#FF3030FF>[Admin]</color></b> Ana");
  SetOnAna("UserRole", core::Value(""));
  // An empty role is not a missing one: the bold tags and the blank still appear.
  EXPECT_EQ(PlayerProperties::NickNameAndRole(AnaThere()), "<b></b> Ana");
}

class LocalPlayerProperties : public ::testing::Test {
 protected:
  // Static because the engine member is initialised with it while the fixture is still being
  // constructed, before SetUp runs.
  static engine::EngineConfig Config() {
    engine::EngineConfig config;
    config.preferencesFolder = ::testing::TempDir() + "/defs-props-" +
                               std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return config;
  }
  // A process ID can come round again, so values left in the folder by an earlier run are cleared
  // first.
  void SetUp() override { engine.Preferences().DeleteAll(); }
  engine::Engine engine{Config()};
};

TEST_F(LocalPlayerProperties, SavedClassReadsOnlyTheOtherClasses) {
  const std::string key = PlayerProperties::SavedClassKey(engine);
  EXPECT_EQ(key, "FieldOps.playerclass");
  // Support is passed and Assault comes back, so the class argument is not a default for a missing
  // entry.
  EXPECT_EQ(PlayerProperties::GetSavePlayerClass(engine, PlayerClass::Support),
            PlayerClass::Assault)
      << "missing";
  // 0 to 3 map to the four classes; numbers outside that range, here 4 and -1, read as Assault.
  const std::pair<int, PlayerClass> cases[] = {
      {0, PlayerClass::Assault}, {1, PlayerClass::Recon},    {2, PlayerClass::Support},
      {3, PlayerClass::Engineer}, {4, PlayerClass::Assault}, {-1, PlayerClass::Assault},
  };
  for (const auto& [stored, expected] : cases) {
    engine.Preferences().SetInt(key, stored);
    EXPECT_EQ(PlayerProperties::GetSavePlayerClass(engine, PlayerClass::Recon), expected)
        << stored;
  }
  PlayerProperties::SavePlayerClass(engine, PlayerClass::Engineer);
  // The default of -7 is no class number, so a missing entry could not pass for the stored 3.
  EXPECT_EQ(engine.Preferences().GetInt(key, -7), 3);
}

TEST_F(LocalPlayerProperties, TeamNamesAndColoursComeFromTheSettings) {
  // Held by reference, so the names and colours set below reach the settings that the lookups
  // read.
  auto& settings = framework::GameSettings::Of(engine);
  settings.Team1 = {"Wolves", core::Color(0.1f, 0.2f, 0.3f, 1.0f)};
  settings.Team2 = {"Hawks", core::Color(0.9f, 0.8f, 0.7f, 1.0f)};
  const core::Color white(1.0f, 1.0f, 1.0f, 1.0f);
  struct Case {
    Team team;
    std::string name;
    core::Color color;
  };
  const Case cases[] = {{Team::Delta, "Wolves", settings.Team1.TeamColor},
                        {Team::Recon, "Hawks", settings.Team2.TeamColor},
                        {Team::None, "Global", white},
                        {Team::All, "Global", white}};
  for (const Case& c : cases) {
    EXPECT_EQ(PlayerProperties::GetTeamName(engine, c.team), c.name);
    EXPECT_EQ(PlayerProperties::GetTeamColor(engine, c.team), c.color);
  }
}

TEST(GameModeNames, FromTheTextTableOrTheEnumerationName) {
  EXPECT_EQ(PlayerProperties::GetName(GameMode::TDM), "Team Death Match");
  EXPECT_EQ(PlayerProperties::GetName(GameMode::FFA), "Free For All");
  EXPECT_EQ(PlayerProperties::GetName(GameMode::CTF), "Capture The Flag");
  // DM is the case without a text in the table, so its enumeration name is shown as it is.
  EXPECT_EQ(PlayerProperties::GetName(GameMode::DM), "DM");
}

}  // namespace
