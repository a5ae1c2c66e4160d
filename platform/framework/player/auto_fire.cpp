#include "platform/framework/player/auto_fire.hpp"

#include "platform/engine/engine.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/player/player_settings.hpp"

namespace framework {

namespace {
struct AutoFireCache {
  engine::Weak<AutoFireAid> instance;
};

// A body lying dead is no target.
bool Alive(const DamageReceiver& receiver) {
  const engine::SceneObject& object = receiver.GetObject();
  if (auto* player = object.GetComponentInParent<PlayerDamageManager>()) return !player->IsDead();
  if (auto* bot = object.GetComponentInParent<BotHealth>()) return !bot->IsDead();
  return true;
}
}  // namespace

AutoFireAid* AutoFireAid::Instance(engine::Engine& engine) {
  auto& cache = engine.Context<AutoFireCache>();
  if (AutoFireAid* a = cache.instance.Get()) return a;
  AutoFireAid* found = engine.FindObjectOfType<AutoFireAid>();
  cache.instance = found;
  return found;
}

bool AutoFireAid::Fire() { return IsActiveAndEnabled() && wantsFire_; }

void AutoFireAid::Update() {
  if (!EnemyInView()) {
    sighted_ = false;
    inViewFor_ = 0.0f;
    wantsFire_ = false;
    return;
  }
  // The first frame an enemy shows counts as the start of the sighting.
  if (sighted_)
    inViewFor_ += GetEngine().Clock().DeltaTime();
  else
    inViewFor_ = 0.0f;
  sighted_ = true;
  wantsFire_ = inViewFor_ >= ReactionTime;
}

void AutoFireAid::OnDisable() {
  sighted_ = false;
  inViewFor_ = 0.0f;
  wantsFire_ = false;
}

PlayerSettings* AutoFireAid::LocalPlayer() {
  if (PlayerSettings* p = player_.Get())
    if (p->isLocalPlayer && p->IsActiveAndEnabled()) return p;
  player_ = nullptr;
  for (PlayerSettings* p : GetEngine().FindObjectsOfType<PlayerSettings>()) {
    if (!p->isLocalPlayer) continue;
    player_ = p;
    return p;
  }
  return nullptr;
}

bool AutoFireAid::EnemyInView() {
  PlayerSettings* player = LocalPlayer();
  if (!player) return false;
  engine::Camera* camera = player->GetPlayerCamera();
  if (!camera) return false;
  const engine::Transform& ownRoot = player->GetTransform().Root();
  const int count = physics::Physics(GetEngine())
                        .RaycastAll(camera->Position(), camera->ViewDirection(), hits_, Range,
                                    hitMask, physics::QueryTriggers::Collide);
  for (int i = 0; i < count; ++i) {
    const physics::RaycastHit& hit = hits_[static_cast<std::size_t>(i)];
    if (!hit.collider) continue;
    engine::SceneObject& object = hit.collider->GetObject();
    // The player's own capsule and limbs surround the camera: look past them.
    if (&object.GetTransform().Root() == &ownRoot) continue;
    DamageReceiver* receiver = object.GetComponent<DamageReceiver>();
    // Hit boxes may be triggers; other triggers (pick-up zones, ladders) hide nothing.
    if (!receiver && hit.collider->IsTrigger()) continue;
    // The first thing past the player's own body decides: a wall hides whoever stands behind it.
    return receiver != nullptr && &receiver->BodyRoot() != &ownRoot && Alive(*receiver);
  }
  return false;
}

}  // namespace framework
