// Objects of one game mode and the network helper they stand on, over the loopback network.
#include <gtest/gtest.h>

#include <string>

#include "game/presentation/game_mode_object.hpp"
#include "platform/framework/core/network_helper.hpp"
#include "presentation_test_support.hpp"
#include "tests/net/multiplayer_fixture.hpp"

namespace {

using core::Value;
using nettest::Peer;

// Peers with their own engine and client join rooms over the loopback network, and the tests check
// how objects and helpers react to the room's properties. An object settles whether it is active
// when it is created, so a test has to set up the room before it calls Spawn. The later tests
// follow a NetworkHelper as the room changes and check how mode names are parsed.
class GameModeRooms : public nettest::Multiplayer<nettest::LoopbackBackend> {
 protected:
  // Objects made as a scene makes them: fields first, then creation.
  static engine::SceneObject& Spawn(engine::Engine& e, GameMode mode) {
    const std::string name = "Only" + ToString(mode);
    engine::SceneObject* t = e.Templates().Find(name);
    // A test may spawn the same mode several times on one engine. The template is made once and
    // found again by its name, "OnlyFFA" for FFA.
    if (!t) {
      t = &e.Templates().Create(name);
      // The mode goes on the template so that the copy already has it when it is created. Setting
      // it on the copy would come after the decision.
      t->AddComponent<qv_GameModeObject>().m_GameMode = mode;
    }
    return e.Instantiate(*t);
  }

