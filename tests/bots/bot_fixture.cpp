/*
 * Builds a fresh engine for each bot test, with a weapon catalogue, the match and bot templates
 * and a bullet pool, and offers helpers to place geometry, targets and bots. Bots are copies of
 * one shared template, so changes such as OneWeapon must be made before the call to Bot that
 * should carry them. Time passes only when frames are run, through Run or the engine itself.
 */
#include "bot_fixture.hpp"

#include <unistd.h>

#include "game/bots/bot_world.hpp"
#include "game/multiplayer/match_world.hpp"
#include "platform/framework/combat/damage.hpp"
#include "platform/framework/core/game_settings.hpp"
#include "platform/framework/core/object_pool.hpp"
#include "platform/framework/core/random.hpp"
#include "platform/physics/physics.hpp"

namespace bottest {

namespace {
std::shared_ptr<qv_GunInfo> Entry(const char* name, GunType type) {
  auto info = std::make_shared<qv_GunInfo>();
  info->Name = name;
  info->Type = type;
  info->Damage = 25;
  return info;
}
}  // namespace

void BotScene::SetUp() {
  engine::EngineConfig config;
  // The process id keeps test programs running side by side out of each other's preferences.
  config.preferencesFolder = ::testing::TempDir() + "/bots-" + std::to_string(::getpid());
  engine = std::make_unique<engine::Engine>(config);
  // A fixed seed makes random draws repeat from run to run.
  framework::Random::Of(E()).Seed(7);
  auto& settings = framework::GameSettings::Of(E());
  settings.Weapons = {Entry("Rifle", GunType::Machinegun), Entry("Pistol", GunType::Pistol),
                      Entry("Sniper", GunType::Sniper), Entry("Knife", GunType::Knife),
                      Entry("Grenade", GunType::Grenade)};
  multiplayer::MatchWorldOptions world;
  multiplayer::BuildMatchTemplates(E(), world);
  bots::BuildBotTemplate(E());
  E().CreateObject("Pool").AddComponent<framework::ObjectPool>().prewarm = {{multiplayer::kBulletTemplate, 16}};
}

// The position is the box's centre. No rigid body is added, which is what lets navigation treat it
// as fixed ground or wall.
engine::SceneObject& BotScene::Box(const char* name, const core::Vector3& at, const core::Vector3& size) {
  engine::SceneObject& box = E().CreateObject(name);
  box.GetTransform().SetPosition(at);
  box.AddComponent<physics::BoxCollider>(size);
  return box;
}

// Centred at -0.5 and 1 high, so its top lies at height 0.
void BotScene::Floor() { Box("Floor", {0.0f, -0.5f, 0.0f}, {100.0f, 1.0f, 100.0f}); }

// The position is at the feet: the collider is 1.8 high and centred 0.9 up, so it spans 0 to 1.8.
engine::SceneObject& BotScene::Target(const core::Vector3& at) {
  engine::SceneObject& target = E().CreateObject("Target");
  target.SetTag("Player");
  target.GetTransform().SetPosition(at);
  auto& health = target.AddComponent<framework::PlayerDamageManager>();
  health.maxHealth = health.health = 1.0e9f;
  target.AddComponent<physics::BoxCollider>(core::Vector3(0.8f, 1.8f, 0.8f), core::Vector3(0.0f, 0.9f, 0.0f));
  return target;
}

// The name is written to the template and stays there, but each call sets it again before copying.
framework::BotAgent& BotScene::Bot(const core::Vector3& at, const std::string& name) {
  engine::SceneObject* original = E().Templates().Find(bots::kBotTemplate);
  original->GetComponent<framework::BotAgent>()->BotName = name;
  engine::SceneObject& bot = E().Instantiate(*original, at, core::math::Identity());
  return *bot.GetComponent<framework::BotAgent>();
}

void BotScene::OneWeapon(float attackRate, int magazine) {
  auto* weapon = E().Templates().Find(bots::kBotTemplate)->GetComponent<qv_AIShooterWeapon>();
  weapon->m_AIWeapons.resize(1);
  weapon->m_AIWeapons[0].AttackRate = attackRate;
  weapon->m_AIWeapons[0].Bullets = magazine;
}

void BotScene::Run(float seconds, float dt) {
  // Adding 0.5 rounds to the nearest frame, so a quotient of 29.99 gives 30 frames and not 29.
  const int frames = static_cast<int>(seconds / dt + 0.5f);
  for (int i = 0; i < frames; ++i) E().RunFrame(dt);
}

}  // namespace bottest
