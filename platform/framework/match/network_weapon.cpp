/*
 * Shows on other clients what a player's weapon does, without deciding hits. Fire, FireGrenade and
 * KnifeFire count each call and play its sound, and the first two also launch a bullet or grenade
 * marked as networked through BulletData. The weapon's name and type come from the catalogue entry
 * for WeaponID, and SetUpType passes that type to the player object above.
 */
#include "platform/framework/match/network_weapon.hpp"

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/bullet.hpp"
#include "platform/framework/combat/projectile.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/object_pool.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/physics/physics.hpp"

namespace framework {

namespace math = core::math;
using core::Vector3;

const qv_GunInfo& NetworkWeapon::Info() const {
  return GameSettings::Of(GetEngine()).GetWeapon(WeaponID);
}

// The copied references still name the source object's parts, so they are remapped; otherwise a
// clone would fire from another model's muzzle and use its audio source.
void NetworkWeapon::OnCloned(const engine::CloneMap& map) {
  MuzzlePoint = map.Remap(MuzzlePoint.Get());
  Source = map.Remap(Source.Get());
  GrenadeModel = map.Remap(GrenadeModel.Get());
}

Vector3 NetworkWeapon::MuzzlePosition() const {
  if (engine::Transform* muzzle = MuzzlePoint.Get()) return muzzle->Position();
  return GetTransform().Position();
}

void NetworkWeapon::Fire(const Vector3& point) {
  // Count and target are recorded before anything can be skipped, so they register the call even
  // if no bullet appears.
  ++fires_;
  lastTarget_ = point;
  engine::Engine& e = GetEngine();
  const Vector3 from = MuzzlePosition();
  Vector3 direction = point - from;
  // A target on the muzzle has no direction to normalise or look along, so the bullet is left out
  // and only the sound plays.
  if (math::Magnitude(direction) > 1e-4f) {
    if (ObjectPool* pool = ObjectPool::Instance(e)) {
      const core::Quaternion rotation = math::LookRotation(math::Normalized(direction));
      if (engine::SceneObject* object = pool->Instantiate(BulletName, from, rotation)) {
        if (auto* bullet = object->GetComponent<Bullet>()) {
          BulletData data;
          data.WeaponName = Info().Name;
          data.Position = from;
          data.Speed = 200.0f;
          data.LifeTime = 1.0f;
          data.WeaponID = WeaponID;
          data.isNetwork = true;  // a picture of the owner's shot: the owner decided the hit
          bullet->SetUp(data);
        }
      }
    }
  }
  if (engine::AudioSource* source = Source.Get(); source && FireSound.IsValid()) {
    // With a spread of 0.05 the pitch lies between 0.95 and 1.05, so repeated shots do not sound
    // identical.
    source->pitch = 1.0f + Random::Of(e).Range(-FireSoundSpread, FireSoundSpread);
    source->PlayOneShot(FireSound);
  }
}

engine::SceneObject* NetworkWeapon::FireGrenade(float /*spread*/, const Vector3& position,
                                                const core::Quaternion& rotation,
                                                const Vector3& angular) {
  ++grenades_;
  engine::Engine& e = GetEngine();
  // An empty name means no grenade and returns quietly, while a name without a template is logged.
  // The call is counted in both cases.
  if (GrenadeName.empty()) return nullptr;
  engine::SceneObject* prototype = e.Templates().Find(GrenadeName);
  if (!prototype) {
    e.Log().Warning(core::Format("Network weapon '{0}': no grenade template '{1}'", Name(),
                                 GrenadeName));
    return nullptr;
  }
  // The thrower's grenade leaves along this rotation unbent (spread is not applied to it), so
  // the copy does too and goes off where the real one does.
  engine::SceneObject& copy = e.Instantiate(*prototype, position, rotation);
  if (auto* projectile = copy.GetComponent<Projectile>()) {
    BulletData data;
    data.WeaponName = Info().Name;
    data.Position = position;
    data.Speed = GrenadeSpeed;
    data.WeaponID = WeaponID;
    data.isNetwork = true;
    projectile->SetUp(data);
  }
  if (auto* body = copy.GetComponent<physics::Rigidbody>()) body->SetAngularVelocity(angular);
  if (engine::AudioSource* source = Source.Get(); source && FireSound.IsValid())
    source->PlayOneShot(FireSound);
  return &copy;
}

void NetworkWeapon::KnifeFire() {
  ++knives_;
  if (engine::AudioSource* source = Source.Get(); source && KnifeSound.IsValid())
    source->PlayOneShot(KnifeSound);
}

void NetworkWeapon::SetActiveGrenade(bool active, const std::string& material) {
  // For other weapon types the call is logged and the stored visibility and material stay as they
  // were.
  if (Type() != GunType::Grenade) {
    GetEngine().Log().Info(core::Format("Gun type is not grenade, can't desactive it: {0}",
                                       ToString(Type())));
    return;
  }
  // Both values are kept even without a model, so the getters still report the last request. The
  // material is only stored; the active flag switches the model.
  grenadeVisible_ = active;
  grenadeMaterial_ = material;
  if (engine::SceneObject* model = GrenadeModel.Get()) model->SetActive(active);
}

void NetworkWeapon::SetUpType() {
  // Searches from this object up through its parents and stops at the nearest link.
  // NetworkPlayerLink is a plain interface and not a component, so each component is tested with a
  // cast. If none is found, nothing happens.
  for (engine::Transform* node = &GetTransform(); node; node = node->Parent())
    for (engine::Component* c : node->GetObject().GetComponents<engine::Component>())
      if (auto* link = dynamic_cast<NetworkPlayerLink*>(c)) {
        link->SetNetworkWeapon(Type());
        return;
      }
}

}  // namespace framework
