// A dead body as loose physics: on creation every rigid body of the body turns dynamic (pushed
// by the velocity the player had); for the local player it also runs the death-to-respawn
// sequence with the kill camera, the kill-cam panel and the fade.
#pragma once

#include <string>
#include <vector>

#include "game/definitions/types.hpp"
#include "platform/core/math.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"

namespace framework {
class KillCamera;
class MatchManager;
}  // namespace framework
namespace physics {
class Rigidbody;
}

class qv_Ragdoll : public engine::Component {
 public:
  float m_ForceFactor = 1.0f;
  engine::Weak<framework::KillCamera> KillCam;
  engine::Weak<engine::Transform> RightHand;
  std::vector<engine::Weak<physics::Rigidbody>> m_Rigidbodies;
  core::Vector3 m_velocity{0.0f};
  engine::Weak<framework::MatchManager> m_manager;

  qv_Ragdoll() = default;
  qv_Ragdoll(const qv_Ragdoll& other);

  void Init();
  void ChangeRagdoll(bool m);
  void GetVelocity(const core::Vector3& m_vel) { m_velocity = m_vel; }
  void RespawnAfter(const std::string& killer, engine::Transform* netRoot,
                    engine::SceneObject* view, int gundID, DamageCause cause);
  engine::Task Wait(float t_time);

  bool Respawned() const { return respawned_; }

  void Awake() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  bool respawned_ = false;
};
