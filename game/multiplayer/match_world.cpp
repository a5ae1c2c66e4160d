/*
 * Prepares everything a match needs, in one of two ways. BuildMatchTemplates and BuildMatchArena
 * put the templates and the level together in code, while LoadMatchTemplates and LoadMatchArena
 * read them from content files and then apply the caller's options on top. Templates refer to one
 * another by name and the match manager spawns by template name, so the names shared through the
 * constants are what holds the pieces together. Both arena functions hand back the object that
 * carries the match manager.
 */
#include "game/multiplayer/match_world.hpp"

#include <algorithm>

#include "game/multiplayer/blast.hpp"
#include "game/multiplayer/jump_platform.hpp"
#include "game/multiplayer/ladder.hpp"
#include "game/multiplayer/pick_gun_manager.hpp"
#include "game/multiplayer/player_sync.hpp"
#include "game/multiplayer/ragdoll.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/camera.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/combat/bullet.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/combat/projectile.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/object_pool.hpp"
#include "platform/framework/match/hit_box_manager.hpp"
#include "platform/framework/match/kill_camera.hpp"
#include "platform/framework/match/kill_feed.hpp"
#include "platform/framework/match/match_manager.hpp"
#include "platform/framework/match/name_tag.hpp"
#include "platform/framework/match/network_weapon.hpp"
#include "platform/framework/match/player_animations.hpp"
#include "platform/framework/match/room_menu.hpp"
#include "platform/framework/player/crosshair.hpp"
#include "platform/framework/player/first_person_weapon.hpp"
#include "platform/framework/player/first_person_controller.hpp"
#include "platform/framework/player/gun_pick_up.hpp"
#include "platform/framework/player/hud.hpp"
#include "platform/framework/player/player_settings.hpp"
#include "platform/framework/player/weapon_manager.hpp"
#include "platform/net/network_view.hpp"
#include "platform/physics/physics.hpp"

