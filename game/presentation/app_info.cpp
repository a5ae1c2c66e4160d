/*
 * Fills the label once at start; without a text component nothing happens.
 */
#include "game/presentation/app_info.hpp"

#include "platform/engine/engine.hpp"
#include "platform/ui/graphic.hpp"

void Qv_AppInfo::Start() {
  if (ui::Text* label = GetComponent<ui::Text>())
    label->text = "Version " + GetEngine().Settings().version;
}
