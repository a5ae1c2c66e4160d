// The match family (match flow, room menu, kill camera and feed, name tags, the remote players'
// weapons and animations, hit boxes, customizer) and the weapon pick-up, with their scene fields.
#include "platform/framework/content_types/framework_types.hpp"
#include "platform/framework/match/hit_box_manager.hpp"
#include "platform/framework/match/kill_camera.hpp"
#include "platform/framework/match/kill_feed.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/framework/match/name_tag.hpp"
#include "platform/framework/match/network_weapon.hpp"
#include "platform/framework/match/player_animations.hpp"
#include "platform/framework/match/room_menu.hpp"
#include "platform/framework/match/weapon_customizer.hpp"
#include "platform/framework/player/gun_pick_up.hpp"
#include "platform/net/network_view.hpp"
#include "platform/net/protocol/messages.hpp"

namespace framework {
namespace {
// One entry of a network view's observed list: the stream observer on the object referred to.
struct ObservedRef {
  net::StreamObserver* observer = nullptr;
};
}  // namespace
}  // namespace framework

template <>
struct content::Codec<framework::ObservedRef> {
  static bool Check(const Json& j, FieldCheck& c) {
    const std::string* path = detail::RefPath(j);
    if (!path) return c.Fail("a reference {\"ref\": \"object path\"} to a stream observer");
    c.AddReference(*path, &Accepts<net::StreamObserver>, "StreamObserver");
    return true;
  }
  static void Read(const Json& j, framework::ObservedRef& out, FieldApply& a) {
    out = {};
    if (engine::SceneObject* o = a.FindObject(*detail::RefPath(j))) {
      const auto observers = o->GetComponents<net::StreamObserver>();
      if (!observers.empty()) out.observer = observers.front();
    }
  }
};

namespace framework {

void RegisterMatchTypes(content::ComponentRegistry& registry) {
  // "sceneViewId" (1..999) makes a view placed in a scene, shared by every client under that
  // id; leave it out on templates, whose copies get their ids when instantiated. "observed"
  // adds observers on other objects to the stream (those on the view's own object join by
  // themselves); a copy made from a template keeps only its own object's observers.
  registry.Register<net::NetworkView>("NetworkView")
      .Custom(
          "sceneViewId", [](net::NetworkView& v, const content::Json& j) { v.SetSceneViewId(j.get<int>()); },
          [](const content::Json& j) -> std::string {
            return j.is_number_integer() && j.get<std::int64_t>() >= 1 && j.get<std::int64_t>() < net::kViewIdsPerActor
                       ? ""
                       : "a scene view id from 1 to " + std::to_string(net::kViewIdsPerActor - 1);
          })
      .Property<std::vector<ObservedRef>>("observed",
                                          [](net::NetworkView& v, const std::vector<ObservedRef>& list) {
                                            for (const ObservedRef& r : list) v.AddObserved(r.observer);
                                          });

  registry.Register<MatchManager>("MatchManager")
      .TemplateName("PlayerTemplate", &MatchManager::PlayerTemplate)
      .TemplateName("RagdollTemplate", &MatchManager::RagdollTemplate)
      .Field("Team1Spawns", &MatchManager::Team1Spawns)
      .Field("Team2Spawns", &MatchManager::Team2Spawns)
      .Field("FreeSpawns", &MatchManager::FreeSpawns)
      .Field("RespawnTime", &MatchManager::RespawnTime)
      .Field("StartDelay", &MatchManager::StartDelay)
      .Field("FinishDuration", &MatchManager::FinishDuration)
      .Field("MinPlayers", &MatchManager::MinPlayers)
      .Field("RoundCount", &MatchManager::RoundCount);

  registry.Register<Lobby>("Lobby");

  registry.Register<RoomMenu>("RoomMenu")
      .Field("isSpectator", &RoomMenu::isSpectator)
      .Field("PreferredTeam", &RoomMenu::PreferredTeam)
      .Field("WeaponCameraFieldOfView", &RoomMenu::WeaponCameraFieldOfView);

  registry.Register<KillCamera>("KillCamera")
      .Field("TurnSpeed", &KillCamera::TurnSpeed)
      .Field("Distance", &KillCamera::Distance);

  registry.Register<MatchHud>("MatchHud");

  registry.Register<KillFeedList>("KillFeedList")
      .Field("MaxLines", &KillFeedList::MaxLines);

  registry.Register<NameTag>("NameTag")
      .Field("PlayerName", &NameTag::PlayerName)
      .Field("Height", &NameTag::Height);

  registry.Register<NetworkWeapon>("NetworkWeapon")
      .Field("WeaponID", &NetworkWeapon::WeaponID)
      .Field("MuzzlePoint", &NetworkWeapon::MuzzlePoint)
      .TemplateName("BulletName", &NetworkWeapon::BulletName)
      .TemplateName("GrenadeName", &NetworkWeapon::GrenadeName)
      .Field("Source", &NetworkWeapon::Source)
      .Field("FireSound", &NetworkWeapon::FireSound)
      .Field("KnifeSound", &NetworkWeapon::KnifeSound)
      .Field("FireSoundSpread", &NetworkWeapon::FireSoundSpread)
      .Field("GrenadeModel", &NetworkWeapon::GrenadeModel)
      .Field("GrenadeSpeed", &NetworkWeapon::GrenadeSpeed);

  registry.Register<PlayerAnimations>("PlayerAnimations")
      .Field("BodyAnimator", &PlayerAnimations::BodyAnimator)
      .Field("MoveThreshold", &PlayerAnimations::MoveThreshold);

  registry.Register<HitBoxManager>("HitBoxManager");

  registry.Register<WeaponCustomizer>("WeaponCustomizer")
      .Field("Attachments", &WeaponCustomizer::Attachments);

  registry.Register<GunPickUp>("GunPickUp")
      .Field("GunID", &GunPickUp::GunID)
      .Field("Clips", &GunPickUp::Clips)
      .Field("Bullets", &GunPickUp::Bullets)
      .Field("AutoDestroy", &GunPickUp::AutoDestroy)
      .Field("AutoDestroyDelay", &GunPickUp::AutoDestroyDelay)
      .Field("PickWithKey", &GunPickUp::PickWithKey)
      .Field("Item", &GunPickUp::Item);
}

}  // namespace framework
