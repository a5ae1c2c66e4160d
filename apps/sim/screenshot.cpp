// `sim --screenshot FILE.png`: one frame of the firing range from the player's camera, rendered
// headless on GL (EGL surfaceless), with the sniper rifle drawn and scoped in, written as a PNG.
#include <cstdio>
#include <string>

#include "apps/sim/programs.hpp"
#include "game/content_types/game_types.hpp"
#include "game/scope/scope_pro_weapon.hpp"
#include "game/weapons/gun.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/content/engine_types.hpp"
#include "platform/framework/content_types/framework_types.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/render/render_system.hpp"

namespace sim {

namespace {

constexpr float kFrame = 1.0f / 30.0f;
// Long enough for the draw animation, the move to the aiming position and the overlay's fade.
constexpr float kDrawLimit = 5.0f;
constexpr float kAimTime = 1.5f;

int Fail(const std::string& message) {
  std::fprintf(stderr, "sim: --screenshot: %s\n", message.c_str());
  return 1;
}

std::string LastLine(engine::Engine& e) {
  return e.Log().Entries().empty() ? std::string("(no log line)") : e.Log().Entries().back().message;
}

// The slot holding the sniper rifle, or -1.
int SniperSlot(const framework::WeaponManager& manager, const framework::GameSettings& settings) {
  for (std::size_t slot = 0; slot < manager.PlayerEquip.size(); ++slot) {
    const int id = manager.PlayerEquip[slot];
    if (id >= 0 && id < settings.WeaponCount() && settings.GetWeapon(id).Type == GunType::Sniper)
      return static_cast<int>(slot);
  }
  return -1;
}

}  // namespace

int RunScreenshot(const ScreenshotOptions& options) {
  if (options.width <= 0 || options.height <= 0) return Fail("the picture needs a positive size");
  std::string why;
  auto backend = render::CreateHeadlessGlBackend(&why);
  if (!backend) return Fail("no OpenGL ES context could be made (" + why + ")");

  engine::Engine e;
  if (options.verbose) e.Log().SetSink(core::Log::PrintTo(stdout));
  render::RenderSystemConfig config;
  config.screenWidth = options.width;
  config.screenHeight = options.height;
  auto& render = render::RenderSystem::Install(e, std::move(backend), config);

  const auto root = content::ContentRoot();
  auto& settings = framework::GameSettings::Of(e);
  if (!settings.Load(root / "game_settings.json", e.Log())) return Fail(LastLine(e));
  auto& registry = content::ComponentRegistry::Of(e);
  content::RegisterEngineTypes(registry);
  framework::RegisterFrameworkTypes(registry);
  RegisterGameTypes(registry);
  if (!content::LoadDocument(e, root / "scenes" / "firing_range.json")) return Fail(LastLine(e));

  engine::SceneObject* player = e.FindWithTag("Player");
  auto* manager = player ? player->GetComponentInChildren<framework::WeaponManager>(true) : nullptr;
  if (!manager) return Fail("the firing range has no player with a weapon manager");
  const int slot = SniperSlot(*manager, settings);
  if (slot < 0) return Fail("the player carries no sniper rifle");

  // The weapons read the pointer only while it is locked to the game view.
  e.Input().SetCursorLocked(true);
  e.RunFrame(kFrame);
  if (manager->CurrentSlot() != slot && !manager->ChangeSlot(slot))
    return Fail("the sniper rifle could not be drawn");
  qv_Gun* gun = nullptr;
  for (float t = 0.0f; t < kDrawLimit; t += kFrame) {
    e.RunFrame(kFrame);
    gun = dynamic_cast<qv_Gun*>(manager->CurrentWeapon());
    if (!manager->IsSwitching() && gun && gun->CanFire) break;
    gun = nullptr;
  }
  if (!gun) return Fail("the sniper rifle was not ready after its draw");
  if (!gun->GetComponent<qv_ScopeProWeapon>()) return Fail("the sniper rifle has no scope");

  e.Input().PressMouseButton(1);
  for (float t = 0.0f; t < kAimTime; t += kFrame) e.RunFrame(kFrame);
  if (!gun->isAimed()) return Fail("the sniper rifle did not aim");

  render::Image image;
  if (!render.ReadPixels(render.Screen(), image)) return Fail("the screen could not be read back");
  // The screen is opaque: whatever alpha the blended layers left in it is not part of the picture.
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  std::string error;
  if (!render::WritePng(options.file, image, &error)) return Fail("cannot write " + options.file + ": " + error);
  std::printf("sim: wrote %s (%dx%d): the firing range through the sniper rifle's scope, on %s\n",
              options.file.c_str(), image.width, image.height, render.Caps().deviceName.c_str());
  if (!options.verbose)
    for (const auto& entry : e.Log().Entries())
      if (entry.level == core::LogLevel::Error)
        std::printf("  [%s] %s\n", core::LogLevelName(entry.level), entry.message.c_str());
  return 0;
}

}  // namespace sim
