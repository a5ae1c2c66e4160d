// One per room scene: turns a weapon throw into one remote call every client runs the same way
// (a physical pick-up with the thrower's ammunition, named alike everywhere), and a pick-up into
// one call that removes the object on every client and hands the weapon to its taker.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/core/math.hpp"
#include "platform/framework/player/pick_up_relay.hpp"

namespace net {
struct MessageInfo;
class NetworkView;
}  // namespace net

class qv_PickGunManager : public framework::PickUpRelay {
 public:
  static constexpr const char* kTrowGunRPC = "TrowGunRPC";
  static constexpr const char* kPickUp = "PickUp";

  float ForceImpulse = 350.0f;

  qv_PickGunManager() = default;
  qv_PickGunManager(const qv_PickGunManager& other)
      : framework::PickUpRelay(other), ForceImpulse(other.ForceImpulse) {}

  void TrownGun(int id, const core::Vector3& point, const std::array<int, 2>& info,
                bool AutoDestroy) override;
  void SendPickUp(const std::string& n, int id, const framework::GunPickUp& gp) override;

  // Receivers, run on every client in the order the service delivers them.
  void TrowGunRPC(int id, const core::Vector3& point, const std::string& prefix,
                  const std::vector<std::int32_t>& info, bool AutoDestroy);
  void PickUp(const std::string& mName, int id, const std::vector<std::int32_t>& info,
              const net::MessageInfo& sender);

  // Pick-ups made and taken on this client.
  int ThrownCount() const { return thrown_; }
  int PickedCount() const { return picked_; }

  void Awake() override;

 private:
  net::NetworkView* View() const;
  int thrown_ = 0;
  int picked_ = 0;
};
