// The ranking screen: asks the account service for the best accounts when it starts (and on
// Refresh) and shows one row per account, best first, marking staff.
#pragma once

#include <string>
#include <vector>

#include "game/accounts/login_user_info.hpp"
#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"
#include "platform/ui/graphic.hpp"

namespace framework {
class AccountServiceSettings;
}

// One ranking row (on the row template): rank, name (with the staff tag and colour), score,
// kills and deaths.
class RankingRow : public engine::Component {
 public:
  core::Color AdminColor{1.0f, 0.0f, 0.0f, 1.0f};
  core::Color ModColor{0.0f, 0.0f, 1.0f, 1.0f};
  engine::Weak<ui::Text> RankText;
  engine::Weak<ui::Text> PlayerNameText;
  engine::Weak<ui::Text> ScoreText;
  engine::Weak<ui::Text> KillsText;
  engine::Weak<ui::Text> DeathsText;

  void OnCloned(const engine::CloneMap& map) override;
  void Set(const LoginUserInfo& info, int rank);
};

class qv_RankingPro : public engine::Component {
 public:
  std::int32_t Top = 100;
  std::string RankingUIPrefab;  // object template of one row
  engine::Weak<engine::Transform> RankingPanel;
  framework::AccountServiceSettings* LoginDataBase = nullptr;
  std::vector<engine::Weak<engine::SceneObject>> currentList;
  bool Requesting = false;

  void Awake() override;

  void OnDisable() override;
  void Refresh();
  void InstanceUI(const std::vector<LoginUserInfo>& users);
  void Clean();

 private:
  engine::Task RankingTask();
};
