// Texts and log lines of the ranking, statistics and friend entry screens. Numbered
// placeholders ("{0}") are filled by the caller with core::Format.
#pragma once

struct qv_AccountScreenTexts {
  static constexpr const char* AdminTag = " [Admin]";
  static constexpr const char* ModeratorTag = " [Moderator]";
  static constexpr const char* NoUsersYet = "Any user register yet.";
  static constexpr const char* SettingsMissing = "The account service settings are not loaded.";
  static constexpr const char* TemplateMissing = "The object template '{0}' is missing.";
  static constexpr const char* StatusPattern = "[{0}]";
  static constexpr const char* RoomGone = "This room doesn't exits more";
};
