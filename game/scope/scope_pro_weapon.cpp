#include "game/scope/scope_pro_weapon.hpp"

#include "game/weapons/gun.hpp"
#include "platform/engine/engine.hpp"
#include "platform/render/render_system.hpp"

namespace {
constexpr float kInvisibleAlpha = 1.0f / 1024.0f;
}  // namespace

void qv_ScopeProWeapon::Awake() {
  m_Gun = GetComponent<qv_Gun>();
  ScopeSetup = GetComponentInChildren<qv_ScopeProSetup>(true);
  qv_Gun* gun = m_Gun.Get();
  qv_ScopeProSetup* setup = ScopeSetup.Get();
  if (!gun || !setup) {
    GetEngine().Log().Error("Scope set up not found on this weapon.");
    return;
  }
  if (engine::Camera* camera = setup->RenderCamera.Get()) camera->fieldOfView = gun->AimFog;
  gun->SetBlockAimFoV(true);
}

void qv_ScopeProWeapon::OnEnable() {
  if (auto* system = GetEngine().GetSystem<render::RenderSystem>())
    gui_.token = system->OnGui().Subscribe([this] { OnGUI(); });
}

void qv_ScopeProWeapon::Update() {
  qv_Gun* gun = m_Gun.Get();
  qv_ScopeProSetup* setup = ScopeSetup.Get();
  if (!gun || !setup) return;
  if (gun->isAimed() && !isAiming) {
    setup->OnAim(true);
    isAiming = true;
  } else if (!gun->isAimed() && isAiming) {
    setup->OnAim(false);
    isAiming = false;
  }
}

void qv_ScopeProWeapon::OnDisable() {
  gui_.token.Release();
  // A weapon put away stops aiming: the scope view and its extra camera go off with it, and
  // the overlay starts from nothing when it is drawn again.
  if (isAiming)
    if (qv_ScopeProSetup* setup = ScopeSetup.Get()) setup->OnAim(false);
  isAiming = false;
  Alpha = 0.0f;
}

void qv_ScopeProWeapon::OnDestroy() { gui_.token.Release(); }

void qv_ScopeProWeapon::OnGUI() {
  qv_Gun* gun = m_Gun.Get();
  qv_ScopeProSetup* setup = ScopeSetup.Get();
  auto* system = GetEngine().GetSystem<render::RenderSystem>();
  if (!gun || !setup || !system) return;
  Alpha = core::math::Lerp(Alpha, gun->isAimed() ? 1.0f : 0.0f, GetEngine().Clock().DeltaTime() * 8.0f);
  // The fade only approaches zero; below what three layers can show, it has ended.
  if (Alpha < kInvisibleAlpha) Alpha = 0.0f;
  if (Alpha <= 0.0f) return;
  // Without a texture there is nothing to darken with; a plain quad would black out the view.
  if (!setup->VignetteTexture) return;
  system->guiColor = core::Color(UIColor.r, UIColor.g, UIColor.b, Alpha);
  const float w = static_cast<float>(system->ScreenWidth()), h = static_cast<float>(system->ScreenHeight());
  for (int i = 0; i < 3; ++i) system->DrawTexture(0.0f, 0.0f, w, h, setup->VignetteTexture.get());
  system->guiColor = core::Color(1.0f);
}
