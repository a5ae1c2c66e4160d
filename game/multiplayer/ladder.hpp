// A ladder for the first-person controller: its entry triggers (renamed "TopTrigger" and
// "BottomTrigger" on creation, the names the controller looks for) and its climb points
// (bottom, middle, top), with a 1.5-second lock-out after leaving it at the top or jumping off.
#pragma once

#include <vector>

#include "platform/framework/player/climbable.hpp"

namespace physics {
class Collider;
}

class qv_Ladder : public framework::ClimbableLadder {
 public:
  std::vector<engine::Weak<engine::Transform>> Points;
  engine::Weak<physics::Collider> TopCollider;
  engine::Weak<physics::Collider> BottomCollider;
  static constexpr const char* TopColName = "TopTrigger";
  static constexpr const char* BottomColName = "BottomTrigger";
  int CurrentPoint = 0;
  float LastTime = 0.0f;

  qv_Ladder() = default;
  qv_Ladder(const qv_Ladder&) = default;

  bool HasPending() const override { return hasPending_; }
  void SetHasPending(bool pending) override { hasPending_ = pending; }
  engine::Transform* InsertionPoint() const { return insertionPoint_.Get(); }
  void SetInsertionPoint(engine::Transform* point) { insertionPoint_ = point; }

  void SetToTop() override;
  void ToBottom() override;
  void ToMiddle() override;
  void JumpOut() override;
  core::Vector3 GetCurrent() const override;
  bool CanUse() const override;

  void Awake() override;
  void Start() override { Awake(); }
  void OnCloned(const engine::CloneMap& map) override;

 private:
  float Now() const;
  bool hasPending_ = false;
  engine::Weak<engine::Transform> insertionPoint_;
};
