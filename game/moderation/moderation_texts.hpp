// Texts and log lines of the ban enforcement, the ban panel and the support screen. Numbered
// placeholders ("{0}") are filled by the caller with core::Format.
#pragma once

struct qv_ModerationTexts {
  // Ban enforcement on the sign-in screen.
  static constexpr const char* BanMessage = "You has been permanently <b>banned</b> from the game due {0} by {1}.";
  static constexpr const char* BanDetected = "Ban detected!";
  static constexpr const char* NoBannedUsers = "Don't have banned users.";
  static constexpr const char* ErrorPrefix = "Error: ";

  // The ban panel.
  static constexpr const char* NamePattern = "<b>Name:</b> {0}";
  static constexpr const char* KillsPattern = "<b>Kills:</b> {0}";
  static constexpr const char* DeathsPattern = "<b>Deaths:</b> {0}";
  static constexpr const char* ScorePattern = "<b>Score:</b> {0}";
  static constexpr const char* IPPattern = "<b>IP:</b> {0}";
  static constexpr const char* StatusPattern = "<b>Status:</b> {0}";
  static constexpr const char* PlayTimePattern = "<b>Play Time:</b> {0}";
  static constexpr const char* InformationObtained = "information obtained.";
  static constexpr const char* NoUserToBan = "Don't have any user to ban";
  static constexpr const char* NeedReasonLog = "Need have an reason to ban, no?";
  static constexpr const char* NeedReason = "Write an reason to ban this user.";
  static constexpr const char* UserBanned = "User banned.";
  static constexpr const char* StatusNormalUser = "<b>Status:</b> Normal User";
  static constexpr const char* UserUnbanned = "User UnBanned.";
  static constexpr const char* CantUpdateStatus = "Can't update status for: {0} error: {1}";
  static constexpr const char* SettingsMissing = "The account service settings are not loaded.";

  // Support tickets.
  static constexpr const char* AwaitingReply = "AWAITING FOR REPLY...";
  static constexpr const char* Submitted = "Summited!";
  static constexpr const char* TicketClosed = "Close ticket!";
};