namespace multiplayer {

using core::Vector3;

namespace {

// Shared by the built and the loaded arena, so that the caller's timings override whatever a
// content file holds.
void ApplyMatchOptions(framework::MatchManager& match, const MatchWorldOptions& options) {
  match.MinPlayers = options.minPlayers;
  match.RespawnTime = options.respawnTime;
  match.StartDelay = options.startDelay;
  match.FinishDuration = options.finishDuration;
}

// The position is local to the parent and marks the box's centre: the floor, 1 high at y = -0.5,
// has its top at y = 0.
engine::SceneObject& Box(engine::SceneObject& parent, const char* name, const Vector3& at,
                         const Vector3& size) {
  engine::SceneObject& box = parent.CreateChild(name);
  box.GetTransform().SetLocalPosition(at);
  box.AddComponent<physics::BoxCollider>(size);
  return box;
}

void HitBox(engine::SceneObject& body, const char* name, const Vector3& at, const Vector3& size,
            bool head) {
  engine::SceneObject& box = Box(body, name, at, size);
  auto& part = box.AddComponent<framework::BodyPartHitBox>();
  part.isHead = head;
  // A head part doubles the damage; other parts pass it on unchanged.
  part.damageMultiplier = head ? 2.0f : 1.0f;
}

// Assembles the player from the root outwards: collision and health, then the head with camera and
// first-person weapons, then the body that others see. The sync component is wired last, once the
// parts it points to exist. The weapon catalogue in GameSettings must be filled beforehand,
// because both weapon loops run over it.
void BuildPlayer(engine::Engine& e, const MatchWorldOptions& options) {
  framework::GameSettings& settings = framework::GameSettings::Of(e);
  engine::SceneObject& player = e.Templates().Create(kPlayerTemplate);
  player.SetTag("Player");
  player.AddComponent<net::NetworkView>();
  // A capsule 1.8 high centred at 0.9 stands with its feet at the object's origin, which is why
  // spawn points can lie at floor level.
  player.AddComponent<physics::CharacterController>(0.4f, 1.8f, Vector3(0.0f, 0.9f, 0.0f));
  auto& health = player.AddComponent<framework::PlayerDamageManager>();
  health.maxHealth = health.health = 100.0f;

  engine::SceneObject& head = player.CreateChild("Head");
  head.GetTransform().SetLocalPosition({0.0f, 1.6f, 0.0f});
  engine::SceneObject& cameraNode = head.CreateChild("Camera");
  auto& camera = cameraNode.AddComponent<engine::Camera>();
  cameraNode.CreateChild("Weapon camera").AddComponent<engine::Camera>();
  auto& playerSettings = player.AddComponent<framework::PlayerSettings>();
  // The settings refer to the main camera, not to the weapon camera created beneath it.
  playerSettings.PlayerCamera = &camera;
  auto& controller = player.AddComponent<framework::FirstPersonController>();
  controller.HeadNode = &head.GetTransform();
  controller.StandHeight = 1.8f;

  // Hung under the camera so that weapons and throw point follow the view, including looking up
  // and down.
  engine::SceneObject& weapons = cameraNode.CreateChild("Weapons");
  auto& manager = weapons.AddComponent<framework::WeaponManager>();
  manager.SwitchDelay = 0.3f;
  engine::SceneObject& throwPoint = cameraNode.CreateChild("Throw point");
  throwPoint.GetTransform().SetLocalPosition({0.0f, -0.2f, 1.0f});
  manager.ThrowPoint = &throwPoint.GetTransform();
  if (options.addWeapon) {
    // Carried weapons are added first, in loadout order, then the rest by id: with loadout {3, 1}
    // and five weapons the order is 3, 1, 0, 2, 4. Each loadout entry adds a weapon, so an id must
    // not appear twice.
    for (int id : options.loadout) options.addWeapon(weapons, id);
    // Every catalogue weapon can be picked up, so each one exists, put away, from the spawn.
    for (int id = 0; id < settings.WeaponCount(); ++id)
      if (std::find(options.loadout.begin(), options.loadout.end(), id) == options.loadout.end())
        options.addWeapon(weapons, id);
    manager.PlayerEquip = options.loadout;
  }

  engine::SceneObject& body = player.CreateChild("Body");
  auto& animations = body.AddComponent<framework::PlayerAnimations>();
  body.AddComponent<framework::HitBoxManager>();
  // The three boxes stack without a gap: legs from 0 to 0.9, torso from 0.9 to 1.5, head from 1.5
  // to 1.8, which matches the capsule's height. Change one and its neighbours have to follow.
  HitBox(body, "Legs", {0.0f, 0.45f, 0.0f}, {0.5f, 0.9f, 0.35f}, false);
  HitBox(body, "Torso", {0.0f, 1.2f, 0.0f}, {0.6f, 0.6f, 0.4f}, false);
  HitBox(body, "Head box", {0.0f, 1.65f, 0.0f}, {0.3f, 0.3f, 0.3f}, true);
  engine::SceneObject& hand = body.CreateChild("Right hand");
  hand.GetTransform().SetLocalPosition({0.3f, 1.3f, 0.3f});
  engine::SceneObject& tpWeapons = hand.CreateChild("TP weapons");
  auto& sync = player.AddComponent<qv_PlayerSync>();
  // One third-person model for each catalogue weapon, added in id order, so the position in
  // NetworkGuns equals the WeaponID. All start inactive, since none is in hand yet.
  for (int id = 0; id < settings.WeaponCount(); ++id) {
    engine::SceneObject& model = tpWeapons.CreateChild(settings.GetWeapon(id).Name);
    model.SetActive(false);
    auto& gun = model.AddComponent<framework::NetworkWeapon>();
    gun.WeaponID = id;
    gun.BulletName = kBulletTemplate;
    gun.FireSound = {"tp_fire", 0.3f};
    gun.KnifeSound = {"tp_knife", 0.3f};
    // Only grenades name a projectile to throw; the bullet name is set on every model.
    if (settings.GetWeapon(id).Type == GunType::Grenade) gun.GrenadeName = kGrenadeTemplate;
    engine::SceneObject& muzzle = model.CreateChild("Muzzle");
    muzzle.GetTransform().SetLocalPosition({0.0f, 0.0f, 0.5f});
    gun.MuzzlePoint = &muzzle.GetTransform();
    auto& source = model.AddComponent<engine::AudioSource>();
    source.playOnAwake = false;
    gun.Source = &source;
    sync.NetworkGuns.emplace_back(&gun);
  }
  engine::SceneObject& tag = player.CreateChild("Name tag");
  tag.AddComponent<framework::NameTag>();

  sync.HeatTarget = &head.GetTransform();
  sync.GManager = &manager;
  sync.m_PlayerAnimation = &animations;
  sync.InvicibleMat = "Invisible";
  sync.m_PositionModel.SynchronizeEnabled = true;
  sync.m_PositionModel.InterpolateOption =
      net::PositionSmoothingSettings::InterpolateOptions::EstimatedSpeed;
  sync.m_PositionModel.TeleportIfDistanceGreaterThan = 3.0f;
  sync.m_RotationModel.SynchronizeEnabled = true;
  sync.m_RotationModel.InterpolateRotateTowardsSpeed = 540.0f;
}

void BuildRagdoll(engine::Engine& e) {
  engine::SceneObject& ragdoll = e.Templates().Create(kRagdollTemplate);
  auto& component = ragdoll.AddComponent<qv_Ragdoll>();
  for (const auto& [name, at] : {std::pair{"Torso", Vector3(0.0f, 1.2f, 0.0f)},
                                 std::pair{"Legs", Vector3(0.0f, 0.5f, 0.0f)}}) {
    engine::SceneObject& part = Box(ragdoll, name, at, {0.5f, 0.6f, 0.3f});
    // Kinematic bodies are not moved by forces or gravity, so the parts hold their pose until
    // something switches this off.
    part.AddComponent<physics::Rigidbody>(10.0f).SetKinematic(true);
  }
  engine::SceneObject& hand = ragdoll.CreateChild("Right hand");
  hand.GetTransform().SetLocalPosition({0.3f, 1.2f, 0.3f});
  component.RightHand = &hand.GetTransform();
  engine::SceneObject& camera = ragdoll.CreateChild("Kill camera");
  camera.GetTransform().SetLocalPosition({0.0f, 2.5f, -3.0f});
  camera.AddComponent<engine::Camera>();
  auto& killCam = camera.AddComponent<framework::KillCamera>();
  // Left disabled in the template, so a fresh ragdoll does not start its kill camera by itself.
  killCam.SetEnabled(false);
  component.KillCam = &killCam;
}

void BuildProjectiles(engine::Engine& e) {
  e.Templates().Create(kBulletTemplate).AddComponent<framework::Bullet>();
  engine::SceneObject& grenade = e.Templates().Create(kGrenadeTemplate);
  auto& projectile = grenade.AddComponent<framework::Projectile>();
  // The grenade knows its explosion only by template name, so both must be registered under the
  // same constant.
  projectile.explosionTemplate = kExplosionTemplate;
  projectile.fuseTime = 2.5f;
  engine::SceneObject& explosion = e.Templates().Create(kExplosionTemplate);
  explosion.AddComponent<framework::Explosion>();
  auto& blast = explosion.AddComponent<qv_Blast>();
  // Halfway out, at 3 units, the fall-off leaves 50 of 100 damage. SetUpExplosion replaces the
  // damage with the projectile's own value, while the radius set here stays. The object goes after
  // 1 second, half of DisappearIn.
  blast.explosionRadius = 6.0f;
  blast.explosionDamage = 100.0f;
  blast.DisappearIn = 2.0f;
}

void BuildPickUps(engine::Engine& e) {
  framework::GameSettings& settings = framework::GameSettings::Of(e);
  for (int id = 0; id < settings.WeaponCount(); ++id) {
    const qv_GunInfo& info = settings.GetWeapon(id);
    // Weapons without a pick-up are passed over, and so is a template that already exists. If
    // weapons 2 and 5 name the same one, it is built for 2 and keeps GunID 2.
    if (info.PickUpPrefab.empty() || e.Templates().Find(info.PickUpPrefab)) continue;
    engine::SceneObject& pickUp = e.Templates().Create(info.PickUpPrefab);
    pickUp.AddComponent<physics::BoxCollider>(Vector3(0.7f, 0.15f, 0.2f));
    auto& body = pickUp.AddComponent<physics::Rigidbody>(2.0f);
    body.SetDrag(1.0f);
    // Two colliders with separate jobs: the box on the root lets the gun rest on the floor, and
    // the larger trigger sphere on the child notices who comes near. GunPickUp therefore sits on
    // the child, beside the trigger.
    engine::SceneObject& trigger = pickUp.CreateChild("Trigger");
    trigger.AddComponent<physics::SphereCollider>(1.0f).SetTrigger(true);
    auto& gun = trigger.AddComponent<framework::GunPickUp>();
    gun.GunID = id;
    gun.AutoDestroyDelay = 20.0f;
  }
}

}  // namespace

void BuildMatchTemplates(engine::Engine& engine, const MatchWorldOptions& options) {
  BuildProjectiles(engine);
  BuildPickUps(engine);
  BuildRagdoll(engine);
  BuildPlayer(engine, options);
}

engine::SceneObject& BuildMatchArena(engine::Engine& e, const MatchWorldOptions& options) {
  engine::SceneObject& level = e.CreateObject("Arena");
  Box(level, "Floor", {0.0f, -0.5f, 0.0f}, {80.0f, 1.0f, 80.0f});
  // The walls are centred 30 units out and 1 thick, so the playable square runs to 29.5 on each
  // side. The floor reaches 40, leaving no gap under them.
  Box(level, "North wall", {0.0f, 2.0f, 30.0f}, {60.0f, 4.0f, 1.0f});
  Box(level, "South wall", {0.0f, 2.0f, -30.0f}, {60.0f, 4.0f, 1.0f});
  Box(level, "East wall", {30.0f, 2.0f, 0.0f}, {1.0f, 4.0f, 60.0f});
  Box(level, "West wall", {-30.0f, 2.0f, 0.0f}, {1.0f, 4.0f, 60.0f});
  Box(level, "Cover A", {-6.0f, 0.6f, 4.0f}, {3.0f, 1.2f, 0.6f});
  Box(level, "Cover B", {6.0f, 0.6f, -4.0f}, {3.0f, 1.2f, 0.6f});

  // A tower with a ladder on its south face and a jump pad beside it.
  Box(level, "Tower", {15.0f, 2.5f, 0.0f}, {3.0f, 5.0f, 3.0f});
  engine::SceneObject& ladderObject = level.CreateChild("Ladder");
  // The tower is 3 deep around z = 0, so its south face is at -1.5 and the ladder stands half a
  // unit in front of it.
  ladderObject.GetTransform().SetPosition({15.0f, 0.0f, -2.0f});
  auto& ladder = ladderObject.AddComponent<qv_Ladder>();
  // The order matters: CurrentPoint uses 0 for bottom, 1 for middle and 2 for top. The top point
  // works out at z = -0.5 and y = 5.1, just above the tower's roof at 5, so a climber ends up on
  // it rather than at its edge.
  for (const auto& [name, at] : {std::pair{"Bottom", Vector3(0.0f, 0.05f, 0.0f)},
                                 std::pair{"Middle", Vector3(0.0f, 2.5f, 0.0f)},
                                 std::pair{"Top", Vector3(0.0f, 5.1f, 1.5f)}}) {
    engine::SceneObject& point = ladderObject.CreateChild(name);
    point.GetTransform().SetLocalPosition(at);
    ladder.Points.emplace_back(&point.GetTransform());
  }
  // The ladder names its triggers on waking, which here is before they exist; the controller
  // finds them by these names.
  engine::SceneObject& bottom = ladderObject.CreateChild(qv_Ladder::BottomColName);
  // Spans heights 0.2 to 1.4, within reach of someone standing on the floor; the top trigger spans
  // 4.3 to 4.9, just below the roof.
  bottom.GetTransform().SetLocalPosition({0.0f, 0.8f, -0.3f});
  auto& bottomCollider = bottom.AddComponent<physics::BoxCollider>(Vector3(1.0f, 1.2f, 0.6f));
  bottomCollider.SetTrigger(true);
  engine::SceneObject& top = ladderObject.CreateChild(qv_Ladder::TopColName);
  top.GetTransform().SetLocalPosition({0.0f, 4.6f, -0.3f});
  auto& topCollider = top.AddComponent<physics::BoxCollider>(Vector3(1.0f, 0.6f, 0.6f));
  topCollider.SetTrigger(true);
  ladder.BottomCollider = &bottomCollider;
  ladder.TopCollider = &topCollider;
  engine::SceneObject& pad = level.CreateChild("Jump pad");
  // Half a unit high and centred at 0.25, so the trigger rests on the floor and is entered by
  // walking across it.
  pad.GetTransform().SetPosition({-15.0f, 0.25f, 0.0f});
  pad.AddComponent<physics::BoxCollider>(Vector3(2.0f, 0.5f, 2.0f)).SetTrigger(true);
  pad.AddComponent<qv_JumpPlatform>().JumpForce = 14.0f;

  engine::SceneObject& hud = e.CreateObject("HUD");
  hud.AddComponent<framework::HudReferences>();
  hud.AddComponent<framework::Crosshair>();
  hud.AddComponent<framework::MatchHud>();
  hud.AddComponent<framework::KillFeedList>();

  engine::SceneObject& pool = e.CreateObject("Pool");
  // Sets 64 bullets for the pool to prepare in advance; the template must exist under this name,
  // which BuildProjectiles sees to.
  pool.AddComponent<framework::ObjectPool>().prewarm = {{kBulletTemplate, 64}};

  engine::SceneObject& pickUps = e.CreateObject("Pick-ups");
  // A constant id, so each client that builds this arena gives the view the same number. The match
  // manager's view below follows the same rule.
  pickUps.AddComponent<net::NetworkView>().SetSceneViewId(kPickGunManagerViewId);
  pickUps.AddComponent<qv_PickGunManager>();

  engine::SceneObject& matchObject = e.CreateObject("Match");
  matchObject.AddComponent<net::NetworkView>().SetSceneViewId(kMatchManagerViewId);
  auto& match = matchObject.AddComponent<framework::MatchManager>();
  match.PlayerTemplate = kPlayerTemplate;
  match.RagdollTemplate = kRagdollTemplate;
  ApplyMatchOptions(match, options);
  for (int i = 0; i < 6; ++i) {
    // Six columns 5 units apart, centred on the arena: -12.5, -7.5, -2.5, 2.5, 7.5 and 12.5. Each
    // holds one point per team at opposite ends, z = -22 and 22, and all twelve also go into
    // FreeSpawns.
    const float x = -12.5f + 5.0f * static_cast<float>(i);
    for (const auto& [list, z] : {std::pair{&match.Team1Spawns, -22.0f}, std::pair{&match.Team2Spawns, 22.0f}}) {
      engine::SceneObject& point = matchObject.CreateChild("Spawn");
      point.GetTransform().SetPosition({x, 0.05f, z});
      list->emplace_back(&point.GetTransform());
      match.FreeSpawns.emplace_back(&point.GetTransform());
    }
  }
  matchObject.AddComponent<framework::RoomMenu>();
  matchObject.AddComponent<framework::Lobby>();
  return matchObject;
}

bool LoadMatchTemplates(engine::Engine& e, const MatchWorldOptions& options) {
  const auto root = content::ContentRoot();
  // Stops at the first file that fails to load; what was loaded before it stays in the engine.
  for (const char* file : {kPlayerTemplatesFile, kPickUpTemplatesFile})
    if (!content::LoadDocument(e, root / file)) return false;
  engine::SceneObject* player = e.Templates().Find(kPlayerTemplate);
  auto* manager = player ? player->GetComponentInChildren<framework::WeaponManager>(true) : nullptr;
  if (!manager) {
    e.Log().Error(core::Format("{0}: the template '{1}' has no weapon manager.",
                               (root / kPlayerTemplatesFile).generic_string(), kPlayerTemplate));
    return false;
  }
  // Set whether or not a weapon builder is given, because the loaded template may already contain
  // the weapons.
  manager->PlayerEquip = options.loadout;
  if (options.addWeapon) {
    // Fills in only what the file lacks. With loadout {2, 0}, four weapons and only 0 in the file,
    // ids becomes 2, 0, 1, 3 and the builder is called for 2, 1 and 3. Recording each addition in
    // present also keeps a repeated loadout id from being added twice.
    std::vector<int> present;
    for (const framework::FirstPersonWeapon* w :
         manager->GetObject().GetComponentsInChildren<framework::FirstPersonWeapon>(true))
      present.push_back(w->WeaponId());
    std::vector<int> ids = options.loadout;
    for (int id = 0; id < framework::GameSettings::Of(e).WeaponCount(); ++id)
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    for (int id : ids)
      if (std::find(present.begin(), present.end(), id) == present.end()) {
        options.addWeapon(manager->GetObject(), id);
        present.push_back(id);
      }
  }
  return true;
}

engine::SceneObject* LoadMatchArena(engine::Engine& e, const MatchWorldOptions& options) {
  const auto file = content::ContentRoot() / kMatchArenaFile;
  if (!content::LoadDocument(e, file)) return nullptr;
  // The loop returns on its first pass: the first manager found gets the options and its object is
  // the result. Reaching the line after it means the arena had none, which yields null just as a
  // failed load does, so callers must test the result.
  for (framework::MatchManager* match : e.FindObjectsOfType<framework::MatchManager>()) {
    ApplyMatchOptions(*match, options);
    return &match->GetObject();
  }
  e.Log().Error(core::Format("{0}: the arena has no match manager.", file.generic_string()));
  return nullptr;
}

}  // namespace multiplayer
