// A version label: the text on the same object reads "Version <application version>".
#pragma once

#include "platform/engine/scene_object.hpp"

class Qv_AppInfo : public engine::Component {
 public:
  void Start() override;
};
