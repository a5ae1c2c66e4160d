// The text table: sizes and ends of the lists, markup and placeholders kept verbatim.
#include <gtest/gtest.h>

#include <string>

#include "game/definitions/game_texts.hpp"
#include "platform/core/format.hpp"

namespace {

// Pins the text table literally, since players see these strings and the formatter depends on
// their placeholders. Odd spellings are part of the expected values, so correcting one in the
// table means changing it here too.
TEST(GameTexts, RandomNamesRunFromJohnToMello) {
  // A wrong size ends the test here, before index 88 could reach past the end of the list.
  ASSERT_EQ(qv_GameTexts::RandomNames.size(), 89u);
  EXPECT_STREQ(qv_GameTexts::RandomNames[0], "John");
  EXPECT_STREQ(qv_GameTexts::RandomNames[1], "William");
  EXPECT_STREQ(qv_GameTexts::RandomNames[56], "Sthepen");
  EXPECT_STREQ(qv_GameTexts::RandomNames[88], "Mello");
  for (const char* name : qv_GameTexts::RandomNames) EXPECT_NE(std::string(name), "");
}

TEST(GameTexts, AntiStropicOptionsAreThreeInOrder) {
  ASSERT_EQ(qv_GameTexts::AntiStropicOptions.size(), 3u);
  EXPECT_STREQ(qv_GameTexts::AntiStropicOptions[0], "Disable");
  EXPECT_STREQ(qv_GameTexts::AntiStropicOptions[1], "Enable");
  EXPECT_STREQ(qv_GameTexts::AntiStropicOptions[2], "Force Enable");
}

TEST(GameTexts, MarkupBlanksAndPlaceholdersAreKept) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The blank at the end of "Join in " counts, as does every tag and line break.
  const Case cases[] = {
      {qv_GameTexts::JoinIn, "Join in "},
      {qv_GameTexts::PlayerStart, "MVP:\n<size=14><color=black>{0}</color></size>"},
      {qv_GameTexts::DisconnectCause,
       "<size=25><b>SOWWIE!</b></size>\nUNABLE TO CONTACT THE SERVER.\nCAUSE: {0}"},
      {qv_GameTexts::PickUpWeapon, "Press [E] for pick up <color=#70ABFF>{0}</color>"},
      {qv_GameTexts::OpenChatStart, "[Server]: Press 'T' or 'Y' for open chat box"},
      {qv_GameTexts::KickQuestion, "KICK '{0}'?"},
      {qv_GameTexts::HeatShotBonus, "HeadShot Bonus"},
      {qv_GameTexts::KillingInAction, "KILLED IN ACTION"},
      {qv_GameTexts::TDM, "Team Death Match"},
      {qv_GameTexts::FireTypeSemi, "SEMI"},
  };
  // Converting to std::string compares the characters; two bare char pointers would be compared by
  // address.
  for (const Case& c : cases) EXPECT_EQ(std::string(c.text), c.expected);
}

TEST(GameTexts, PlaceholdersFillInOrder) {
  // Arguments go in by position: "Kim" fills {0}, and 3 and 12 become "3/12" inside the markup.
  EXPECT_EQ(core::Format(qv_GameTexts::GRPlayerWinning, "Kim", 3, 12),
            "PLAYER WINNING:\n<size=10><color=black>Kim | 3/12</color></size>");
  EXPECT_EQ(core::Format(qv_GameTexts::WaitingPlayers, 2, 8), "WAITING FOR PLAYERS <b>2 OF 8</b>");
}

}  // namespace
