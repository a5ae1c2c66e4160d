// Aiming, spread and recoil.
#include "weapon_fixture.hpp"
