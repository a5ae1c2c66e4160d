// Ban enforcement on the sign-in screen: the ban list fetched at the start, the device's address
// checked against it (only then is guest play allowed), a banned account stopped at sign-in, a
// ban without an address applying by name only, and the service unreachable.
#include <gtest/gtest.h>

#include "game/accounts/account_texts.hpp"
#include "game/moderation/moderation_texts.hpp"
#include "moderation_fixture.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"

namespace moderation_test {
namespace {

using BanEnforcementTest = ModerationTest;

std::string BanMessage(const std::string& reason, const std::string& by) {
  return core::Format(qv_ModerationTexts::BanMessage, reason, by);
}

TEST_F(BanEnforcementTest, EmptyListAllowsGuestPlay) {
  EXPECT_TRUE(ban_->CheckingBanUI->ActiveSelf());  // shown while the list is fetched
  EXPECT_FALSE(screen_.guestButton->interactable);
  ASSERT_TRUE(RunUntilBanListChecked());
  EXPECT_TRUE(engine_->Log().Contains(core::LogLevel::Log, qv_ModerationTexts::NoBannedUsers));
  EXPECT_TRUE(screen_.guestButton->interactable);
  EXPECT_FALSE(ban_->CheckingBanUI->ActiveSelf());
  EXPECT_FALSE(ban_->BannedUI->ActiveSelf());
  EXPECT_TRUE(ban_->BanList.empty());
}

TEST_F(BanEnforcementTest, BanByNameStopsTheSignInButNotTheDevice) {
  CreateRemoteAccount("cheater", "Cheater", "password1");
  CreateAccount("honest", "Honest", "password2");
  BanAtService("cheater", "aimbot");
  LoadSignIn();
  ASSERT_TRUE(RunUntilBanListChecked());
  ASSERT_EQ(ban_->BanList.size(), 1u);
  EXPECT_EQ(ban_->BanList[0].User, "cheater");
  EXPECT_EQ(ban_->BanList[0].Reason, "aimbot");
  EXPECT_EQ(ban_->BanList[0].IP, "");  // another device's address is not shown to this one
  EXPECT_EQ(ban_->BanList[0].BannedBy, "Admin");
  // This device is not banned.
  EXPECT_TRUE(screen_.guestButton->interactable);
  EXPECT_FALSE(ban_->BannedUI->ActiveSelf());

  SignInThroughScreen("cheater", "password1");
  ASSERT_TRUE(RunUntil([&] { return ban_ && ban_->BannedUI->ActiveSelf(); }));
  EXPECT_TRUE(engine_->Log().Contains(core::LogLevel::Log, qv_ModerationTexts::BanDetected));
  EXPECT_EQ(ban_->BannedText->text, BanMessage("aimbot", "Admin"));
  RunFor(1.5f);
  // Blocked: busy indicator up, no further request, nothing signed in on this screen.
  EXPECT_TRUE(screen_.loading->ActiveSelf());
  EXPECT_TRUE(screen_.login->isRequesting);
  EXPECT_FALSE(screen_.login->isLogin);
  const int signIns = Requests("qv_Login");
  SignInThroughScreen("honest", "password2");
  RunFor(0.5f);
  EXPECT_EQ(Requests("qv_Login"), signIns);
}

// Only the list's own header is skipped: a ban whose name or reason holds "result" still counts.
TEST_F(BanEnforcementTest, BansMentioningResultAreKept) {
  CreateRemoteAccount("resultking", "Kingpin", "password1");
  CreateRemoteAccount("farmer", "Farmer", "password2");
  BanAtService("resultking", "aimbot");
  BanAtService("farmer", "boosted match results");
  LoadSignIn();
  ASSERT_TRUE(RunUntilBanListChecked());
  ASSERT_EQ(ban_->BanList.size(), 2u);
  SignInThroughScreen("resultking", "password1");
  ASSERT_TRUE(RunUntil([&] { return ban_ && ban_->BannedUI->ActiveSelf(); }));
  EXPECT_EQ(ban_->BannedText->text, BanMessage("aimbot", "Admin"));
  EXPECT_FALSE(screen_.login->isLogin);
}

TEST_F(BanEnforcementTest, AccountNotOnTheListSignsIn) {
  CreateRemoteAccount("cheater", "Cheater", "password1");
  CreateAccount("honest", "Honest", "password2");
  BanAtService("cheater", "aimbot");
  LoadSignIn();
  SignIn("honest", "password2");
  EXPECT_TRUE(screen_.login->isLogin);
  EXPECT_FALSE(ban_->BannedUI->ActiveSelf());
  EXPECT_FALSE(engine_->Log().Contains(core::LogLevel::Log, qv_ModerationTexts::BanDetected));
}

TEST_F(BanEnforcementTest, BannedAddressBlocksTheScreen) {
  // Registered from this device's address: the ban covers the address too.
  CreateAccount("local", "Local", "password1");
  BanAtService("local", "toxic chat");
  LoadSignIn();
  ASSERT_TRUE(RunUntilBanListChecked());
  ASSERT_EQ(ban_->BanList.size(), 1u);
  ASSERT_TRUE(screen_.login->CurrentIp().has_value());
  EXPECT_EQ(ban_->BanList[0].IP, *screen_.login->CurrentIp());
  EXPECT_TRUE(ban_->BannedUI->ActiveSelf());
  EXPECT_EQ(ban_->BannedText->text, BanMessage("toxic chat", "Admin"));
  EXPECT_FALSE(screen_.guestButton->interactable);
  // Drawn above everything else of its canvas.
  const engine::Transform* parent = ban_->BannedUI->GetTransform().Parent();
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->Children().back(), &ban_->BannedUI->GetTransform());
}

TEST_F(BanEnforcementTest, TwoEntriesForTheAddressShowTheLastOne) {
  CreateAccount("first", "First", "password1");
  CreateAccount("second", "Second", "password2");
  BanAtService("first", "reason one");
  BanAtService("second", "reason two");
  LoadSignIn();
  ASSERT_TRUE(RunUntilBanListChecked());
  ASSERT_EQ(ban_->BanList.size(), 2u);
  EXPECT_EQ(ban_->BannedText->text, BanMessage("reason two", "Admin"));
  EXPECT_FALSE(screen_.guestButton->interactable);
}

TEST_F(BanEnforcementTest, AddressCheckWithoutAnAddressMatchesNothing) {
  ASSERT_TRUE(RunUntilBanListChecked());
  // A name-only entry and a device whose address is unknown.
  ban_->BanList = {qv_BanSystem::BanUserInfo{"someone", "spam", "", "Mod"}};
  screen_.login->currentIP.reset();
  ban_->BannedUI->SetActive(false);
  ban_->CheckBan();
  EXPECT_FALSE(ban_->BannedUI->ActiveSelf());
  screen_.login->currentIP = "";
  ban_->CheckBan();
  EXPECT_FALSE(ban_->BannedUI->ActiveSelf());
  EXPECT_TRUE(screen_.guestButton->interactable);
  // By name it still applies.
  EXPECT_TRUE(ban_->CheckBanAccount("someone"));
  EXPECT_EQ(ban_->BannedText->text, BanMessage("spam", "Mod"));
  EXPECT_FALSE(ban_->CheckBanAccount("Someone"));  // names compare exactly
}

TEST_F(BanEnforcementTest, DetectBanOffSendsNoListAndLetsBannedAccountsIn) {
  CreateRemoteAccount("cheater", "Cheater", "password1");
  BanAtService("cheater", "aimbot");
  Settings().DetectBan = false;
  LoadSignIn();
  RunFor(1.5f);
  EXPECT_EQ(Requests("qv_BanList"), 0);
  EXPECT_FALSE(ban_->CheckingBanUI->ActiveSelf());
  EXPECT_FALSE(screen_.guestButton->interactable);
  SignInThroughScreen("cheater", "password1");
  ASSERT_TRUE(RunUntil([&] { return screen_.login->isLogin; }));
  EXPECT_FALSE(ban_->BannedUI->ActiveSelf());
}

TEST_F(BanEnforcementTest, UnreachableServiceKeepsGuestPlayClosed) {
  service_.Stop();
  LoadSignIn();
  ASSERT_TRUE(RunUntilBanListChecked());
  EXPECT_TRUE(engine_->Log().ContainsFragment(qv_ModerationTexts::ErrorPrefix));
  EXPECT_FALSE(screen_.guestButton->interactable);
  EXPECT_FALSE(ban_->CheckingBanUI->ActiveSelf());
  EXPECT_TRUE(ban_->BanList.empty());
}

// A ban made while the player plays: the session's periodic check sends the player back to the
// first scene, and the next sign-in there is stopped.
TEST_F(BanEnforcementTest, BanDuringPlayReachesThePlayer) {
  CreateRemoteAccount("cheater", "Cheater", "password1");
  LoadSignIn();
  SignIn("cheater", "password1");
  ASSERT_TRUE(screen_.login->isLogin);
  engine_->Scenes().LoadScene("MainMenu");
  RunFor(0.1f);
  BanAtService("cheater", "wallhack");
  ASSERT_TRUE(RunUntil([&] { return engine_->FindObjectOfType<qv_BanSystem>(true) != nullptr; }, 30.0));
  EXPECT_TRUE(engine_->Log().Contains(core::LogLevel::Log, qv_AccountTexts::YoureBanned));
  screen_ = FindLoginScreen(*engine_);
  ban_ = engine_->FindObjectOfType<qv_BanSystem>(true);
  ASSERT_TRUE(RunUntilBanListChecked());
  SignInThroughScreen("cheater", "password1");
  ASSERT_TRUE(RunUntil([&] { return ban_ && ban_->BannedUI->ActiveSelf(); }));
  EXPECT_EQ(ban_->BannedText->text, BanMessage("wallhack", "Admin"));
}

}  // namespace
}  // namespace moderation_test
