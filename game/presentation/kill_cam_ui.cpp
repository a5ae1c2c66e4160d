/*
 * Fills the panel in one pass: weapon icon and name, then the killer's name, then health looked up
 * through the scene actor of that name. The widget references are weak, and one that is unset or
 * gone is skipped.
 */
#include "game/presentation/kill_cam_ui.hpp"

#include <cmath>

#include "game/definitions/game_texts.hpp"
#include "game/presentation/detail/text_case.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/scene_actors.hpp"

namespace {
void Write(const engine::Weak<ui::Text>& target, std::string text) {
  if (ui::Text* t = target.Get()) t->text = std::move(text);
}
}  // namespace

void qv_KillCamUI::Show(const std::string& killer, int gunID) {
  engine::Engine& engine = GetEngine();
  const qv_GunInfo& gun = framework::GameSettings::Of(engine).GetWeapon(gunID);
  if (ui::Image* icon = GunImage.Get()) icon->sprite = gun.GunIcon;
  Write(GunNameText, presentation::detail::ToUpper(gun.Name));
  Write(KillerNameText, killer);
  Write(KillCamSpectatingText,
        core::Format("<size=8>{0}:</size>\n{1}",
                     presentation::detail::ToUpper(qv_GameTexts::Spectating), killer));

  const framework::SceneActor* actor = framework::SceneActors::Of(engine).Find(killer);
  // Blank the health, or the figure of an earlier death would stay beside the new name.
  if (!actor) {
    Write(KillerHealthText, "");
    return;
  }
  const engine::SceneObject& body = *actor->Actor.Get();
  // Players and bots keep health in different components; the pointer stays null when the body has
  // neither.
  const float* health = nullptr;
  if (actor->isRealPlayer) {
    if (const auto* damage = body.GetComponent<framework::PlayerDamageManager>())
      health = &damage->health;
  } else if (const auto* bot = body.GetComponent<framework::BotHealth>()) {
    health = &bot->health;
  }
  // The fraction is dropped: 37.9 shows as 37.
  if (health)
    Write(KillerHealthText,
          core::Format("HEALTH: {0}", static_cast<int>(std::floor(*health))));
}
