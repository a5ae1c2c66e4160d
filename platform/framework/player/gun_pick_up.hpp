// A weapon lying in the world: a trigger that offers the weapon to the local player (the
// prompt of the game text table on the HUD's left notifier), hands it over through the room's
// pick-up relay, and removes itself after a while when it was dropped to vanish.
#pragma once

#include <string>

#include "platform/engine/scene_object.hpp"

namespace framework {

class GunPickUp : public engine::Component {
 public:
  int GunID = 0;
  int Clips = 0;
  int Bullets = 0;
  // Removes itself AutoDestroyDelay seconds after this flag is set.
  bool AutoDestroy = false;
  float AutoDestroyDelay = 20.0f;
  // The pick-up key on a desktop.
  bool PickWithKey = true;
  // The object that stands for the weapon on every client (named alike everywhere, removed on
  // pick-up); this component's own object when not set (the trigger may sit on a child).
  engine::Weak<engine::SceneObject> Item;

  GunPickUp() = default;
  GunPickUp(const GunPickUp&) = default;

  // Sets the ammunition and the auto-destroy flag (which starts the countdown).
  void SetUp(int clips, int bullets, bool autoDestroy);
  // The local player takes this weapon (through the relay): one request per pick-up. False
  // when no relay is there or the request has gone already.
  bool PickUp();
  engine::SceneObject& ItemObject() const;
  // The local player is inside the trigger.
  bool InRange() const { return inRange_; }
  // The prompt shown on entering (empty before).
  const std::string& Prompt() const { return prompt_; }

  void Start() override;
  void Update() override;
  void OnTriggerEnter(engine::Component& other) override;
  void OnTriggerExit(engine::Component& other) override;
  void OnCloned(const engine::CloneMap& map) override;

 private:
  static bool IsLocalPlayer(engine::Component& collider);
  bool inRange_ = false;
  bool countdown_ = false;
  bool requested_ = false;
  std::string prompt_;
};

}  // namespace framework
