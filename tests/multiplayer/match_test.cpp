// The match flow decided on the master and mirrored everywhere, the handover to a new master,
// and the death-to-respawn sequence; over loopback and the room server.
#include <gtest/gtest.h>

#include "game/definitions/player_properties.hpp"
#include "game/multiplayer/ragdoll.hpp"
#include "match_fixture.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/match/kill_camera.hpp"
#include "platform/framework/player/gun_pick_up.hpp"
#include "platform/framework/player/pick_up_relay.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/net/network_client.hpp"

namespace mptest {
namespace {

// Plays matches between several peers and checks what they see of the state, clock, scores, deaths
// and pick-ups. The settings in setUp are filled in before peers are added; time then passes by
// running frames, either directly or inside the waiting helpers. A scenario sets something off on
// one peer, such as a hit, a throw or a departure, and reads the outcome on others after a wait,
// because it has to travel over the network first. The suite is instantiated once for each backend
// in Backends.
template <typename B>
using MatchSuite = MatchTest<B>;
// Loopback is in the list in either build; the room server joins it only when FIELDOPS_ROOM_SERVER
// is defined. BackendNames puts the backend's own name into the test name, so a failure shows
// which one it came from.
TYPED_TEST_SUITE(MatchSuite, Backends, BackendNames);

TYPED_TEST(MatchSuite, WaitingStartingPlayingFinishingThenANewMatch) {
  // Two players are needed, so Ann alone must stay in Waiting. The two-second match is short
  // enough to run out by itself inside the test.
  this->setUp.minPlayers = 2;
  this->setUp.startDelay = 0.5f;
  this->setUp.timeRoom = 2;
  Peer& ann = this->AddPlayer("Ann");
  this->Enter(ann);
  ASSERT_TRUE(this->WaitUntil([&] { return this->Match(ann).State() == MatchState::Waiting; }));
  // Reaching Waiting once is not enough: the extra frames would let a match that wrongly starts
  // with one player show itself.
  this->Settle();
  EXPECT_EQ(this->Match(ann).State(), MatchState::Waiting) << "one player is not a match";
  EXPECT_TRUE(this->Match(ann).LocalWeaponManager()->WeaponsBlocked());
  EXPECT_TRUE(this->Own(ann)->isWeaponBlocked);

  Peer& bob = this->AddPlayer("Bob");
  this->Enter(bob);
  // Both peers are checked in one condition, because Bob's state is a mirror and can change later
  // than Ann's.
  ASSERT_TRUE(this->WaitUntil([&] {
    return this->Match(ann).State() == MatchState::Playing && this->Match(bob).State() == MatchState::Playing;
  }));
  for (Peer* p : {&ann, &bob}) {
    EXPECT_FALSE(this->Match(*p).LocalWeaponManager()->WeaponsBlocked());
    // The match lasts 2 seconds, so more than 1.0 left on both peers shows that the clock started
    // with play and not while Ann was waiting alone.
    EXPECT_GT(this->Match(*p).TimeLeft(), 1.0);
    EXPECT_EQ(this->Match(*p).MatchNumber(), 1);
  }
  ASSERT_TRUE(this->WaitLong([&] { return this->Match(bob).RoundEnds() == 1; }));
  EXPECT_EQ(this->Match(bob).Winner(), "No One") << "nobody scored";
  EXPECT_TRUE(this->Match(bob).LocalWeaponManager()->WeaponsBlocked()) << "round end stops the weapons";
  // The wait includes Bob's own player, since the new match number can be known before he has
  // spawned again.
  ASSERT_TRUE(this->WaitLong([&] {
    return this->Match(ann).MatchNumber() == 2 && this->Match(bob).MatchNumber() == 2 &&
           this->Match(bob).MatchesStarted() == 1 && this->Own(bob) != nullptr;
  }));
  EXPECT_EQ(PlayerProperties::GetRoomScore(*bob.client, Team::Delta), 0);
}

// Plays two rounds of one match. Delta wins the first by a kill and the second ends 0 : 0, so the
// round winner and the match winner come from different counts: 1 : 0 in rounds won.
TYPED_TEST(MatchSuite, RoundsKeepTeamsAndTheMatchGoesToTheMostRoundsWon) {
  this->setUp.minPlayers = 2;
  this->setUp.timeRoom = 2;
  this->setUp.style = RoundStyle::Rounds;
  auto players = this->Players({"Ann", "Bob"}, {Team::Delta, Team::Recon});
  Peer& ann = *players[0];
  Peer& bob = *players[1];
  // Set on Ann alone: she enters first and so creates the room, and the match flow is decided on
  // the master.
  this->Match(ann).RoundCount = 2;
  ASSERT_TRUE(this->AllCopiesArrived(players));
  ASSERT_TRUE(this->WaitUntil([&] { return this->Match(bob).State() == MatchState::Playing; }));
  // Round 1 to Delta.
  DamageData hit;
  // A full-health player has 100, so 200 kills with a single hit.
  hit.Damage = 200.0f;
  // Ann hits her own copy of Bob; the hit has to travel to Bob's peer, which decides about his
  // health.
  this->CopyOf(ann, bob)->PDM->ReceiveDamage(hit);
  ASSERT_TRUE(this->WaitLong([&] { return this->Match(bob).RoundEnds() == 1; }));
  EXPECT_EQ(this->Match(bob).Winner(), "Delta");
  ASSERT_TRUE(this->WaitLong([&] { return this->Match(bob).Round() == 2 && this->Own(bob) != nullptr; }));
  EXPECT_EQ(this->Match(bob).MatchNumber(), 1) << "the same match";
  EXPECT_EQ(PlayerProperties::GetPlayerTeam(*bob.client->LocalPlayer()), Team::Recon);
  EXPECT_EQ(PlayerProperties::GetRoomScore(*bob.client, Team::Delta), 0) << "round scores restart";
  EXPECT_EQ(PlayerProperties::GetKills(*ann.client->LocalPlayer()), 1) << "player tables stay";
  // Round 2 ends 0 : 0 (no one wins it); Delta has won more rounds, so the match is Delta's.
  ASSERT_TRUE(this->WaitLong([&] { return this->Match(bob).RoundEnds() == 2; }));
  EXPECT_EQ(this->Match(bob).Winner(), "Delta");
  ASSERT_TRUE(this->WaitLong([&] { return this->Match(bob).MatchNumber() == 2; }));
  EXPECT_EQ(this->Match(bob).Round(), 1);
  ASSERT_TRUE(this->WaitUntil([&] { return PlayerProperties::GetKills(*ann.client->LocalPlayer()) == 0; }))
      << "a new match resets the tables";
}

// Ann creates the room and is its first master. One kill is scored under her and one under her
// successor, so the final 1 : 1 needs both the kept score and a new master that goes on counting.
TYPED_TEST(MatchSuite, ANewMasterKeepsTheStateTheClockAndTheScores) {
  this->setUp.minPlayers = 2;
  // Ten minutes, so the match cannot run out during the respawn and handover waits.
  this->setUp.timeRoom = 600;
  auto players = this->Players({"Ann", "Bob", "Cid"}, {Team::Delta, Team::Recon, Team::Delta});
  Peer& ann = *players[0];
  Peer& bob = *players[1];
  Peer& cid = *players[2];
  ASSERT_TRUE(this->AllCopiesArrived(players));
  ASSERT_TRUE(this->WaitUntil([&] { return this->Match(cid).State() == MatchState::Playing; }));
  for (int i = 0; i < 90; ++i) this->Frame();
  // Bob kills Cid: Recon scores, decided by Ann, the master.
  DamageData hit;
  hit.Damage = 200.0f;
  this->CopyOf(bob, cid)->PDM->ReceiveDamage(hit);
  ASSERT_TRUE(this->WaitUntil([&] { return PlayerProperties::GetRoomScore(*cid.client, Team::Recon) == 1; }));
  // The end time is read before Ann leaves. A successor that restarted the clock would write
  // another value, which the exact comparison further down would catch.
  const double end = this->Match(bob).GetRoomProperty(framework::MatchKey::EndTime).template GetOr<double>(0);

  ASSERT_TRUE(ann.client->LeaveRoom());
  ASSERT_TRUE(this->WaitUntil([&] { return bob.client->PlayerCount() == 2 && cid.client->PlayerCount() == 2; }));
  // Either of the two may take over, so the test asks who it is and does not rely on an order.
  Peer& master = bob.client->IsMasterClient() ? bob : cid;
  EXPECT_TRUE(master.client->IsMasterClient());
  EXPECT_EQ(this->Match(master).State(), MatchState::Playing);
  EXPECT_EQ(this->Match(master).GetRoomProperty(framework::MatchKey::EndTime).template GetOr<double>(0), end);

  // Cid is back; he kills Bob: the new master adds to Delta.
  ASSERT_TRUE(this->WaitLong([&] { return this->CopyOf(cid, bob) && this->CopyOf(bob, cid) &&
                                           this->CopyOf(cid, bob)->m_ReceivedNetworkUpdate; }));
  for (int i = 0; i < 90; ++i) this->Frame();
  // The same hit of 200 is used again, this time from Cid's peer on his copy of Bob.
  this->CopyOf(cid, bob)->PDM->ReceiveDamage(hit);
  ASSERT_TRUE(this->WaitUntil([&] {
    return PlayerProperties::GetRoomScore(*bob.client, Team::Delta) == 1 &&
           PlayerProperties::GetRoomScore(*cid.client, Team::Delta) == 1;
  }));
  EXPECT_TRUE(this->WaitUntil([&] { return this->Match(bob).KillsSeen() == 2 && this->Match(cid).KillsSeen() == 2; }))
      << "both kill notices reach the two who stayed";
  // Recon still has the point it won under Ann, and the second kill has not been added to the
  // wrong team.
  for (Peer* p : {&bob, &cid}) EXPECT_EQ(PlayerProperties::GetRoomScore(*p->client, Team::Recon), 1);
}

// Follows one death along Ann's clock. With a respawn time of 6 seconds, the fade is due after two
// thirds, at 4.0, and the new player at 6.0; both are checked 0.1 second before and after.
TYPED_TEST(MatchSuite, DeathRagdollKillCameraFadeAndRespawnOnTime) {
  auto players = this->Players({"Ann", "Bob"}, {Team::Delta, Team::Recon});
  Peer& ann = *players[0];
  Peer& bob = *players[1];
  ASSERT_TRUE(this->AllCopiesArrived(players));
  this->Match(ann).RespawnTime = 6.0f;
  for (int i = 0; i < 90; ++i) this->Frame();
  DamageData hit;
  hit.Damage = 150.0f;
  hit.GunID = kSniper;
  this->CopyOf(bob, ann)->PDM->ReceiveDamage(hit);
  ASSERT_TRUE(this->WaitUntil([&] { return ann.engine->FindObjectOfType<qv_Ragdoll>() != nullptr; }));
  // The later times count from here, the moment the ragdoll was found on Ann's peer.
  const float died = ann.engine->Clock().Time();
  auto* hud = framework::MatchHud::Instance(*ann.engine);
  EXPECT_EQ(hud->KillCamKiller(), "Bob");
  EXPECT_EQ(hud->KillCamGun(), kSniper);
  // This reference holds only while the ragdoll lives; it is gone by the end of the test and must
  // not be used after the respawn.
  qv_Ragdoll& ragdoll = *ann.engine->FindObjectOfType<qv_Ragdoll>();
  ASSERT_NE(ragdoll.KillCam.Get(), nullptr);
  EXPECT_TRUE(ragdoll.KillCam->IsEnabled());
  EXPECT_EQ(ragdoll.KillCam->Killer(), "Bob");
  // The camera looks at Ann's copy of her killer, or at nothing if she has no such copy.
  EXPECT_EQ(ragdoll.KillCam->Target(), this->CopyOf(ann, bob) ? &this->CopyOf(ann, bob)->GetObject() : nullptr);
  this->Settle();
  EXPECT_EQ(this->Own(ann), nullptr) << "the body left";
  // Her rifle fell where she died, on both clients, and goes away by itself.
  for (Peer* p : players) {
    auto drops = p->engine->FindObjectsOfType<framework::GunPickUp>();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0]->GunID, kRifle);
    EXPECT_TRUE(drops[0]->AutoDestroy);
  }
  EXPECT_EQ(this->CopyOf(bob, ann), nullptr) << "on every client";

