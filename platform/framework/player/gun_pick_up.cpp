/*
 * Follows the local player in and out of the trigger and turns a key press in between into a
 * request to the relay. Entering sets the flag that Update polls, registers this pick-up as the
 * relay's last trigger and shows the prompt; leaving undoes the first two, while the prompt is
 * left to the HUD. Sending the request does not destroy the item here; the auto-destroy countdown
 * is what does.
 */
#include "platform/framework/player/gun_pick_up.hpp"

#include <algorithm>

#include "game/definitions/game_texts.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/player/hud.hpp"
#include "platform/framework/player/pick_up_relay.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/framework/player/weapon_manager.hpp"

namespace framework {

engine::SceneObject& GunPickUp::ItemObject() const {
  engine::SceneObject* item = Item.Get();
  return item ? *item : GetObject();
}

// The defaulted copy constructor copies Item as it is, so the copy's reference has to go through
// the clone map.
void GunPickUp::OnCloned(const engine::CloneMap& map) { Item = map.Remap(Item.Get()); }

void GunPickUp::SetUp(int clips, int bullets, bool autoDestroy) {
  Clips = clips;
  Bullets = bullets;
  AutoDestroy = autoDestroy;
  // Start makes the same check, so whichever runs first schedules the destruction and the other
  // does nothing.
  if (AutoDestroy && !countdown_) {
    countdown_ = true;
    GetEngine().Destroy(ItemObject(), AutoDestroyDelay);
  }
}

void GunPickUp::Start() {
  if (AutoDestroy && !countdown_) {
    countdown_ = true;
    GetEngine().Destroy(ItemObject(), AutoDestroyDelay);
  }
}

// The collider may sit on a child, so tag and settings are read from the root; a tagged root
// without PlayerSettings counts as not local.
bool GunPickUp::IsLocalPlayer(engine::Component& collider) {
  engine::SceneObject& root = collider.GetTransform().Root().GetObject();
  if (!root.CompareTag("Player")) return false;
  auto* settings = root.GetComponent<PlayerSettings>();
  return settings && settings->isLocalPlayer;
}

void GunPickUp::OnTriggerEnter(engine::Component& other) {
  if (!IsLocalPlayer(other)) return;
  inRange_ = true;
  engine::Engine& e = GetEngine();
  if (PickUpRelay* relay = PickUpRelay::Instance(e)) relay->SetLastTrigger(this);
  const std::string& name = GameSettings::Of(e).GetWeapon(GunID).Name;
  bool equipped = false;
  // Owning the weapon changes only the wording of the prompt; PickUp still sends the request.
  if (auto* manager = other.GetTransform().Root().GetObject().GetComponentInChildren<WeaponManager>())
    equipped = std::find(manager->PlayerEquip.begin(), manager->PlayerEquip.end(), GunID) !=
               manager->PlayerEquip.end();
  prompt_ = core::Format(equipped ? qv_GameTexts::PickUpWeaponEquipped : qv_GameTexts::PickUpWeapon,
                         name);
  if (HudReferences* hud = HudReferences::Instance(e)) hud->ShowLeftNotifier(prompt_);
}

void GunPickUp::OnTriggerExit(engine::Component& other) {
  if (!IsLocalPlayer(other)) return;
  inRange_ = false;
  // Triggers can overlap: after entering A and then B, leaving A must not clear B.
  if (PickUpRelay* relay = PickUpRelay::Instance(GetEngine()); relay && relay->LastTrigger() == this)
    relay->SetLastTrigger(nullptr);
}

void GunPickUp::Update() {
  if (!inRange_ || !PickWithKey) return;
  if (GetEngine().Input().GetKeyDown(engine::KeyCode::E)) PickUp();
}

bool GunPickUp::PickUp() {
  PickUpRelay* relay = PickUpRelay::Instance(GetEngine());
  if (!relay || requested_) return false;
  // Set only once a relay is found, so a try without one can be repeated.
  requested_ = true;
  relay->SendPickUp(ItemObject().Name(), GunID, *this);
  return true;
}

}  // namespace framework
