// A small offline scene for the bot tests: a catalogue of three firearms, the match templates
// (bullet, grenade, blast), the bot template, a pool, a floor and targets built in code.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/bots/ai_shooter_weapon.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/bots/bot_agent.hpp"

namespace bottest {

class BotScene : public ::testing::Test {
 protected:
  std::unique_ptr<engine::Engine> engine;

  void SetUp() override;
  engine::Engine& E() { return *engine; }
  // A static box (level geometry).
  engine::SceneObject& Box(const char* name, const core::Vector3& at, const core::Vector3& size);
  // The floor, 100 x 100 at height 0.
  void Floor();
  // A player-like target (tag "Player", a health that does not run out, a collider).
  engine::SceneObject& Target(const core::Vector3& at);
  // A bot from the template at `at` facing +Z; `edit` may change the template first.
  framework::BotAgent& Bot(const core::Vector3& at, const std::string& name = "Bot");
  qv_AIShooterWeapon& WeaponOf(framework::BotAgent& bot) { return *bot.GetComponent<qv_AIShooterWeapon>(); }
  // Keeps only the first weapon on the template, with this rate and magazine.
  void OneWeapon(float attackRate, int magazine);
  void Run(float seconds, float dt = 1.0f / 30.0f);
};

}  // namespace bottest
