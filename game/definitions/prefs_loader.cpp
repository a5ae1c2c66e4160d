/*
 * Copies a stored on/off preference to the toggle on the same object when it awakes, and stores
 * later changes under the same full key.
 */
#include "game/definitions/prefs_loader.hpp"

#include "game/definitions/properties_keys.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/ui/selectable.hpp"

std::string qv_PrefsLoader::GetFullKey() const {
  return PropertiesKeys::GetUniqueKey(GetEngine(), PrefsKey);
}

void qv_PrefsLoader::LoadPrefs() {
  if (m_Type != ApplyType::Toogle) return;
  ui::Toggle* toggle = GetComponent<ui::Toggle>();
  // The toggle must sit on this very object; otherwise a warning is logged and the stored value
  // stays as it is.
  if (toggle == nullptr) {
    GetEngine().Log().Warning(core::Format(
        "qv_PrefsLoader on '{0}' has no Toggle to show '{1}'.", GetObject().Name(), PrefsKey));
    return;
  }
  toggle->SetIsOn(PropertiesKeys::GetBoolPrefs(GetEngine(), GetFullKey(), DefaultBool));
}

void qv_PrefsLoader::Set(bool v) { PropertiesKeys::SetBoolPrefs(GetEngine(), GetFullKey(), v); }

void qv_PrefsLoader::Awake() {
  if (!PrefsKey.empty()) LoadPrefs();
}
