// Moves and tilts the local player's head node with the walking rhythm, lets it spring down and
// back when the player lands or jumps, and plays the jump and land sounds. Best placed on the
// player's root object (it measures the velocity of its own object) with `head` a node between
// the head's pitch and the camera.
#pragma once

#include "platform/core/math.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/scene_object.hpp"

namespace framework {
class FirstPersonController;
}

class qv_HeadBob : public engine::Component {
 public:
  engine::Weak<engine::Transform> head;
  float headBobFrequency = 1.5f;
  float headBobFrequencyRunning = 1.5f;
  float headBobHeight = 0.3f;
  float headBobSwayAngle = 0.5f;
  float headBobSideMovement = 0.05f;
  float bobHeightSpeedMultiplier = 0.3f;
  float bobStrideSpeedLengthen = 0.3f;
  float jumpLandMove = 3.0f;
  float jumpLandTilt = 60.0f;
  engine::AudioClip jumpSound;
  engine::AudioClip landSound;
  engine::Weak<framework::FirstPersonController> character;
  core::Vector3 originalLocalPos{0.0f};
  float headBobCycle = 0.0f;
  float headBobFade = 0.0f;
  float springPos = 0.0f;
  float springVelocity = 0.0f;
  float springElastic = 1.1f;
  float springDampen = 0.8f;
  float springVelocityThreshold = 0.05f;
  float springPositionThreshold = 0.05f;
  core::Vector3 prevPosition{0.0f};
  core::Vector3 prevVelocity{0.0f};
  bool prevGrounded = false;
  float DefaultFrequemcy = 1.5f;

  qv_HeadBob() = default;
  qv_HeadBob(const qv_HeadBob&) = default;

  // The source the jump and land sounds play on.
  engine::AudioSource* Source() const { return source_.Get(); }

  void OnCloned(const engine::CloneMap& map) override;
  void Start() override;
  void FixedUpdate() override;

 private:
  engine::Weak<engine::AudioSource> source_;
  bool started_ = false;
  // Fastest downward speed since the feet left the ground: a landing sounds only after a fall.
  float fallSpeed_ = 0.0f;
};
