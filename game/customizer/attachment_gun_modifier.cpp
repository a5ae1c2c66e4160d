#include "game/customizer/attachment_gun_modifier.hpp"

#include <algorithm>

#include "game/weapons/gun.hpp"

qv_AttachmentGunModifier::qv_AttachmentGunModifier(const qv_AttachmentGunModifier& other)
    : engine::Component(other),
      OverrideAimPosition(other.OverrideAimPosition),
      AimPosition(other.AimPosition),
      OverrdieFireSound(other.OverrdieFireSound),
      FireSound(other.FireSound),
      AddBullets(other.AddBullets),
      ExtraBullets(other.ExtraBullets),
      m_Gun(other.m_Gun) {}

void qv_AttachmentGunModifier::OnCloned(const engine::CloneMap& map) { m_Gun = map.Remap(m_Gun.Get()); }

void qv_AttachmentGunModifier::OnEnable() {
  qv_Gun* gun = m_Gun.Get();
  if (!gun) return;
  // Drawn again while still shown: the changes are in place already.
  if (changed_.Get() == gun) return;
  changed_ = gun;
  if (OverrideAimPosition) {
    aimBefore_ = gun->AimPosition;
    gun->AimPosition = AimPosition;
  }
  if (OverrdieFireSound) {
    soundBefore_ = gun->FireSound;
    gun->FireSound = FireSound;
  }
  if (AddBullets) {
    gun->bulletsPerClip += ExtraBullets;
    bulletsAdded_ = ExtraBullets;
  }
}

void qv_AttachmentGunModifier::OnDisable() {
  // Only hiding the attachment itself takes its changes back; putting the weapon away (an
  // object above this one switched off) keeps them for the next draw.
  if (GetObject().ActiveSelf() && IsEnabled() && !IsMarkedForDestroy()) return;
  qv_Gun* gun = changed_.Get();
  changed_ = {};
  if (!gun) {
    bulletsAdded_ = 0;
    aimBefore_.reset();
    soundBefore_.reset();
    return;
  }
  // A value another piece changed since is left alone.
  if (aimBefore_ && gun->AimPosition == AimPosition) gun->AimPosition = *aimBefore_;
  if (soundBefore_ && gun->FireSound == FireSound) gun->FireSound = *soundBefore_;
  if (bulletsAdded_ != 0) {
    gun->bulletsPerClip -= bulletsAdded_;
    gun->SetBulletsLeft(std::min(gun->bulletsLeft(), gun->bulletsPerClip));
  }
  bulletsAdded_ = 0;
  aimBefore_.reset();
  soundBefore_.reset();
}
