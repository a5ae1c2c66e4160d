// On an attachment model: while the model is shown it changes its weapon (aim position, fire
// sound, magazine size). Hiding the model gives back what it changed, so each shown attachment
// counts once however often the weapon is drawn.
#pragma once

#include <optional>

#include "platform/core/math.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/scene_object.hpp"

class qv_Gun;

class qv_AttachmentGunModifier : public engine::Component {
 public:
  bool OverrideAimPosition = false;
  core::Vector3 AimPosition{0.0f};
  bool OverrdieFireSound = false;
  engine::AudioClip FireSound;
  bool AddBullets = false;
  int ExtraBullets = 0;
  engine::Weak<qv_Gun> m_Gun;

  qv_AttachmentGunModifier() = default;
  // A copy takes the settings; it has changed no weapon yet.
  qv_AttachmentGunModifier(const qv_AttachmentGunModifier& other);

  // Rounds this attachment has added to its weapon's magazine right now (0 or ExtraBullets).
  int BulletsAdded() const { return bulletsAdded_; }

  void OnEnable() override;
  void OnDisable() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  // The weapon these changes were made to (the values are given back to it only).
  engine::Weak<qv_Gun> changed_;
  int bulletsAdded_ = 0;
  std::optional<core::Vector3> aimBefore_;
  std::optional<engine::AudioClip> soundBefore_;
};
