/*
 * Holds the error reply texts in code order: code 1 is at index 0, so code 2 gives "Password is
 * incorrect!".
 */
#include "game/accounts/account_texts.hpp"

// Fewer than nine texts would still compile and leave null pointers at the end.
const std::array<const char*, 9> qv_AccountTexts::ErrorCodes = {
    "User with this name not exist",
    "Password is incorrect!",
    "User with this name already exist",
    "Invalid email address please type a valid email.",
    "The email is already taken, please try new.",
    "Email can't be send.",
    "Your account is not active yet, verify your email to active.",
    "User not found, have you sign out?",
    "User or email is not found, or they are not of the same account.",
};
