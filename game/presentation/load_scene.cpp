/*
 * Registers Return by name, so a button can invoke it to load the customizer.
 */
#include "game/presentation/load_scene.hpp"

#include "platform/engine/engine.hpp"

void qv_LoadScene::Awake() { RegisterInvokable("Return", [this] { Return(); }); }

void qv_LoadScene::Return() { GetEngine().Scenes().LoadScene(kCustomizerScene); }
