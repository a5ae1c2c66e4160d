// A small engine for the presentation tests: preferences in a private temporary folder and
// frames of an exactly representable length, so sums of frame times are exact.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/engine/engine.hpp"

namespace presentationtest {

inline constexpr float kDt = 1.0f / 16.0f;

// Preferences live in a folder named after the running test, the tag and the process.
inline engine::EngineConfig Config(const std::string& tag, std::string version = "0.1.0") {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "none";
  for (char& c : name)
    if (c == '/') c = '_';
  engine::EngineConfig config;
  config.preferencesFolder = ::testing::TempDir() + "/presentation-" + std::to_string(::getpid()) +
                             "-" + name + "-" + tag;
  config.app.version = std::move(version);
  return config;
}

// Frames until `seconds` of game time have passed.
inline void RunSeconds(engine::Engine& e, float seconds, float dt = kDt) {
  const int frames = static_cast<int>(seconds / dt + 0.5f);
  ASSERT_TRUE(e.RunFrames(frames, dt));
}

}  // namespace presentationtest
