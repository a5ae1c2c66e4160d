// Position and rotation smoothers for remote copies: the owner writes its transform into the
// state stream through them, and a remote copy eases its transform towards what it received.
#pragma once

#include <cstddef>
#include <deque>

#include "platform/core/math.hpp"
#include "platform/net/state_stream.hpp"
#include "platform/net/types.hpp"

namespace net {

// Timing of one state stream read, handed to the smoothers by the view.
struct StreamTiming {
  double sentTime = 0.0;      // server time the update was written, seconds
  double arrivalTime = 0.0;   // server time it was read here, seconds
  float roundTripTime = 0.0f; // this client's round-trip time, seconds
};

struct PositionSmoothingSettings {
  enum class InterpolateOptions { Disabled, FixedSpeed, EstimatedSpeed, SynchronizeValues, Lerp };
  enum class ExtrapolateOptions { Disabled, SynchronizeValues, EstimateSpeedAndTurn, FixedSpeed };

  bool SynchronizeEnabled = false;
  bool TeleportEnabled = true;
  float TeleportIfDistanceGreaterThan = 3.0f;

  InterpolateOptions InterpolateOption = InterpolateOptions::EstimatedSpeed;
  float InterpolateMoveTowardsSpeed = 1.0f;
  float InterpolateLerpSpeed = 1.0f;

  ExtrapolateOptions ExtrapolateOption = ExtrapolateOptions::Disabled;
  float ExtrapolateSpeed = 1.0f;
  bool ExtrapolateIncludingRoundTripTime = true;
  int ExtrapolateNumberOfStoredPositions = 1;

  // Speed and turn speed travel in the stream only in these modes.
  bool UsesSynchronizedValues() const {
    return InterpolateOption == InterpolateOptions::SynchronizeValues ||
           ExtrapolateOption == ExtrapolateOptions::SynchronizeValues;
  }
};

struct RotationSmoothingSettings {
  enum class InterpolateOptions { Disabled, RotateTowards, Lerp };

  bool SynchronizeEnabled = false;
  InterpolateOptions InterpolateOption = InterpolateOptions::RotateTowards;
  float InterpolateRotateTowardsSpeed = 180.0f;  // degrees per second
  float InterpolateLerpSpeed = 5.0f;
};

class PositionSmoother {
 public:
  explicit PositionSmoother(const PositionSmoothingSettings& settings = {}) : model_(settings) {}

  const PositionSmoothingSettings& Settings() const { return model_; }
  PositionSmoothingSettings& Settings() { return model_; }

  // Owner: writes the position (and, in the synchronised modes, speed and turn speed).
  // Remote copy: reads them; the position becomes the network position. Does nothing when
  // synchronisation is off, so the entry is absent from the stream.
  void SerializeView(const core::Vector3& currentPosition, StateStream& stream,
                     const StreamTiming& timing = {});
  // The same with the timing of the message being read.
  void SerializeView(const core::Vector3& currentPosition, StateStream& stream,
                     const MessageInfo& info) {
    SerializeView(currentPosition, stream,
                  StreamTiming{info.timestamp, info.arrivalTime, info.roundTripTime});
  }

  // Remote copy, once per frame: the position to use this frame.
  core::Vector3 UpdatePosition(const core::Vector3& currentPosition, float deltaTime);

  // Velocity and turn speed (degrees per second about up) sent in the synchronised modes.
  void SetSynchronizedValues(const core::Vector3& speed, float turnSpeed);

  core::Vector3 GetNetworkPosition() const { return networkPosition_; }
  // Offset added to the network position by the extrapolation mode at this moment.
  core::Vector3 GetExtrapolatedPositionOffset() const;
  // Speed estimated from the stored network positions, units per second.
  float EstimatedSpeed() const;
  std::size_t StoredPositionCount() const { return stored_.size(); }
  bool HasReceived() const { return received_; }

 private:
  struct Sample {
    core::Vector3 position;
    double time;
  };
  // Seconds between the newest sample and the one before, or 0 when unknown.
  double LastInterval() const;

  PositionSmoothingSettings model_;
  core::Vector3 networkPosition_{0.0f};
  double networkTime_ = 0.0;
  std::deque<Sample> stored_;  // earlier network positions, newest first
  core::Vector3 synchronizedSpeed_{0.0f};
  float synchronizedTurnSpeed_ = 0.0f;
  float elapsedSinceUpdate_ = 0.0f;  // extrapolation horizon, seconds
  float catchUpSpeed_ = 0.0f;  // EstimatedSpeed: closes the gap left at an update in one interval
  bool received_ = false;
  bool jumpPending_ = false;  // Disabled mode: one jump per received update
};

class RotationSmoother {
 public:
  explicit RotationSmoother(const RotationSmoothingSettings& settings = {}) : model_(settings) {}

  const RotationSmoothingSettings& Settings() const { return model_; }
  RotationSmoothingSettings& Settings() { return model_; }

  // Owner writes the rotation; a remote copy reads it as the network rotation. Does nothing
  // when synchronisation is off.
  void SerializeView(const core::Quaternion& currentRotation, StateStream& stream);
  // Remote copy, once per frame: the rotation to use this frame.
  core::Quaternion GetRotation(const core::Quaternion& currentRotation, float deltaTime) const;

  core::Quaternion GetNetworkRotation() const { return networkRotation_; }
  bool HasReceived() const { return received_; }

 private:
  RotationSmoothingSettings model_;
  core::Quaternion networkRotation_ = core::math::Identity();
  bool received_ = false;
};

}  // namespace net
