/*
 * Checks that the log keeps messages in order with their levels, and that its retention limit
 * trims storage without silencing the sink.
 */
#include <gtest/gtest.h>

#include "platform/core/log.hpp"

using namespace core;

TEST(Log, KeepsEveryLineWithItsLevel) {
  Log log;
  log.Info("started");
  log.Warning("careful");
  log.Error("broken");
  ASSERT_EQ(log.Count(), 3u);
  EXPECT_EQ(log.Count(LogLevel::Error), 1u);
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "careful"));
  EXPECT_FALSE(log.Contains(LogLevel::Error, "careful"));
  EXPECT_TRUE(log.ContainsFragment("rok"));
  EXPECT_EQ(log.Entries()[0].message, "started");
}

TEST(Log, RetentionDropsOldestAndSinkSeesAll) {
  Log log;
  int seen = 0;
  log.SetSink([&](const LogEntry&) { ++seen; });
  log.SetRetention(2);
  for (int i = 0; i < 5; ++i) log.Info(std::to_string(i));
  EXPECT_EQ(seen, 5);
  ASSERT_EQ(log.Count(), 2u);
  // Five messages, "0" to "4", with room for two leave "3" and "4", so the oldest kept is "3".
  EXPECT_EQ(log.Entries()[0].message, "3");
}
