// Binds an on/off switch of the settings screen to a preference stored under the unique key
// form; the switch's change event is bound to Set.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/scene_object.hpp"

class qv_PrefsLoader : public engine::Component {
 public:
  enum class ApplyType : std::int32_t { Toogle = 0, Text = 1 };

  // The short key; set in the scene.
  std::string PrefsKey;
  // Text is reserved: nothing is loaded for it.
  ApplyType m_Type = ApplyType::Toogle;
  // Used while the preference was never written.
  bool DefaultBool = true;

  // "{0}.{1}.{2}": company name, product name, PrefsKey.
  std::string GetFullKey() const;
  // Puts the stored value on the switch of this object (Toogle only).
  void LoadPrefs();
  void Set(bool v);

  void Awake() override;
};
