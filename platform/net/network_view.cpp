/*
 * Ties one scene object to the room's client. Outgoing calls pass from RPC to the client's
 * SendCall, incoming ones arrive in Deliver and go to the handler registered under that name, and
 * Serialize passes the state stream through the observers in turn. The client_ pointer tells
 * whether the view is on the network: Bind sets it, OnDestroy clears it, and ownership queries and
 * calls check it first.
 */
#include "platform/net/network_view.hpp"

#include <algorithm>

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/net/network_client.hpp"

namespace net {

// Members not listed here take their in-class defaults, so the copy has no client, handlers or
// observers, and observersFound_ is false, which lets it search its own object.
NetworkView::NetworkView(const NetworkView& other)
    : engine::Component(other), viewId_(other.sceneView_ ? other.viewId_ : 0),
      sceneView_(other.sceneView_) {}

Player* NetworkView::Owner() const {
  return client_ && owner_ != kRoomActor ? client_->GetPlayer(owner_) : nullptr;
}

bool NetworkView::IsMine() const { return client_ && client_->ControlsView(owner_); }

void NetworkView::RegisterRpc(std::string name, RpcHandler handler) {
  rpcs_.insert_or_assign(std::move(name), std::move(handler));
}

void NetworkView::UnregisterRpc(std::string_view name) {
  // The map's std::less<> lets find take a string_view without building a string; erasing then
  // goes through the iterator.
  auto it = rpcs_.find(name);
  if (it != rpcs_.end()) rpcs_.erase(it);
}

bool NetworkView::HasRpc(std::string_view name) const { return rpcs_.find(name) != rpcs_.end(); }

void NetworkView::RPC(std::string_view name, RpcTarget target, core::ValueList args) {
  if (!client_) {
    GetEngine().Log().Warning(
        core::Format("RPC '{0}' on '{1}': the view is not on the network.", name, Name()));
    return;
  }
  // This overload has no actor number to pass on and sends 0, so a call to a single player is
  // refused here.
  if (target == RpcTarget::Player) {
    GetEngine().Log().Error(
        core::Format("RPC '{0}': a call to one player needs the player.", name));
    return;
  }
  client_->SendCall(*this, name, target, 0, std::move(args));
}

void NetworkView::RPC(std::string_view name, const Player& target, core::ValueList args) {
  if (!client_) {
    GetEngine().Log().Warning(
        core::Format("RPC '{0}' on '{1}': the view is not on the network.", name, Name()));
    return;
  }
  client_->SendCall(*this, name, RpcTarget::Player, target.ActorNumber(), std::move(args));
}

void NetworkView::Deliver(const std::string& method, const core::ValueList& args,
                          const MessageInfo& info) {
  auto it = rpcs_.find(method);
  if (it == rpcs_.end()) {
    GetEngine().Log().Error(core::Format("RPC method '{0}' not found on view {1} ('{2}').",
                                         method, viewId_, Name()));
    return;
  }
  // A copy: the handler may unregister itself.
  RpcHandler handler = it->second;
  handler(args, info);
}

void NetworkView::AddObserved(StreamObserver* observer) {
  // An observer listed twice would write its entries twice and shift everything after them in the
  // stream.
  if (observer && std::find(observed_.begin(), observed_.end(), observer) == observed_.end())
    observed_.push_back(observer);
}

void NetworkView::RemoveObserved(StreamObserver* observer) {
  observed_.erase(std::remove(observed_.begin(), observed_.end(), observer), observed_.end());
}

void NetworkView::FindObservers() {
  if (observersFound_) return;
  // The search runs once. An observer removed afterwards is not brought back by a later Serialize,
  // and one attached afterwards needs AddObserved.
  observersFound_ = true;
  for (StreamObserver* observer : GetObject().GetComponents<StreamObserver>())
    AddObserved(observer);
}

void NetworkView::Serialize(StateStream& stream, const MessageInfo& info) {
  // Covers a stream handled before Start has run.
  FindObservers();
  for (StreamObserver* observer : observed_) observer->OnSerializeView(stream, info);
}

void NetworkView::SetSceneViewId(int viewId) {
  if (viewId <= 0 || viewId >= kViewIdsPerActor) {
    GetEngine().Log().Error(
        core::Format("Scene view id {0} on '{1}' is outside 1..{2}.", viewId, Name(),
                     kViewIdsPerActor - 1));
    return;
  }
  // The id, owner and scene flag are set before AddSceneView, so the client is handed a view that
  // is already filled in.
  viewId_ = viewId;
  owner_ = kRoomActor;
  sceneView_ = true;
  NetworkClient::Of(GetEngine()).AddSceneView(*this);
}

void NetworkView::Bind(NetworkClient* client, int viewId, int owner, std::string templateName,
                       core::ValueList data) {
  client_ = client;
  viewId_ = viewId;
  owner_ = owner;
  templateName_ = std::move(templateName);
  data_ = std::move(data);
}

void NetworkView::Awake() {
  // Created by the network: take the id and owner now, so components after this one in the
  // object can ask IsMine() from their own Awake.
  if (client_) return;
  NetworkClient* client = GetEngine().GetSystem<NetworkClient>();
  // Only an object without a parent takes the id being spawned, so views on child objects do not
  // claim the same one.
  if (client && client->spawning_ && !GetTransform().Parent()) {
    const ViewInfo& info = *client->spawning_;
    Bind(client, info.viewId, info.owner, info.prefab, info.data);
  }
}

void NetworkView::Start() { FindObservers(); }

void NetworkView::OnDestroy() {
  // The client is told while the pointer is still set; after this, RPC only logs a warning.
  if (client_) client_->ViewGone(*this);
  client_ = nullptr;
}

}  // namespace net
