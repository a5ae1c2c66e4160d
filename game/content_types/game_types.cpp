#include "game/content_types/game_types.hpp"

#include "game/accounts/account_types.hpp"
#include "game/accounts/account_screen_types.hpp"
#include "game/bots/bots_types.hpp"
#include "game/customizer/customizer_content_types.hpp"
#include "game/definitions/definitions_types.hpp"
#include "game/input/input_types.hpp"
#include "game/loadouts/loadouts_types.hpp"
#include "game/moderation/moderation_types.hpp"
#include "game/multiplayer/blast.hpp"
#include "game/presentation/presentation_types.hpp"
#include "game/scope/scope_types.hpp"
#include "game/weapons/weapon_types.hpp"
#include "platform/render/content/render_types.hpp"

void RegisterGameTypes(content::ComponentRegistry& registry) {
  // Scenes carry meshes, materials and rendered cameras. Reading them needs no renderer: a
  // program that installs none (or the null backend) just draws nothing.
  render::RegisterRenderTypes(registry);
  RegisterAccountTypes(registry);
  RegisterAccountScreenTypes(registry);
  RegisterDefinitionsTypes(registry);
  RegisterInputTypes(registry);
  RegisterModerationTypes(registry);
  RegisterPresentationTypes(registry);
  RegisterScopeTypes(registry);
  RegisterWeaponTypes(registry);
  RegisterMultiplayerTypes(registry);
  RegisterBlastTypes(registry);
  RegisterLoadoutTypes(registry);
  RegisterCustomizerTypes(registry);
  RegisterBotsTypes(registry);
}
