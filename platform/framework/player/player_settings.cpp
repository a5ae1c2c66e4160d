/*
 * Passes both camera references through the clone map on cloning, and finds the weapon camera on
 * first demand.
 */
#include "platform/framework/player/player_settings.hpp"

namespace framework {

void PlayerSettings::OnCloned(const engine::CloneMap& map) {
  PlayerCamera = map.Remap(PlayerCamera.Get());
  WeaponCamera = map.Remap(WeaponCamera.Get());
}

engine::Camera* PlayerSettings::GetWeaponCamera() {
  if (engine::Camera* set = WeaponCamera.Get()) return set;
  engine::Camera* player = PlayerCamera.Get();
  if (!player) return nullptr;
  engine::Transform& node = player->GetTransform();
  if (node.ChildCount() == 0) return nullptr;
  // Just the first child is searched; if it has no camera, null is stored and the next call
  // searches again.
  engine::Camera* found = node.Children().front()->GetObject().GetComponent<engine::Camera>();
  WeaponCamera = found;
  return found;
}

}  // namespace framework
