/*
 * Throws and pick-ups travel as remote calls to all clients, the caller included, so the world
 * changes only in the receivers, never in the methods that send. Awake ties both call names to
 * handlers that check the argument count and types before passing them on. The throw receiver
 * builds the object from the weapon's template and names it with a prefix sent along; the pick-up
 * receiver finds the object again by that name. The name is the only link between the two calls,
 * so it must come out the same on each client.
 */
#include "game/multiplayer/pick_gun_manager.hpp"

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/projectile.hpp"
#include "platform/framework/core/event_hub.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/framework/player/gun_pick_up.hpp"
#include "platform/net/network_client.hpp"
#include "platform/net/network_view.hpp"
#include "platform/physics/physics.hpp"

using core::Value;

namespace {
// Cut from a copy's name before the prefix is added: "Rifle(Clone)" with prefix "Ann42" becomes
// "RifleAnn42".
constexpr std::string_view kCloneSuffix = "(Clone)";
}  // namespace

net::NetworkView* qv_PickGunManager::View() const { return GetComponent<net::NetworkView>(); }

void qv_PickGunManager::Awake() {
  net::NetworkView* view = View();
  if (!view) {
    GetEngine().Log().Error("qv_PickGunManager needs a network view on its object");
    return;
  }
  view->RegisterRpc(kTrowGunRPC, [this](const core::ValueList& a, const net::MessageInfo&) {
    const auto* id = a.size() > 0 ? a[0].TryGet<std::int32_t>() : nullptr;
    const auto* point = a.size() > 1 ? a[1].TryGet<core::Vector3>() : nullptr;
    const auto* prefix = a.size() > 2 ? a[2].TryGet<std::string>() : nullptr;
    const auto* info = a.size() > 3 ? a[3].TryGet<std::vector<std::int32_t>>() : nullptr;
    const auto* autoDestroy = a.size() > 4 ? a[4].TryGet<bool>() : nullptr;
    // TrowGunRPC reads info[0] to info[2] without a bounds check, so exactly three numbers are
    // required here: two for ammunition and the thrower's view id.
    if (a.size() != 5 || !id || !point || !prefix || !info || info->size() != 3 || !autoDestroy) {
      GetEngine().Log().Warning("Malformed call 'TrowGunRPC' dropped");
      return;
    }
    TrowGunRPC(*id, *point, *prefix, *info, *autoDestroy);
  });
  view->RegisterRpc(kPickUp, [this](const core::ValueList& a, const net::MessageInfo& m) {
    const auto* name = a.size() > 0 ? a[0].TryGet<std::string>() : nullptr;
    const auto* id = a.size() > 1 ? a[1].TryGet<std::int32_t>() : nullptr;
    const auto* info = a.size() > 2 ? a[2].TryGet<std::vector<std::int32_t>>() : nullptr;
    // PickUp indexes info[0] and info[1] directly and relies on this size test.
    if (a.size() != 3 || !name || !id || !info || info->size() != 2) {
      GetEngine().Log().Warning("Malformed call 'PickUp' dropped");
      return;
    }
    PickUp(*name, *id, *info, m);
  });
}

void qv_PickGunManager::TrownGun(int id, const core::Vector3& point, const std::array<int, 2>& info,
                                 bool AutoDestroy) {
  net::NetworkView* view = View();
  net::NetworkClient* client = Client();
  // Outside a room the throw is dropped without a message: nothing is sent and no object appears
  // locally either.
  if (!view || !client || !client->InRoom() || !client->LocalPlayer()) return;
  const int viewId = framework::LocalPlayerViewID(GetEngine());
  std::vector<std::int32_t> info3{info[0], info[1], viewId};
  // The number is drawn once by the thrower and sent along. Drawn in the receiver, it would differ
  // per client and the later pick-up call would not find the object.
  const std::string prefix = client->LocalPlayer()->NickName() +
                             std::to_string(framework::Random::Of(GetEngine()).Range(0, 9999));
  view->RPC(kTrowGunRPC, net::RpcTarget::All,
            {Value(id), Value(point), Value(prefix), Value(std::move(info3)), Value(AutoDestroy)});
}

