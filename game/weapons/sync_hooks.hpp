// What the local weapon tells the player's networking pieces: the weapon relay and the player
// synchroniser live with the multiplayer code.
#pragma once

#include "game/multiplayer/player_sync.hpp"
#include "game/multiplayer/sync_weapon.hpp"
