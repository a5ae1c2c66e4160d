// Every player object in a room carries one qv_PlayerSync. On the owner's client it writes the
// player's movement and weapon state into the view's state stream and sends the weapon events
// (shots, grenades, launcher state, blocked weapons) as remote calls; on every other client it
// reads them and drives the remote copy: position, rotation, head target, body animation, the
// third-person weapon shown, teammate or enemy handling. It also relays hits on a remote copy
// to the player's owner, who alone decides them, and runs the owner's death sequence.
#pragma once

#include <string>
#include <vector>

#include "game/definitions/types.hpp"
#include "platform/core/event.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/framework/core/network_helper.hpp"
#include "platform/framework/match/network_weapon.hpp"
#include "platform/net/network_view.hpp"
#include "platform/net/smoothing.hpp"

namespace framework {
class FirstPersonController;
class NameTag;
class PlayerAnimations;
class PlayerDamageManager;
class WeaponManager;
}  // namespace framework
namespace physics {
class CharacterController;
}

class qv_PlayerSync : public framework::NetworkHelper,
                      public net::StreamObserver,
                      public framework::NetworkPlayerLink {
 public:
  // Remote call names, letter for letter as every client registers them.
  static constexpr const char* kFireSync = "FireSync";
  static constexpr const char* kFireGrenadeRpc = "FireGrenadeRpc";
  static constexpr const char* kSyncOffAmmoGrenade = "SyncOffAmmoGrenade";
  static constexpr const char* kRPCSetWBlocked = "RPCSetWBlocked";
  static constexpr const char* kSyncCustomizer = "SyncCustomizer";
  // A hit on a remote copy, sent to the player's owner, who decides it.
  static constexpr const char* kPlayerDamage = "RpcPlayerDamage";

  // Owner: written every frame by the first-person weapon; remote copy: the value last read.
  PlayerFPState FPState = PlayerFPState::Idle;
  engine::Weak<engine::Transform> HeatTarget;
  float SmoothingDelay = 8.0f;
  std::vector<engine::Weak<framework::NetworkWeapon>> NetworkGuns;
  net::PositionSmoothingSettings m_PositionModel;
  net::RotationSmoothingSettings m_RotationModel;
  net::PositionSmoother m_PositionControl;
  net::RotationSmoother m_RotationControl;
  bool m_ReceivedNetworkUpdate = false;
  engine::Weak<framework::WeaponManager> GManager;
  engine::Weak<framework::PlayerAnimations> m_PlayerAnimation;
  std::string InvicibleMat;
  engine::Weak<framework::FirstPersonController> Controller;
  engine::Weak<framework::PlayerDamageManager> PDM;
  engine::Weak<framework::NameTag> DrawName;
  bool FrienlyFire = false;
  bool SendInfo = false;
  engine::Weak<physics::CharacterController> m_CController;
  bool isWeaponBlocked = false;
  bool ObservedComponentsFoldoutOpen = true;
  core::Vector3 HeadPos{0.0f};
  core::Quaternion HeadRot = core::math::Identity();
  int m_state = 0;
  bool m_grounded = false;
  std::string RemotePlayerName;
  int CurNetGun = 0;
  core::Vector3 velocity{0.0f};

  qv_PlayerSync() = default;
  // A copy takes the scene's values; it is not on the network and holds no subscriptions.
  qv_PlayerSync(const qv_PlayerSync& other);

  // ---- properties ----
  Team RemoteTeam() const { return remoteTeam_; }
  void SetRemoteTeam(Team team) { remoteTeam_ = team; }
  bool isFriend() const { return isFriend_; }
  void SetIsFriend(bool value) { isFriend_ = value; }
  framework::NetworkWeapon* CurrenGun() const { return currenGun_.Get(); }
  void SetCurrenGun(framework::NetworkWeapon* gun) { currenGun_ = gun; }
  // The object holding every third-person weapon (shows the held one first when weapons do
  // not drop on death). Null, with an error, when NetworkGuns is empty.
  engine::SceneObject* NetGunsRoot();

  // ---- state stream ----
  void OnSerializeView(net::StateStream& stream, const net::MessageInfo& info) override;
  void SetSynchronizedValues(const core::Vector3& speed, float turnSpeed);
  void UpdatePosition();
  void UpdateRotation();
  void TeamMate();
  void Enemy();
  void SlowLoop();
  void DoDrawEstimatedPositionError();
  int DebugLinesDrawn() const { return debugLines_; }

  // ---- weapon side (owner) ----
  void IsFire(int m_type, const core::Vector3& hitPosition);
  void IsFireGrenade(float t_spread, const core::Vector3& pos, const core::Quaternion& rot,
                     const core::Vector3& angular);
  void SetActiveGrenade(bool active);
  void SetWeaponBlocked(bool isBlocked);
  void SetNetworkWeapon(GunType weaponType) override;
  void CurrentTPVGun(bool local);
  // Sends the attachments of weapon `weaponID` to the others (the weapon customizer's call).
  void SendCustomizer(int weaponID, const std::string& line);

  // ---- remote call receivers (remote copies) ----
  void FireSync(int m_type, const core::Vector3& hitPosition);
  void FireGrenadeRpc(float m_spread, const core::Vector3& pos, const core::Quaternion& rot,
                      const core::Vector3& angular);
  void SyncOffAmmoGrenade(bool active);
  void RPCSetWBlocked(bool isBlocked);
  void SyncCustomizer(int weaponID, const std::string& line, const net::MessageInfo& info);

  bool IsRemoteCopy() const;
  bool IsOwner() const;
  // Hits relayed to the owner from here, and hits the owner accepted from others.
  int DamageRelayed() const { return damageRelayed_; }
  int DamageAccepted() const { return damageAccepted_; }
  int DamageRefused() const { return damageRefused_; }
  // Weapon calls on this view that did not come from its owner (dropped).
  int CallsRefused() const { return callsRefused_; }

  // ---- engine moments ----
  void Awake() override;
  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;
  void OnUpdate() override;
  void OnCloned(const engine::CloneMap& map) override;
  void OnPlayerEnteredRoom(net::Player& newPlayer) override;

 private:
  net::NetworkView* View() const;
  void RegisterCalls(net::NetworkView& view);
  bool FromOwner(const net::MessageInfo& info);
  void SetUpCopy();
  void RelayDamage(const DamageData& damage);
  void ReceiveDamage(const core::ValueList& args, const net::MessageInfo& info);
  void OnLocalDeath(const DamageData& damage);
  bool CanSend();
  void Send(const char* name, core::ValueList args);

  Team remoteTeam_ = Team::None;
  bool isFriend_ = false;
  engine::Weak<framework::NetworkWeapon> currenGun_;
  int debugLines_ = 0;
  int damageRelayed_ = 0;
  int damageAccepted_ = 0;
  int damageRefused_ = 0;
  int callsRefused_ = 0;
  bool setUp_ = false;
  bool died_ = false;
  core::Subscription remoteDamage_;
  core::Subscription death_;
  core::Subscription blocked_;
};
