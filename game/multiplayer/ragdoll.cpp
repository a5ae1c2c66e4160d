/*
 * Collects the body's rigid bodies on Awake, turns them dynamic and pushes each with the stored
 * velocity. Setting the velocity moves nothing by itself: it has to be in place before Awake, or
 * before another ChangeRagdoll(true). RespawnAfter sets up the kill view and starts Wait, which
 * spawns the player and then destroys this object.
 */
#include "game/multiplayer/ragdoll.hpp"

#include "game/definitions/player_properties.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/match/kill_camera.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/framework/match/room_menu.hpp"
#include "platform/net/network_client.hpp"
#include "platform/physics/physics.hpp"

// The body list, manager and respawn flag are not copied; the copy's own Awake fills the first
// two.
qv_Ragdoll::qv_Ragdoll(const qv_Ragdoll& other)
    : engine::Component(other),
      m_ForceFactor(other.m_ForceFactor),
      KillCam(other.KillCam),
      RightHand(other.RightHand),
      m_velocity(other.m_velocity) {}

void qv_Ragdoll::OnCloned(const engine::CloneMap& map) {
  KillCam = map.Remap(KillCam.Get());
  RightHand = map.Remap(RightHand.Get());
}

void qv_Ragdoll::Awake() {
  m_manager = framework::MatchManager::Instance(GetEngine());
  Init();
}

void qv_Ragdoll::Init() {
  m_Rigidbodies.clear();
  for (physics::Rigidbody* body : GetObject().GetComponentsInChildren<physics::Rigidbody>(true))
    m_Rigidbodies.emplace_back(body);
  ChangeRagdoll(true);
}

void qv_Ragdoll::ChangeRagdoll(bool m) {
  const float dt = GetEngine().Clock().DeltaTime();
  for (auto& entry : m_Rigidbodies) {
    physics::Rigidbody* body = entry.Get();
    if (!body) continue;
    body->SetKinematic(!m);
    if (m) {
      // With velocity 3, a frame of 0.02 s and factor 1 the impulse is 150; a zero frame time
      // gives none instead of dividing by it.
      const core::Vector3 impulse = dt > 0.0f ? (m_velocity / dt) * m_ForceFactor : core::Vector3(0.0f);
      body->AddForce(impulse, physics::ForceMode::Impulse);
    }
  }
}

void qv_Ragdoll::RespawnAfter(const std::string& killer, engine::Transform* netRoot,
                              engine::SceneObject* view, int gundID, DamageCause cause) {
  engine::Engine& e = GetEngine();
  if (framework::KillCamera* cam = KillCam.Get()) {
    cam->SetEnabled(true);
    cam->GetObject().SetActive(true);
    cam->SetTarget(view, cause, killer);
  }
  if (framework::MatchHud* hud = framework::MatchHud::Instance(e)) hud->ShowKillCam(killer, gundID);
  if (engine::Transform* hand = RightHand.Get(); hand && netRoot) {
    // Read before the parent changes and written back after, so the same offset now counts from
    // the hand.
    const core::Vector3 local = netRoot->LocalPosition();
    netRoot->SetParent(hand, false);
    netRoot->SetLocalPosition(local);
  }
  framework::MatchManager* manager = m_manager.Get();
  StartTask(Wait(manager ? manager->RespawnTime : 5.0f));
}

engine::Task qv_Ragdoll::Wait(float t_time) {
  // Two thirds of the time pass before the fade and one third after: 6 s splits into 4 and 2.
  co_await engine::WaitForSeconds(2.0f * (t_time / 3.0f));
  engine::Engine& e = GetEngine();
  const framework::RoomMenu* menu = framework::RoomMenu::Instance(e);
  // A missing menu counts as a match still running, so the fade plays.
  if (!menu || !menu->IsMatchFinished())
    if (framework::MatchHud* hud = framework::MatchHud::Instance(e)) hud->FinalFade(true, false, 1.0f);
  co_await engine::WaitForSeconds(t_time / 3.0f);
  respawned_ = true;
  if (framework::MatchManager* manager = m_manager.Get()) {
    net::NetworkClient* client = e.GetSystem<net::NetworkClient>();
    if (client && client->LocalPlayer())
      manager->SpawnPlayer(PlayerProperties::GetPlayerTeam(*client->LocalPlayer()));
  }
  if (framework::KillCamera* cam = KillCam.Get()) e.Destroy(cam->GetObject());
  if (framework::MatchHud* hud = framework::MatchHud::Instance(e)) hud->ShowKillCam("", 0);
  // Comes last because this task belongs to the object being destroyed.
  e.Destroy(GetObject());
}
