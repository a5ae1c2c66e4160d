// The attachments shown on a weapon model, from the attachment text of the customizer (one
// text per weapon). The game's customizer fills in the models; this keeps the text it applied.
#pragma once

#include <string>

#include "platform/engine/scene_object.hpp"

namespace framework {

class WeaponCustomizer : public engine::Component {
 public:
  virtual void ApplyAttachments(const std::string& line) {
    Attachments = line;
    ++applied_;
  }
  std::string Attachments;
  int AppliedCount() const { return applied_; }

 private:
  int applied_ = 0;
};

}  // namespace framework