  // Runs frames until the given number of seconds after the death. Calls must come in rising
  // order, as it cannot go back; frames already spent, such as those in Settle, count too.
  auto at = [&](float seconds) {
    while (ann.engine->Clock().Time() - died < seconds) this->Frame();
  };
  at(3.9f);
  EXPECT_EQ(hud->FadeCount(), 0);
  at(4.1f);
  EXPECT_EQ(hud->FadeCount(), 1) << "fade in after two thirds of the respawn time";
  at(5.9f);
  // Still no player just before the respawn time, so the spawn found at 6.1 is neither early nor
  // left over.
  EXPECT_EQ(this->Own(ann), nullptr);
  at(6.1f);
  ASSERT_NE(this->Own(ann), nullptr) << "spawned after the respawn time";
  EXPECT_FALSE(hud->KillCamShown());
  // The ragdoll gets one more frame after the spawn before it has to be gone.
  this->Frame();
  EXPECT_EQ(ann.engine->FindObjectOfType<qv_Ragdoll>(), nullptr);
  EXPECT_EQ(this->Own(ann)->PDM->health, 100.0f);
}

// Goes through the lobby instead of Enter, so both peers are connected but in no room at the
// start.
TYPED_TEST(MatchSuite, LobbyCreatesListsAndJoinsRooms) {
  Peer& ann = this->AddPlayer("Ann");
  Peer& bob = this->AddPlayer("Bob");
  auto& annLobby = *ann.engine->template FindObjectOfType<framework::Lobby>();
  auto& bobLobby = *bob.engine->template FindObjectOfType<framework::Lobby>();
  framework::RoomSettings room;
  room.Name = "Listed";
  room.Mode = GameMode::FFA;
  room.WithBots = true;
  room.Password = "sesame";
  ASSERT_TRUE(annLobby.CreateRoom(room));
  ASSERT_TRUE(this->WaitUntil([&] { return ann.client->InRoom(); }));
  EXPECT_EQ(ann.client->GetRoomProperty(PropertyKey::withbots), core::Value(true));
  // The setting was left alone, so its default of false must still be written as a room property.
  EXPECT_EQ(ann.client->GetRoomProperty(PropertyKey::RoomFrienlyFire), core::Value(false));
  EXPECT_EQ(ann.client->RoomGameMode(), "FFA");
  ASSERT_TRUE(bobLobby.RefreshRoomList());
  ASSERT_TRUE(this->WaitUntil([&] { return bobLobby.Rooms().size() == 1; }));
  // Ann is the one player inside, and 16 is the limit when the settings name none; the mode
  // appears by its display text, not as FFA.
  EXPECT_EQ(framework::Lobby::RoomLine(bobLobby.Rooms()[0]), "Listed  1/16  Free For All");
  // True means only that the request went out. The refusal of the password comes later and shows
  // as a status text.
  ASSERT_TRUE(bobLobby.JoinFromList(0, "wrong"));
  ASSERT_TRUE(this->WaitUntil([&] { return !bobLobby.Status().empty(); }));
  EXPECT_FALSE(bob.client->InRoom());
  ASSERT_TRUE(bobLobby.JoinFromList(0, "sesame"));
  ASSERT_TRUE(this->WaitUntil([&] { return bob.client->InRoom() && this->Own(bob); }));
  EXPECT_EQ(PlayerProperties::GetPlayerTeam(*bob.client->LocalPlayer()), Team::All) << "one team in FFA";
  framework::RoomSettings tdmBots;
  tdmBots.Mode = GameMode::CTF;
  // The mode here is CTF, so the request for bots is turned into false when the options are built.
  tdmBots.WithBots = true;
  EXPECT_EQ(tdmBots.ToOptions().properties.at(PropertyKey::withbots), core::Value(false))
      << "bots only in TDM and FFA";
}

