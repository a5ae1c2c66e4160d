// The scope model's set-up: its render camera (the magnified view into a texture), the normal
// and the render-texture scope meshes, and the vignette on the render camera, whose centre
// drifts against the player's look movement so the sight seems to lag behind the view.
#pragma once

#include <memory>

#include "game/scope/scope_command_buffer.hpp"
#include "platform/engine/camera.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/render/material.hpp"
#include "platform/render/texture.hpp"

class qv_ScopeProSetup : public engine::Component {
 public:
  float ScopeScale = 0.0f;
  float ScopeAperture = 1.0f;
  bool useDepthMovement = true;
  float ScopeDepthMovementAmount = 0.9f;
  float ScopeDepthMovementSmooth = 7.0f;
  engine::Weak<engine::Transform> ScopeQuad;
  engine::Weak<ScopeCommandBuffer> ScopeEffect;
  engine::Weak<engine::Camera> RenderCamera;
  engine::Weak<engine::Camera> PlayerCamera;
  // Drawn over the whole screen by qv_ScopeProWeapon while aiming.
  std::shared_ptr<render::Texture> VignetteTexture;
  // Material of RTScopeMesh; shows the render camera's target texture.
  std::shared_ptr<render::Material> ScopeRTMaterial;
  engine::Weak<engine::SceneObject> NormalScopeMesh;
  engine::Weak<engine::SceneObject> RTScopeMesh;
  float horizontal = 0.0f;
  float vertical = 0.0f;

  // Scope view on: the render camera renders and the render-texture mesh shows its image.
  void OnAim(bool isAiming);
  // Puts the set-up's values into its parts: lens depth, vignette aperture, render camera pose.
  void ApplyProps();
  // The vignette being driven. After the vignette switched integration (it replaces itself
  // with the other kind), the replacement on the same object.
  ScopeCommandBuffer* Effect();

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  void ShowRenderTexture();
  engine::Weak<engine::SceneObject> effectObject_;
};
