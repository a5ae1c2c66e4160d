// A jump pad: a player (collider tagged "Player") entering its trigger is thrown upwards by
// the first-person controller with JumpForce, and the pad's sound plays once.
#pragma once

#include "platform/engine/audio_source.hpp"
#include "platform/engine/scene_object.hpp"

class qv_JumpPlatform : public engine::Component {
 public:
  float JumpForce = 15.0f;
  engine::AudioClip JumpSound;

  int Launches() const { return launches_; }
  void OnTriggerEnter(engine::Component& other) override;

 private:
  int launches_ = 0;
};
