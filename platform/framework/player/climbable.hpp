// A ladder as the first-person controller climbs it: entry triggers named "BottomTrigger" and
// "TopTrigger" under the ladder's object, climb points, and a short lock-out after leaving it.
// The game's ladder component implements it.
#pragma once

#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"

namespace framework {

class ClimbableLadder : public engine::Component {
 public:
  static constexpr const char* kTopTrigger = "TopTrigger";
  static constexpr const char* kBottomTrigger = "BottomTrigger";

  virtual bool CanUse() const = 0;
  virtual void SetToTop() = 0;
  virtual void ToBottom() = 0;
  virtual void ToMiddle() = 0;
  virtual void JumpOut() = 0;
  // World position of the point a pending move goes to.
  virtual core::Vector3 GetCurrent() const = 0;
  virtual bool HasPending() const = 0;
  virtual void SetHasPending(bool pending) = 0;

 protected:
  ClimbableLadder() = default;
  ClimbableLadder(const ClimbableLadder&) = default;
};

}  // namespace framework
