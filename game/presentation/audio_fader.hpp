// Fades an audio source in along a curve after an optional silent delay, each time the
// component is enabled (music and ambience of the menus).
#pragma once

#include "platform/engine/animation_curve.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/scene_object.hpp"

class qv_AudioFader : public engine::Component {
 public:
  float TargetVolume = 1.0f;
  // Seconds of silence before playing.
  float Delay = 0.0f;
  bool FadeInOnStart = true;
  // Seconds the fade takes to run through its curve.
  float FadeDutation = 1.0f;
  // Volume over fade progress 0..1, limited to 0..TargetVolume.
  engine::AnimationCurve FadeInCurve;
  // The source on the same object, taken when enabled.
  engine::Weak<engine::AudioSource> ASource;

  void OnEnable() override;
  engine::Task FadeIn();
};
