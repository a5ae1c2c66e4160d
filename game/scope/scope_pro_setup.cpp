/*
 * Switches a scope between its plain mesh and a live picture from its own render camera, and moves
 * the vignette's centre with the mouse. Start puts the parts into the not-aiming state, pushes the
 * configured values into them and gives the lens a private material bound to the camera's texture;
 * OnAim then flips the camera and both meshes together. Code here reaches the vignette through
 * Effect(), because that component can be replaced while the scope is in use, and effectObject_
 * remembers the object on which to look for the successor.
 */
#include "game/scope/scope_pro_setup.hpp"

#include "platform/engine/engine.hpp"
#include "platform/render/camera.hpp"
#include "platform/render/mesh_renderer.hpp"

// The object is noted while the component still exists; once the component is gone, its weak
// reference could no longer lead there.
void qv_ScopeProSetup::Awake() {
  if (ScopeCommandBuffer* effect = ScopeEffect.Get()) effectObject_ = &effect->GetObject();
}

void qv_ScopeProSetup::OnCloned(const engine::CloneMap& map) {
  ScopeQuad = map.Remap(ScopeQuad.Get());
  ScopeEffect = map.Remap(ScopeEffect.Get());
  engine::Camera* originalCamera = RenderCamera.Get();
  RenderCamera = map.Remap(originalCamera);
  // A copied render camera still draws into the original's texture; the copy's scope needs
  // its own picture.
  if (auto* camera = dynamic_cast<render::Camera*>(RenderCamera.Get());
      camera && camera != originalCamera && camera->targetTexture)
    camera->targetTexture = std::make_shared<render::RenderTexture>(camera->targetTexture->Desc());
  PlayerCamera = map.Remap(PlayerCamera.Get());
  NormalScopeMesh = map.Remap(NormalScopeMesh.Get());
  RTScopeMesh = map.Remap(RTScopeMesh.Get());
  // The copied reference would still name the original's object; Effect() fills it again from the
  // remapped vignette.
  effectObject_ = {};
}

void qv_ScopeProSetup::Start() {
  if (engine::SceneObject* normal = NormalScopeMesh.Get()) normal->SetActive(true);
  if (engine::SceneObject* rt = RTScopeMesh.Get()) rt->SetActive(false);
  if (engine::Camera* camera = RenderCamera.Get()) camera->GetObject().SetActive(false);
  // Values set in the scene take effect as if a tool had applied them.
  ApplyProps();
  ShowRenderTexture();
}

// The render-texture mesh shows what the render camera draws. The material may be shared (a
// named material, or the original of a copied weapon), so this scope takes its own copy: each
// lens shows its own camera's picture.
void qv_ScopeProSetup::ShowRenderTexture() {
  auto* camera = dynamic_cast<render::Camera*>(RenderCamera.Get());
  if (!ScopeRTMaterial || !camera || !camera->targetTexture) return;
  auto own = std::make_shared<render::Material>(*ScopeRTMaterial);
  own->SetTexture("_MainTex", camera->targetTexture);
  own->SetInt("_HasMainTex", 1);
  if (engine::SceneObject* rt = RTScopeMesh.Get())
    for (render::MeshRenderer* r : rt->GetComponentsInChildren<render::MeshRenderer>(true)) {
      // A renderer without materials gets the copy; otherwise just the slots holding the shared
      // material are swapped and other slots stay as they are.
      if (r->materials.empty()) r->materials.push_back(own);
      for (auto& m : r->materials)
        if (m == ScopeRTMaterial) m = own;
    }
  // Replaced after the loop, since the loop recognises the slots by the old pointer.
  ScopeRTMaterial = std::move(own);
}

ScopeCommandBuffer* qv_ScopeProSetup::Effect() {
  ScopeCommandBuffer* effect = ScopeEffect.Get();
  // A component marked for destruction can still be reached through the weak reference, so the
  // mark is tested as well as the pointer.
  if (effect && !effect->IsMarkedForDestroy()) {
    effectObject_ = &effect->GetObject();
    return effect;
  }
  engine::SceneObject* object = effectObject_.Get();
  if (!object) return nullptr;
  for (ScopeCommandBuffer* other : object->GetComponents<ScopeCommandBuffer>())
    if (!other->IsMarkedForDestroy()) {
      ScopeEffect = other;
      return other;
    }
  return nullptr;
}

void qv_ScopeProSetup::Update() {
  ScopeCommandBuffer* effect = Effect();
  if (!effect || !useDepthMovement) return;
  engine::Engine& e = GetEngine();
  const float x = e.Input().GetAxis("Mouse X");
  const float y = e.Input().GetAxis("Mouse Y");
  const float t = e.Clock().DeltaTime() * ScopeDepthMovementSmooth;
  // The target is the negated mouse movement, approached by a share t. With x = 0.5, amount 0.9,
  // smoothing 7 and a 0.02 s frame, the target is -0.45 and t is 0.14, so horizontal goes from 0
  // to -0.063 and the centre to 0.437.
  horizontal = core::math::Lerp(horizontal, -(x * ScopeDepthMovementAmount), t);
  vertical = core::math::Lerp(vertical, -(y * ScopeDepthMovementAmount), t);
  effect->VignetteCenter = core::Vector2(horizontal + 0.5f, vertical + 0.5f);
}

void qv_ScopeProSetup::OnAim(bool isAiming) {
  if (engine::Camera* camera = RenderCamera.Get()) camera->GetObject().SetActive(isAiming);
  if (engine::SceneObject* normal = NormalScopeMesh.Get()) normal->SetActive(!isAiming);
  if (engine::SceneObject* rt = RTScopeMesh.Get()) rt->SetActive(isAiming);
}

void qv_ScopeProSetup::ApplyProps() {
  if (engine::Transform* quad = ScopeQuad.Get()) {
    core::Vector3 p = quad->LocalPosition();
    p.z = ScopeScale;
    quad->SetLocalPosition(p);
  }
  if (ScopeCommandBuffer* effect = Effect()) effect->VignetteOuterValueDistance = ScopeAperture;
  engine::Camera* render = RenderCamera.Get();
  engine::Camera* player = PlayerCamera.Get();
  // The pose is copied once per call; nothing here makes the render camera follow the player
  // camera afterwards.
  if (render && player) {
    engine::Transform& t = render->GetTransform();
    t.SetPosition(player->GetTransform().Position());
    t.SetRotation(player->GetTransform().Rotation());
  }
}
