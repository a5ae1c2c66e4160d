/*
 * Carries an owner's position and rotation through a state stream and eases remote copies towards
 * them. On a read, PositionSmoother moves the previous network position into a short history,
 * stores the new one and restarts its extrapolation clock. UpdatePosition then advances that clock
 * each frame, builds a target from the network position plus an offset, and steps the copy towards
 * it. RotationSmoother keeps only the latest rotation. Both ends need matching settings, because
 * these decide which entries are in the stream.
 */
#include "platform/net/smoothing.hpp"

#include <algorithm>
#include <cmath>

namespace net {

namespace {
using core::Vector3;
namespace m = core::math;

// Used when two updates carry the same timestamp: the default send interval.
constexpr double kFallbackInterval = 1.0 / 20.0;
// A copy whose owner stops sending must not run off: extrapolation looks at most this far ahead.
constexpr float kMaxExtrapolationSeconds = 1.0f;

// Signed angle in radians that turns `from` into `to` about the up axis (the sense of AngleAxis).
float SignedTurn(const Vector3& from, const Vector3& to) {
  // Height is dropped so that only the heading counts. From +z to +x the cross product points up,
  // giving a positive quarter turn.
  const Vector3 a{from.x, 0.0f, from.z};
  const Vector3 b{to.x, 0.0f, to.z};
  // A step that is nearly zero or purely vertical has no heading, so it counts as no turn.
  if (m::SqrMagnitude(a) < m::kEpsilon || m::SqrMagnitude(b) < m::kEpsilon) return 0.0f;
  return std::atan2(m::Cross(a, b).y, m::Dot(a, b));
}
}  // namespace

void PositionSmoother::SerializeView(const Vector3& currentPosition, StateStream& stream,
                                     const StreamTiming& timing) {
  if (!model_.SynchronizeEnabled) return;
  if (stream.IsWriting()) {
    stream.SendNext(currentPosition);
    if (model_.UsesSynchronizedValues()) {
      stream.SendNext(synchronizedSpeed_);
      stream.SendNext(synchronizedTurnSpeed_);
    }
    return;
  }
  const Vector3 position = stream.ReceiveNext<Vector3>(networkPosition_);
  // The first update has no predecessor. Storing the initial zero position as one would give a
  // false speed.
  if (received_) {
    stored_.push_front({networkPosition_, networkTime_});
    // At least one earlier position is kept even when the setting is zero or negative, since the
    // estimates need it.
    const std::size_t keep =
        static_cast<std::size_t>(std::max(1, model_.ExtrapolateNumberOfStoredPositions));
    while (stored_.size() > keep) stored_.pop_back();
  }
  networkPosition_ = position;
  networkTime_ = timing.sentTime;
  if (model_.UsesSynchronizedValues()) {
    synchronizedSpeed_ = stream.ReceiveNext<Vector3>(Vector3{0.0f});
    synchronizedTurnSpeed_ = stream.ReceiveNext<float>(0.0f);
  }
  // The update is already old when read: sent at 10.00 and read at 10.08, it starts 0.08 seconds
  // ahead, or 0.18 with a round trip of 0.1 added. The clamp covers an arrival time earlier than
  // the sent time.
  float lead = static_cast<float>(std::max(0.0, timing.arrivalTime - timing.sentTime));
  if (model_.ExtrapolateIncludingRoundTripTime) lead += std::max(0.0f, timing.roundTripTime);
  elapsedSinceUpdate_ = lead;
  received_ = true;
  jumpPending_ = true;
}

void PositionSmoother::SetSynchronizedValues(const Vector3& speed, float turnSpeed) {
  synchronizedSpeed_ = speed;
  synchronizedTurnSpeed_ = turnSpeed;
}

double PositionSmoother::LastInterval() const {
  if (stored_.empty()) return 0.0;
  const double dt = networkTime_ - stored_.front().time;
  // Equal or backward timestamps become 0.05 seconds. Callers divide by this result, so they must
  // first check that stored_ is not empty.
  return dt > 0.0 ? dt : kFallbackInterval;
}

// Divides the length of the path through the stored positions by its time span. Samples at 0, 1
// and 3 units over 0.2 seconds give 15 units per second. Movement back and forth adds up instead
// of cancelling out.
float PositionSmoother::EstimatedSpeed() const {
  if (stored_.empty()) return 0.0f;
  float distance = m::Distance(networkPosition_, stored_.front().position);
  for (std::size_t i = 1; i < stored_.size(); ++i)
    distance += m::Distance(stored_[i - 1].position, stored_[i].position);
  double span = networkTime_ - stored_.back().time;
  if (span <= 0.0) span = kFallbackInterval * static_cast<double>(stored_.size());
  return static_cast<float>(distance / span);
}

Vector3 PositionSmoother::GetExtrapolatedPositionOffset() const {
  using Mode = PositionSmoothingSettings::ExtrapolateOptions;
  const float t = std::min(elapsedSinceUpdate_, kMaxExtrapolationSeconds);
  switch (model_.ExtrapolateOption) {
    case Mode::Disabled:
      return Vector3{0.0f};
    case Mode::SynchronizeValues: {
      const core::Quaternion turn = m::AngleAxis(synchronizedTurnSpeed_ * t, m::Up());
      // The velocity is turned by the full angle and then scaled, so the offset is a straight
      // line, not an arc. Speed 2 with 90 degrees per second at t = 0.5 gives 1 unit, turned 45
      // degrees.
      return m::Rotate(turn, synchronizedSpeed_) * t;
    }
    case Mode::EstimateSpeedAndTurn: {
      if (stored_.empty()) return Vector3{0.0f};
      const float interval = static_cast<float>(LastInterval());
      const Vector3 step = networkPosition_ - stored_.front().position;
      const Vector3 velocity = step / interval;
      float turnPerSecond = 0.0f;  // radians
      // A turn needs two steps, hence three positions; with fewer the copy goes straight on.
      if (stored_.size() >= 2) {
        const Vector3 before = stored_[0].position - stored_[1].position;
        const float beforeInterval = static_cast<float>(
            std::max(stored_[0].time - stored_[1].time, kFallbackInterval));
        // The headings belong to the middles of the two steps, which lie half of both intervals
        // apart. A turn of 0.2 radians over two 0.1 second steps gives 2 radians per second.
        turnPerSecond = SignedTurn(before, step) / (0.5f * (interval + beforeInterval));
      }
      const core::Quaternion turn = m::AngleAxis(turnPerSecond * t * m::kRad2Deg, m::Up());
      return m::Rotate(turn, velocity) * t;
    }
    case Mode::FixedSpeed: {
      if (stored_.empty()) return Vector3{0.0f};
      return m::Normalized(networkPosition_ - stored_.front().position) * model_.ExtrapolateSpeed *
             t;
    }
  }
  return Vector3{0.0f};
}

Vector3 PositionSmoother::UpdatePosition(const Vector3& currentPosition, float deltaTime) {
  using Mode = PositionSmoothingSettings::InterpolateOptions;
  // Until something has been received the copy stays put, instead of being drawn to the initial
  // zero position.
  if (!received_) return currentPosition;
  // Must come before the target is computed, because the offset reads this clock.
  elapsedSinceUpdate_ += std::max(0.0f, deltaTime);
  const Vector3 target = networkPosition_ + GetExtrapolatedPositionOffset();

  Vector3 result = currentPosition;
  switch (model_.InterpolateOption) {
    case Mode::Disabled:
      // Between updates the copy holds still, even while extrapolation moves the target on.
      if (jumpPending_) result = target;
      break;
    case Mode::FixedSpeed:
      result = m::MoveTowards(currentPosition, target, model_.InterpolateMoveTowardsSpeed * deltaTime);
      break;
    case Mode::EstimatedSpeed: {
      if (stored_.empty()) {
        result = target;  // nothing to estimate from yet
        break;
      }
      // A stopped owner estimates zero; never go slower than what closes the gap seen at the
      // update within one send interval, or the copy would freeze short of the target.
      if (jumpPending_)
        catchUpSpeed_ = m::Distance(currentPosition, target) / static_cast<float>(LastInterval());
      // catchUpSpeed_ stays fixed until the next update. A gap of 0.5 units and an interval of 0.1
      // seconds give 5 units per second, even if the estimate is 0.
      const float speed = std::max(EstimatedSpeed(), catchUpSpeed_);
      result = m::MoveTowards(currentPosition, target, speed * deltaTime);
      break;
    }
    case Mode::SynchronizeValues: {
      const float speed = m::Magnitude(synchronizedSpeed_);
      // With a synchronised speed near zero, MoveTowards would hardly advance, so the copy takes
      // the target at once.
      result = speed < m::kEpsilon ? target : m::MoveTowards(currentPosition, target, speed * deltaTime);
      break;
    }
    case Mode::Lerp:
      result = m::Lerp(currentPosition, target, deltaTime * model_.InterpolateLerpSpeed);
      break;
  }
  // Cleared only after the switch, since two modes above read it.
  jumpPending_ = false;

  // Distance is measured to the received position, not to the extrapolated target, so an offset
  // beyond the threshold is cut back as well.
  if (model_.TeleportEnabled &&
      m::Distance(result, networkPosition_) > model_.TeleportIfDistanceGreaterThan)
    result = networkPosition_;
  return result;
}

void RotationSmoother::SerializeView(const core::Quaternion& currentRotation, StateStream& stream) {
  if (!model_.SynchronizeEnabled) return;
  if (stream.IsWriting()) {
    stream.SendNext(currentRotation);
    return;
  }
  // Only the newest rotation is kept, so rotations are not extrapolated.
  networkRotation_ = stream.ReceiveNext<core::Quaternion>(networkRotation_);
  received_ = true;
}

core::Quaternion RotationSmoother::GetRotation(const core::Quaternion& currentRotation,
                                               float deltaTime) const {
  using Mode = RotationSmoothingSettings::InterpolateOptions;
  if (!received_) return currentRotation;
  switch (model_.InterpolateOption) {
    case Mode::Disabled:
      return networkRotation_;
    case Mode::RotateTowards:
      // The step is in degrees: 180 per second over a 0.02 second frame allows 3.6.
      return m::RotateTowards(currentRotation, networkRotation_,
                              model_.InterpolateRotateTowardsSpeed * deltaTime);
    case Mode::Lerp:
      return m::Lerp(currentRotation, networkRotation_, model_.InterpolateLerpSpeed * deltaTime);
  }
  return currentRotation;
}

}  // namespace net
