// Joins a weapon's aiming with the scope set-up among its children: the zoom is seen through
// the scope (the weapon stops changing the player camera's field of view), the scope view
// follows aiming, and a darkening overlay fades in over the whole screen while aiming.
#pragma once

#include "game/scope/scope_pro_setup.hpp"
#include "platform/core/event.hpp"
#include "platform/engine/scene_object.hpp"

class qv_Gun;

class qv_ScopeProWeapon : public engine::Component {
 public:
  engine::Weak<qv_Gun> m_Gun;
  engine::Weak<qv_ScopeProSetup> ScopeSetup;
  bool isAiming = false;
  // Colour of the overlay; only its alpha follows aiming.
  core::Color UIColor{0.0f, 0.0f, 0.0f, 0.0f};
  float Alpha = 0.0f;

  void Awake() override;
  void OnEnable() override;
  void Update() override;
  void OnDisable() override;
  void OnDestroy() override;
  // The overlay, each time the immediate-mode interface is drawn.
  void OnGUI();

 private:
  // The interface subscription; a copy of the weapon starts without one.
  struct GuiToken {
    GuiToken() = default;
    GuiToken(const GuiToken&) {}
    GuiToken& operator=(const GuiToken&) { return *this; }
    core::Subscription token;
  };
  GuiToken gui_;
};
