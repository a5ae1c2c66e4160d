// The game's side of the room service, one per Engine: connection, rooms, players, properties,
// network views, remote calls and state streams. Registered as an engine system, it delivers
// what arrived at the start of each frame and sends the state streams at the end of it, all on
// the game thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/log.hpp"
#include "platform/core/math.hpp"
#include "platform/core/value.hpp"
#include "platform/engine/engine.hpp"
#include "platform/net/callbacks.hpp"
#include "platform/net/protocol/transport.hpp"
#include "platform/net/types.hpp"

namespace net {

class LoopbackNetwork;
class NetworkView;

class NetworkClient final : public engine::EngineSystem {
 public:
  static constexpr int kDefaultSendRate = 20;

  explicit NetworkClient(engine::Engine& engine);
  ~NetworkClient() override;
  NetworkClient(const NetworkClient&) = delete;
  NetworkClient& operator=(const NetworkClient&) = delete;

  // The client registered with `engine`, registering one first when there is none.
  static NetworkClient& Of(engine::Engine& engine);

  engine::Engine& Engine() { return engine_; }
  core::Log& Log();

  // ---- connection ----
  // Nick name and user id travel with the connection; set them before connecting.
  void SetNickName(std::string nickName) { nickName_ = std::move(nickName); }
  const std::string& NickName() const { return nickName_; }
  void SetUserId(std::string userId) { userId_ = std::move(userId); }
  const std::string& UserId() const { return userId_; }

  // Connects through the in-process network (which must outlive the connection); its clock
  // becomes this client's clock, so timings are deterministic.
  bool ConnectLoopback(LoopbackNetwork& network);
  // Connects to a room server over UDP; timings use the steady clock. When the server does not
  // answer within the timeout, OnDisconnected(ConnectFailed) follows.
  bool ConnectToServer(const std::string& host, std::uint16_t port,
                       double connectTimeoutSeconds = 5.0);
  // Connects over any transport; `clock` gives seconds for pings and send timing.
  bool Connect(std::unique_ptr<ClientTransport> transport, std::function<double()> clock);
  void Disconnect();
  // The service accepted us (after the handshake).
  bool IsConnected() const { return connected_; }
  bool IsConnecting() const { return transport_ != nullptr && !connected_; }
  bool InRoom() const { return inRoom_; }

  // ---- rooms ----
  // Requests; the outcome arrives as OnJoinedRoom / OnJoinRoomFailed. False (logged) when not
  // connected, or already in or entering a room.
  bool CreateRoom(const std::string& name, const RoomOptions& options = {});
  bool JoinRoom(const std::string& name, const std::string& password = {});
  bool JoinOrCreateRoom(const std::string& name, const RoomOptions& options = {});
  bool LeaveRoom();
  // Asks for the lobby list; OnRoomListUpdate follows.
  bool RequestRoomList();
  const std::vector<RoomInfo>& RoomList() const { return roomList_; }

  const std::string& RoomName() const { return roomName_; }
  int RoomMaxPlayers() const { return roomMaxPlayers_; }
  bool RoomHasPassword() const { return roomHasPassword_; }
  const std::vector<std::string>& RoomLobbyKeys() const { return lobbyKeys_; }
  const core::Properties& RoomProperties() const { return roomProperties_; }
  core::Value GetRoomProperty(std::string_view key) const;
  // The room's "GameMode" text; empty outside a room or when unset.
  std::string RoomGameMode() const;
  // Sends the keys that differ from this client's copy (null removes a key).
  bool SetRoomProperties(const core::Properties& changes);

  // ---- players ----
  // The local player while connected (actor number from the service), else null.
  Player* LocalPlayer() { return localPlayer_.get(); }
  const Player* LocalPlayer() const { return localPlayer_.get(); }
  // Players of the room in join order, the local player included.
  std::vector<Player*> PlayerList() const;
  std::vector<Player*> PlayerListOthers() const;
  Player* GetPlayer(int actorNumber) const;
  Player* MasterClient() const { return GetPlayer(masterActor_); }
  bool IsMasterClient() const { return inRoom_ && localActor_ != 0 && masterActor_ == localActor_; }
  int PlayerCount() const { return static_cast<int>(players_.size()); }
  bool SetPlayerProperties(Player& player, const core::Properties& changes);
  bool SetLocalPlayerProperties(const core::Properties& changes);

  // ---- friends ----
  // Asks about these users (user ids, or nick names); OnFriendListUpdate follows.
  bool FindFriends(const std::vector<std::string>& users);
  const std::vector<FriendRecord>& FriendList() const { return friends_; }

  // ---- views ----
  // Creates `templateName` with a network view owned by the local player on every client of
  // the room (late joiners included). Null (logged) when not in a room or the template is
  // unknown here.
  engine::SceneObject* Instantiate(const std::string& templateName, const core::Vector3& position,
                                   const core::Quaternion& rotation, core::ValueList data = {});
  // The same for a view owned by the room and controlled by the master; master only.
  engine::SceneObject* InstantiateRoomObject(const std::string& templateName,
                                             const core::Vector3& position,
                                             const core::Quaternion& rotation,
                                             core::ValueList data = {});
  // Destroys a view this client controls on every client. False (logged) otherwise.
  bool Destroy(NetworkView& view);
  NetworkView* GetView(int viewId) const;
  std::vector<NetworkView*> Views() const;

