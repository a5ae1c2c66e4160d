/*
 * Builds the bot template in code and prepares a level for bots. BuildBotTemplate puts together
 * the body, hit boxes, agent and weapon list, taking the guns from the catalogue in GameSettings.
 * AddBotsToMatch puts a BotManager on the match object, which knows the template only by the name
 * kBotTemplate, and then turns ladders into navigation links. The weapon likewise stores the
 * bullet and grenade templates by name.
 */
#include "game/bots/bot_world.hpp"

#include "game/bots/ai_shooter_weapon.hpp"
#include "game/multiplayer/ladder.hpp"
#include "game/multiplayer/match_world.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/bots/bot_agent.hpp"
#include "platform/framework/bots/bot_manager.hpp"
#include "platform/framework/bots/navigation.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/match/name_tag.hpp"
#include "platform/net/network_view.hpp"
#include "platform/physics/physics.hpp"

namespace bots {

using core::Vector3;

namespace {

constexpr const char* kAITag = "AI";

// Makes a tagged child with its own collider, placed relative to the body, so that a hit can be
// told apart by part. The head gets a multiplier of 2, the other parts 1.
void HitBox(engine::SceneObject& body, const char* name, const Vector3& at, const Vector3& size, bool head) {
  engine::SceneObject& box = body.CreateChild(name);
  box.SetTag(kAITag);
  box.GetTransform().SetLocalPosition(at);
  box.AddComponent<physics::BoxCollider>(size);
  auto& part = box.AddComponent<framework::BotHitBox>();
  part.isHead = head;
  part.damageMultiplier = head ? 2.0f : 1.0f;
}

// Magazine and seconds between shots of a bot's weapon by kind.
void Handling(GunType type, int& magazine, float& rate) {
  // The default case sets both outputs too, so a kind without a case of its own gets 30 rounds at
  // 0.3 seconds instead of values left over from the caller.
  switch (type) {
    case GunType::Pistol: magazine = 12; rate = 0.6f; break;
    case GunType::Shotgun: magazine = 8; rate = 1.2f; break;
    case GunType::Sniper: magazine = 5; rate = 2.0f; break;
    case GunType::Burst: magazine = 30; rate = 0.4f; break;
    default: magazine = 30; rate = 0.3f; break;
  }
}

}  // namespace

void BuildBotTemplate(engine::Engine& e, const BotWorldOptions& options) {
  framework::GameSettings& settings = framework::GameSettings::Of(e);
  engine::SceneObject& bot = e.Templates().Create(kBotTemplate);
  bot.SetTag(kAITag);
  bot.AddComponent<net::NetworkView>();
  bot.AddComponent<physics::CharacterController>(0.4f, 1.8f, Vector3(0.0f, 0.9f, 0.0f));
  auto& health = bot.AddComponent<framework::BotHealth>();
  health.maxHealth = health.health = 100.0f;
  auto& anim = bot.AddComponent<engine::Animator>();
  (void)anim;
  auto& source = bot.AddComponent<engine::AudioSource>();
  source.playOnAwake = false;

  engine::SceneObject& body = bot.CreateChild("Body");
  body.SetTag(kAITag);
  // The boxes stack without a gap: legs from 0 to 0.9, torso up to 1.5 and head up to 1.8, the
  // height given to the character controller. Moving one means adjusting its neighbours.
  HitBox(body, "Legs", {0.0f, 0.45f, 0.0f}, {0.5f, 0.9f, 0.35f}, false);
  HitBox(body, "Torso", {0.0f, 1.2f, 0.0f}, {0.6f, 0.6f, 0.4f}, false);
  HitBox(body, "Head box", {0.0f, 1.65f, 0.0f}, {0.3f, 0.3f, 0.3f}, true);
  engine::SceneObject& hand = body.CreateChild("Right hand");
  hand.GetTransform().SetLocalPosition({0.3f, 1.4f, 0.3f});
  engine::SceneObject& throwPoint = body.CreateChild("Grenade point");
  throwPoint.GetTransform().SetLocalPosition({0.3f, 1.6f, 0.5f});
  bot.CreateChild("Name tag").AddComponent<framework::NameTag>();

  auto& agent = bot.AddComponent<framework::BotAgent>();
  agent.Body = &body;
  agent.RespawnTime = options.respawnTime;

  auto& weapon = bot.AddComponent<qv_AIShooterWeapon>();
  weapon.Grenades = options.grenades;
  weapon.Grenade = multiplayer::kGrenadeTemplate;
  // The same speed as kLaunchSpeed, which GetVelocity calculates with, in place of the default of
  // 50.
  weapon.GrenadeSpeed = 15.0f;
  weapon.GrenadeFirePoint = &throwPoint.GetTransform();
  weapon.FireSource = &source;
  for (int id = 0; id < settings.WeaponCount(); ++id) {
    const qv_GunInfo& info = settings.GetWeapon(id);
    // Skipped entries make list positions differ from catalogue ids: with a knife at 0 and a
    // pistol at 1, the pistol is entry 0 with GunID 1. SyncAIWeapon takes the position, Info the
    // GunID.
    if (info.Type == GunType::Knife || info.Type == GunType::Grenade) continue;
    qv_AIShooterWeapon::AIWeapon w;
    w.Name = info.Name;
    w.GunID = id;
    Handling(info.Type, w.Bullets, w.AttackRate);
    // A catalogue entry without positive damage falls back to 20, the default of AIWeapon.
    w.Damage = info.Damage > 0 ? static_cast<float>(info.Damage) : 20.0f;
    w.BulletName = multiplayer::kBulletTemplate;
    engine::SceneObject& model = hand.CreateChild(info.Name);
    // Every model starts hidden; SyncAIWeapon shows the one that is picked.
    model.SetActive(false);
    engine::SceneObject& muzzle = model.CreateChild("Muzzle");
    muzzle.GetTransform().SetLocalPosition({0.0f, 0.0f, 0.5f});
    auto& flash = muzzle.AddComponent<engine::ParticleSystem>();
    // These refer to the template's own children; OnCloned exchanges them in each bot made from
    // it.
    w.WeaponObject = &model;
    w.FirePoint = &muzzle.GetTransform();
    w.MuzzleFlash = &flash;
    w.FireAudio = {"bot_fire", 0.3f};
    w.ReloadAudio = {{"bot_mag_out", 0.4f}, {"bot_mag_in", 0.4f}};
    weapon.m_AIWeapons.push_back(std::move(w));
  }
}

int AddBotsToMatch(engine::SceneObject& matchObject, const BotWorldOptions& options) {
  engine::Engine& e = matchObject.GetEngine();
  auto& manager = matchObject.AddComponent<framework::BotManager>();
  manager.BotTemplate = kBotTemplate;
  manager.BotCount = options.botCount;
  int links = 0;
  for (qv_Ladder* ladder : e.FindObjectsOfType<qv_Ladder>()) {
    // The size is tested first because front and back are undefined on an empty vector. A ladder
    // lacking two points or either end gets no link and is not counted.
    if (ladder->Points.size() < 2 || !ladder->Points.front() || !ladder->Points.back()) continue;
    auto& link = ladder->GetObject().AddComponent<framework::NavLink>();
    link.Start = ladder->Points.front().Get();
    link.End = ladder->Points.back().Get();
    link.Kind = framework::NavLinkKind::Ladder;
    link.Bidirectional = true;
    ++links;
  }
  // The mesh is made again with the links on the next query.
  framework::Navigation::Of(e).Build();
  return links;
}

}  // namespace bots
