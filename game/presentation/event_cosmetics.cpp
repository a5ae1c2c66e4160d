/*
 * Start shows the head only for a stored 1; a missing preference reads as 0.
 */
#include "game/presentation/event_cosmetics.hpp"

#include "platform/engine/engine.hpp"

void qv_EventCosmetics::Start() {
  if (engine::SceneObject* head = lennyHead.Get())
    head->SetActive(GetEngine().Preferences().GetInt(kPrefsKey, 0) == 1);
}
