#include "game/content_types/game_types.hpp"

#include "game/accounts/account_types.hpp"
#include "game/accounts/account_screen_types.hpp"
#include "game/definitions/definitions_types.hpp"
#include "game/input/input_types.hpp"
#include "game/multiplayer/blast.hpp"
#include "game/presentation/presentation_types.hpp"
#include "game/weapons/weapon_types.hpp"

void RegisterGameTypes(content::ComponentRegistry& registry) {
  RegisterAccountTypes(registry);
  RegisterAccountScreenTypes(registry);
  RegisterDefinitionsTypes(registry);
  RegisterInputTypes(registry);
  RegisterPresentationTypes(registry);
  RegisterWeaponTypes(registry);
  RegisterBlastTypes(registry);
}
