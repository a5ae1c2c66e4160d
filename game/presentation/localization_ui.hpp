// Marks a text or drop-down for localisation. Data only: scenes set it, nothing reads it yet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/scene_object.hpp"

class qv_LocalizationUI : public engine::Component {
 public:
  enum class UIType : std::int32_t { Text = 0, DropDown = 1 };

  std::string StringID;
  std::vector<std::string> StringIDs;
  std::string ExtraString;
  UIType m_UIType = UIType::Text;
  int StringCase = 0;
  bool Plural = false;
  bool Extra = false;
  bool ManuallyAssignId = false;
  int _arrayID = 0;
};
