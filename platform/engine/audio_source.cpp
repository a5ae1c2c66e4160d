/*
 * Models playback as time windows on the engine clock: starting a sound computes when it ends, and
 * IsPlaying compares the current time with those bounds. The clip has one window that each Play
 * replaces, while one-shots share a single latest end time. No update step is needed.
 */
#include "platform/engine/audio_source.hpp"

#include "platform/engine/detail/history.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"

namespace engine {

namespace {
// A pitch of zero would never end; treat very small pitches as this.
constexpr float kMinPitch = 0.01f;
// Keeps a looping clip's window open until Stop or another Play.
constexpr double kForever = std::numeric_limits<double>::infinity();
}  // namespace

double AudioSource::Now() const { return GetEngine().Clock().TimeAsDouble(); }

void AudioSource::Play() { PlayDelayed(0.0f); }

void AudioSource::PlayDelayed(float delay) {
  if (!clip.IsValid()) {
    GetEngine().Log().Warning(core::Format("AudioSource on '{0}' has no clip to play", Name()));
    return;
  }
  const double start = Now() + std::max(0.0f, delay);
  // The sign of the pitch does not affect duration: 3 seconds at pitch 1.5 or -1.5 last 2. The end
  // is fixed here, so later pitch changes do not move it.
  const float p = std::max(kMinPitch, std::fabs(pitch));
  clipStart_ = start;
  clipEnd_ = loop ? kForever : start + clip.length / p;
  detail::AppendBounded(plays_, PlayRecord{clip.name, volume, pitch, spatialBlend, false,
                                            static_cast<float>(start)});
}

void AudioSource::PlayOneShot(const AudioClip& oneShot, float volumeScale) {
  if (!oneShot.IsValid()) {
    GetEngine().Log().Warning(core::Format("AudioSource.PlayOneShot on '{0}' was given no clip", Name()));
    return;
  }
  const float p = std::max(kMinPitch, std::fabs(pitch));
  // Taking the maximum keeps a short one-shot from cutting off a longer one.
  oneShotEnd_ = std::max(oneShotEnd_, Now() + oneShot.length / p);
  detail::AppendBounded(plays_, PlayRecord{oneShot.name, volume * volumeScale, pitch, spatialBlend, true,
                    static_cast<float>(Now())});
}

void AudioSource::Stop() {
  // Negative times mean not started.
  clipStart_ = clipEnd_ = oneShotEnd_ = -1.0;
}

bool AudioSource::IsPlaying() const {
  const double now = Now();
  // A delayed clip does not count as playing before its start.
  return (clipStart_ >= 0.0 && now >= clipStart_ && now < clipEnd_) || now < oneShotEnd_;
}

float AudioSource::PlaybackTime() const {
  if (clipStart_ < 0.0 || !IsPlaying()) return 0.0f;
  const double elapsed = (Now() - clipStart_) * std::max(kMinPitch, std::fabs(pitch));
  // Five seconds into a looping 2 second clip gives 1.
  if (loop && clip.length > 0.0f) return static_cast<float>(std::fmod(elapsed, clip.length));
  return static_cast<float>(std::max(0.0, elapsed));
}

void AudioSource::OnEnable() {
  if (playOnAwake && clip.IsValid()) Play();
}

void AudioSource::OnDisable() { Stop(); }

}  // namespace engine
