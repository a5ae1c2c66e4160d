/*
 * Takes the source on enable and runs the fade as a task, one volume step per frame.
 */
#include "game/presentation/audio_fader.hpp"

#include <algorithm>

#include "platform/engine/engine.hpp"

void qv_AudioFader::OnEnable() {
  ASource = GetComponent<engine::AudioSource>();
  if (FadeInOnStart) StartTask(FadeIn());
}

engine::Task qv_AudioFader::FadeIn() {
  engine::AudioSource* source = ASource.Get();
  if (!source) {
    GetEngine().Log().Warning("qv_AudioFader on '" + Name() + "': no audio source to fade");
    co_return;
  }
  source->volume = 0.0f;
  if (Delay > 0.0f) co_await engine::WaitForSeconds(Delay);
  // The source can be destroyed during a wait, so it is fetched again after each one.
  if (!(source = ASource.Get())) co_return;
  source->Play();
  // A negative target becomes 0, because clamp needs its upper bound not below the lower.
  const float top = std::max(TargetVolume, 0.0f);
  float progress = 0.0f;
  do {
    // A duration of zero (or less) jumps to the end of the curve instead of dividing by it.
    progress = FadeDutation > 0.0f ? progress + GetEngine().Clock().DeltaTime() / FadeDutation
                                   : 1.0f;
    // With a 2 s fade and 0.5 s frames, progress runs 0.25, 0.5, 0.75, 1.
    source->volume = std::clamp(FadeInCurve.Evaluate(progress), 0.0f, top);
    co_await engine::WaitForNextFrame();
    if (!(source = ASource.Get())) co_return;
  } while (progress < 1.0f);
}
