// The weapon of a bot: picked on the master and shown on every client, fired at the agent's
// target at the weapon's rate with pauses, reloaded by magazine, and now and then a grenade on
// a ballistic lob. Shots, reloads and throws are mirrored on the other clients as harmless
// copies; only the master's bullets and grenades deal damage.
#pragma once

#include <string>
#include <vector>

#include "game/definitions/types.hpp"
#include "platform/engine/animator.hpp"
#include "platform/engine/audio_source.hpp"
#include "platform/engine/particle_system.hpp"
#include "platform/engine/task.hpp"
#include "platform/framework/bots/bot_agent.hpp"
#include "platform/framework/core/network_helper.hpp"

namespace framework {
class ObjectPool;
}

class qv_AIShooterWeapon : public framework::NetworkHelper, public framework::BotWeaponHandler {
 public:
  struct AIWeapon {
    std::string Name;
    int GunID = 0;
    int Bullets = 30;
    float AttackRate = 3.0f;
    float Damage = 20.0f;
    std::string BulletName = "Bullet";
    engine::Weak<engine::SceneObject> WeaponObject;
    engine::Weak<engine::Transform> FirePoint;
    engine::Weak<engine::ParticleSystem> MuzzleFlash;
    engine::AudioClip FireAudio;
    std::vector<engine::AudioClip> ReloadAudio;

    // The catalogue entry of GunID.
    const qv_GunInfo& Info(engine::Engine& engine) const;
  };

  enum class FireReason : std::int32_t { Normal = 0, OnMove = 1, Forced = 2 };

  static constexpr const char* kSyncAIWeapon = "SyncAIWeapon";
  static constexpr const char* kRpcFire = "RpcFire";
  static constexpr const char* kRpcReload = "RpcReload";
  static constexpr const char* kFireGrenadeRPC = "FireGrenadeRPC";
  static constexpr float kLaunchSpeed = 15.0f;

  int Grenades = 3;
  float GrenadeSpeed = 50.0f;
  std::vector<AIWeapon> m_AIWeapons;
  std::string Grenade;
  engine::Weak<engine::Transform> GrenadeFirePoint;
  engine::Weak<engine::AudioSource> FireSource;
  int bullets = 0;
  bool canFire = true;
  float attackTime = 0.0f;
  int FollowingShoots = 0;
  engine::Weak<framework::BotAgent> AI;
  engine::Weak<engine::Animator> Anim;
  engine::Weak<engine::SceneObject> bullet;
  engine::Weak<framework::ObjectPool> Pooling;
  // Index into m_AIWeapons, or none.
  const AIWeapon* Weapon = nullptr;
  int WeaponID = -1;
  BulletData m_BulletData;

  qv_AIShooterWeapon() = default;
  qv_AIShooterWeapon(const qv_AIShooterWeapon& other);

  bool isFiring() const { return isFiring_; }
  // The current weapon's muzzle, or this component's own transform.
  engine::Transform& FirePoint() const;

  void Fire(FireReason fireReason);
  void BotFire(framework::BotFireReason reason) override { Fire(static_cast<FireReason>(reason)); }
  // Launch velocity of a grenade towards `target` at speed 15 under the world's gravity.
  core::Vector3 GetVelocity(const core::Vector3& target) const;

  engine::Task ThrowGrenade(bool network, core::Vector3 velocity, core::Vector3 forward);
  engine::Task Reload();
  engine::Task RpcReload();
  engine::Task PlayReloadSound();

  void SyncAIWeapon(int ID);
  void RpcFire(const core::Vector3& pos, const core::Vector3& look);
  void FireGrenadeRPC(const core::Vector3& velocity, const core::Vector3& forward);

  // Counters for tests and the match summary.
  int ShotsFired() const { return shots_; }
  int GrenadesThrown() const { return grenadesThrown_; }
  int Reloads() const { return reloads_; }
  int CopiesFired() const { return copies_; }

  void Awake() override;
  void Start() override;
  void OnDisable() override;
  void OnCloned(const engine::CloneMap& map) override;
  void OnPlayerEnteredRoom(net::Player& newPlayer) override;

 private:
  bool Master() const;
  net::NetworkView* View() const;
  void Send(const char* name, core::ValueList args);
  void SetUpper(int state);
  void PlayFire(bool always);

  bool isFiring_ = false;
  bool registered_ = false;
  int shots_ = 0;
  int grenadesThrown_ = 0;
  int reloads_ = 0;
  int copies_ = 0;
};
