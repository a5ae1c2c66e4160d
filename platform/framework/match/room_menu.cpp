/*
 * Covers the way from the lobby into a match. Lobby turns settings into room options, sends
 * requests through the network client and keeps what the callbacks bring back: the room list and
 * the last refusal text. RoomMenu takes over inside the room: Start and OnJoinedRoom both lead to
 * EnterMatch, which resets the local player's table, clears the kill feed and, unless spectating,
 * spawns the player on the team from ChooseTeam. The entered_ flag keeps a second call from
 * repeating that.
 */
#include "platform/framework/match/room_menu.hpp"

#include "game/definitions/player_properties.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/match/kill_feed.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/framework/player/class_loadouts.hpp"
#include "platform/net/network_client.hpp"

namespace framework {

using core::Value;

net::RoomOptions RoomSettings::ToOptions() const {
  net::RoomOptions options;
  options.maxPlayers = MaxPlayers;
  options.password = Password;
  // The request for bots is dropped in other modes, so the withbots property tells what the room
  // really gets, not what was asked.
  const bool bots = WithBots && (Mode == GameMode::TDM || Mode == GameMode::FFA);
  options.properties = {
      {PropertyKey::RoomFrienlyFire, Value(FriendlyFire)},
      {PropertyKey::TimeRoom, Value(TimeRoom)},
      {PropertyKey::GameMode, Value(ToString(Mode))},
      {PropertyKey::LevelName, Value(LevelName)},
      {PropertyKey::GamePerRounds, Value(static_cast<std::int32_t>(Style))},
      {PropertyKey::AutoTeam, Value(AutoTeam)},
      {PropertyKey::CustomSceneName, Value(CustomSceneName)},
      {PropertyKey::RoomMaxKills, Value(MaxKills)},
      {PropertyKey::MaxPing, Value(MaxPing)},
      {PropertyKey::RoomPassworld, Value(Password)},
      {PropertyKey::withbots, Value(bots)},
      {PropertyKey::Team1Score, Value(0)},
      {PropertyKey::Team2Score, Value(0)},
  };
  // RoomLine looks up GameMode in a listed room's properties, so that key has to stay among these
  // for the list to show a mode.
  options.lobbyKeys = {PropertyKey::GameMode, PropertyKey::CustomSceneName, PropertyKey::MaxPing};
  return options;
}

// ---- Lobby ----

bool Lobby::CreateRoom(const RoomSettings& settings) {
  net::NetworkClient* client = Client();
  if (!client || settings.Name.empty()) return false;
  // The old refusal is cleared before the new request, so Status never shows a message from an
  // earlier attempt while this one runs.
  status_.clear();
  return client->CreateRoom(settings.Name, settings.ToOptions());
}

bool Lobby::JoinRoom(const std::string& name, const std::string& password) {
  net::NetworkClient* client = Client();
  if (!client) return false;
  status_.clear();
  return client->JoinRoom(name, password);
}

bool Lobby::JoinFromList(std::size_t index, const std::string& password) {
  // The index refers to the list of the last update, which may have shrunk since it was drawn; one
  // past the end is refused.
  if (index >= rooms_.size()) return false;
  return JoinRoom(rooms_[index].name, password);
}

bool Lobby::RefreshRoomList() {
  net::NetworkClient* client = Client();
  return client && client->RequestRoomList();
}

std::string Lobby::RoomLine(const net::RoomInfo& room) {
  // Stays empty when the property is missing or does not parse, and the line then ends after the
  // player counts.
  std::string mode;
  if (auto it = room.properties.find(PropertyKey::GameMode); it != room.properties.end())
    if (auto parsed = ParseGameMode(it->second.GetOr<std::string>(""))) mode = PlayerProperties::GetName(*parsed);
  return core::Format("{0}  {1}/{2}  {3}", room.name, room.players, room.maxPlayers, mode);
}

void Lobby::OnRoomListUpdate(const std::vector<net::RoomInfo>& rooms) { rooms_ = rooms; }

void Lobby::OnJoinRoomFailed(net::JoinRefusal cause, const std::string& message) {
  // The refusal's own name stands in when no message came with it, so the status text has
  // something to show.
  status_ = message.empty() ? std::string(net::JoinRefusalName(cause)) : message;
}

// ---- RoomMenu ----

namespace {
struct RoomMenuCache {
  engine::Weak<RoomMenu> instance;
};
}  // namespace

RoomMenu* RoomMenu::Instance(engine::Engine& engine) {
  auto& cache = engine.Context<RoomMenuCache>();
  // The search runs again whenever the weak reference is empty, so a menu from a newly loaded
  // scene replaces one that was destroyed.
  if (!cache.instance) cache.instance = engine.FindObjectOfType<RoomMenu>(true);
  return cache.instance.Get();
}

std::string RoleTag(engine::Engine& engine) {
  const GameSettings& settings = GameSettings::Of(engine);
  // A negative index or one past the staff list means nobody is signed in as staff, and the tag is
  // empty.
  if (settings.CurrentStaffIndex < 0 ||
      settings.CurrentStaffIndex >= static_cast<int>(settings.Staff.size()))
    return {};
  const StaffMember& staff = settings.Staff[static_cast<std::size_t>(settings.CurrentStaffIndex)];
  return core::Format(" <color=#{1}>[{0}]</color>", staff.Role, ColorHex(staff.RoleColor));
}

void RoomMenu::ResetPlayerTable() {
  net::NetworkClient* client = Client();
  if (!client || !client->InRoom()) return;
  client->SetLocalPlayerProperties({{PropertyKey::Team, Value(ToString(Team::None))},
                                    {PropertyKey::Kills, Value(0)},
                                    {PropertyKey::Deaths, Value(0)},
                                    {PropertyKey::Score, Value(0)},
                                    {PropertyKey::UserRole, Value(RoleTag(GetEngine()))}});
}

// In FFA everyone shares Team::All. With auto-team off, a preferred team is taken as it is.
// Otherwise the other players are counted and the smaller team wins: 3 Delta against 2 Recon gives
// Recon even if Delta is preferred. At 3 against 3 the preference decides, and without one the
// result is Delta.
Team RoomMenu::ChooseTeam() const {
  if (CurrentGameMode() == GameMode::FFA) return Team::All;
  const net::NetworkClient* client = Client();
  if (!GetRoomProperty(PropertyKey::AutoTeam).GetOr<bool>(true) && PreferredTeam != Team::None)
    return PreferredTeam;
  int delta = 0, recon = 0;
  if (client)
    for (const net::Player* p : client->PlayerListOthers()) {
      const Team t = PlayerProperties::GetPlayerTeam(*p);
      if (t == Team::Delta) ++delta;
      if (t == Team::Recon) ++recon;
    }
  if (delta == recon && PreferredTeam != Team::None) return PreferredTeam;
  return recon < delta ? Team::Recon : Team::Delta;
}

bool RoomMenu::IsMatchFinished() const {
  const MatchManager* manager = MatchManager::Instance(GetEngine());
  // Without a match manager the match counts as not finished.
  return manager && manager->State() == MatchState::Finishing;
}

void RoomMenu::EnterMatch() {
  if (!InRoom() || entered_) return;
  entered_ = true;
  // The reset comes before the spectator check, so a spectator also starts with no team and a zero
  // score.
  ResetPlayerTable();
  if (KillFeedList* feed = KillFeedList::Instance(GetEngine())) feed->Clear();
  if (isSpectator) return;
  if (MatchManager* manager = MatchManager::Instance(GetEngine())) manager->SpawnPlayer(ChooseTeam());
}

void RoomMenu::Start() {
  // The saved class first; the loadout store's choice, when the game keeps one, wins.
  PlayerClasses& classes = PlayerClasses::Of(GetEngine());
  classes.CurrentClass = PlayerProperties::GetSavePlayerClass(GetEngine(), classes.CurrentClass);
  // Must follow the saved class above, because the later assignment wins; it must also precede
  // EnterMatch, so the class is settled before the player spawns.
  if (LoadoutStore* store = classes.FindStore(GetEngine())) classes.CurrentClass = store->ChosenClass();
  if (InRoom()) EnterMatch();
}

void RoomMenu::OnJoinedRoom() {
  // A new room is a new match: without this, the guard in EnterMatch would skip the reset and the
  // spawn.
  entered_ = false;
  EnterMatch();
}

}  // namespace framework
