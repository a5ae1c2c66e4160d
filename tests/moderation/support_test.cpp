// Support tickets against the real service: the panel locked until sign-in, the submit button
// gated by the text lengths, one ticket per press, the staff reply read at the next sign-in,
// closing, the slide of the panel, and the service stopped.
#include <gtest/gtest.h>

#include "game/moderation/moderation_texts.hpp"
#include "moderation_fixture.hpp"
#include "platform/engine/engine.hpp"

namespace moderation_test {
namespace {

class SupportTest : public ModerationTest {
 protected:
  void SignInAlice() {
    SignIn("alice", "password1");
    ASSERT_TRUE(screen_.login->isLogin);
    // The look-up runs from the sign-in screen's OnLogin.
    ASSERT_TRUE(RunUntil([&] { return Requests("qv_Support") > lookUps_; }));
    ASSERT_TRUE(RunUntil([&] { return !support_->sending; }));
    lookUps_ = Requests("qv_Support");
  }
  void Type(const std::string& title, const std::string& content) {
    support_->TitleInput->SetText(title);
    support_->ContentInput->SetText(content);
  }
  // The id of the one open ticket, from the staff list.
  std::string OpenTicketId() {
    auto list = PostAsBoss("qv_Support", {{"hash", service_.Sign("boss")}, {"name", "boss"}, {"type", "3"}});
    auto lines = account_test::Split(list.body, '\n');
    EXPECT_GE(lines.size(), 2u) << list.body;
    return lines.size() >= 2 ? account_test::Split(lines[1], '|').at(0) : std::string();
  }
  void ReplyAsStaff(const std::string& id, const std::string& text) {
    auto reply = PostAsBoss("qv_Support",
                            {{"hash", service_.Sign("boss")}, {"name", "boss"}, {"id", id}, {"reply", text}, {"type", "4"}});
    ASSERT_EQ(reply.body, "success");
  }
  void Submit(const std::string& title, const std::string& content) {
    Type(title, content);
    ASSERT_TRUE(support_->SummitButton->interactable);
    support_->SummitButton->Click();
    ASSERT_TRUE(RunUntil([&] { return !support_->sending; }));
  }

