/*
 * Keeps a local mirror of a room held by a remote service and turns game calls into messages to
 * it. Incoming traffic runs one way: Service polls the transport, Handle decodes each packet,
 * HandleMessage picks the handler, and the handler updates the mirror before Notify tells the
 * game. Room requests change only a pending flag until the reply arrives, while property writes,
 * view creation and view destruction take effect here at once and are then settled by the service.
 * The order is connect, welcome, join, then views, calls and states. CloseLink undoes the
 * connection and ClearRoom undoes the room, and both rely on views_, players_ and the flags
 * changing together.
 */
#include "platform/net/network_client.hpp"

#include <algorithm>
#include <chrono>

#include "platform/core/format.hpp"
#include "platform/net/network_view.hpp"
#include "platform/net/protocol/enet_transport.hpp"
#include "platform/net/protocol/loopback.hpp"
#include "platform/net/protocol/state_stream.hpp"

namespace net {

namespace {
// Counted in seconds of the client's own clock, which on a loopback connection is the network's
// clock and not wall time.
constexpr double kPingInterval = 1.0;
// Weight of a new round-trip sample in the smoothed estimate.
constexpr float kRttWeight = 0.25f;

}  // namespace

// ---- Player ----

bool Player::IsMasterClient() const {
  // Compares actor numbers, so the answer follows masterActor_ without a flag on each player. A
  // player whose client_ was cleared on leaving answers false.
  return client_ != nullptr && client_->InRoom() && client_->masterActor_ == actorNumber_;
}

core::Value Player::GetProperty(std::string_view key) const {
  auto it = properties_.find(key);
  return it == properties_.end() ? core::Value() : it->second;
}

// Goes through the client, which decides whether the change is sent or only kept locally. Once
// client_ is null this returns false and changes nothing.
bool Player::SetCustomProperties(const core::Properties& changes) {
  return client_ != nullptr && client_->SetPlayerProperties(*this, changes);
}

std::string Player::ToString() const {
  return core::Format("#{0} '{1}'", actorNumber_, nickName_);
}

// ---- NetworkClient ----

NetworkClient::NetworkClient(engine::Engine& engine) : engine_(engine) {}

NetworkClient::~NetworkClient() {
  // Views outlive us only as plain components; make them forget this client.
  for (auto& [id, record] : views_)
    if (record.view) record.view->client_ = nullptr;
  if (transport_) transport_->Disconnect();
}

NetworkClient& NetworkClient::Of(engine::Engine& engine) {
  if (NetworkClient* existing = engine.GetSystem<NetworkClient>()) return *existing;
  // The reference is taken before the move because the unique_ptr is empty afterwards. The object
  // itself stays at the same address, now owned by the engine.
  auto client = std::make_unique<NetworkClient>(engine);
  NetworkClient& ref = *client;
  engine.AddSystem(std::move(client));
  return ref;
}

core::Log& NetworkClient::Log() { return engine_.Log(); }

bool NetworkClient::ConnectLoopback(LoopbackNetwork& network) {
  return Connect(network.CreateClient(), [&network] { return network.Now(); });
}

bool NetworkClient::ConnectToServer(const std::string& host, std::uint16_t port,
                                    double connectTimeoutSeconds) {
  EnetClientSettings settings;
  settings.host = host;
  settings.port = port;
  settings.connectTimeoutSeconds = connectTimeoutSeconds;
  const auto start = std::chrono::steady_clock::now();
  // The clock counts from the moment of connecting, so times start near 0. A steady clock never
  // jumps when the system time is changed, which would otherwise distort round-trip samples and
  // send timing.
  return Connect(std::make_unique<EnetClientTransport>(settings), [start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
}

// One link at a time: a second call is refused until CloseLink has released transport_. Returning
// true means only that the attempt has begun; connected_ stays false until the service's Welcome
// has been handled. The old pending cause is cleared first, so it can't be reported for the new
// link.
bool NetworkClient::Connect(std::unique_ptr<ClientTransport> transport,
                            std::function<double()> clock) {
  if (transport_) {
    Log().Warning("NetworkClient: already connected or connecting.");
    return false;
  }
  if (!transport) return false;
  transport_ = std::move(transport);
  clock_ = std::move(clock);
  pendingCause_ = DisconnectCause::None;
  transport_->Connect();
  return true;
}

void NetworkClient::Disconnect() {
  if (!transport_) return;
  // A cause already recorded, such as one the server sent, is kept, so the game hears the real
  // reason and not its own request.
  if (pendingCause_ == DisconnectCause::None) pendingCause_ = DisconnectCause::ClientRequest;
  transport_->Disconnect();
  // The transport reports the end from its next Poll(); finish it now so the caller sees a
  // disconnected client at once.
  Service();
  // Covers a transport whose Poll did not report the end. If it did, CloseLink has already run
  // inside Service and transport_ is null.
  if (transport_) CloseLink(DisconnectCause::ClientRequest);
}

// Brings the client back to its unconnected state, then reports it. A pending cause wins over the
// argument: if the server announced a reason and the transport then ends with a different one, the
// announced reason is passed on. ClearRoom runs first, so a client in a room gets OnLeftRoom
// before OnDisconnected. An attempt that never reached Welcome is reported too, because transport_
// alone makes wasConnected true.
void NetworkClient::CloseLink(DisconnectCause cause) {
  if (pendingCause_ != DisconnectCause::None) cause = pendingCause_;
  const bool wasConnected = connected_ || transport_ != nullptr;
  ClearRoom(true);
  connected_ = false;
  roomRequestPending_ = false;
  leavePending_ = false;
  localPlayer_.reset();
  localActor_ = 0;
  havePong_ = false;
  roundTripTime_ = 0.0f;
  transport_.reset();
  pendingCause_ = DisconnectCause::None;
  if (wasConnected) {
    Log().Info(core::Format("Disconnected: {0}", DisconnectCauseName(cause)));
    Notify([cause](NetworkCallbacks& c) { c.OnDisconnected(cause); });
  }
}

// Without a transport the message is dropped silently, so callers that must tell the game about a
// failure check their own state first.
void NetworkClient::Send(const Message& message) {
  if (transport_) transport_->Send(message);
}

// ---- rooms ----

bool NetworkClient::CanRequestRoom(const char* what) {
  if (!connected_) {
    Log().Warning(core::Format("{0}: not connected.", what));
    return false;
  }
  if (inRoom_ || roomRequestPending_) {
    Log().Warning(core::Format("{0}: already in or entering a room.", what));
    return false;
  }
  return true;
}

// Passing CanRequestRoom implies connected_, and OnWelcome sets localPlayer_ in the same step, so
// the player can be dereferenced here. roomRequestPending_ then blocks further room requests until
// OnRoomJoined, OnJoinRefused or CloseLink clears it. The message type needs the net:: prefix
// because the member function of the same name hides it.
bool NetworkClient::CreateRoom(const std::string& name, const RoomOptions& options) {
  if (!CanRequestRoom("CreateRoom")) return false;
  roomRequestPending_ = true;
  Send(net::CreateRoom{name, options, localPlayer_->properties_});
  return true;
}

bool NetworkClient::JoinRoom(const std::string& name, const std::string& password) {
  if (!CanRequestRoom("JoinRoom")) return false;
  roomRequestPending_ = true;
  Send(net::JoinRoom{name, password, localPlayer_->properties_});
  return true;
}

bool NetworkClient::JoinOrCreateRoom(const std::string& name, const RoomOptions& options) {
  if (!CanRequestRoom("JoinOrCreateRoom")) return false;
  roomRequestPending_ = true;
  Send(net::JoinOrCreateRoom{name, options, localPlayer_->properties_});
  return true;
}

// The client stays in the room until RoomLeft arrives, so inRoom_ is still true after this
// returns. leavePending_ makes a second call return false without sending again.
bool NetworkClient::LeaveRoom() {
  if (!inRoom_ || leavePending_) return false;
  leavePending_ = true;
  Send(net::LeaveRoom{});
  return true;
}

bool NetworkClient::RequestRoomList() {
  if (!connected_) return false;
  Send(LobbyListRequest{});
  return true;
}

core::Value NetworkClient::GetRoomProperty(std::string_view key) const {
  auto it = roomProperties_.find(key);
  return it == roomProperties_.end() ? core::Value() : it->second;
}

std::string NetworkClient::RoomGameMode() const {
  if (!inRoom_) return {};
  return GetRoomProperty("GameMode").GetOr<std::string>({});
}

// Sends only real differences. With a copy of {A: 1, B: 2} and changes of {A: 1, B: 3, C: null},
// only B is sent: A is equal, and removing the absent C would do nothing. If nothing differs the
// result is false and there is no traffic, so false does not always mean an error.
bool NetworkClient::SendPropertyChanges(int actor, core::Properties& copy,
                                        const core::Properties& changes) {
  if (!inRoom_) {
    Log().Warning("Properties can only be set in a room.");
    return false;
  }
  core::Properties changed;
  for (const auto& [key, value] : changes) {
    auto it = copy.find(key);
    const bool differs = it == copy.end() ? !value.IsNull() : !(it->second == value);
    if (differs) changed.emplace(key, value);
  }
  if (changed.empty()) return false;
  // The copy changes at once so the writer reads its own write; the service's echo, which
  // every client applies in the same order, is what finally counts.
  ApplyPropertyChanges(copy, changed);
  Send(SetProperties{actor, std::move(changed)});
  return true;
}

bool NetworkClient::SetRoomProperties(const core::Properties& changes) {
  return SendPropertyChanges(kRoomActor, roomProperties_, changes);
}

// Outside a room only the local player can be changed, and nothing is sent then: the table travels
// later inside the create or join message. In a room the change goes through the difference check,
// with the player's actor number naming the table.
bool NetworkClient::SetPlayerProperties(Player& player, const core::Properties& changes) {
  if (!inRoom_) {
    // Before joining, the local table is kept and handed to the service with the join.
    if (player.isLocal_) {
      ApplyPropertyChanges(player.properties_, changes);
      return true;
    }
    return false;
  }
  return SendPropertyChanges(player.actorNumber_, player.properties_, changes);
}

bool NetworkClient::SetLocalPlayerProperties(const core::Properties& changes) {
  return localPlayer_ && SetPlayerProperties(*localPlayer_, changes);
}

// ---- players ----

std::vector<Player*> NetworkClient::PlayerList() const {
  std::vector<Player*> out;
  for (const auto& p : players_) out.push_back(p.get());
  return out;
}

std::vector<Player*> NetworkClient::PlayerListOthers() const {
  std::vector<Player*> out;
  for (const auto& p : players_)
    if (!p->isLocal_) out.push_back(p.get());
  return out;
}

// Null means that the actor is not in the room now. Handlers rely on this to spot duplicates and
// messages about players who have gone.
Player* NetworkClient::GetPlayer(int actorNumber) const {
  for (const auto& p : players_)
    if (p->actorNumber_ == actorNumber) return p.get();
  return nullptr;
}

// ---- friends ----

bool NetworkClient::FindFriends(const std::vector<std::string>& users) {
  if (!connected_) return false;
  Send(FriendsRequest{users});
  return true;
}

// ---- time ----

double NetworkClient::ServerTime() const {
  if (!havePong_) return Now();
  // Carries the server time of the last pong forward by the local time passed since. If the pong
  // gave 50.04 at local time 10.08, then at local 10.58 the estimate is 50.54. Before the first
  // pong the local clock stands in, so the value can jump when that pong arrives.
  return serverTimeAtPong_ + (Now() - localTimeAtPong_);
}

// The floor of 1 keeps the division in SendStates valid: a rate of 0 or below becomes one update
// per second.
void NetworkClient::SetSendRate(int perSecond) { sendRate_ = std::max(1, perSecond); }

// ---- callbacks ----

void NetworkClient::AddCallbackTarget(NetworkCallbacks* target) {
  if (target && std::find(callbacks_.begin(), callbacks_.end(), target) == callbacks_.end())
    callbacks_.push_back(target);
}

// The slot is nulled and not erased, so a Notify that is looping over the list by index keeps its
// place. The empty slot is swept at the end of a Notify. Targets are raw pointers, so each must be
// removed before it is destroyed.
void NetworkClient::RemoveCallbackTarget(NetworkCallbacks* target) {
  std::replace(callbacks_.begin(), callbacks_.end(), target, static_cast<NetworkCallbacks*>(nullptr));
}

template <typename F>
void NetworkClient::Notify(F&& f) {
  // Targets may add or remove targets from inside a callback: removed ones are nulled, added
  // ones are called from the next event on.
  const std::size_t count = callbacks_.size();
  // The size is tested again on each pass because a callback can trigger another Notify, whose
  // sweep shortens the list.
  for (std::size_t i = 0; i < count && i < callbacks_.size(); ++i)
    if (NetworkCallbacks* target = callbacks_[i]) f(*target);
  callbacks_.erase(std::remove(callbacks_.begin(), callbacks_.end(), nullptr), callbacks_.end());
}

// ---- driving ----

void NetworkClient::OnFrameBegin() { Service(); }

// States go out before the ping. Pings need only a connection, not a room, so the round trip and
// server time are also kept fresh between rooms. Each ping carries the local send time, from which
// OnPong measures the trip.
void NetworkClient::OnFrameEnd() {
  SendStates();
  if (connected_ && Now() - lastPing_ >= kPingInterval) {
    lastPing_ = Now();
    Send(Ping{lastPing_});
  }
}

// The events are moved into a local list before any is handled, because a handler may end in
// CloseLink, which destroys the transport.
void NetworkClient::Service() {
  if (!transport_) return;
  std::vector<TransportEvent> events;
  transport_->Poll(events);
  for (const TransportEvent& event : events) {
    if (!transport_) break;  // a disconnect ended the link mid-batch
    Handle(event);
  }
}

// A link that is up is not yet a connection for the game: it only triggers Hello, and connected_
// waits for Welcome. An end without a cause counts as ConnectFailed, unless pendingCause_ already
// holds a reason. A packet that can't be decoded is counted and dropped, and the link stays open.
void NetworkClient::Handle(const TransportEvent& event) {
  switch (event.type) {
    case TransportEvent::Type::Connected:
      Send(Hello{kProtocolVersion, nickName_, userId_});
      return;
    case TransportEvent::Type::Disconnected:
      CloseLink(event.cause == DisconnectCause::None ? DisconnectCause::ConnectFailed : event.cause);
      return;
    case TransportEvent::Type::Message: {
      DecodeResult decoded = Decode(event.packet);
      if (!decoded.message) {
        ++protocolFaults_;
        Log().Warning(core::Format("Dropped a malformed message from the server: {0}", decoded.error));
        return;
      }
      HandleMessage(*decoded.message);
      return;
    }
  }
}

// Picks the handler at compile time from the type held in the variant. The message is passed as
// non-const so that a handler can move data out of it. A type that decodes correctly but has no
// handler here counts as a protocol fault.
void NetworkClient::HandleMessage(Message& message) {
  std::visit(
      [this](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Welcome>) OnWelcome(m);
        else if constexpr (std::is_same_v<M, Pong>) OnPong(m);
        else if constexpr (std::is_same_v<M, net::Disconnect>) OnServerDisconnect(m);
        else if constexpr (std::is_same_v<M, LobbyList>) {
          roomList_ = m.rooms;
          Notify([this](NetworkCallbacks& c) { c.OnRoomListUpdate(roomList_); });
        } else if constexpr (std::is_same_v<M, FriendsReply>) {
          friends_.clear();
          for (const FriendInfo& f : m.friends)
            friends_.push_back(FriendRecord{f.query, f.online, f.inRoom, f.roomName});
          Notify([this](NetworkCallbacks& c) { c.OnFriendListUpdate(friends_); });
        } else if constexpr (std::is_same_v<M, RoomJoined>) OnRoomJoined(m);
        else if constexpr (std::is_same_v<M, JoinRefused>) OnJoinRefused(m);
        else if constexpr (std::is_same_v<M, RoomLeft>) OnRoomLeft();
        else if constexpr (std::is_same_v<M, PlayerEntered>) OnPlayerEntered(m.player);
        else if constexpr (std::is_same_v<M, PlayerLeft>) OnPlayerLeft(m.actor);
        else if constexpr (std::is_same_v<M, MasterSwitched>) OnMasterSwitched(m.masterActor);
        else if constexpr (std::is_same_v<M, PropertiesChanged>) OnPropertiesChanged(m);
        else if constexpr (std::is_same_v<M, ViewCreated>) OnViewCreated(m.view);
        else if constexpr (std::is_same_v<M, ViewDestroyed>) OnViewDestroyed(m.viewId);
        else if constexpr (std::is_same_v<M, CallRelay>) OnCallRelay(m);
        else if constexpr (std::is_same_v<M, StateRelay>) OnStateRelay(m);
        else if constexpr (std::is_same_v<M, RequestRefused>) OnRequestRefused(m);
        else {
          ++protocolFaults_;
          Log().Warning(core::Format("Unexpected message from the server: {0}",
                                     MessageKindName(M::kKind)));
        }
      },
      message);
}

// Ends the handshake; a repeated Welcome is ignored. The first ping goes out at once and not after
// kPingInterval, so a round-trip time and server clock are available early. The local player
// exists before OnConnected, so the game can set its properties or ask for a room in that
// callback.
void NetworkClient::OnWelcome(const Welcome& m) {
  if (connected_) return;
  connected_ = true;
  localActor_ = m.actor;
  core::Properties keep = localPlayer_ ? localPlayer_->properties_ : core::Properties{};
  localPlayer_ = std::make_shared<Player>(this, m.actor, nickName_, userId_, true);
  localPlayer_->properties_ = std::move(keep);
  lastPing_ = Now();
  Send(Ping{lastPing_});
  Log().Info(core::Format("Connected as actor {0}.", m.actor));
  Notify([](NetworkCallbacks& c) { c.OnConnected(); });
}

// The first sample is taken as it is; later ones move the estimate by a quarter of the gap. With
// an estimate of 0.04 s and a ping sent at 10.00 and answered at 10.08, the sample is 0.08 and the
// new estimate is 0.05. Half the sample is added to the server's time, on the assumption that both
// directions take equally long: 50.00 becomes 50.04. Negative samples are raised to 0.
void NetworkClient::OnPong(const Pong& m) {
  const double now = Now();
  const float sample = static_cast<float>(std::max(0.0, now - m.clientTime));
  roundTripTime_ = havePong_ ? roundTripTime_ + kRttWeight * (sample - roundTripTime_) : sample;
  serverTimeAtPong_ = m.serverTime + 0.5 * sample;
  localTimeAtPong_ = now;
  havePong_ = true;
}

// Only records the reason. The teardown waits for the transport to report its end, when CloseLink
// picks the reason up.
void NetworkClient::OnServerDisconnect(const net::Disconnect& m) {
  pendingCause_ = m.cause;
  Log().Warning(core::Format("The server closed the connection: {0} {1}",
                             DisconnectCauseName(m.cause), m.detail));
}

// Order matters here. inRoom_ must be set before the views are created, since OnViewCreated
// ignores them outside a room. localActor_ must be set before the player loop, which uses it to
// find our own entry. masterActor_ must be set before RegisterSceneViews, which announces scene
// views only on the master.
void NetworkClient::OnRoomJoined(RoomJoined& m) {
  roomRequestPending_ = false;
  inRoom_ = true;
  leavePending_ = false;
  roomName_ = m.name;
  roomMaxPlayers_ = m.maxPlayers;
  roomHasPassword_ = m.hasPassword;
  lobbyKeys_ = m.lobbyKeys;
  roomProperties_ = m.roomProperties;
  masterActor_ = m.masterActor;
  localActor_ = m.localActor;
  players_.clear();
  for (PlayerInfo& info : m.players) {
    if (info.actor == localActor_ && localPlayer_) {
      localPlayer_->actorNumber_ = info.actor;
      localPlayer_->properties_ = info.properties;
      // The list shares the existing local Player object, so LocalPlayer() and the room's list
      // show the same properties.
      players_.push_back(localPlayer_);
    } else {
      auto p = std::make_shared<Player>(this, info.actor, info.nickName, info.userId, false);
      p->properties_ = std::move(info.properties);
      players_.push_back(std::move(p));
    }
  }
  Log().Info(core::Format("Joined room '{0}' as actor {1} ({2} players).", roomName_, localActor_,
                          players_.size()));
  // Views that exist already (late join) are made before the joined callback, so the game
  // finds them when it reacts.
  RegisterSceneViews();
  for (const ViewInfo& view : m.views) OnViewCreated(view);
  if (m.created) Notify([](NetworkCallbacks& c) { c.OnCreatedRoom(); });
  Notify([](NetworkCallbacks& c) { c.OnJoinedRoom(); });
}

void NetworkClient::OnJoinRefused(const JoinRefused& m) {
  roomRequestPending_ = false;
  const std::string message =
      core::Format("Join of room '{0}' refused: {1}", m.name, JoinRefusalName(m.cause));
  Log().Warning(message);
  Notify([&](NetworkCallbacks& c) { c.OnJoinRoomFailed(m.cause, message); });
}

void NetworkClient::OnRoomLeft() {
  if (!inRoom_) return;
  ClearRoom(true);
}

// Clearing inRoom_ first makes a nested call return at once. It also makes ControlsView false, so
// views destroyed below send no DestroyView to the service.
void NetworkClient::ClearRoom(bool notify) {
  if (!inRoom_) return;
  inRoom_ = false;
  leavePending_ = false;
  // Every view of the room goes with it, on this client only (scene views stay in their scene).
  std::vector<int> ids;
  // The ids are copied first because OnViewDestroyed erases from views_, which would invalidate
  // the iterator of a loop over the map.
  for (const auto& [id, record] : views_) ids.push_back(id);
  for (int id : ids) OnViewDestroyed(id);
  views_.clear();
  players_.clear();
  masterActor_ = 0;
  roomProperties_.clear();
  lobbyKeys_.clear();
  const std::string left = roomName_;
  roomName_.clear();
  Log().Info(core::Format("Left room '{0}'.", left));
  if (notify) Notify([](NetworkCallbacks& c) { c.OnLeftRoom(); });
}

void NetworkClient::OnPlayerEntered(const PlayerInfo& info) {
  if (!inRoom_ || GetPlayer(info.actor)) return;
  auto p = std::make_shared<Player>(this, info.actor, info.nickName, info.userId, false);
  p->properties_ = info.properties;
  players_.push_back(p);
  Notify([&](NetworkCallbacks& c) { c.OnPlayerEnteredRoom(*p); });
}

// The player leaves the list before the callback, so the game already sees the room without them,
// while the shared pointer keeps the object alive for that call. client_ is cleared last: a handle
// the game holds on to can then no longer reach this client.
void NetworkClient::OnPlayerLeft(int actor) {
  auto it = std::find_if(players_.begin(), players_.end(),
                         [actor](const auto& p) { return p->actorNumber_ == actor; });
  if (it == players_.end()) return;
  std::shared_ptr<Player> gone = *it;
  players_.erase(it);
  Notify([&](NetworkCallbacks& c) { c.OnPlayerLeftRoom(*gone); });
  gone->client_ = nullptr;
}

// The new master announces the scene views that the service does not know yet, which is why
// masterActor_ changes first. If the actor is not in the player list, the switch still counts but
// no callback is made.
void NetworkClient::OnMasterSwitched(int actor) {
  masterActor_ = actor;
  AnnounceSceneViews();
  if (Player* master = GetPlayer(actor))
    Notify([&](NetworkCallbacks& c) { c.OnMasterClientSwitched(*master); });
}

// kRoomActor selects the room's table, and other numbers select a player's. The table is updated
// before the callback, which receives only the changed keys. Changes for a player who has gone are
// ignored.
void NetworkClient::OnPropertiesChanged(const PropertiesChanged& m) {
  if (!inRoom_) return;
  core::Properties* table = nullptr;
  Player* player = nullptr;
  if (m.actor == kRoomActor) {
    table = &roomProperties_;
  } else {
    player = GetPlayer(m.actor);
    if (!player) return;
    table = &player->properties_;
  }
  ApplyPropertyChanges(*table, m.changed);
  if (player) Notify([&](NetworkCallbacks& c) { c.OnPlayerPropertiesChanged(*player, m.changed); });
  else Notify([&](NetworkCallbacks& c) { c.OnRoomPropertiesChanged(m.changed); });
}

// ---- views ----

bool NetworkClient::ControlsView(int owner) const {
  if (!inRoom_) return false;
  return owner == kRoomActor ? IsMasterClient() : owner == localActor_;
}

// Each owner has its own block of ids, so clients can pick ids without asking the service. Owner 3
// starts at 3 * kViewIdsPerActor, and if offsets 1 and 2 are taken it gets offset 3. Offset 0 is
// skipped and 0 is returned when the block is full, so 0 always means failure. Freed ids are used
// again.
int NetworkClient::AllocateViewId(int owner) {
  const int base = owner * kViewIdsPerActor;
  for (int n = 1; n < kViewIdsPerActor; ++n)
    if (!views_.count(base + n)) return base + n;
  return 0;
}

engine::SceneObject* NetworkClient::Instantiate(const std::string& templateName,
                                                const core::Vector3& position,
                                                const core::Quaternion& rotation,
                                                core::ValueList data) {
  return InstantiateView(localActor_, templateName, position, rotation, std::move(data));
}

engine::SceneObject* NetworkClient::InstantiateRoomObject(const std::string& templateName,
                                                          const core::Vector3& position,
                                                          const core::Quaternion& rotation,
                                                          core::ValueList data) {
  if (!IsMasterClient()) {
    Log().Error("InstantiateRoomObject: only the master client creates room objects.");
    return nullptr;
  }
  return InstantiateView(kRoomActor, templateName, position, rotation, std::move(data));
}

// Creates the object here first, so the caller gets it without waiting for a round trip. Nothing
// is sent if that fails. The service's echo then finds the record in OnViewCreated and does not
// create a second object.
engine::SceneObject* NetworkClient::InstantiateView(int owner, const std::string& templateName,
                                                    const core::Vector3& position,
                                                    const core::Quaternion& rotation,
                                                    core::ValueList data) {
  if (!inRoom_) {
    Log().Error(core::Format("Instantiate '{0}': not in a room.", templateName));
    return nullptr;
  }
  const int viewId = AllocateViewId(owner);
  if (viewId == 0) {
    Log().Error(core::Format("Instantiate '{0}': no free view id.", templateName));
    return nullptr;
  }
  ViewInfo info;
  info.viewId = viewId;
  info.owner = owner;
  info.prefab = templateName;
  info.position = position;
  info.rotation = rotation;
  info.data = std::move(data);
  engine::SceneObject* object = SpawnView(info);
  if (!object) return nullptr;
  Send(net::Instantiate{info});
  return object;
}

void NetworkClient::OnViewCreated(const ViewInfo& info) {
  if (!inRoom_) return;
  auto it = views_.find(info.viewId);
  if (it != views_.end()) {  // our own creation echoed back, or a scene view of ours
    it->second.known = true;
    return;
  }
  SpawnView(info);
}

engine::SceneObject* NetworkClient::SpawnView(const ViewInfo& info) {
  if (info.prefab.empty()) {
    // A scene view whose scene is not loaded here yet; it binds when the scene loads.
    views_[info.viewId] = ViewRecord{info, nullptr};
    return nullptr;
  }
  const engine::SceneObject* original = engine_.Templates().Find(info.prefab);
  if (!original) {
    Log().Error(core::Format("Network view {0}: no object template named '{1}'.", info.viewId,
                             info.prefab));
    // Remembered without an object so calls and states for it are dropped quietly.
    views_[info.viewId] = ViewRecord{info, nullptr};
    return nullptr;
  }
  // The copy's NetworkView binds itself in Awake, before its neighbours. A component that
  // spawns another view from its own Awake nests here, hence the restore.
  const ViewInfo* outer = spawning_;
  spawning_ = &info;
  engine::SceneObject& object = engine_.Instantiate(*original, info.position, info.rotation);
  spawning_ = outer;
  NetworkView* view = object.GetComponent<NetworkView>();
  // A template without a NetworkView still works: one is added here, and the Bind below gives it
  // its id, owner and data.
  if (!view) view = &object.AddComponent<NetworkView>();
  views_[info.viewId] = ViewRecord{info, view};
  view->Bind(this, info.viewId, info.owner, info.prefab, info.data);
  return &object;
}

// Kept in sceneViews_ for the client's lifetime, through weak references, so that a view can be
// bound again in each room that is joined while its scene is loaded.
void NetworkClient::AddSceneView(NetworkView& view) {
  sceneViews_.emplace_back(&view);
  if (inRoom_) RegisterSceneViews();
}

// Can be run repeatedly: views already bound to this client are skipped, and leaving a room resets
// client_ so that they are bound again in the next one. A record without an object, left by the
// master's announcement or by an unloaded scene, is taken over by the view with the same id. An id
// held by another live view is refused and the first holder keeps it.
void NetworkClient::RegisterSceneViews() {
  std::erase_if(sceneViews_, [](const engine::Weak<NetworkView>& v) { return !v; });
  for (const auto& weak : sceneViews_) {
    NetworkView* view = weak.Get();
    if (view->client_ == this) continue;
    auto it = views_.find(view->viewId_);
    if (it != views_.end() && it->second.view && it->second.view != view) {
      Log().Error(core::Format("Scene view id {0} on '{1}' is already used by '{2}'.",
                               view->viewId_, view->Name(), it->second.view->Name()));
      continue;
    }
    const bool known = it != views_.end();  // announced already by a master
    ViewInfo info;
    info.viewId = view->viewId_;
    info.owner = kRoomActor;
    info.position = view->GetTransform().Position();
    info.rotation = view->GetTransform().Rotation();
    views_[info.viewId] = ViewRecord{info, view, 0, 0, known};
    view->Bind(this, info.viewId, kRoomActor, {}, {});
  }
  AnnounceSceneViews();
}

void NetworkClient::AnnounceSceneViews() {
  // The service relays calls and states only for views it knows; the master tells it about the
  // views of its scenes as room views without a template (the other clients have them in their
  // own scenes and match them by id).
  if (!IsMasterClient()) return;
  for (auto& [id, record] : views_) {
    if (record.known || !record.view || !record.view->sceneView_) continue;
    // Marked before sending, so a later call does not announce the same view twice.
    record.known = true;
    Send(net::Instantiate{record.info});
  }
}

void NetworkClient::OnSceneLoaded(const engine::Scene& /*scene*/) {
  if (inRoom_) RegisterSceneViews();
}

// The record is erased and client_ cleared before the object is destroyed, so a ViewGone call
// during the destruction would find no record and send nothing. Unknown ids are ignored, which
// covers the service's echo of our own Destroy.
void NetworkClient::OnViewDestroyed(int viewId) {
  auto it = views_.find(viewId);
  if (it == views_.end()) return;
  NetworkView* view = it->second.view;
  views_.erase(it);
  if (view) {
    view->client_ = nullptr;  // already forgotten here
    // A scene view belongs to its scene: it only leaves the network.
    if (!view->sceneView_) engine_.Destroy(view->GetObject());
  }
}

bool NetworkClient::Destroy(NetworkView& view) {
  if (view.client_ != this || !ControlsView(view.owner_)) {
    Log().Error(core::Format("Destroy of view {0} refused: not controlled by this client.",
                             view.viewId_));
    return false;
  }
  // Sent before the local removal, because the view may no longer exist after it.
  Send(DestroyView{view.viewId_});
  OnViewDestroyed(view.viewId_);
  return true;
}

NetworkView* NetworkClient::GetView(int viewId) const {
  auto it = views_.find(viewId);
  return it == views_.end() ? nullptr : it->second.view;
}

std::vector<NetworkView*> NetworkClient::Views() const {
  std::vector<NetworkView*> out;
  for (const auto& [id, record] : views_)
    if (record.view) out.push_back(record.view);
  return out;
}

// The pointer check matters when two views claim one id: only the view that holds the record may
// change it. A scene view leaves its record behind without an object, so a view with the same id
// can bind again when the scene is loaded again.
void NetworkClient::ViewGone(NetworkView& view) {
  auto it = views_.find(view.viewId_);
  if (it == views_.end() || it->second.view != &view) return;
  // The object was destroyed here while still on the network. When this client controls it,
  // it goes everywhere; otherwise only this copy is gone and later traffic for it is dropped.
  if (!view.sceneView_ && ControlsView(it->second.info.owner)) {
    Send(DestroyView{view.viewId_});
    views_.erase(it);
    return;
  }
  it->second.view = nullptr;
}

// The send time is estimated as the arrival time minus half the smoothed round trip: an arrival at
// 50.54 with a round trip of 0.05 s gives 50.515. The sender is null if that actor is not in the
// room.
MessageInfo NetworkClient::InfoFrom(int senderActor, NetworkView* view) const {
  MessageInfo info;
  info.senderActor = senderActor;
  info.sender = GetPlayer(senderActor);
  info.arrivalTime = ServerTime();
  info.roundTripTime = roundTripTime_;
  info.timestamp = info.arrivalTime - 0.5 * roundTripTime_;
  info.view = view;
  return info;
}

// This method only sends; a call is run on a view when it comes in through OnCallRelay. The target
// actor matters only for RpcTarget::Player and is set to 0 for other targets.
void NetworkClient::SendCall(NetworkView& view, std::string_view method, RpcTarget target,
                             int targetActor, core::ValueList args) {
  if (!inRoom_) {
    Log().Warning(core::Format("RPC '{0}' on view {1}: not in a room.", method, view.viewId_));
    return;
  }
  RemoteCall call;
  call.viewId = view.viewId_;
  call.method = std::string(method);
  call.target = target;
  call.targetActor = target == RpcTarget::Player ? targetActor : 0;
  call.args = std::move(args);
  Send(call);
}

void NetworkClient::OnCallRelay(CallRelay& m) {
  auto it = views_.find(m.viewId);
  if (it == views_.end() || !it->second.view) {
    Log().Warning(core::Format("RPC '{0}' for unknown view {1} dropped.", m.method, m.viewId));
    return;
  }
  NetworkView* view = it->second.view;
  view->Deliver(m.method, m.args, InfoFrom(m.sender, view));
}

// Sends the state of each controlled view that has something observed. At 20 per second the
// interval is 0.05 s: with frames every 0.03 s and a last send at 0, the frame at 0.06 sends and
// notes 0.05, and the one at 0.12 sends and notes 0.10. After a gap of two intervals or more the
// schedule restarts from now, so missed sends are not made up in a burst. The 1e-9 absorbs
// rounding when a frame falls exactly on the interval.
void NetworkClient::SendStates(bool force) {
  if (!inRoom_ || !transport_) return;
  const double now = Now();
  const double interval = 1.0 / sendRate_;
  if (!force && lastStateSend_ >= 0.0 && now - lastStateSend_ < interval - 1e-9) return;
  // Keep the cadence even when frames do not divide the interval.
  lastStateSend_ = (lastStateSend_ >= 0.0 && now - lastStateSend_ < 2.0 * interval)
                       ? lastStateSend_ + interval
                       : now;
  for (auto& [id, record] : views_) {
    NetworkView* view = record.view;
    if (!view || !ControlsView(record.info.owner) || view->observed_.empty()) continue;
    StateStream stream = StateStream::ForWriting(&Log());
    view->Serialize(stream, InfoFrom(localActor_, view));
    if (stream.Count() == 0) continue;
    StateUpdate update;
    update.viewId = id;
    // Numbers start at 1, so the first state passes the receiver's initial lastReceived of 0. A
    // state too large to encode uses up its number, which does no harm because receivers only need
    // rising numbers, not unbroken ones.
    update.sequence = ++record.sendSequence;
    if (!EncodeStateValues(stream.Values(), update.data)) {
      Log().Error(core::Format("State stream of view {0} is too large to send.", id));
      continue;
    }
    Send(update);
  }
}

void NetworkClient::OnStateRelay(const StateRelay& m) {
  auto it = views_.find(m.viewId);
  if (it == views_.end() || !it->second.view) return;  // not made here, or already gone
  ViewRecord& record = it->second;
  // Only the controller of a view writes its stream; the service enforces it, this keeps a
  // misbehaving relay from driving our copy.
  const int controller = record.info.owner == kRoomActor ? masterActor_ : record.info.owner;
  if (m.sender != controller) {
    Log().Warning(core::Format("State of view {0} from actor {1}, who does not control it, dropped.",
                               m.viewId, m.sender));
    return;
  }
  if (ControlsView(record.info.owner)) return;  // ours: never read back
  // Only newer states count: after 7, a late 6 or a repeated 7 is dropped and 9 is accepted, even
  // if 8 never came.
  if (m.sequence <= record.lastReceived) return;  // stale
  core::ValueList values;
  if (!DecodeStateValues(m.data, values)) {
    ++protocolFaults_;
    Log().Warning(core::Format("Malformed state of view {0} dropped.", m.viewId));
    return;
  }
  // Updated only after decoding succeeds, so a malformed state does not block a valid one with the
  // same number.
  record.lastReceived = m.sequence;
  StateStream stream = StateStream::ForReading(std::move(values), &Log());
  record.view->Serialize(stream, InfoFrom(m.sender, record.view));
}

// Refusals have their own counter, apart from protocolFaults_, because the refusal itself is a
// valid message.
void NetworkClient::OnRequestRefused(const RequestRefused& m) {
  ++refusals_;
  Log().Warning(core::Format("The server refused {0}: {1} (view {2}).", MessageKindName(m.request),
                             RefusalCauseName(m.cause), m.viewId));
  if (m.request == MessageKind::Instantiate) {
    // Our optimistic copy must go: no other client has it.
    auto it = views_.find(m.viewId);
    if (it != views_.end() && it->second.info.owner == localActor_) OnViewDestroyed(m.viewId);
  }
}

}  // namespace net
