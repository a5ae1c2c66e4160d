// Audio model that gameplay drives: a source with a clip, volume, pitch and spatial blend that
// "plays" for the clip's length on the engine clock. Nothing is heard; the latest plays are kept.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/scene_object.hpp"

namespace engine {

// A sound by name and length in seconds; an empty name is "no clip".
struct AudioClip {
  std::string name;
  float length = 0.0f;
  bool IsValid() const { return !name.empty(); }
  bool operator==(const AudioClip&) const = default;
};

class AudioSource : public Component {
 public:
  struct PlayRecord {
    std::string clip;
    float volume;  // effective: source volume times the one-shot scale
    float pitch;
    float spatialBlend;
    bool oneShot;
    float time;  // engine time of the call
  };

  AudioClip clip;
  float volume = 1.0f;
  float pitch = 1.0f;
  float spatialBlend = 0.0f;  // 0 = 2D, 1 = 3D
  bool loop = false;
  bool mute = false;
  bool playOnAwake = true;

  // Plays `clip` from the start (no clip: warning, nothing plays).
  void Play();
  void PlayDelayed(float delay);
  void PlayOneShot(const AudioClip& oneShot, float volumeScale = 1.0f);
  // Stops the clip and every one-shot.
  void Stop();
  // The clip or a one-shot is still sounding at the current engine time.
  bool IsPlaying() const;
  // Seconds into the playing clip.
  float PlaybackTime() const;

  // The latest plays, oldest first (older ones are dropped past a few hundred).
  const std::vector<PlayRecord>& Plays() const { return plays_; }
  void ClearPlays() { plays_.clear(); }

  void OnEnable() override;
  void OnDisable() override;

 private:
  double Now() const;
  double clipStart_ = -1.0;
  double clipEnd_ = -1.0;
  double oneShotEnd_ = -1.0;
  std::vector<PlayRecord> plays_;
};

}  // namespace engine
