// Sits on the player's root: the player's view camera (and through it the weapon camera on its
// first child), and whether this player is the local one.
#pragma once

#include "platform/engine/camera.hpp"
#include "platform/engine/scene_object.hpp"

namespace framework {

class PlayerSettings : public engine::Component {
 public:
  engine::Weak<engine::Camera> PlayerCamera;
  // The camera that draws the first-person weapons (found on the player camera's first child
  // when not set).
  engine::Weak<engine::Camera> WeaponCamera;
  bool isLocalPlayer = true;

  engine::Camera* GetPlayerCamera() const { return PlayerCamera.Get(); }
  engine::Camera* GetWeaponCamera();

  void OnCloned(const engine::CloneMap& map) override;
};

}  // namespace framework
