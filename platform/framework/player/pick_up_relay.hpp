// The room's weapon drop and pick-up coordinator as the weapon manager and the gun pick-ups
// see it: a throw becomes one call every client runs, a pick-up one call that removes the
// object everywhere and hands the weapon to its taker. The game's manager implements it.
#pragma once

#include <array>
#include <string>

#include "platform/core/math.hpp"
#include "platform/framework/core/network_helper.hpp"

namespace framework {

class GunPickUp;

class PickUpRelay : public NetworkHelper {
 public:
  // The relay in the loaded scenes (cached per Engine); null when the scene has none.
  static PickUpRelay* Instance(engine::Engine& engine);

  // Throws weapon `id` at `point` with its ammunition (clips, bullets) on every client.
  virtual void TrownGun(int id, const core::Vector3& point, const std::array<int, 2>& info,
                        bool AutoDestroy) = 0;
  // The local player takes the pick-up named `n`.
  virtual void SendPickUp(const std::string& n, int id, const GunPickUp& gp) = 0;

  // The pick-up whose trigger the local player entered last.
  GunPickUp* LastTrigger() const;
  void SetLastTrigger(GunPickUp* pickUp);

 protected:
  PickUpRelay() = default;
  PickUpRelay(const PickUpRelay& other) : NetworkHelper(other) {}

 private:
  engine::Weak<GunPickUp> lastTrigger_;
};

}  // namespace framework
