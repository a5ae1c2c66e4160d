// A network view: the identity of a scene object shared by every client of a room (view id and
// owner), the named remote calls on it and the state stream of its observed components.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/net/state_stream.hpp"
#include "platform/net/types.hpp"

namespace net {

// A component whose state travels in its view's state stream. The owner's copy is asked to
// write, every other copy to read the same entries in the same order.
class StreamObserver {
 public:
  virtual ~StreamObserver() = default;
  virtual void OnSerializeView(StateStream& stream, const MessageInfo& info) = 0;
};

class NetworkView final : public engine::Component {
 public:
  using RpcHandler = std::function<void(const core::ValueList& args, const MessageInfo& info)>;

  NetworkView() = default;
  // A copy made from a template starts off the network; receivers and observers belong to the
  // copied components, which register their own. Only a scene view id is kept.
  NetworkView(const NetworkView& other);

  int ViewID() const { return viewId_; }
  // Actor number of the owner; 0 for a view owned by the room (controlled by the master).
  int OwnerActorNr() const { return owner_; }
  bool IsRoomView() const { return owner_ == kRoomActor; }
  // The owning player, or null for a room view or an owner no longer in the room.
  Player* Owner() const;
  // This client writes the view's stream: it owns the view, or it is the master and the view
  // belongs to the room.
  bool IsMine() const;
  const core::ValueList& InstantiationData() const { return data_; }
  const std::string& TemplateName() const { return templateName_; }
  NetworkClient* Client() const { return client_; }

  // Receivers of remote calls by name. A later registration under the same name replaces the
  // earlier one.
  void RegisterRpc(std::string name, RpcHandler handler);
  void UnregisterRpc(std::string_view name);
  bool HasRpc(std::string_view name) const;

  // Sends a call by name. All runs on every client, this one included, when the service relays
  // it back, so every client runs calls to All in the same order. Others skips this client.
  void RPC(std::string_view name, RpcTarget target, core::ValueList args = {});
  void RPC(std::string_view name, const Player& target, core::ValueList args = {});

  // Components whose OnSerializeView feed the stream, in the order given. Components of the
  // same object that implement StreamObserver are added when the view starts.
  void AddObserved(StreamObserver* observer);
  void RemoveObserved(StreamObserver* observer);
  const std::vector<StreamObserver*>& Observed() const { return observed_; }

  // A view placed in a scene rather than instantiated: every client gives it the same id in
  // 1..999, it belongs to the room and the master controls it. It joins the network whenever
  // this client is in a room.
  void SetSceneViewId(int viewId);
  bool IsSceneView() const { return sceneView_; }

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  friend class NetworkClient;
  void Bind(NetworkClient* client, int viewId, int owner, std::string templateName,
            core::ValueList data);
  void Deliver(const std::string& method, const core::ValueList& args, const MessageInfo& info);
  void Serialize(StateStream& stream, const MessageInfo& info);
  void FindObservers();

  NetworkClient* client_ = nullptr;
  int viewId_ = 0;
  int owner_ = kRoomActor;
  std::string templateName_;
  core::ValueList data_;
  std::map<std::string, RpcHandler, std::less<>> rpcs_;
  std::vector<StreamObserver*> observed_;
  bool observersFound_ = false;
  bool sceneView_ = false;
};

}  // namespace net
