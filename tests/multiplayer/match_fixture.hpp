// Players of the match on the shared multiplayer fixture: each peer gets a small weapon
// catalogue, the match arena and the player template (with stand-in first-person weapons that
// carry an id and ammunition), then joins one room and spawns its player.
#pragma once

#include <string>
#include <vector>

#include "game/multiplayer/match_world.hpp"
#include "game/multiplayer/player_sync.hpp"
#include "multiplayer_fixture.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/framework/match/room_menu.hpp"
#include "platform/framework/player/first_person_weapon.hpp"

namespace mptest {

using nettest::Peer;

// Catalogue ids of the test weapons.
enum WeaponId { kRifle = 0, kPistol = 1, kSniper = 2, kKnife = 3, kGrenade = 4 };

// A first-person weapon with an id and ammunition, and nothing else.
class StandInWeapon : public framework::FirstPersonWeapon {
 public:
  int id = 0;
  int magazine = 10;
  int reserve = 20;
  int WeaponId() const override { return id; }
  qv_GunInfo* CatalogueEntry() const override;
  bool IsFiring() const override { return false; }
  bool IsAimed() const override { return false; }
  int RoundsInMagazine() const override { return magazine; }
  void Initialized() override {}
  void Setup(bool) override {}
  void DisableWeapon(bool) override {}
  bool FireRatePassed() const override { return true; }
  void OnPickUpAmmo(int bullets, int clips, int) override { reserve += bullets + clips; }
  void AddBullet(int) override {}
  void FinishReload() override {}
  void PlayReloadAudio(int) override {}
  int ReserveAmmo() const override { return reserve; }
  void SetAmmo(int clips, int bullets) override {
    reserve = clips;
    magazine = bullets;
  }
};

struct MatchSetUp {
  int minPlayers = 1;
  float startDelay = 0.0f;
  std::string mode = "TDM";
  bool friendlyFire = false;
  int timeRoom = 300;
  int maxKills = 50;
  bool autoTeam = true;
  RoundStyle style = RoundStyle::OneMacht;
  int maxPlayers = 16;
  bool withBots = false;
};

template <typename Backend>
class MatchTest : public nettest::Multiplayer<Backend> {
 protected:
  MatchSetUp setUp;
  std::string roomName = "Arena";

  // A connected peer with the match world; not in a room yet.
  Peer& AddPlayer(const std::string& nick);
  // Joins the room (the first caller creates it) and waits until its player exists.
  void Enter(Peer& peer);
  // The peers, each created and entered in order; with `teams`, each joins the team given
  // (no automatic balance, which races with the other players' team writes).
  std::vector<Peer*> Players(const std::vector<std::string>& nicks, const std::vector<Team>& teams = {});

  framework::MatchManager& Match(Peer& peer);
  // `peer`'s own player, and `peer`'s copy of `owner`'s player (null until it arrived).
  qv_PlayerSync* Own(Peer& peer);
  qv_PlayerSync* CopyOf(Peer& peer, Peer& owner);
  // WaitUntil for longer stretches (match phases and respawns take seconds).
  bool WaitLong(const std::function<bool()>& condition, int rounds = 6) {
    for (int i = 0; i < rounds; ++i)
      if (this->WaitUntil(condition)) return true;
    return false;
  }
  // Waits until every peer has a copy of every other peer's player that read the stream.
  bool AllCopiesArrived(const std::vector<Peer*>& peers);
};

}  // namespace mptest

namespace mptest {

#ifdef FIELDOPS_ROOM_SERVER
using Backends = ::testing::Types<nettest::LoopbackBackend, nettest::ServerBackend>;
#else
using Backends = ::testing::Types<nettest::LoopbackBackend>;
#endif

struct BackendNames {
  template <typename T>
  static std::string GetName(int) {
    return T::Name();
  }
};

}  // namespace mptest
