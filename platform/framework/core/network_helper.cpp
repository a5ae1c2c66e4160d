/*
 * Gives components access to the engine's room client that tolerates its absence, and ties
 * callback registration to the enabled state. Queries look the client up each time, while OnEnable
 * remembers the one it registered with so that OnDisable releases that same one.
 */
#include "platform/framework/core/network_helper.hpp"

#include "platform/engine/engine.hpp"
#include "platform/net/network_client.hpp"

namespace framework {

std::optional<GameMode> ParseGameMode(std::string_view text) {
  // Compares with ToString exactly, so "tdm" names no mode; a new mode must be added to this list
  // to be recognised.
  for (GameMode mode : {GameMode::TDM, GameMode::FFA, GameMode::CTF, GameMode::DM})
    if (ToString(mode) == text) return mode;
  return std::nullopt;
}

net::NetworkClient* NetworkHelper::Client() const {
  return GetEngine().GetSystem<net::NetworkClient>();
}

bool NetworkHelper::IsConnected() const {
  const net::NetworkClient* client = Client();
  return client && client->IsConnected();
}

bool NetworkHelper::InRoom() const {
  const net::NetworkClient* client = Client();
  return client && client->IsConnected() && client->InRoom();
}

const core::Properties& NetworkHelper::RoomProperties() const {
  // Returned by reference, so the empty set has to outlive the call.
  static const core::Properties kEmpty;  // immutable, so safe to share between Engines
  const net::NetworkClient* client = Client();
  return client && client->InRoom() ? client->RoomProperties() : kEmpty;
}

core::Value NetworkHelper::GetRoomProperty(std::string_view key) const {
  const net::NetworkClient* client = Client();
  return client && client->InRoom() ? client->GetRoomProperty(key) : core::Value();
}

std::optional<GameMode> NetworkHelper::CurrentGameMode() const {
  if (!InRoom()) return std::nullopt;
  // InRoom has just established that the client is not null.
  return ParseGameMode(Client()->RoomGameMode());
}

void NetworkHelper::OnEnable() {
  // Prevents a second registration. If no client exists yet, nothing is registered until OnEnable
  // runs again.
  if (registeredWith_) return;
  if (net::NetworkClient* client = Client()) {
    client->AddCallbackTarget(this);
    registeredWith_ = client;
  }
}

void NetworkHelper::OnDisable() {
  // The client is a system of the same Engine, so it outlives every component's OnDisable.
  if (registeredWith_) registeredWith_->RemoveCallbackTarget(this);
  registeredWith_ = nullptr;
}

}  // namespace framework
