// The application's identity as the game and the preferences store see it.
#pragma once

#include <string>

namespace engine {

struct AppSettings {
  std::string companyName = "FieldOps";
  std::string productName = "FieldOps";
  std::string version = "0.1.0";
};

}  // namespace engine
