// Drawing, putting away and the weapon state.
#include "weapon_fixture.hpp"
