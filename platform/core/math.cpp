/*
 * Scalar, vector and rotation helpers built on GLM. Public functions take and return angles in
 * degrees and convert to radians only at the trigonometric or GLM call. Degenerate input such as a
 * zero-length direction mostly gets a fixed answer, often the identity rotation or a zero vector,
 * to keep NaN out of transforms. The functions hold no state and build on each other: Euler goes
 * through AngleAxis, and LookRotation falls back on FromToRotation.
 */
#include "platform/core/math.hpp"

#include <algorithm>
#include <cmath>

#include <glm/gtx/quaternion.hpp>

namespace core::math {

// Expects min <= max. A NaN fails both comparisons and is returned unchanged, so callers that can
// receive one must test with IsFinite.
float Clamp(float value, float min, float max) { return value < min ? min : (value > max ? max : value); }
float Clamp01(float value) { return Clamp(value, 0.0f, 1.0f); }
int Clamp(int value, int min, int max) { return value < min ? min : (value > max ? max : value); }

bool Approximately(float a, float b) {
  // The tolerance grows with the larger magnitude but never falls below 8e-6, which lets values
  // near zero compare equal. At 1000 it is about 0.001.
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1e-6f * 8.0f);
}

bool Approximately(const Vector3& a, const Vector3& b, float tolerance) {
  return SqrMagnitude(a - b) <= tolerance * tolerance;
}

bool Approximately(const Quaternion& a, const Quaternion& b, float toleranceDegrees) {
  return Angle(a, b) <= toleranceDegrees;
}

float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }

float InverseLerp(float a, float b, float value) {
  // An empty range would divide by zero. Reversed ranges work: from 10 to 0, the value 2.5 gives
  // 0.75.
  if (a == b) return 0.0f;
  return Clamp01((value - a) / (b - a));
}

Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * Clamp01(t); }
Color Lerp(const Color& a, const Color& b, float t) { return a + (b - a) * Clamp01(t); }

float MoveTowards(float current, float target, float maxDelta) {
  // Returning the target once it is within reach prevents overshoot and jitter around it.
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}

Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDistance) {
  const Vector3 delta = target - current;
  const float distance = Magnitude(delta);
  // The test for zero distance protects the division below when maxDistance is negative.
  if (distance <= maxDistance || distance == 0.0f) return target;
  return current + delta / distance * maxDistance;
}

float Repeat(float t, float length) {
  // Floor rounds down, so negative input wraps upward: -30 with length 360 gives 330. The length
  // must not be zero.
  return Clamp(t - std::floor(t / length) * length, 0.0f, length);
}

// Folds a sawtooth of twice the length into a triangle wave: with length 3, t = 4 gives 3 - |4 -
// 3| = 2.
float PingPong(float t, float length) {
  t = Repeat(t, length * 2.0f);
  return length - std::fabs(t - length);
}

// Gives the shorter signed turn, above -180 and up to 180: from 350 to 10 is 20, from 10 to 350 is
// -20.
float DeltaAngle(float current, float target) {
  float delta = Repeat(target - current, 360.0f);
  if (delta > 180.0f) delta -= 360.0f;
  return delta;
}

float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }

float SmoothStep(float from, float to, float t) {
  t = Clamp01(t);
  // The cubic 3t² - 2t³ has zero slope at both ends; t = 0.25 becomes 0.15625.
  t = -2.0f * t * t * t + 3.0f * t * t;
  return to * t + from * (1.0f - t);
}

float Magnitude(const Vector3& v) { return std::sqrt(SqrMagnitude(v)); }
float SqrMagnitude(const Vector3& v) { return glm::dot(v, v); }

// Vectors too short to have a reliable direction become exactly zero, and the rotation builders
// below test for that zero.
Vector3 Normalized(const Vector3& v) {
  const float m = Magnitude(v);
  return m > kEpsilon ? v / m : Vector3(0.0f);
}

float Distance(const Vector3& a, const Vector3& b) { return Magnitude(a - b); }
float Dot(const Vector3& a, const Vector3& b) { return glm::dot(a, b); }
Vector3 Cross(const Vector3& a, const Vector3& b) { return glm::cross(a, b); }

Vector3 ClampMagnitude(const Vector3& v, float maxLength) {
  const float sq = SqrMagnitude(v);
  if (sq > maxLength * maxLength) return v / std::sqrt(sq) * maxLength;
  return v;
}

Vector3 ProjectOnPlane(const Vector3& v, const Vector3& planeNormal) {
  const float sq = SqrMagnitude(planeNormal);
  if (sq < kEpsilon * kEpsilon) return v;
  // Dividing by the squared length means the normal needn't be a unit vector.
  return v - planeNormal * (Dot(v, planeNormal) / sq);
}

float Angle(const Vector3& from, const Vector3& to) {
  const float denominator = std::sqrt(SqrMagnitude(from) * SqrMagnitude(to));
  if (denominator < 1e-15f) return 0.0f;
  // Rounding can push the cosine of parallel vectors just past 1, where acos returns NaN.
  const float cosine = Clamp(Dot(from, to) / denominator, -1.0f, 1.0f);
  return std::acos(cosine) * kRad2Deg;
}