  int lookUps_ = 0;
  const std::string message_ = "My rifle vanished after the match.";
};

TEST_F(SupportTest, LockedUntilSignIn) {
  EXPECT_TRUE(support_->LoginBlock->ActiveSelf());
  EXPECT_FALSE(support_->ReplyWindow->ActiveSelf());
  EXPECT_FALSE(support_->Loading->ActiveSelf());
  EXPECT_FALSE(support_->SummitButton->interactable);
  EXPECT_FALSE(support_->CloseButton->interactable);
  Type("Lost rifle", message_);
  support_->Send();  // nobody signed in: ignored
  RunFor(0.2f);
  EXPECT_EQ(Requests("qv_Support"), 0);
  EXPECT_FALSE(support_->sending);
}

TEST_F(SupportTest, SubmitNeedsThreeAndFourteenCharacters) {
  struct Case {
    std::size_t title, content;
    bool enabled;
  };
  const Case cases[] = {{2, 200, false}, {3, 14, true}, {3, 13, false}, {0, 0, false}, {40, 500, true}};
  for (const Case& c : cases) {
    Type(std::string(c.title, 't'), std::string(c.content, 'c'));
    EXPECT_EQ(support_->SummitButton->interactable, c.enabled) << c.title << "/" << c.content;
  }
  // Characters, not bytes: three accented letters are three characters.
  Type("\xc3\xa9\xc3\xa9", std::string(14, 'c'));
  EXPECT_FALSE(support_->SummitButton->interactable);
  Type("\xc3\xa9\xc3\xa9\xc3\xa9", std::string(14, 'c'));
  EXPECT_TRUE(support_->SummitButton->interactable);
}

TEST_F(SupportTest, TicketLifeCycle) {
  CreateAccount("alice", "Alice", "password1");
  SignInAlice();
  EXPECT_FALSE(support_->LoginBlock->ActiveSelf());
  EXPECT_FALSE(support_->ReplyWindow->ActiveSelf());  // no open ticket

  // Submit, pressed twice: one ticket.
  Type("Lost rifle", message_);
  support_->SummitButton->Click();
  support_->Send();
  EXPECT_TRUE(support_->Loading->ActiveSelf());
  EXPECT_FALSE(support_->SummitButton->interactable);
  ASSERT_TRUE(RunUntil([&] { return !support_->sending; }));
  RunFor(0.1f);
  EXPECT_EQ(Requests("qv_Support"), lookUps_ + 1);
  EXPECT_EQ(Status(), qv_ModerationTexts::Submitted);
  EXPECT_EQ(support_->MessageText->text, message_);
  EXPECT_EQ(support_->ReplyText->text, qv_ModerationTexts::AwaitingReply);
  EXPECT_TRUE(support_->ReplyWindow->ActiveSelf());
  EXPECT_FALSE(support_->CloseButton->interactable);
  EXPECT_FALSE(support_->Loading->ActiveSelf());
  EXPECT_EQ(support_->TitleInput->Text(), "Lost rifle");  // the inputs keep their text
  const std::string id = OpenTicketId();
  ASSERT_FALSE(id.empty());

  // A second ticket while one is open is refused by the service: logged, screen unchanged.
  Submit("Another one", "Something else happened too.");
  EXPECT_TRUE(engine_->Log().Contains(core::LogLevel::Warning, "Refused: you already have an open ticket"));
  EXPECT_EQ(Status(), qv_ModerationTexts::Submitted);
  EXPECT_EQ(support_->MessageText->text, message_);

  // Next sign-in before staff answer: awaiting, close still off, the ticket id remembered.
  LoadSignIn();
  SignInAlice();
  EXPECT_TRUE(support_->ReplyWindow->ActiveSelf());
  EXPECT_EQ(support_->MessageText->text, message_);
  EXPECT_EQ(support_->ReplyText->text, qv_ModerationTexts::AwaitingReply);
  EXPECT_FALSE(support_->CloseButton->interactable);
  EXPECT_EQ(std::to_string(support_->PendingReplyID), id);

  // Staff reply; the next sign-in shows it and offers closing.
  ReplyAsStaff(id, "Restored, sorry!");
  LoadSignIn();
  SignInAlice();
  EXPECT_EQ(support_->ReplyText->text, "Restored, sorry!");
  EXPECT_TRUE(support_->CloseButton->interactable);
  EXPECT_EQ(std::to_string(support_->PendingReplyID), id);

  support_->CloseButton->Click();
  EXPECT_FALSE(support_->CloseButton->interactable);
  ASSERT_TRUE(RunUntil([&] { return !support_->sending; }));
  EXPECT_EQ(Status(), qv_ModerationTexts::TicketClosed);
  EXPECT_FALSE(support_->ReplyWindow->ActiveSelf());
  EXPECT_EQ(std::to_string(support_->PendingReplyID), id);

  // Closed: the next sign-in finds no ticket, and closing again is refused.
  LoadSignIn();
  SignInAlice();
  EXPECT_FALSE(support_->ReplyWindow->ActiveSelf());
  support_->PendingReplyID = std::stoi(id);
  support_->CloseTicket();
  ASSERT_TRUE(RunUntil([&] { return !support_->sending; }));
  EXPECT_TRUE(engine_->Log().Contains(core::LogLevel::Warning, "Refused: no such open ticket"));
}

TEST_F(SupportTest, ServiceStoppedIsLoggedAndNothingChanges) {
  CreateAccount("alice", "Alice", "password1");
  SignInAlice();
  service_.Stop();
  const std::size_t errors = engine_->Log().Count(core::LogLevel::Error);
  screen_.login->SetLogText("");
  Submit("Lost rifle", message_);
  EXPECT_EQ(engine_->Log().Count(core::LogLevel::Error), errors + 1);
  EXPECT_EQ(Status(), "");
  EXPECT_FALSE(support_->ReplyWindow->ActiveSelf());
  EXPECT_FALSE(support_->Loading->ActiveSelf());
  EXPECT_FALSE(support_->SummitButton->interactable);  // until the next edit
  support_->ContentInput->SetText(message_ + "!");
  EXPECT_TRUE(support_->SummitButton->interactable);
}

TEST_F(SupportTest, PanelSlidesInAndOut) {
  auto& rect = *support_->WindowTransform;
  rect.anchoredPosition = {141.0f, 7.0f};
  support_->Show();  // first press shows
  EXPECT_TRUE(support_->ShowWindow);
  // 1000 units per second: 20 per frame of 0.02 s.
  engine_->RunFrame(0.02f);
  const float first = rect.anchoredPosition.x;
  engine_->RunFrame(0.02f);
  EXPECT_NEAR(first - rect.anchoredPosition.x, 20.0f, 1e-3f);
  ASSERT_TRUE(RunUntil([&] { return !support_->IsSliding(); }));
  EXPECT_EQ(rect.anchoredPosition.x, 0.0f);
  EXPECT_EQ(rect.anchoredPosition.y, 7.0f);

  support_->Show();
  ASSERT_TRUE(RunUntil([&] { return !support_->IsSliding(); }));
  EXPECT_EQ(rect.anchoredPosition.x, 141.0f);

  // Pressed twice in a row: the second press turns the slide back from where it is.
  support_->Show();
  for (int i = 0; i < 3; ++i) engine_->RunFrame(0.02f);
  const float turned = rect.anchoredPosition.x;
  EXPECT_LT(turned, 141.0f);
  EXPECT_GT(turned, 0.0f);
  support_->Show();
  EXPECT_FALSE(support_->ShowWindow);
  engine_->RunFrame(0.02f);
  EXPECT_GT(rect.anchoredPosition.x, turned);
  ASSERT_TRUE(RunUntil([&] { return !support_->IsSliding(); }));
  EXPECT_EQ(rect.anchoredPosition.x, 141.0f);
}

}  // namespace
}  // namespace moderation_test