void qv_PickGunManager::TrowGunRPC(int id, const core::Vector3& point, const std::string& prefix,
                                   const std::vector<std::int32_t>& info, bool AutoDestroy) {
  engine::Engine& e = GetEngine();
  const qv_GunInfo& weapon = framework::GameSettings::Of(e).GetWeapon(id);
  // An empty prefab name skips the lookup and ends in the same error as an unknown one; nothing is
  // spawned and the count stays as it was.
  engine::SceneObject* prototype =
      weapon.PickUpPrefab.empty() ? nullptr : e.Templates().Find(weapon.PickUpPrefab);
  if (!prototype) {
    e.Log().Error(core::Format("The weapon: '{0}' not have a pick up prefab in Gun info", weapon.Name));
    return;
  }
  engine::SceneObject* thrower = nullptr;
  // The thrower may have no view on this client. The pick-up is then still created, only without
  // the push and the collision exceptions.
  if (net::NetworkClient* client = Client())
    if (net::NetworkView* view = client->GetView(info[2])) thrower = &view->GetTransform().Root().GetObject();
  engine::SceneObject& pickUp = e.Instantiate(*prototype, point, core::math::Identity());
  if (thrower) {
    // The weapon leaves its thrower's hands without bouncing off him.
    auto* own = pickUp.GetComponent<physics::Collider>();
    physics::PhysicsSystem& physics = physics::PhysicsSystem::Of(e);
    if (own)
      for (physics::Collider* c : thrower->GetComponentsInChildren<physics::Collider>(true))
        physics.IgnoreCollision(*c, *own);
    // The direction comes from this client's own copy of the thrower, so it depends on how that
    // copy is turned when the call arrives.
    if (auto* body = pickUp.GetComponent<physics::Rigidbody>())
      body->AddForce(thrower->GetTransform().Forward() * ForceImpulse);
  }
  if (auto* gun = pickUp.GetComponentInChildren<framework::GunPickUp>(true)) {
    gun->Item = &pickUp;
    gun->GunID = id;
    gun->SetUp(info[0], info[1], AutoDestroy);
  }
  std::string name = pickUp.Name();
  if (const auto at = name.find(kCloneSuffix); at != std::string::npos) name.erase(at, kCloneSuffix.size());
  pickUp.SetName(name + prefix);
  pickUp.GetTransform().SetParent(&GetTransform(), true);
  ++thrown_;
}

// Only asks for the pick-up: the object stays in place and no weapon is handed over until PickUp
// runs from the delivered call.
void qv_PickGunManager::SendPickUp(const std::string& n, int id, const framework::GunPickUp& gp) {
  net::NetworkView* view = View();
  if (!view || !InRoom()) return;
  view->RPC(kPickUp, net::RpcTarget::All,
            {Value(n), Value(id), Value(std::vector<std::int32_t>{gp.Clips, gp.Bullets})});
}

void qv_PickGunManager::PickUp(const std::string& mName, int id, const std::vector<std::int32_t>& info,
                               const net::MessageInfo& sender) {
  engine::Engine& e = GetEngine();
  engine::SceneObject* object = e.Find(mName);
  // When two players reach for one weapon, both calls arrive everywhere. The first delivered
  // destroys the object; the second finds it gone or marked and stops here, so the weapon is
  // handed out once.
  if (!object || object->IsMarkedForDestroy()) {
    e.Log().Error("This Gun does not exist in this scene");
    return;
  }
  // Only the taker's own client raises the event; the others just remove the object.
  if (sender.sender && sender.sender->IsLocal()) {
    qv_OnPickUpInfo pick;
    pick.ID = id;
    pick.ItemObject = object;
    pick.Clips = info[0];
    pick.Bullets = info[1];
    // Raised before the destroy below, because the listeners receive a pointer to the object.
    framework::EventHub::Of(e).WeaponPickUp.Raise(pick);
    ++picked_;
  }
  e.Destroy(*object);
}
