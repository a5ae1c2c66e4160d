/*
 * Tells the content registry which input components exist and ties field names to member pointers.
 * The strings are what scene files refer to, so they must stay stable even if a member is renamed.
 */
#include "game/input/input_types.hpp"

#include "game/input/desktop_controls.hpp"
#include "game/input/touch_helper.hpp"

void RegisterInputTypes(content::ComponentRegistry& registry) {
  // The canvas and the chat are not listed because the component looks them up itself in Awake.
  registry.Register<qv_TouchHelper>("qv_TouchHelper")
      .Field("PushToTalkButton", &qv_TouchHelper::PushToTalkButton);

  registry.Register<DI_Controller>("DI_Controller")
      .Field("speed", &DI_Controller::speed)
      .Field("jumpSpeed", &DI_Controller::jumpSpeed)
      .Field("gravity", &DI_Controller::gravity)
      .Field("moveDirection", &DI_Controller::moveDirection);

  using Axes = DI_MouseLook::RotationAxes;
  // Gives the axes values the names by which content can refer to them.
  registry.Enum<Axes>(
      {{"MouseXAndY", Axes::MouseXAndY}, {"MouseX", Axes::MouseX}, {"MouseY", Axes::MouseY}});
  // A rotationY set in the scene is the pitch from which the first mouse movement continues.
  registry.Register<DI_MouseLook>("DI_MouseLook")
      .Field("axes", &DI_MouseLook::axes)
      .Field("sensitivityX", &DI_MouseLook::sensitivityX)
      .Field("sensitivityY", &DI_MouseLook::sensitivityY)
      .Field("minimumX", &DI_MouseLook::minimumX)
      .Field("maximumX", &DI_MouseLook::maximumX)
      .Field("minimumY", &DI_MouseLook::minimumY)
      .Field("maximumY", &DI_MouseLook::maximumY)
      .Field("rotationY", &DI_MouseLook::rotationY);

  registry.Register<qv_SimpleChange>("qv_SimpleChange")
      .Field("AllCustom", &qv_SimpleChange::AllCustom);
}
