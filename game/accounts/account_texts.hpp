// The player-facing texts and log lines of the account screens and the account session, in one
// table. Numbered placeholders ("{0}") are filled by the caller with core::Format.
#pragma once

#include <array>

// Keeps the wording apart from the logic that picks it. The forms pass these constants to the
// controller's status line and partly to the log, and SignUpForm::Register also compares some of
// them by content, so they serve as identifiers as well as text. The constants are plain C strings
// with static lifetime; only ErrorCodes needs a definition in a source file.
struct qv_AccountTexts {
  // Error code replies 1 to 9, by code.
  static const std::array<const char*, 9> ErrorCodes;
  // Ends in a colon and a space, with no placeholder, so a value can be joined on behind it.
  static constexpr const char* ErrorCodeNotDefined = "Error code not define: ";
  static constexpr const char* UnknownError = "Unknown error: ";
  static constexpr const char* MalformedUrl =
      "URL is not well formed, please check if your php script have the same name and have assign the host path.";
  static constexpr const char* CantParse = "Can't parse this string: ";

  // Sign-in and registration.
  static constexpr const char* SignInSuccess = "Sign In success!";
  static constexpr const char* RegisterSuccess = "Register success!";
  static constexpr const char* Welcome = "Welcome <b>{0}</b>";
  static constexpr const char* UnreadableSignIn = "Unknown error: the sign-in reply could not be read.";
  static constexpr const char* UserNameEmpty = "User name can't be empty, please write your user name";
  // Sign-in has its own wording; PasswordEmpty below serves sign-up and password change.
  static constexpr const char* PasswordEmptySignIn = "Password can't be empty, please write your password";
  // Register logs a problem when its text equals one of the empty-field messages. Another check
  // given the same wording would be logged too.
  static constexpr const char* LoginNameEmpty = "Login name is empty";
  static constexpr const char* NickNameEmpty = "Nick name is empty";
  // Differs from NickNameEmpty only in the capital N. The status line shows the other one and the
  // log gets this one.
  static constexpr const char* NickNameEmptyLog = "Nick Name is empty";
  static constexpr const char* PasswordEmpty = "Password is empty";
  static constexpr const char* RePasswordEmpty = "Re-password is empty";
  static constexpr const char* EmailEmpty = "Email is empty";
  static constexpr const char* EmailFormat = "The given email is not a email format.";
  // The placeholder takes the minimum length in force, for example 5 when no settings are found.
  static constexpr const char* PasswordLength = "your password must be at least <b>{0}</b> characters";
  static constexpr const char* PasswordsDiffer = "Passwords doesn't match.";
  // Tied to the limit in SignUpForm::Check, which refuses two characters or fewer; change both
  // together.
  static constexpr const char* LoginNameShort = "Login name need have at least 3 or more characters length.";
  static constexpr const char* LoginNameCharacters = "Login Name contain not allowed characters.";
  static constexpr const char* NickNameCharacters = "Nick Name contain not allowed characters.";
  static constexpr const char* NickNameFiltered = "Your nick name is or contain an word that is not allowed.";
  static constexpr const char* NickSameAsLogin = "Nick name can't be same as Login Name.";

  // Password reset and change.
  static constexpr const char* ResetMailSent = "An email with your reset key has ben send to your email-address";
  static constexpr const char* ResetDone = "your password has been reset successfully,you can sign in now.";
  static constexpr const char* ChangeNeedsLogin = "Need login to request a password change.";
  static constexpr const char* ChangeDone = "your password has been changed successfully.";
  // The reset request tests the e-mail before the user name, so this is the message shown when
  // both are empty.
  static constexpr const char* ResetEmailEmpty = "Email can't be empty.";
  static constexpr const char* ResetUserEmpty = "Username can't be empty.";
  static constexpr const char* NewPasswordEmpty = "New Password is empty";
  static constexpr const char* ConfirmPasswordEmpty = "Confirm password is empty";
  static constexpr const char* KeyEmpty = "Key can't be empty";
  // Shown in reset step 2 when no login name was kept from step 1.
  static constexpr const char* LoggedOut = "Has logged out, please try again";
  static constexpr const char* NewPasswordsDiffer = "New Passwords do not match.";
  // Goes to the status line only, unlike the other refusals of the password change form.
  static constexpr const char* NewPasswordSame = "New password can't be the same as the current.";

  // The account session.
  static constexpr const char* StartTrackPlayTime = "Start track play time on : ";
  // Takes two values, and their order in the Format call decides which time is which.
  static constexpr const char* SaveTime = "Save Time: {0} Total Play Time: {1}";
  static constexpr const char* UserDataSaved = "User data save!";
  static constexpr const char* WalletNegative = "User wallet can't be negative, coins will not be saved!.";
  static constexpr const char* CoinsSaved = "Player coins store successfully!";
  static constexpr const char* YoureBanned = "You're banned";
  static constexpr const char* YouBanned = "You banned";
  static constexpr const char* Banned = "Banned";
};
