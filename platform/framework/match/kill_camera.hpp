// After the local player's death: the kill camera that looks at the killer, and the match HUD
// with the kill-cam panel (who killed us, with what), the respawn fade and the match texts.
#pragma once

#include <string>

#include "game/definitions/types.hpp"
#include "platform/engine/scene_object.hpp"

namespace engine {
class Engine;
}

namespace framework {

class KillCamera : public engine::Component {
 public:
  // Degrees per second the camera turns towards its target.
  float TurnSpeed = 180.0f;
  float Distance = 3.0f;

  KillCamera() = default;
  KillCamera(const KillCamera&) = default;

  // Whom to look at (null: stay), how the player died and the killer's name.
  void SetTarget(engine::SceneObject* target, DamageCause cause, std::string killer);
  engine::SceneObject* Target() const { return target_.Get(); }
  DamageCause Cause() const { return cause_; }
  const std::string& Killer() const { return killer_; }

  void LateUpdate() override;

 private:
  engine::Weak<engine::SceneObject> target_;
  DamageCause cause_ = DamageCause::Player;
  std::string killer_;
};

class MatchHud : public engine::Component {
 public:
  static MatchHud* Instance(engine::Engine& engine);

  // The kill-cam panel; an empty killer hides it.
  void ShowKillCam(const std::string& killer, int gunId);
  bool KillCamShown() const { return !killCamKiller_.empty(); }
  const std::string& KillCamKiller() const { return killCamKiller_; }
  int KillCamGun() const { return killCamGun_; }
  // The full-screen fade before a respawn (or back to the lobby).
  void FinalFade(bool fadeIn, bool toLobby, float delay);
  int FadeCount() const { return fades_; }
  double LastFadeTime() const { return lastFade_; }
  // The big centre text (winner, waiting for players, respawn counter).
  void SetCenterText(std::string text) { center_ = std::move(text); }
  const std::string& CenterText() const { return center_; }

 private:
  std::string killCamKiller_;
  int killCamGun_ = 0;
  int fades_ = 0;
  double lastFade_ = -1.0;
  std::string center_;
};

}  // namespace framework