  // State streams are written this many times per second (default 20).
  void SetSendRate(int perSecond);
  int SendRate() const { return sendRate_; }

  // ---- time ----
  // Smoothed round-trip time to the service in seconds; 0 until the first pong.
  float RoundTripTime() const { return roundTripTime_; }
  int GetPing() const { return static_cast<int>(roundTripTime_ * 1000.0f + 0.5f); }
  // Estimated server clock, seconds.
  double ServerTime() const;

  // ---- callbacks ----
  void AddCallbackTarget(NetworkCallbacks* target);
  void RemoveCallbackTarget(NetworkCallbacks* target);

  // ---- driving (engine hooks; tests may also call Service() directly) ----
  void OnFrameBegin() override;
  void OnFrameEnd() override;
  void OnSceneLoaded(const engine::Scene& scene) override;
  // Polls the transport and handles everything that arrived.
  void Service();
  // Writes the state streams that are due and sends them.
  void SendStates(bool force = false);

  // Faults counted on this client (malformed packets, refused requests) for tests.
  int ProtocolFaults() const { return protocolFaults_; }
  int Refusals() const { return refusals_; }

 private:
  friend class NetworkView;
  friend class Player;

  struct ViewRecord {
    ViewInfo info;
    NetworkView* view = nullptr;  // null when the object could not be made here
    std::uint32_t sendSequence = 0;
    std::uint32_t lastReceived = 0;
    bool known = true;  // the service has it (scene views: once the master announced them)
  };

  void Handle(const TransportEvent& event);
  void HandleMessage(Message& message);
  void OnWelcome(const Welcome& m);
  void OnPong(const Pong& m);
  void OnServerDisconnect(const net::Disconnect& m);
  void OnRoomJoined(RoomJoined& m);
  void OnJoinRefused(const JoinRefused& m);
  void OnRoomLeft();
  void OnPlayerEntered(const PlayerInfo& info);
  void OnPlayerLeft(int actor);
  void OnMasterSwitched(int actor);
  void OnPropertiesChanged(const PropertiesChanged& m);
  void OnViewCreated(const ViewInfo& info);
  void OnViewDestroyed(int viewId);
  void OnCallRelay(CallRelay& m);
  void OnStateRelay(const StateRelay& m);
  void OnRequestRefused(const RequestRefused& m);

  bool CanRequestRoom(const char* what);
  bool SendPropertyChanges(int actor, core::Properties& copy, const core::Properties& changes);
  void Send(const Message& message);
  void ClearRoom(bool notify);
  void CloseLink(DisconnectCause cause);
  engine::SceneObject* InstantiateView(int owner, const std::string& templateName,
                                       const core::Vector3& position,
                                       const core::Quaternion& rotation, core::ValueList data);
  engine::SceneObject* SpawnView(const ViewInfo& info);
  int AllocateViewId(int owner);
  double Now() const { return clock_ ? clock_() : 0.0; }
  MessageInfo InfoFrom(int senderActor, NetworkView* view) const;
  template <typename F>
  void Notify(F&& f);

  // Views call these.
  bool ControlsView(int owner) const;
  void SendCall(NetworkView& view, std::string_view method, RpcTarget target, int targetActor,
                core::ValueList args);
  void ViewGone(NetworkView& view);
  void AddSceneView(NetworkView& view);
  void RegisterSceneViews();
  void AnnounceSceneViews();

  engine::Engine& engine_;
  std::unique_ptr<ClientTransport> transport_;
  std::function<double()> clock_;
  std::string nickName_;
  std::string userId_;
  bool connected_ = false;
  bool inRoom_ = false;
  bool roomRequestPending_ = false;
  bool leavePending_ = false;
  DisconnectCause pendingCause_ = DisconnectCause::None;

  int localActor_ = 0;
  int masterActor_ = 0;
  std::shared_ptr<Player> localPlayer_;
  std::vector<std::shared_ptr<Player>> players_;  // join order
  std::string roomName_;
  int roomMaxPlayers_ = 0;
  bool roomHasPassword_ = false;
  std::vector<std::string> lobbyKeys_;
  core::Properties roomProperties_;
  std::vector<RoomInfo> roomList_;
  std::vector<FriendRecord> friends_;

  std::map<int, ViewRecord> views_;
  std::vector<engine::Weak<NetworkView>> sceneViews_;  // placed in scenes, joined on each room
  const ViewInfo* spawning_ = nullptr;  // the view being created, for its NetworkView's Awake
  int sendRate_ = kDefaultSendRate;
  double lastStateSend_ = -1.0;

  float roundTripTime_ = 0.0f;
  double serverTimeAtPong_ = 0.0;
  double localTimeAtPong_ = 0.0;
  bool havePong_ = false;
  double lastPing_ = -1.0e9;

  std::vector<NetworkCallbacks*> callbacks_;
  int protocolFaults_ = 0;
  int refusals_ = 0;
};

}  // namespace net
