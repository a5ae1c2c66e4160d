// The actors of the match by name: real players and bots, with their objects. The match flow
// adds each actor when it spawns and removes it when it leaves; screens that only know a name
// (the kill camera, kill notices) look the actor up here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/scene_object.hpp"

namespace framework {

struct SceneActor {
  std::string Name;
  // A player of the room (false: a bot).
  bool isRealPlayer = true;
  engine::Weak<engine::SceneObject> Actor;
};

class SceneActors {
 public:
  static SceneActors& Of(engine::Engine& engine);

  // Adds the actor, or updates the one with that name.
  void Add(std::string name, engine::SceneObject& actor, bool isRealPlayer);
  void Remove(std::string_view name);
  // The actor with that name whose object still exists; null otherwise.
  const SceneActor* Find(std::string_view name) const;
  std::size_t Count() const { return actors_.size(); }

 private:
  std::vector<SceneActor> actors_;
};

}  // namespace framework