Quaternion AngleAxis(float degrees, const Vector3& axis) {
  const Vector3 n = Normalized(axis);
  if (SqrMagnitude(n) == 0.0f) return Identity();
  return glm::angleAxis(degrees * kDeg2Rad, n);
}

Quaternion Euler(float x, float y, float z) {
  // Quaternion products apply from right to left: roll about Z first, then pitch about X, then yaw
  // about Y. EulerAngles undoes this same order.
  return AngleAxis(y, Up()) * AngleAxis(x, Right()) * AngleAxis(z, Forward());
}

Quaternion Euler(const Vector3& degrees) { return Euler(degrees.x, degrees.y, degrees.z); }

namespace {
float Wrap360(float degrees) {
  float wrapped = std::fmod(degrees, 360.0f);
  if (wrapped < 0.0f) wrapped += 360.0f;
  // Adding 360 to a tiny negative remainder can round to exactly 360, which must become 0 to keep
  // the result below 360.
  if (wrapped >= 360.0f) wrapped -= 360.0f;
  return wrapped;
}
}  // namespace

Vector3 EulerAngles(const Quaternion& qIn) {
  // Decompose R = Ry * Rx * Rz. Column-major GLM matrix m[col][row].
  const glm::mat3 m = glm::mat3_cast(glm::normalize(qIn));
  // For this order, the Y part of the rotated forward axis is -sin(x). The clamp keeps rounding
  // from taking asin out of its domain.
  const float sinX = Clamp(-m[2][1], -1.0f, 1.0f);
  float x = std::asin(sinX);
  float y;
  float z;
  // Beyond about 89.2 degrees of pitch, yaw and roll turn about nearly the same axis and can't be
  // told apart reliably.
  if (std::fabs(sinX) < 0.9999f) {
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {
    // Gimbal lock: roll folds into yaw.
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0.0f;
  }
  return {Wrap360(x * kRad2Deg), Wrap360(y * kRad2Deg), Wrap360(z * kRad2Deg)};
}

Quaternion LookRotation(const Vector3& forwardIn, const Vector3& upIn) {
  const Vector3 forward = Normalized(forwardIn);
  if (SqrMagnitude(forward) == 0.0f) return Identity();
  Vector3 right = Cross(upIn, forward);
  if (SqrMagnitude(right) < kEpsilon * kEpsilon) {
    // Up parallel to forward: any perpendicular right will do.
    return FromToRotation(Forward(), forward);
  }
  right = Normalized(right);
  // Up is rebuilt from the other two axes, since the given one need not be perpendicular to
  // forward. The three become the matrix columns, the images of X, Y and Z.
  const Vector3 up = Cross(forward, right);
  glm::mat3 m;
  m[0] = right;
  m[1] = up;
  m[2] = forward;
  return glm::normalize(glm::quat_cast(m));
}

Quaternion FromToRotation(const Vector3& fromIn, const Vector3& toIn) {
  const Vector3 from = Normalized(fromIn);
  const Vector3 to = Normalized(toIn);
  if (SqrMagnitude(from) == 0.0f || SqrMagnitude(to) == 0.0f) return Identity();
  const float d = Dot(from, to);
  if (d >= 1.0f - 1e-6f) return Identity();
  // Opposite vectors leave the turning axis undefined, so a perpendicular one is chosen: from
  // Right, or from Up when the vector lies along Right.
  if (d <= -1.0f + 1e-6f) {
    Vector3 axis = Cross(Right(), from);
    if (SqrMagnitude(axis) < 1e-6f) axis = Cross(Up(), from);
    return AngleAxis(180.0f, axis);
  }
  return glm::normalize(glm::rotation(from, to));
}

Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) {
  return glm::normalize(glm::slerp(a, b, Clamp01(t)));
}

Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t) {
  t = Clamp01(t);
  // q and -q are the same rotation; flipping the sign when the dot product is negative takes the
  // shorter way round.
  const Quaternion target = glm::dot(a, b) < 0.0f ? -b : b;
  return glm::normalize(Quaternion(a.w + (target.w - a.w) * t, a.x + (target.x - a.x) * t,
                                   a.y + (target.y - a.y) * t, a.z + (target.z - a.z) * t));
}

float Angle(const Quaternion& a, const Quaternion& b) {
  // The absolute value treats q and -q as equal. The dot product is the cosine of half the angle,
  // hence the factor 2 below.
  const float d = std::min(std::fabs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.0f);
  return d > 1.0f - 1e-7f ? 0.0f : std::acos(d) * 2.0f * kRad2Deg;
}

Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
  const float angle = Angle(from, to);
  // Avoids dividing by zero below. Otherwise, with 90 degrees to go and a limit of 30, the step is
  // one third of the way.
  if (angle == 0.0f) return to;
  return glm::normalize(glm::slerp(from, to, std::min(1.0f, maxDegrees / angle)));
}

Quaternion Inverse(const Quaternion& q) { return glm::inverse(q); }
Vector3 Rotate(const Quaternion& q, const Vector3& v) { return q * v; }

bool IsFinite(float v) { return std::isfinite(v); }
bool IsFinite(const Vector3& v) { return IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z); }

}  // namespace core::math
