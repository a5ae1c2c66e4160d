// The scripted player of the firing range: draws each weapon in turn, fires at every dummy the
// way a player would (pointer presses, held fire, aiming with the secondary button), reloads
// with R, cycles the fire mode with B, walks up to a dummy and strikes it with the knife (also as
// a quick knife), runs back and jumps, throws grenades at a group of dummies (also as a quick
// grenade), and keeps per-weapon figures read off the real components (ammunition counts, the
// bullets the crosshair saw leave, the hits the dummies took), the blasts' damage by distance,
// and the motion effects' traces over the walk, the run and the landing.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/event.hpp"
#include "platform/engine/input.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"

class qv_Gun;
class qv_GunBob;
class qv_DelaySmooth;
class qv_TilHead;
class qv_HeadBob;
namespace framework {
class CameraShaker;
class WeaponManager;
class FirstPersonController;
class Crosshair;
class BotHealth;
}  // namespace framework

namespace sim {

struct WeaponFigures {
  std::string name;
  std::string kind;
  int weaponId = 0;
  int rounds = 0;   // rounds taken from the magazine
  int bullets = 0;  // bullets and pellets that left the weapon
  int hits = 0;
  int headShots = 0;
  int kills = 0;  // dummies knocked down (they stand up again)
  float damage = 0.0f;
  int reloads = 0;
  int magazineLeft = 0;
  int reserveLeft = 0;
  std::vector<std::string> fireModes;  // labels seen while cycling the fire mode
};

// Smallest and largest value seen.
struct Extent {
  float min = 0.0f;
  float max = 0.0f;
  bool seen = false;
  void Add(float v);
};

// The motion effects over one stretch of movement: weapon bob (position offset, pitch, roll),
// camera roll from the bob, sway (offset, turn from rest), camera tilt (roll), head bob (offset,
// pitch); degrees and local units.
struct MotionTrace {
  std::string phase;
  int frames = 0;
  Extent bobX, bobY, bobPitch, bobRoll, cameraRoll, swayX, swayY, swayTurn, tiltRoll, headX, headY,
      headPitch;
  int footsteps = 0;
  int kicks = 0;
};

// One blast: where it went off and what each dummy of the group took, against the fall-off.
struct BlastFigures {
  std::string how;
  core::Vector3 position{0.0f};
  float fuse = 0.0f;
  int bounces = 0;
  float radius = 0.0f;
  struct Victim {
    std::string name;
    float distance = 0.0f;
    float damage = 0.0f;
    int hits = 0;
  };
  std::vector<Victim> victims;
  bool playerShaken = false;
};

class RangeDirector : public engine::Component {
 public:
  // Shots aimed at each dummy per weapon (taps, or held-fire bursts for automatic weapons).
  int shotsPerDummy = 4;
  // The run ends after this long whatever happens (seconds of game time).
  float timeLimit = 240.0f;

  bool Done() const { return done_; }
  const std::vector<WeaponFigures>& Figures() const { return figures_; }
  const std::vector<std::string>& Notes() const { return notes_; }
  const std::vector<MotionTrace>& Traces() const { return traces_; }
  const std::vector<BlastFigures>& Blasts() const { return blasts_; }

  void Start() override;
  void Update() override;
  void OnDisable() override { damage_.Release(); }

 private:
  engine::Task Run();
  engine::Task UseWeapon(int slot);
  engine::Task FireAt(qv_Gun& gun, const core::Vector3& point, bool aimed);
  engine::Task Tap(int button);
  engine::Task ReloadAndWait(qv_Gun& gun);
  engine::Task CycleFireModes(qv_Gun& gun, WeaponFigures& figures);
  engine::Task KnifePhase(qv_Gun& knife);
  engine::Task GrenadePhase(qv_Gun& grenade);
  engine::Task QuickGrenade();
  // Walks (or runs) towards `point` until within `stopAt`, weaving the view a little.
  engine::Task WalkTo(core::Vector3 point, bool run, float stopAt);
  engine::Task JumpAndLand();
  engine::Task Strike(qv_Gun& knife, const core::Vector3& point);
  // Throws at `point` (with the quick-grenade key when `quick`) and records the blast.
  engine::Task ThrowAt(qv_Gun& grenade, core::Vector3 point, bool quick, std::string how);
  engine::Task TapKey(engine::KeyCode key);
  void AimAt(const core::Vector3& point);
  // Yaw towards `point`, pitch for a throw at `speed` that lands there.
  void AimThrow(const core::Vector3& point, float speed);
  void BeginTrace(std::string phase);
  void EndTrace();
  void Sample();
  static bool OutOfAmmunition(const qv_Gun& gun);
  void Track();

  framework::WeaponManager* manager_ = nullptr;
  framework::FirstPersonController* controller_ = nullptr;
  framework::Crosshair* crosshair_ = nullptr;
  engine::Transform* head_ = nullptr;
  std::vector<framework::BotHealth*> dummies_;
  std::vector<framework::BotHealth*> group_;
  qv_GunBob* bob_ = nullptr;
  qv_DelaySmooth* sway_ = nullptr;
  qv_TilHead* tilt_ = nullptr;
  qv_HeadBob* headBob_ = nullptr;
  framework::CameraShaker* shaker_ = nullptr;
  std::vector<MotionTrace> traces_;
  std::vector<BlastFigures> blasts_;
  bool tracing_ = false;
  int traceStartFootsteps_ = 0;
  int traceStartKicks_ = 0;
  float lastBotDamage_ = 0.0f;
  int lastBotHits_ = 0;
  int lastBotHeads_ = 0;
  std::vector<WeaponFigures> figures_;
  std::map<int, std::size_t> byWeapon_;
  core::Subscription damage_;
  qv_Gun* tracked_ = nullptr;
  int lastMagazine_ = 0;
  bool lastReloading_ = false;
  int lastReactions_ = 0;
  int lastDeaths_ = 0;
  std::vector<std::string> notes_;
  bool done_ = false;
};

}  // namespace sim
