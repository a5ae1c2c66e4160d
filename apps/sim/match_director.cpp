/*
 * Plays the local player of one client through its Input, controller and weapon components. Every
 * Update chooses a target and perhaps a pick-up, turns the view by a limited step, sets the
 * walking direction and then works the mouse button and the grenade key. The held button, the
 * sidestep and the next grenade time carry over between frames, so whatever is pressed must be
 * released by a later Update. Seed has to be set before Start runs, because the first grenade time
 * is derived from it.
 */
#include "apps/sim/match_director.hpp"

#include <algorithm>
#include <cmath>

#include "game/definitions/player_properties.hpp"
#include "game/multiplayer/player_sync.hpp"
#include "platform/framework/bots/bot_agent.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/first_person_weapon.hpp"
#include "platform/framework/player/gun_pick_up.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/net/network_client.hpp"

namespace sim {

namespace math = core::math;
using core::Vector3;

namespace {
constexpr float kRadToDeg = 57.29578f;
}

// The first grenade comes after half an interval plus 0 to 4 seconds: with an interval of 12 s and
// Seed 7, that is 6 + 2 = 8 s.
void MatchDirector::Start() {
  GetEngine().Input().SetCursorLocked(true);
  nextGrenade_ = GrenadeInterval * 0.5f + static_cast<float>(Seed % 5);
}

// Lets go of everything when play stops, so a dead or waiting player does not keep firing. The
// flag is cleared along with the button, and the next shot starts with a new press.
void MatchDirector::ReleaseAll() {
  if (fireHeld_) GetEngine().Input().ReleaseMouseButton(0);
  fireHeld_ = false;
  GetEngine().Input().ReleaseKey(engine::KeyCode::G);
}

// Returns null when there is nobody to attack. Both searches share bestDistance, so a bot is
// chosen only if it is nearer than the best player found.
engine::SceneObject* MatchDirector::NearestEnemy(const Vector3& from) const {
  engine::SceneObject* best = nullptr;
  float bestDistance = 1e9f;
  for (qv_PlayerSync* other : GetEngine().FindObjectsOfType<qv_PlayerSync>()) {
    // Skips the local player and copies that have not yet had an update, whose position does not
    // come from the network so far.
    if (!other->IsRemoteCopy() || !other->m_ReceivedNetworkUpdate) continue;
    const bool oneTeam = other->CurrentGameMode() == GameMode::FFA;
    if (!oneTeam && other->isFriend()) continue;
    const float d = math::Distance(from, other->GetTransform().Position());
    if (d < bestDistance) {
      bestDistance = d;
      best = &other->GetObject();
    }
  }
  // The room's bots are fair game too (the enemy team's, or all of them in a one-team mode).
  const net::NetworkClient* client = net::NetworkClient::Of(GetEngine()).InRoom()
                                         ? &net::NetworkClient::Of(GetEngine()) : nullptr;
  const Team mine = client && client->LocalPlayer() ? PlayerProperties::GetPlayerTeam(*client->LocalPlayer())
                                                    : Team::None;
  for (framework::BotAgent* bot : framework::BotRegistry(GetEngine())) {
    if (bot->IsDead()) continue;
    const bool oneTeam = bot->CurrentGameMode() == GameMode::FFA;
    // While the own team is unknown, no bot is ruled out as a team mate.
    if (!oneTeam && mine != Team::None && bot->BotTeam == mine) continue;
    const float d = math::Distance(from, bot->GetTransform().Position());
    if (d < bestDistance) {
      bestDistance = d;
      best = &bot->GetObject();
    }
  }
  return best;
}

framework::GunPickUp* MatchDirector::NearestPickUp(const Vector3& from, float within) const {
  framework::GunPickUp* best = nullptr;
  // The limit serves as the first distance to beat, so a pick-up exactly that far away is not
  // taken.
  float bestDistance = within;
  for (framework::GunPickUp* p : GetEngine().FindObjectsOfType<framework::GunPickUp>()) {
    const float d = math::Distance(from, p->GetTransform().Position());
    if (d < bestDistance) {
      bestDistance = d;
      best = p;
    }
  }
  return best;
}

void MatchDirector::Update() {
  engine::Engine& e = GetEngine();
  engine::Input& input = e.Input();
  // Ends a grenade press from the previous frame, so the key is down for one frame only.
  input.ReleaseKey(engine::KeyCode::G);
  framework::MatchManager* match = framework::MatchManager::Instance(e);
  engine::SceneObject* player = match ? match->LocalPlayer() : nullptr;
  auto* controller = player ? player->GetComponent<framework::FirstPersonController>() : nullptr;
  auto* health = player ? player->GetComponent<framework::PlayerDamageManager>() : nullptr;
  // A player can only have come from a match, so match is not null by the time its state is read.
  if (!player || !controller || (health && health->IsDead()) ||
      match->State() != MatchState::Playing) {
    ReleaseAll();
    // The controller is given a zero move, replacing the direction set while the player was
    // active.
    if (controller) controller->SetMoveInput({0.0f, 0.0f}, false);
    return;
  }
  const float dt = e.Clock().DeltaTime();
  const float now = e.Clock().Time();
  framework::Random& random = framework::Random::Of(e);
  engine::Transform& root = player->GetTransform();
  engine::Transform* head = controller->HeadNode.Get();
  const Vector3 eye = head ? head->Position() : root.Position() + Vector3(0.0f, 1.6f, 0.0f);

  auto* weapons = player->GetComponentInChildren<framework::WeaponManager>(true);
  framework::FirstPersonWeapon* weapon = weapons ? weapons->CurrentWeapon() : nullptr;
  const qv_GunInfo* info = weapon ? weapon->CatalogueEntry() : nullptr;
  // Out of ammunition, or a weapon lying close by: go and take it.
  const bool dry = weapon && weapon->RoundsInMagazine() == 0 && weapon->ReserveAmmo() == 0;
  // A nearby weapon within 6 m is worth a detour; with no ammunition left the search widens to 40
  // m.
  framework::GunPickUp* pickUp = NearestPickUp(root.Position(), dry ? 40.0f : 6.0f);
  if (pickUp && pickUp->InRange()) {
    ++pickUps_;
    pickUp->PickUp();
    // Once taken it is no longer a goal, and the pointer is not used after the call.
    pickUp = nullptr;
  }

  engine::SceneObject* enemy = NearestEnemy(root.Position());
  // Without a pick-up or an enemy the goal is the player's own position, which gives a distance of
  // zero and no walking.
  Vector3 walkTo = pickUp ? pickUp->GetTransform().Position() : root.Position();
  bool aimed = false;
  float distance = 0.0f;
  if (enemy) {
    const Vector3 chest = enemy->GetTransform().Position() + Vector3(0.0f, 1.2f, 0.0f);
    const Vector3 to = chest - eye;
    distance = math::Magnitude(to);
    const Vector3 dir = math::Normalized(to);
    // Yaw is 0 along +z and 90 along +x, hence x before z.
    const float wantYaw = std::atan2(dir.x, dir.z) * kRadToDeg;
    // Looking up is negative: a dir.y of 0.5 gives -30 degrees. The clamp keeps rounding errors
    // out of asin's undefined range.
    const float wantPitch = -std::asin(std::clamp(dir.y, -1.0f, 1.0f)) * kRadToDeg;
    // The shorter way round is taken, so going from 350 to 10 degrees is a turn of 20.
    const float yawError = math::DeltaAngle(root.EulerAngles().y, wantYaw);
    const float pitchError = wantPitch - controller->Pitch();
    const float step = TurnSpeed * dt;
    controller->Look(std::clamp(yawError, -step, step), std::clamp(pitchError, -step, step));
    // The errors are those from before this frame's turn, so a turn that finishes now counts as
    // aimed from the next frame on.
    aimed = std::fabs(yawError) < 3.0f && std::fabs(pitchError) < 3.0f;
    if (!pickUp) walkTo = enemy->GetTransform().Position();
  }

  // Walk: towards the goal while far, sideways steps when close to the enemy.
  const Vector3 toGoal = walkTo - root.Position();
  // Height is left out, so a goal on another level does not seem farther away.
  const float goalDistance = std::sqrt(toGoal.x * toGoal.x + toGoal.z * toGoal.z);
  if (now > strafeUntil_) {
    strafe_ = random.Value() < 0.5f ? -1.0f : 1.0f;
    strafeUntil_ = now + random.Range(0.8f, 2.0f);
  }
  core::Vector2 move(0.0f, 0.0f);
  // Both thresholds are above zero, which also keeps the division below valid. An enemy is
  // approached to 12 m, a pick-up almost to the spot.
  if (goalDistance > (pickUp ? 0.2f : 12.0f)) {
    const Vector3 local = root.InverseTransformDirection(toGoal / goalDistance);
    move = core::Vector2(local.x, local.z);
  } else if (enemy) {
    move = core::Vector2(strafe_ * 0.7f, 0.0f);
  }
  controller->SetMoveInput(move, false);

  // Fire: held for automatic weapons, a press every other frame for the others.
  const bool shoot = enemy && aimed && distance < 45.0f && info &&
                     info->Type != GunType::Grenade && (info->Type != GunType::Knife || distance < 2.0f);
  if (shoot) {
    const bool hold = info->Type == GunType::Machinegun;
    if (!fireHeld_) {
      input.PressMouseButton(0);
      fireHeld_ = true;
      ++presses_;
    } else if (!hold) {
      // Releasing here makes the next frame press again, so a weapon that is not held gets one
      // press every two frames, about 30 a second at 60 frames.
      input.ReleaseMouseButton(0);
      fireHeld_ = false;
    }
  } else if (fireHeld_) {
    input.ReleaseMouseButton(0);
    fireHeld_ = false;
  }
  // Tried after the firing step, so a switch affects the shots of later frames. The search stops
  // at the first slot that ChangeSlot accepts.
  if (weapon && weapon->RoundsInMagazine() == 0 && weapon->ReserveAmmo() == 0 && weapons) {
    // An empty weapon in hand: draw another one that still has rounds.
    for (int slot = 0; slot < 2; ++slot)
      if (framework::FirstPersonWeapon* other = weapons->WeaponInSlot(slot);
          other && other != weapon && (other->RoundsInMagazine() > 0 || other->ReserveAmmo() > 0))
        if (weapons->ChangeSlot(slot)) break;
  }
  // The throw needs an aimed view and an enemy between 7 and 22 m away. If these do not hold when
  // the time comes, the grenade stays due until they do.
  if (enemy && now >= nextGrenade_ && distance > 7.0f && distance < 22.0f && aimed) {
    input.PressKey(engine::KeyCode::G);
    ++grenades_;
    nextGrenade_ = now + GrenadeInterval + random.Range(0.0f, 3.0f);
  }
}

}  // namespace sim
