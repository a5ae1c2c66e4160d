#include "services/room-server/ack_deferral.hpp"

#include "services/room-server/received_datagram.hpp"

namespace roomserver {

namespace {
bool KeepsAcknowledging(const ENetPeer& peer) {
  return peer.state == ENET_PEER_STATE_CONNECTED || peer.state == ENET_PEER_STATE_DISCONNECT_LATER;
}
}  // namespace

AckDeferral::AckDeferral(ENetHost* host) : host_(host), slots_(new Slot[host->peerCount]) {
  for (std::size_t i = 0; i < host->peerCount; ++i) enet_list_clear(&slots_[i].acks);
}

AckDeferral::~AckDeferral() {
  // The host may be gone already; only what is held here is ours to free.
  for (std::size_t index : heldSlots_) FreeAll(slots_[index].acks);
}

void AckDeferral::EndOfReading() {
  if (!last_) return;
  if (KeepsAcknowledging(*last_) && !enet_list_empty(&last_->acknowledgements)) Hold(*last_);
  last_ = nullptr;
}

void AckDeferral::OnDatagram() {
  // ENet has handled the previous datagram by now: what it acknowledges is queued.
  EndOfReading();
  last_ = ReadReceivedHeader(*host_).peer;
}

void AckDeferral::Hold(ENetPeer& peer) {
  Slot& slot = slots_[static_cast<std::size_t>(&peer - host_->peers)];
  if (!slot.held) {
    slot.held = true;
    slot.connectId = peer.connectID;
    heldSlots_.push_back(static_cast<std::size_t>(&peer - host_->peers));
  } else if (slot.connectId != peer.connectID) {
    FreeAll(slot.acks);  // held for an earlier connection in this slot
    slot.connectId = peer.connectID;
  }
  deferred_ += enet_list_size(&peer.acknowledgements);
  enet_list_move(enet_list_end(&slot.acks), enet_list_front(&peer.acknowledgements),
                 enet_list_back(&peer.acknowledgements));
}

void AckDeferral::Release() {
  EndOfReading();
  for (std::size_t index : heldSlots_) {
    Slot& slot = slots_[index];
    ENetPeer& peer = host_->peers[index];
    slot.held = false;
    if (enet_list_empty(&slot.acks)) continue;
    if (peer.connectID == slot.connectId && KeepsAcknowledging(peer)) {
      // Ahead of what ENet queued since: the older acknowledgements first.
      enet_list_move(enet_list_begin(&peer.acknowledgements), enet_list_front(&slot.acks),
                     enet_list_back(&slot.acks));
    } else {
      FreeAll(slot.acks);
    }
  }
  heldSlots_.clear();
}

void AckDeferral::FreeAll(ENetList& list) {
  while (!enet_list_empty(&list)) enet_free(enet_list_remove(enet_list_begin(&list)));
}

}  // namespace roomserver
