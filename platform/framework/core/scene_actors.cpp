#include "platform/framework/core/scene_actors.hpp"

#include <algorithm>

#include "platform/engine/engine.hpp"

namespace framework {

SceneActors& SceneActors::Of(engine::Engine& engine) { return engine.Context<SceneActors>(); }

void SceneActors::Add(std::string name, engine::SceneObject& actor, bool isRealPlayer) {
  // Actors whose objects are gone are dropped here, so a long match does not grow the list.
  std::erase_if(actors_, [](const SceneActor& a) { return !a.Actor; });
  for (SceneActor& a : actors_) {
    if (a.Name == name) {
      a.Actor = &actor;
      a.isRealPlayer = isRealPlayer;
      return;
    }
  }
  actors_.push_back(SceneActor{std::move(name), isRealPlayer, &actor});
}

void SceneActors::Remove(std::string_view name) {
  std::erase_if(actors_, [name](const SceneActor& a) { return a.Name == name; });
}

const SceneActor* SceneActors::Find(std::string_view name) const {
  for (const SceneActor& a : actors_)
    if (a.Name == name && a.Actor) return &a;
  return nullptr;
}

}  // namespace framework