  void CreateRoom(Peer& peer, const std::string& room, const char* mode) {
    net::RoomOptions options;
    // The key RoomFrienlyFire is spelled the same way where the helper test reads it back; the two
    // must stay equal.
    options.properties = {{"GameMode", Value(mode)}, {"RoomFrienlyFire", Value(false)}};
    JoinAll(room, {&peer}, options);
  }
};

TEST_F(GameModeRooms, ActiveOnlyInRoomsOfItsMode) {
  Peer& ann = AddPeer("Ann");
  CreateRoom(ann, "Flags", "FFA");
  struct Case {
    GameMode mode;
    bool active;
  };
  for (const Case& c : {Case{GameMode::TDM, false}, Case{GameMode::FFA, true},
                        Case{GameMode::CTF, false}, Case{GameMode::DM, false}}) {
    SCOPED_TRACE(ToString(c.mode));
    engine::SceneObject& o = Spawn(*ann.engine, c.mode);
    EXPECT_EQ(o.ActiveSelf(), c.active);
  }

  // Ann is still in her FFA room. Bob's objects must follow the room of his own engine's client,
  // not hers.
  Peer& bob = AddPeer("Bob");
  CreateRoom(bob, "Capture", "CTF");
  EXPECT_TRUE(Spawn(*bob.engine, GameMode::CTF).ActiveSelf());
  EXPECT_FALSE(Spawn(*bob.engine, GameMode::FFA).ActiveSelf());
}

TEST_F(GameModeRooms, InactiveOutsideRoomsAndDecidedOnlyOnce) {
  // No networking at all, and connected but in no room.
  engine::Engine offline{presentationtest::Config("offline")};
  EXPECT_FALSE(Spawn(offline, GameMode::FFA).ActiveSelf());
  Peer& ann = AddPeer("Ann");
  // Makes sure that the inactive object below comes from the missing room and not from a missing
  // connection.
  ASSERT_TRUE(ann.client->IsConnected());
  EXPECT_FALSE(Spawn(*ann.engine, GameMode::FFA).ActiveSelf());

  // A room whose mode names no mode.
  CreateRoom(ann, "Odd", "Tag");
  EXPECT_FALSE(Spawn(*ann.engine, GameMode::FFA).ActiveSelf());

  // Later changes of the room leave made objects as they are.
  ASSERT_TRUE(ann.client->SetRoomProperties({{"GameMode", Value("FFA")}}));
  // The new property takes time to come back through the network. Spawning before it arrives would
  // still decide by the old mode "Tag".
  ASSERT_TRUE(WaitUntil([&] { return ann.client->RoomGameMode() == "FFA"; }));
  engine::SceneObject& made = Spawn(*ann.engine, GameMode::FFA);
  EXPECT_TRUE(made.ActiveSelf());
  ASSERT_TRUE(ann.client->SetRoomProperties({{"GameMode", Value("CTF")}}));
  ASSERT_TRUE(WaitUntil([&] { return ann.client->RoomGameMode() == "CTF"; }));
  // There is no event to wait for when nothing should happen, so the network gets time to deliver
  // any late effect before the check.
  Settle();
  EXPECT_TRUE(made.ActiveSelf());
}

// A role on the helper: counts the room callbacks it hears.
class RoomWatcher : public framework::NetworkHelper {
 public:
  int joined = 0;
  std::vector<core::Properties> changes;
  void OnJoinedRoom() override { ++joined; }
  void OnRoomPropertiesChanged(const core::Properties& changed) override {
    changes.push_back(changed);
  }
};

TEST_F(GameModeRooms, HelperReadsTheRoomAndHearsItWhileEnabled) {
  Peer& ann = AddPeer("Ann");
  auto& watcher = ann.engine->CreateObject("Watcher").AddComponent<RoomWatcher>();
  // Outside a room the readers give empty answers instead of failing: no mode, no properties and a
  // null value.
  EXPECT_TRUE(watcher.IsConnected());
  EXPECT_FALSE(watcher.InRoom());
  EXPECT_FALSE(watcher.CurrentGameMode().has_value());
  EXPECT_TRUE(watcher.RoomProperties().empty());
  EXPECT_TRUE(watcher.GetRoomProperty("GameMode").IsNull());

  CreateRoom(ann, "Watched", "TDM");
  EXPECT_EQ(watcher.joined, 1);
  EXPECT_TRUE(watcher.InRoom());
  EXPECT_EQ(watcher.CurrentGameMode(), GameMode::TDM);
  EXPECT_EQ(watcher.GetRoomProperty("RoomFrienlyFire"), Value(false));
  EXPECT_EQ(watcher.RoomProperties().size(), 2u);

  ASSERT_TRUE(ann.client->SetRoomProperties({{"Team1Score", Value(3)}}));
  ASSERT_TRUE(WaitUntil([&] { return !watcher.changes.empty(); }));
  EXPECT_EQ(watcher.changes.back().at("Team1Score"), Value(3));

  watcher.SetEnabled(false);
  ASSERT_TRUE(ann.client->SetRoomProperties({{"Team1Score", Value(4)}}));
  Settle();
  // The score of 4 is lost to the watcher, not kept for later: once it is enabled again, the score
  // of 5 brings the count to exactly 2.
  EXPECT_EQ(watcher.changes.size(), 1u) << "nothing heard while disabled";
  watcher.SetEnabled(true);
  ASSERT_TRUE(ann.client->SetRoomProperties({{"Team1Score", Value(5)}}));
  ASSERT_TRUE(WaitUntil([&] { return watcher.changes.size() == 2u; }));

  // Destroyed while registered: later callbacks must not reach it.
  ann.engine->Destroy(watcher.GetObject());
  // Lets the destruction finish before the next change is sent. The watcher reference is dead from
  // here on, so the test has nothing left to compare and passes if the callback does no harm.
  Frame();
  ASSERT_TRUE(ann.client->SetRoomProperties({{"Team1Score", Value(6)}}));
  Settle();
}

TEST(ParseGameMode, NamesOfTheModesOnly) {
  EXPECT_EQ(framework::ParseGameMode("TDM"), GameMode::TDM);
  EXPECT_EQ(framework::ParseGameMode("FFA"), GameMode::FFA);
  EXPECT_EQ(framework::ParseGameMode("CTF"), GameMode::CTF);
  EXPECT_EQ(framework::ParseGameMode("DM"), GameMode::DM);
  // Matching is exact: lower case, a display name, a number or a trailing space all give no mode.
  for (const char* text : {"", "ffa", "Free For All", "1", "TDM "})
    EXPECT_FALSE(framework::ParseGameMode(text).has_value()) << text;
}

}  // namespace
