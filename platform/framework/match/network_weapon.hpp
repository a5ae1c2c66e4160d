// Third-person weapons of a player model, one per weapon id: what other clients see of a
// player's weapon. They fire harmless bullets towards the point the owner hit, throw networked
// grenade copies, play the knife sound and show or hide a launcher's loaded grenade.
#pragma once

#include <string>

#include "game/definitions/types.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/scene_object.hpp"

namespace framework {

// What a network weapon tells the player it belongs to (the player's synchroniser).
class NetworkPlayerLink {
 public:
  virtual ~NetworkPlayerLink() = default;
  virtual void SetNetworkWeapon(GunType weaponType) = 0;
};

class NetworkWeapon : public engine::Component {
 public:
  // Weapon id of the first-person counterpart (the catalogue index).
  int WeaponID = 0;
  engine::Weak<engine::Transform> MuzzlePoint;
  // Pool template of the harmless bullet, and object template of a thrown grenade's copy.
  std::string BulletName = "bullet";
  std::string GrenadeName;
  engine::Weak<engine::AudioSource> Source;
  engine::AudioClip FireSound;
  engine::AudioClip KnifeSound;
  // Pitch of the fire sound varies by up to this much either way.
  float FireSoundSpread = 0.05f;
  // The loaded-grenade model of a launcher.
  engine::Weak<engine::SceneObject> GrenadeModel;
  // Launch speed of a grenade copy along its forward (the thrower's grenade speed).
  float GrenadeSpeed = 15.0f;

  NetworkWeapon() = default;
  NetworkWeapon(const NetworkWeapon&) = default;

  // The weapon's catalogue entry.
  const qv_GunInfo& Info() const;
  GunType Type() const { return Info().Type; }

  // Muzzle effect, a harmless pooled bullet from the muzzle to `point`, the fire sound.
  void Fire(const core::Vector3& point);
  // A grenade copy at that pose, launched as a networked projectile (it explodes for show and
  // deals nothing) and spinning with `angular`. Returns it (null without a grenade template).
  engine::SceneObject* FireGrenade(float spread, const core::Vector3& position,
                                   const core::Quaternion& rotation, const core::Vector3& angular);
  void KnifeFire();
  // Shows or hides the launcher's loaded grenade; `material` is the one that hides it.
  void SetActiveGrenade(bool active, const std::string& material);
  // Tells the player's synchroniser which kind of weapon is now shown.
  void SetUpType();

  int FireCount() const { return fires_; }
  int GrenadeCount() const { return grenades_; }
  int KnifeCount() const { return knives_; }
  const core::Vector3& LastTarget() const { return lastTarget_; }
  bool GrenadeVisible() const { return grenadeVisible_; }
  const std::string& GrenadeMaterial() const { return grenadeMaterial_; }

  void OnCloned(const engine::CloneMap& map) override;

 private:
  core::Vector3 MuzzlePosition() const;
  int fires_ = 0;
  int grenades_ = 0;
  int knives_ = 0;
  core::Vector3 lastTarget_{0.0f};
  bool grenadeVisible_ = true;
  std::string grenadeMaterial_;
};

}  // namespace framework
