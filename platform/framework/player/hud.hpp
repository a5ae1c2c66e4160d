// The HUD pieces the weapons write to: the weapon display (name, magazine, reserve), the
// fire-mode label and the left notifier (pick-up messages). Each shows in its UI text when the
// scene links one; the values are kept either way.
#pragma once

#include <string>

#include "game/definitions/types.hpp"
#include "platform/engine/scene_object.hpp"

namespace engine {
class Engine;
}
namespace ui {
class Text;
}

namespace framework {

class HudReferences : public engine::Component {
 public:
  engine::Weak<ui::Text> FireTypeText;
  engine::Weak<ui::Text> WeaponNameText;
  engine::Weak<ui::Text> AmmoText;
  engine::Weak<ui::Text> LeftNotifierText;
  // Seconds a left notifier line stays.
  float LeftNotifierDuration = 3.0f;

  static HudReferences* Instance(engine::Engine& engine);

  // The weapon display: "<magazine> / <reserve>" under the weapon's name.
  void ShowWeapon(const std::string& weaponName, int magazine, int reserve);
  const std::string& WeaponName() const { return weaponName_; }
  int Magazine() const { return magazine_; }
  int Reserve() const { return reserve_; }
  int WeaponDisplayUpdates() const { return displayUpdates_; }

  // The player picked another class inside the room: it becomes the room menu's current class,
  // the saved class and the loadout store's chosen class (the store's own keys stay as they are).
  void ChangeClass(PlayerClass playerClass);

  void ShowLeftNotifier(const std::string& text);
  // The line showing now (empty once it timed out).
  const std::string& LeftNotifier() const { return leftNotifier_; }
  int LeftNotifierCount() const { return leftNotifierCount_; }

  void Update() override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  std::string weaponName_;
  int magazine_ = 0;
  int reserve_ = 0;
  int displayUpdates_ = 0;
  std::string leftNotifier_;
  int leftNotifierCount_ = 0;
  double leftNotifierUntil_ = 0.0;
};

}  // namespace framework
