/*
 * Builds a playable scene inside one engine object and drives it frame by frame. The constructor
 * fills the weapon catalogue first, then creates the floor, HUD and player tree, and leaves the
 * weapon manager disabled. A test next adds weapons, which stay asleep under the manager until
 * Draw or the manager activates them, and then advances time through Frames, Seconds, Click or
 * TapKey. The pointers kept in Scene refer to objects living in its engine, so they must not be
 * used after the Scene is gone.
 */
#include "weapon_fixture.hpp"

#include <memory>

#include "game/input/touch_helper.hpp"
#include "platform/framework/combat/bullet.hpp"
#include "game/multiplayer/blast.hpp"
#include "platform/physics/physics.hpp"

namespace weapons_test {

namespace {

// The catalogue shares ownership of the entry, so a test can still change it through the settings
// after a weapon is made, as one does with ReloadTime.
std::shared_ptr<qv_GunInfo> Entry(const char* name, GunType type, float fireRate, int damage,
                                  float reloadTime) {
  auto info = std::make_shared<qv_GunInfo>();
  info->Name = name;
  info->Type = type;
  info->FireRate = fireRate;
  info->Damage = damage;
  info->ReloadTime = reloadTime;
  info->Range = 2;  // seconds of flight: bullets go back to the pool soon
  return info;
}

}  // namespace

Scene::Scene() {
  settings = &framework::GameSettings::Of(engine);
  settings->AmmoType = AmmunitionType::Bullets;
  // The order must match the Id enumeration, because AddWeapon looks entries up by that number.
  // Rates such as 0.125 are exact in binary and whole multiples of the 1/64 s frame (8 frames);
  // the Minigun's 1/1024 is a sixteenth of a frame.
  settings->Weapons = {
      Entry("Rifle", GunType::Machinegun, 0.125f, 20, 1.0f),
      Entry("Pistol", GunType::Pistol, 0.25f, 25, 1.0f),
      Entry("Shotgun", GunType::Shotgun, 0.5f, 10, 1.0f),
      Entry("BurstRifle", GunType::Burst, 0.25f, 20, 1.0f),
      Entry("Sniper", GunType::Sniper, 1.0f, 90, 1.5f),
      Entry("Knife", GunType::Knife, 0.5f, 50, 0.0f),
      Entry("Grenade", GunType::Grenade, 1.0f, 100, 0.5f),
      Entry("Minigun", GunType::Machinegun, 1.0f / 1024.0f, 5, 1.0f),
  };

  engine.Input().SetCursorLocked(true);

  auto& floor = engine.CreateObject("floor");
  // The box is 1 high, so centring it at -0.5 puts its top at y = 0. The player starts 0.05 above
  // that.
  floor.GetTransform().SetPosition({0, -0.5f, 0});
  floor.AddComponent<physics::BoxCollider>(core::Vector3(200, 1, 200));

  engine.Templates().Create("bullet").AddComponent<framework::Bullet>();
  pool = &engine.CreateObject("pool").AddComponent<framework::ObjectPool>();

  auto& hudObject = engine.CreateObject("hud");
  crosshair = &hudObject.AddComponent<framework::Crosshair>();
  hud = &hudObject.AddComponent<framework::HudReferences>();
  fireTypeLabel = &hudObject.CreateChild("fire type").AddComponent<ui::Text>();
  hud->FireTypeText = fireTypeLabel;

  player = &engine.CreateObject("player");
  player->GetTransform().SetPosition({0, 0.05f, 0});
  player->AddComponent<physics::CharacterController>(0.5f, 2.0f, core::Vector3(0, 1, 0));
  relay = &player->AddComponent<qv_SyncWeapon>();
  playerSync = &player->AddComponent<qv_PlayerSync>();
  // The nodes nest as head, recoil, camera, so a movement of one carries those below it, including
  // the weapons, which hang under the camera. The head sits 1.7 above the player's root, which
  // puts the camera at y = 1.75 at the start.
  auto& head = player->CreateChild("head");
  head.GetTransform().SetLocalPosition({0, 1.7f, 0});
  auto& recoilNode = head.CreateChild("recoil");
  recoil = &recoilNode.AddComponent<framework::RecoilManager>();
  auto& cameraNode = recoilNode.CreateChild("camera");
  camera = &cameraNode.AddComponent<engine::Camera>();
  camera->fieldOfView = 60.0f;
  auto& weaponCameraNode = cameraNode.CreateChild("weapon camera");
  weaponCamera = &weaponCameraNode.AddComponent<engine::Camera>();
  auto& settingsComponent = player->AddComponent<framework::PlayerSettings>();
  settingsComponent.PlayerCamera = camera;
  controller = &player->AddComponent<framework::FirstPersonController>();
  controller->HeadNode = &head.GetTransform();

  auto& weapons = cameraNode.CreateChild("weapons");
  manager = &weapons.AddComponent<framework::WeaponManager>();
  manager->KeyboardSwitching = true;
  manager->SwitchDelay = 0.25f;
  headAnimator = &head.AddComponent<engine::Animator>();
  headAnimator->AddState({"Idle", 1.0f, false, 1.0f, {}});
  headAnimator->AddState({"Sniper", 0.5f, false, 1.0f, {}});
  managerSource = &weapons.AddComponent<engine::AudioSource>();
  managerSource->playOnAwake = false;
  manager->HeadAnimator = headAnimator;
  manager->Source = managerSource;
  manager->Sounds = {{"switch-click", 0.1f}, {"switch", 0.2f}};
  // The manager takes part only in tests that switch weapons: it draws on its Start.
  manager->SetEnabled(false);
}

// `id` must be a valid catalogue index. The returned weapon has not woken yet, so values set on it
// before the first draw still count as its configuration.
qv_Gun& Scene::AddWeapon(int id, WeaponOptions options) {
  auto& weapons = manager->GetObject();
  auto& object = weapons.CreateChild(settings->GetWeapon(id).Name);
  // Switched off before the components go on; otherwise the weapon could wake before its sounds,
  // muzzle and configure values are in place.
  object.SetActive(false);
  object.GetTransform().SetLocalPosition({0.2f, -0.2f, 0.4f});
  auto& source = object.AddComponent<engine::AudioSource>();
  source.playOnAwake = false;
  auto& gun = object.AddComponent<qv_Gun>();
  gun.GunID = id;
  gun.FireSound = {"fire", 0.3f};
  gun.DryFireSound = {"dry", 0.1f};
  gun.TakeSound = {"take", 0.2f};
  gun.AimPosition = {0.0f, -0.1f, 0.3f};
  auto& muzzle = object.CreateChild("muzzle");
  muzzle.GetTransform().SetLocalPosition({0.0f, 0.0f, 0.5f});
  gun.muzzlePoint = &muzzle.GetTransform();
  // The animator sits on a child and is added before configure, so both configure and the weapon's
  // first wake find it there.
  if (options.animator) object.CreateChild("model").AddComponent<framework::WeaponAnimator>();
  // Runs last, so a test can override the defaults set above.
  if (options.configure) options.configure(gun);
  return gun;
}

// Puts no other weapon away: a test that draws two this way has both active.
void Scene::Draw(qv_Gun& gun) {
  gun.GetObject().SetActive(true);
  engine.RunFrame(kFrame);
}

void Scene::Frames(int count) { engine.RunFrames(count, kFrame); }

void Scene::Seconds(float seconds) {
  // Rounds to the nearest frame, so the time run can be off by up to half a frame: 0.1 s is 6.4
  // and runs 6 frames, 0.15 s is 9.6 and runs 10. Tests that check close to a deadline have to
  // count in frames.
  Frames(static_cast<int>(seconds / kFrame + 0.5f));
}

void Scene::Click() {
  PressFire();
  engine.RunFrame(kFrame);
  // The release comes after the frame, so the button is down for exactly one frame and the next
  // frame run is the first to see it up.
  ReleaseFire();
}

void Scene::TapKey(engine::KeyCode key) {
  engine.Input().PressKey(key);
  engine.RunFrame(kFrame);
  // Released here so that a later tap of the same key is a new press and not a held key.
  engine.Input().ReleaseKey(key);
}

engine::SceneObject& Scene::Wall(float distance) {
  auto& wall = engine.CreateObject("wall");
  // The wall is 0.2 thick, so its centre goes 0.1 further out to put the near face at the asked
  // distance: for 10 the centre is at 10.1. The offset follows world z, so the camera must not
  // have been turned.
  wall.GetTransform().SetPosition(camera->Position() + core::Vector3(0, 0, distance + 0.1f));
  wall.AddComponent<physics::BoxCollider>(core::Vector3(20, 20, 0.2f));
  return wall;
}

qv_TouchHelper& Scene::UseTouch() {
  // Touch is switched on before the helper is created, so the helper finds it on from its first
  // moment.
  engine.Input().SetTouchSupported(true);
  return engine.CreateObject("touch canvas").AddComponent<qv_TouchHelper>();
}

// Rebuilds the tree in two places. Above the camera it becomes head, head bob, tilt, camera root,
// recoil; below it, camera, bob, sway, weapons. Call it once per scene, since a second call would
// add another set of motion components to the player.
Motion Scene::AddMotion() {
  Motion m;
  engine::Transform& headNode = *controller->HeadNode.Get();
  engine::Transform& recoilNode = recoil->GetTransform();
  auto& bobNode = headNode.GetObject().CreateChild("head bob");
  auto& tiltNode = bobNode.CreateChild("tilt");
  auto& cameraRoot = tiltNode.CreateChild("camera root");
  // The new nodes have no offset of their own, so hanging the recoil node below them leaves the
  // view where it was until one of them moves.
  recoilNode.SetParent(&cameraRoot.GetTransform(), false);
  m.headBobNode = &bobNode.GetTransform();
  m.cameraRoot = &cameraRoot.GetTransform();
  m.tilt = &tiltNode.AddComponent<qv_TilHead>();
  m.headBob = &player->AddComponent<qv_HeadBob>();
  m.headBob->head = m.headBobNode;
  m.headBob->jumpSound = {"jump", 0.3f};
  m.headBob->landSound = {"land", 0.3f};

  engine::Transform& weaponsNode = manager->GetTransform();
  auto& gunBob = camera->GetObject().CreateChild("bob");
  auto& sway = gunBob.CreateChild("sway");
  weaponsNode.SetParent(&sway.GetTransform(), false);
  m.bob = &gunBob.AddComponent<qv_GunBob>();
  m.bob->CameraRoot = m.cameraRoot;
  m.sway = &sway.AddComponent<qv_DelaySmooth>();

  // The bob plays the footsteps; the controller's own timer stays off.
  controller->StepInterval = 0.0f;
  m.footsteps = &player->AddComponent<engine::AudioSource>();
  m.footsteps->playOnAwake = false;
  controller->FootstepSource = m.footsteps;
  controller->FootSteps.m_FootstepSounds = {{"step-a", 0.2f}, {"step-b", 0.2f}};
  return m;
}

void Scene::AddGrenadeTemplates(float fuseTime, bool explodeOnImpact) {
  auto& grenade = engine.Templates().Create("grenade");
  grenade.AddComponent<physics::SphereCollider>(0.08f);
  grenade.AddComponent<physics::Rigidbody>(0.4f);
  auto& projectile = grenade.AddComponent<framework::Projectile>();
  // Set on the template, so grenades made from it start with this fuse and impact rule.
  projectile.fuseTime = fuseTime;
  projectile.explodeOnImpact = explodeOnImpact;
  auto& explosion = engine.Templates().Create("explosion");
  explosion.AddComponent<framework::Explosion>();
  explosion.AddComponent<qv_Blast>();
  engine.Templates().Create("blood").AddComponent<engine::ParticleSystem>();
}

framework::BotHealth& Scene::Dummy(const std::string& name, const core::Vector3& position,
                                   int extra) {
  auto& dummy = engine.CreateObject(name);
  dummy.SetTag("AI");
  dummy.GetTransform().SetPosition(position);
  // The capsule is 1.8 high and centred at 0.9, so `position` is where the feet stand.
  dummy.AddComponent<physics::CapsuleCollider>(0.4f, 1.8f, core::Vector3(0, 0.9f, 0));
  auto& health = dummy.AddComponent<framework::BotHealth>();
  // Both values are raised together to keep health within its maximum. 1000 is ten times the
  // catalogue's largest damage, 100, which leaves room to add up several hits.
  health.health = health.maxHealth = 1000.0f;
  // The parts sit at heights 0, 0.3, 0.6 and so on. With a radius of 0.2 neighbours overlap, so
  // one blast can touch several colliders of the same dummy. An `extra` of 0 leaves just the body.
  for (int i = 0; i < extra; ++i) {
    auto& part = dummy.CreateChild("part " + std::to_string(i));
    part.SetTag("AI");
    part.GetTransform().SetLocalPosition({0, 0.3f * static_cast<float>(i), 0});
    part.AddComponent<physics::SphereCollider>(0.2f);
    part.AddComponent<framework::BotHitBox>();
  }
  return health;
}

// Counts over the source's whole play record, so earlier plays are included unless the test clears
// it first. The clip name must match exactly.
int Scene::OneShots(const engine::AudioSource& source, const std::string& clip) {
  int n = 0;
  for (const auto& p : source.Plays())
    if (p.oneShot && p.clip == clip) ++n;
  return n;
}

// The counterpart of OneShots: a play is counted by one of the two, never by both.
int Scene::ClipPlays(const engine::AudioSource& source, const std::string& clip) {
  int n = 0;
  for (const auto& p : source.Plays())
    if (!p.oneShot && p.clip == clip) ++n;
  return n;
}

}  // namespace weapons_test
