/*
 * Moves a character, turns an object and switches model variants straight from keyboard and mouse
 * input. The three components are independent of one another and do their work in Update, once per
 * frame. The walker keeps its velocity between frames, the mouse look keeps its pitch, and the
 * variant switch keeps no state beyond which objects are active.
 */
#include "game/input/desktop_controls.hpp"

#include <algorithm>

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/physics/physics.hpp"

void DI_Controller::Update() {
  auto* controller = GetComponent<physics::CharacterController>();
  if (controller == nullptr) {
    // The flag limits the error to one per component instead of one per frame. The lookup still
    // runs each frame, so a controller added later starts working.
    if (!reportedMissing_)
      GetEngine().Log().Error(core::Format(
          "DI_Controller on '{0}' needs a CharacterController on the same object.",
          GetObject().Name()));
    reportedMissing_ = true;
    return;
  }
  engine::Engine& engine = GetEngine();
  const engine::Input& input = engine.Input();
  const float dt = engine.Clock().DeltaTime();
  // In the air this block is skipped and the last velocity carries on. On the ground it is
  // rebuilt, which also drops the fall speed gathered so far.
  if (controller->IsGrounded()) {
    const core::Vector3 local(input.GetAxis("Horizontal"), 0.0f, input.GetAxis("Vertical"));
    moveDirection = GetTransform().TransformDirection(local) * speed;
    if (input.GetButton("Jump")) moveDirection.y = jumpSpeed;
  }
  // Multiplied by the frame time here and again in Move, as acceleration becomes speed and speed
  // becomes distance. A jump at 8 with gravity 20 and a frame of 0.02 s drops to 7.6 and moves
  // 0.152 up.
  moveDirection.y -= gravity * dt;
  controller->Move(moveDirection * dt);
}

void DI_MouseLook::Start() {
  // The mouse alone turns the object; physics must not spin it.
  if (auto* body = GetComponent<physics::Rigidbody>()) body->SetFreezeRotation(true);
}

void DI_MouseLook::Update() {
  const engine::Input& input = GetEngine().Input();
  engine::Transform& transform = GetTransform();
  switch (axes) {
    case RotationAxes::MouseXAndY: {
      const float yaw = transform.LocalEulerAngles().y + input.GetAxis("Mouse X") * sensitivityX;
      rotationY += input.GetAxis("Mouse Y") * sensitivityY;
      // The clamped value is stored, so pushing past the limit builds up no excess. From 40, a
      // "Mouse Y" of 2 at sensitivity 15 gives 70, cut to 60, and the way back starts at 60.
      rotationY = std::clamp(rotationY, minimumY, maximumY);
      transform.SetLocalEulerAngles({-rotationY, yaw, 0.0f});
      break;
    }
    case RotationAxes::MouseX:
      transform.SetLocalRotation(
          transform.LocalRotation() *
          core::math::AngleAxis(input.GetAxis("Mouse X") * sensitivityX, core::math::Up()));
      break;
    case RotationAxes::MouseY:
      rotationY += input.GetAxis("Mouse Y") * sensitivityY;
      rotationY = std::clamp(rotationY, minimumY, maximumY);
      transform.SetLocalEulerAngles({-rotationY, transform.LocalEulerAngles().y, 0.0f});
      break;
  }
}

void qv_SimpleChange::OnCloned(const engine::CloneMap& map) {
  for (auto& variant : AllCustom) variant = map.Remap(variant.Get());
}

void qv_SimpleChange::Update() {
  const engine::Input& input = GetEngine().Input();
  // Both keys in one frame: the second wins, as it is applied last.
  if (input.GetKeyDown(engine::KeyCode::Alpha1)) Show(0);
  if (input.GetKeyDown(engine::KeyCode::Alpha2)) Show(1);
}

void qv_SimpleChange::Show(std::size_t index) {
  // Checked before anything is hidden, so a failed choice leaves the current variant showing. The
  // message adds 1 to the index to match the key pressed.
  if (index >= AllCustom.size() || !AllCustom[index]) {
    GetEngine().Log().Error(core::Format("qv_SimpleChange on '{0}' has no variant {1} to show.",
                                         GetObject().Name(), static_cast<int>(index + 1)));
    return;
  }
  // Hides every variant that still exists, the chosen one included, so that just one is active
  // afterwards.
  for (auto& variant : AllCustom)
    if (engine::SceneObject* object = variant.Get()) object->SetActive(false);
  AllCustom[index]->SetActive(true);
}