// Whether Bob's last call still gets out before he disconnects is left open. The others may both
// have the weapon or both lack it, but they must not differ.
TYPED_TEST(MatchSuite, APlayerVanishingMidThrowLeavesEveryoneAgreeing) {
  auto players = this->Players({"Ann", "Bob", "Cid"});
  Peer& ann = *players[0];
  Peer& bob = *players[1];
  Peer& cid = *players[2];
  ASSERT_TRUE(this->AllCopiesArrived(players));
  // Bob throws and is gone in the same frame, his copy with him.
  framework::PickUpRelay::Instance(*bob.engine)->TrownGun(kPistol, {0.0f, 1.0f, 0.0f}, {2, 3}, false);
  bob.client->Disconnect();
  ASSERT_TRUE(this->WaitLong([&] { return ann.client->PlayerCount() == 2 && cid.client->PlayerCount() == 2; }));
  this->Settle();
  const auto annDrops = ann.engine->template FindObjectsOfType<framework::GunPickUp>();
  const auto cidDrops = cid.engine->template FindObjectsOfType<framework::GunPickUp>();
  ASSERT_EQ(annDrops.size(), cidDrops.size());
  // If the weapon did arrive, it must also still work: the names match, and Ann's pick-up removes
  // it on Cid's peer as well.
  if (!annDrops.empty()) {
    EXPECT_EQ(annDrops[0]->ItemObject().Name(), cidDrops[0]->ItemObject().Name());
    annDrops[0]->PickUp();
    ASSERT_TRUE(this->WaitUntil([&] {
      return ann.engine->template FindObjectsOfType<framework::GunPickUp>().empty() &&
             cid.engine->template FindObjectsOfType<framework::GunPickUp>().empty();
    }));
  }
  // The match goes on between the two who stayed.
  EXPECT_EQ(this->Match(ann).State(), MatchState::Playing);
  EXPECT_EQ(this->Match(cid).State(), MatchState::Playing);
}

}  // namespace
}  // namespace mptest
