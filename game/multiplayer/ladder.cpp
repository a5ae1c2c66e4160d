/*
 * Keeps a ladder's state for the controller: which climb point is current, whether a move to it is
 * pending, and when the ladder was last left. The To methods set the first two, GetCurrent turns
 * the index into a position, and CanUse applies the lock-out.
 */
#include "game/multiplayer/ladder.hpp"

#include "platform/engine/engine.hpp"
#include "platform/physics/physics.hpp"

// Compared as string_view because comparing the char pointers would compare addresses.
static_assert(std::string_view(qv_Ladder::TopColName) == framework::ClimbableLadder::kTopTrigger);
static_assert(std::string_view(qv_Ladder::BottomColName) ==
              framework::ClimbableLadder::kBottomTrigger);

// Without this a clone's references would still point into the ladder it was copied from.
void qv_Ladder::OnCloned(const engine::CloneMap& map) {
  for (auto& p : Points) p = map.Remap(p.Get());
  TopCollider = map.Remap(TopCollider.Get());
  BottomCollider = map.Remap(BottomCollider.Get());
  insertionPoint_ = map.Remap(insertionPoint_.Get());
}

void qv_Ladder::Awake() {
  if (physics::Collider* top = TopCollider.Get()) top->GetObject().SetName(TopColName);
  if (physics::Collider* bottom = BottomCollider.Get()) bottom->GetObject().SetName(BottomColName);
}

float qv_Ladder::Now() const { return static_cast<float>(GetEngine().Clock().Time()); }

void qv_Ladder::SetToTop() {
  LastTime = Now();
  CurrentPoint = 2;
  hasPending_ = true;
}

void qv_Ladder::ToBottom() {
  CurrentPoint = 0;
  hasPending_ = true;
}

void qv_Ladder::ToMiddle() {
  CurrentPoint = 1;
  hasPending_ = true;
}

void qv_Ladder::JumpOut() { LastTime = Now(); }

core::Vector3 qv_Ladder::GetCurrent() const {
  // A missing point falls back to the ladder's own position.
  if (CurrentPoint < 0 || CurrentPoint >= static_cast<int>(Points.size())) return GetTransform().Position();
  engine::Transform* point = Points[static_cast<std::size_t>(CurrentPoint)].Get();
  return point ? point->Position() : GetTransform().Position();
}

// Left at 10.0, it is usable again just after 11.5.
bool qv_Ladder::CanUse() const { return Now() - LastTime > 1.5f; }
