// The multiplayer components' scene fields: the player synchroniser's references, ladders, jump
// pads, ragdolls and the pick-up manager. (The smoothers' settings keep their defaults.)
#include "game/content_types/game_types.hpp"
#include "game/multiplayer/jump_platform.hpp"
#include "game/multiplayer/ladder.hpp"
#include "game/multiplayer/pick_gun_manager.hpp"
#include "game/multiplayer/player_sync.hpp"
#include "game/multiplayer/ragdoll.hpp"
#include "game/multiplayer/sync_weapon.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/match/kill_camera.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/framework/match/name_tag.hpp"
#include "platform/framework/match/network_weapon.hpp"
#include "platform/framework/match/player_animations.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/physics/physics.hpp"

void RegisterMultiplayerTypes(content::ComponentRegistry& registry) {
  // Replaces the weapons' field-less entry of the same class.
  registry.Register<qv_PlayerSync>("qv_PlayerSync")
      .Field("HeatTarget", &qv_PlayerSync::HeatTarget)
      .Field("SmoothingDelay", &qv_PlayerSync::SmoothingDelay)
      .Field("NetworkGuns", &qv_PlayerSync::NetworkGuns)
      .Field("GManager", &qv_PlayerSync::GManager)
      .Field("m_PlayerAnimation", &qv_PlayerSync::m_PlayerAnimation)
      .Field("InvicibleMat", &qv_PlayerSync::InvicibleMat)
      .Field("Controller", &qv_PlayerSync::Controller)
      .Field("PDM", &qv_PlayerSync::PDM)
      .Field("DrawName", &qv_PlayerSync::DrawName)
      .Field("m_CController", &qv_PlayerSync::m_CController);

  registry.Register<qv_SyncWeapon>("qv_SyncWeapon")
      .Field("m_sync", &qv_SyncWeapon::m_sync);

  registry.Register<qv_Ladder>("qv_Ladder")
      .Field("Points", &qv_Ladder::Points)
      .Field("TopCollider", &qv_Ladder::TopCollider)
      .Field("BottomCollider", &qv_Ladder::BottomCollider);

  registry.Register<qv_JumpPlatform>("qv_JumpPlatform")
      .Field("JumpForce", &qv_JumpPlatform::JumpForce)
      .Field("JumpSound", &qv_JumpPlatform::JumpSound);

  registry.Register<qv_Ragdoll>("qv_Ragdoll")
      .Field("m_ForceFactor", &qv_Ragdoll::m_ForceFactor)
      .Field("KillCam", &qv_Ragdoll::KillCam)
      .Field("RightHand", &qv_Ragdoll::RightHand)
      .Field("m_Rigidbodies", &qv_Ragdoll::m_Rigidbodies)
      .Field("m_manager", &qv_Ragdoll::m_manager);

  registry.Register<qv_PickGunManager>("qv_PickGunManager")
      .Field("ForceImpulse", &qv_PickGunManager::ForceImpulse);
}
