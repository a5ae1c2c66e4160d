/*
 * Keeps the latest weapon and notifier values and pushes them to the linked texts at the moment
 * they change. Update has one job, blanking the left notifier when its deadline has passed.
 * Instance gives callers the scene's HUD through a cache held in the engine's context.
 */
#include "platform/framework/player/hud.hpp"

#include <charconv>

#include "platform/engine/engine.hpp"
#include "platform/framework/player/class_loadouts.hpp"
#include "platform/ui/graphic.hpp"

namespace framework {

namespace {
// The weak reference reads as null once the HUD is gone, which makes Instance search again.
struct HudCache {
  engine::Weak<HudReferences> instance;
};

void Write(const engine::Weak<ui::Text>& target, const std::string& text) {
  if (ui::Text* t = target.Get()) t->text = text;
}

// "<magazine> / <reserve>", written into the text's own storage: weapons refresh it on every
// shot, so steady fire must not build a new text each time.
void WriteAmmo(const engine::Weak<ui::Text>& target, int magazine, int reserve) {
  ui::Text* t = target.Get();
  if (!t) return;
  char buffer[32];
  // An int takes at most 11 characters ("-2147483648"), so 12 are enough here; with the separator
  // and the reserve the longest result is 11 + 3 + 11 = 25 of 32.
  char* end = std::to_chars(buffer, buffer + 12, magazine).ptr;
  *end++ = ' ';
  *end++ = '/';
  *end++ = ' ';
  end = std::to_chars(end, buffer + sizeof buffer, reserve).ptr;
  t->text.assign(buffer, end);
}
}  // namespace

HudReferences* HudReferences::Instance(engine::Engine& engine) {
  auto& cache = engine.Context<HudCache>();
  if (HudReferences* h = cache.instance.Get()) return h;
  HudReferences* found = engine.FindObjectOfType<HudReferences>();
  cache.instance = found;
  return found;
}

void HudReferences::ShowWeapon(const std::string& weaponName, int magazine, int reserve) {
  weaponName_ = weaponName;
  magazine_ = magazine;
  reserve_ = reserve;
  ++displayUpdates_;
  Write(WeaponNameText, weaponName_);
  WriteAmmo(AmmoText, magazine, reserve);
}

void HudReferences::ShowLeftNotifier(const std::string& text) {
  leftNotifier_ = text;
  ++leftNotifierCount_;
  // A new line replaces the old one and restarts the time: with a duration of 3, lines shown at 10
  // and 12 leave the second up until 15.
  leftNotifierUntil_ = GetEngine().Clock().TimeAsDouble() + LeftNotifierDuration;
  Write(LeftNotifierText, leftNotifier_);
}

void HudReferences::OnCloned(const engine::CloneMap& map) {
  FireTypeText = map.Remap(FireTypeText.Get());
  WeaponNameText = map.Remap(WeaponNameText.Get());
  AmmoText = map.Remap(AmmoText.Get());
  LeftNotifierText = map.Remap(LeftNotifierText.Get());
}

void HudReferences::Update() {
  if (leftNotifier_.empty()) return;
  if (GetEngine().Clock().TimeAsDouble() < leftNotifierUntil_) return;
  leftNotifier_.clear();
  Write(LeftNotifierText, leftNotifier_);
}

void HudReferences::ChangeClass(PlayerClass playerClass) {
  engine::Engine& e = GetEngine();
  PlayerClasses& classes = PlayerClasses::Of(e);
  classes.CurrentClass = playerClass;
  // The store is optional; without one only the current class changes.
  if (LoadoutStore* store = classes.FindStore(e)) {
    store->SaveChosenClass(playerClass);
    store->SetChosenClass(playerClass);
  }
}

}  // namespace framework
