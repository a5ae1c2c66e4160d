// The game-wide statistics display: registered players, the count of last players, banned
// players and everyone's play time, fetched once when the screen starts.
#pragma once

#include "platform/engine/scene_object.hpp"
#include "platform/engine/task.hpp"
#include "platform/ui/graphic.hpp"

class qv_DataBaseStatictics : public engine::Component {
 public:
  engine::Weak<ui::Text> PlayersCountText;
  engine::Weak<ui::Text> BanPlayersCountText;
  engine::Weak<ui::Text> LastPlayersCountText;
  engine::Weak<ui::Text> GamePlayTimeText;

  void Start() override;

 private:
  engine::Task StatisticsTask();
};
