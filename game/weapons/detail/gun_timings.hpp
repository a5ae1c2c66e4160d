// Timings the weapon's source files share.
#pragma once

namespace gun_detail {

// Delay of a reload asked for by a key, a button, an empty magazine or a drawn weapon.
inline constexpr float kReloadDelay = 0.2f;

}  // namespace gun_detail
