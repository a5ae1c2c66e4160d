// Rolls a camera node of the local player slightly into horizontal look movements (half as much
// while the secondary button aims) and dips it on small impacts.
#pragma once

#include "platform/core/event.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"

class qv_TilHead : public engine::ManagedBehaviour {
 public:
  engine::Transform* m_transform = nullptr;
  float smooth = 4.0f;
  // Largest roll, and roll per unit of look input, degrees.
  float tiltAngle = 6.0f;
  // Impact dip: duration and downward turn.
  float m_time = 0.2f;
  float DownAmount = 8.0f;

  qv_TilHead() = default;
  // A copy keeps the settings; its node and event token are its own.
  qv_TilHead(const qv_TilHead& other);

  void OnSmallImpact();
  engine::Task FallEffect();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnUpdate() override;

 private:
  core::Subscription impact_;
};
