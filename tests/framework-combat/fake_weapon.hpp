// A first-person weapon that only records what the framework asks of it ("add 1", "finish",
// "audio 0", ...), with the engine time of each call.
#pragma once

#include <string>
#include <vector>

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/player/first_person_weapon.hpp"

namespace combattest {

// Stands in for a weapon: requests are appended to calls as short texts with the clock time, and
// tests read the log back through Names, Count and TimeOf. Questions about firing and rounds are
// answered from plain fields a test may set. It has to be a component of an engine before the
// first recorded call, because Record reads that engine's clock.
class FakeWeapon : public framework::FirstPersonWeapon {
 public:
  explicit FakeWeapon(int id = 0) : id_(id) {}
  // A copy takes the log and counters along, so copying a weapon already used yields one that does
  // not start empty.
  FakeWeapon(const FakeWeapon&) = default;

  struct Call {
    std::string what;
    float time;
  };
  std::vector<Call> calls;
  bool firing = false;
  int rounds = 0;
  int enables = 0;

  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.what);
    return out;
  }
  // Time of the first call with that text; -1 when none.
  float TimeOf(const std::string& what, int nth = 0) const {
    // nth counts from 0 and drops only on a matching text. With "add 1" at 0.2 and 0.5, nth = 1
    // passes over the first match and returns 0.5.
    for (const Call& c : calls)
      if (c.what == what && nth-- == 0) return c.time;
    return -1.0f;
  }
  int Count(const std::string& what) const {
    int n = 0;
    for (const Call& c : calls) n += c.what == what;
    return n;
  }

  int WeaponId() const override { return id_; }
  qv_GunInfo* CatalogueEntry() const override { return nullptr; }
  bool IsFiring() const override { return firing; }
  bool IsAimed() const override { return false; }
  int RoundsInMagazine() const override { return rounds; }
  void Initialized() override { Record("initialized"); }
  void Setup(bool initial) override { Record(core::Format("setup {0}", initial)); }
  void DisableWeapon(bool isFastKill) override { Record(core::Format("disable {0}", isFastKill)); }
  bool FireRatePassed() const override { return true; }
  void OnPickUpAmmo(int bullets, int clips, int projectiles) override {
    Record(core::Format("ammo {0} {1} {2}", bullets, clips, projectiles));
  }
  void AddBullet(int bullet) override {
    rounds += bullet;
    Record(core::Format("add {0}", bullet));
  }
  void FinishReload() override { Record("finish"); }
  void PlayReloadAudio(int part) override { Record(core::Format("audio {0}", part)); }
  void OnThrowEvent() override { Record("throw"); }
  void OnEnable() override {
    ++enables;
    Record("enable");
  }

 private:
  void Record(std::string what) { calls.push_back({std::move(what), GetEngine().Clock().Time()}); }
  int id_;
};

}  // namespace combattest
