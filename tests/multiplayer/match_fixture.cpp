/*
 * Sets up a match among several peers, each with an engine and a client of its own, and finds
 * their player objects. AddPlayer prepares a peer's weapons, templates and arena, and Enter then
 * brings it into the shared room. Players does both for a whole group, and AllCopiesArrived waits
 * until everyone has received everyone else. The settings in setUp are read along the way, so a
 * test must change them before these calls.
 */
#include "match_fixture.hpp"

#include "game/definitions/player_properties.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/net/network_client.hpp"

namespace mptest {

// Points into the engine's own settings, so the caller does not own the entry.
qv_GunInfo* StandInWeapon::CatalogueEntry() const {
  return &framework::GameSettings::Of(GetEngine()).GetWeapon(id);
}

namespace {
std::shared_ptr<qv_GunInfo> Entry(const char* name, GunType type, const char* pickUp) {
  auto info = std::make_shared<qv_GunInfo>();
  info->Name = name;
  info->Type = type;
  info->Damage = 30;
  info->PickUpPrefab = pickUp;
  return info;
}
}  // namespace

template <typename Backend>
Peer& MatchTest<Backend>::AddPlayer(const std::string& nick) {
  Peer& peer = this->AddPeer(nick);
  engine::Engine& e = *peer.engine;
  auto& settings = framework::GameSettings::Of(e);
  // Every peer gets freshly made entries, so no weapon data is shared between engines.
  settings.Weapons = {Entry("Rifle", GunType::Machinegun, "RiflePickUp"),
                      Entry("Pistol", GunType::Pistol, "PistolPickUp"),
                      Entry("Sniper", GunType::Sniper, "SniperPickUp"),
                      Entry("Knife", GunType::Knife, ""),
                      Entry("Grenade", GunType::Grenade, "")};
  multiplayer::MatchWorldOptions world;
  world.loadout = {kRifle, kPistol, kKnife, kGrenade};
  world.minPlayers = setUp.minPlayers;
  world.startDelay = setUp.startDelay;
  world.addWeapon = [](engine::SceneObject& weapons, int id) {
    engine::SceneObject& object = weapons.CreateChild("FP " + std::to_string(id));
    object.SetActive(false);
    object.AddComponent<StandInWeapon>().id = id;
  };
  multiplayer::BuildMatchTemplates(e, world);
  multiplayer::BuildMatchArena(e, world);
  return peer;
}

template <typename Backend>
void MatchTest<Backend>::Enter(Peer& peer) {
  framework::RoomSettings room;
  room.Name = roomName;
  // Any mode text other than "FFA" gives a team match.
  room.Mode = setUp.mode == "FFA" ? GameMode::FFA : GameMode::TDM;
  room.FriendlyFire = setUp.friendlyFire;
  room.TimeRoom = setUp.timeRoom;
  room.MaxKills = setUp.maxKills;
  room.AutoTeam = setUp.autoTeam;
  room.Style = setUp.style;
  room.MaxPlayers = setUp.maxPlayers;
  room.WithBots = setUp.withBots;
  // Whoever enters while no peer is in a room creates it; the rest join by name, so only the
  // creator's options are sent.
  const bool first = std::none_of(this->peers.begin(), this->peers.end(),
                                  [](auto& p) { return p->client->InRoom(); });
  if (first) ASSERT_TRUE(peer.client->CreateRoom(room.Name, room.ToOptions()));
  else ASSERT_TRUE(peer.client->JoinRoom(room.Name));
  ASSERT_TRUE(this->WaitUntil([&] { return peer.client->InRoom() && Own(peer) != nullptr; }))
      << peer.client->NickName() << " enters";
}

template <typename Backend>
std::vector<Peer*> MatchTest<Backend>::Players(const std::vector<std::string>& nicks,
                                               const std::vector<Team>& teams) {
  std::vector<Peer*> out;
  for (std::size_t i = 0; i < nicks.size(); ++i) {
    out.push_back(&AddPlayer(nicks[i]));
    // Must happen before Enter, which copies autoTeam into the room. A single listed team turns
    // automatic choice off for everyone; peers beyond the list get no preference set.
    if (i < teams.size()) {
      framework::RoomMenu::Instance(*out.back()->engine)->PreferredTeam = teams[i];
      setUp.autoTeam = false;
    }
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    Enter(*out[i]);
    // A fatal failure inside Enter returns only from Enter, so it is checked here before waiting
    // on a peer that never arrived.
    if (::testing::Test::HasFatalFailure()) return out;
    // The next one balances the teams on what everyone chose so far.
    EXPECT_TRUE(this->WaitUntil([&] {
      // Checks every pair of peers entered so far, themselves included: with i = 1 that is four
      // pairs, and each peer must know the other's team.
      for (std::size_t a = 0; a <= i; ++a)
        for (std::size_t b = 0; b <= i; ++b) {
          const int actor = out[b]->client->LocalPlayer()->ActorNumber();
          const net::Player* seen = out[a]->client->GetPlayer(actor);
          if (!seen || PlayerProperties::GetPlayerTeam(*seen) == Team::None) return false;
        }
      return true;
    }));
  }
  return out;
}

template <typename Backend>
framework::MatchManager& MatchTest<Backend>::Match(Peer& peer) {
  return *framework::MatchManager::Instance(*peer.engine);
}

template <typename Backend>
qv_PlayerSync* MatchTest<Backend>::Own(Peer& peer) {
  // Null until the local player has spawned, which is what Enter waits for.
  engine::SceneObject* player = Match(peer).LocalPlayer();
  return player ? player->GetComponent<qv_PlayerSync>() : nullptr;
}

template <typename Backend>
qv_PlayerSync* MatchTest<Backend>::CopyOf(Peer& peer, Peer& owner) {
  // The view ID is the same on every peer, so the owner's ID finds its copy in the other client.
  // The result is null while either side is still missing.
  qv_PlayerSync* own = Own(owner);
  net::NetworkView* ownView = own ? own->GetComponent<net::NetworkView>() : nullptr;
  if (!ownView) return nullptr;
  net::NetworkView* view = peer.client->GetView(ownView->ViewID());
  return view ? view->GetComponent<qv_PlayerSync>() : nullptr;
}

template <typename Backend>
bool MatchTest<Backend>::AllCopiesArrived(const std::vector<Peer*>& peers) {
  return this->WaitUntil([&] {
    for (Peer* a : peers)
      for (Peer* b : peers) {
        if (a == b) continue;
        qv_PlayerSync* copy = CopyOf(*a, *b);
        // The object existing is not enough; it must also have received its first update. Three
        // peers make six copies to wait for.
        if (!copy || !copy->m_ReceivedNetworkUpdate) return false;
      }
    return true;
  });
}

// The member templates are defined in this source file, so each backend needs an explicit
// instantiation here or its tests will not link.
template class MatchTest<nettest::LoopbackBackend>;
#ifdef FIELDOPS_ROOM_SERVER
template class MatchTest<nettest::ServerBackend>;
#endif

}  // namespace mptest
