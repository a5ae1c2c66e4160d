/*
 * Ties names used in scene files to members of qv_PrefsLoader; the quoted spellings, "Toogle"
 * included, are the lookup keys, so renaming one breaks existing scenes.
 */
#include "game/definitions/definitions_types.hpp"

#include "game/definitions/prefs_loader.hpp"

void RegisterDefinitionsTypes(content::ComponentRegistry& registry) {
  using ApplyType = qv_PrefsLoader::ApplyType;
  registry.Enum<ApplyType>({{"Toogle", ApplyType::Toogle}, {"Text", ApplyType::Text}});
  registry.Register<qv_PrefsLoader>("qv_PrefsLoader")
      .Field("PrefsKey", &qv_PrefsLoader::PrefsKey)
      .Field("m_Type", &qv_PrefsLoader::m_Type)
      .Field("DefaultBool", &qv_PrefsLoader::DefaultBool);
}
