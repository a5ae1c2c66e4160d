// Reloading and ammunition.
#include "weapon_fixture.hpp"
