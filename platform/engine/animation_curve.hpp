// A curve of keys (time, value, in and out tangents) evaluated with cubic Hermite segments, for
// values that follow a designer's shape over time: fade volumes, lifts, weights. Before the first
// key and after the last one the curve holds the end values.
#pragma once

#include <initializer_list>
#include <vector>

namespace engine {

struct Keyframe {
  float time = 0.0f;
  float value = 0.0f;
  // Slopes (value per unit of time) arriving at and leaving the key. An infinite out tangent
  // (or in tangent of the next key) holds the key's value over the segment: a step.
  float inTangent = 0.0f;
  float outTangent = 0.0f;
  bool operator==(const Keyframe&) const = default;
};

class AnimationCurve {
 public:
  // Two keys, (0, 0) and (1, 1), both with flat tangents: an ease in and out from 0 to 1.
  AnimationCurve();
  // Keys in any order; they are kept sorted by time. No keys: the curve is 0 everywhere.
  explicit AnimationCurve(std::vector<Keyframe> keys);
  AnimationCurve(std::initializer_list<Keyframe> keys)
      : AnimationCurve(std::vector<Keyframe>(keys)) {}

  // Flat at `value`.
  static AnimationCurve Constant(float value);
  // Straight from (t0, v0) to (t1, v1).
  static AnimationCurve Linear(float t0, float v0, float t1, float v1);
  // Flat tangents at both ends.
  static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);

  // NaN gives the first key's value.
  float Evaluate(float time) const;

  const std::vector<Keyframe>& Keys() const { return keys_; }
  int Length() const { return static_cast<int>(keys_.size()); }
  // Inserts in time order; returns its index. A key at a time already used replaces that key.
  int AddKey(const Keyframe& key);
  void Clear() { keys_.clear(); }

  bool operator==(const AnimationCurve&) const = default;

 private:
  std::vector<Keyframe> keys_;
};

}  // namespace engine
