// Friend entries over the in-process room network: the entry shows what the room service says
// of a friend, joins the friend's room, removes itself when a refresh lacks its friend.
#include <gtest/gtest.h>

#include <unistd.h>

#include "game/accounts/account_screen_texts.hpp"
#include "game/accounts/account_screens.hpp"
#include "game/accounts/friend_info.hpp"
#include "platform/engine/engine.hpp"
#include "platform/net/network_client.hpp"
#include "platform/net/protocol/loopback.hpp"
#include "platform/ui/selectable.hpp"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// Two engines share one in-process network: me_ shows the friend list and ann_ plays the friend.
// No client connects as "bob-id", which makes Bob the offline case.
class FriendsTest : public ::testing::Test {
 protected:
  FriendsTest() {
    // Both engines must exist before the first Connect, because its wait runs Frame, which steps
    // me_ and ann_ alike.
    me_ = MakeEngine("me");
    ann_ = MakeEngine("ann");
    Connect(*me_, "Me", "me-id");
    Connect(*ann_, "Ann", "ann-id");
    // Ann is in her room before the list is loaded, so her entry is created from a record that
    // already names "Room 3".
    EXPECT_TRUE(net::NetworkClient::Of(*ann_).CreateRoom("Room 3"));
    EXPECT_TRUE(WaitUntil([&] { return net::NetworkClient::Of(*ann_).InRoom(); }));
    EXPECT_TRUE(RegisterAccountScreenScene(*me_, "Friends", 0, FriendsSceneFile()));
    me_->Scenes().LoadScene("Friends");
    screen_ = me_->FindObjectOfType<FriendListScreen>();
    EXPECT_NE(screen_, nullptr);
    // The guard is needed because a failed EXPECT does not stop the constructor.
    if (screen_) screen_->Friends = {"ann-id", "bob-id"};
    EXPECT_TRUE(WaitUntil([&] { return screen_ && screen_->Entries().size() == 2; }));
  }
  std::unique_ptr<engine::Engine> MakeEngine(const std::string& name) {
    engine::EngineConfig config;
    // The process id and the engine name keep the preferences of parallel runs, and of the two
    // engines, apart.
    config.preferencesFolder = ::testing::TempDir() + "/friends-" + std::to_string(::getpid()) + "-" + name;
    return std::make_unique<engine::Engine>(config);
  }
  void Connect(engine::Engine& e, const std::string& nick, const std::string& id) {
    auto& client = net::NetworkClient::Of(e);
    client.SetNickName(nick);
    client.SetUserId(id);
    EXPECT_TRUE(client.ConnectLoopback(network_));
    EXPECT_TRUE(WaitUntil([&] { return client.IsConnected(); }));
  }
  void Frame() {
    // The network clock moves by the same step as both engines, so time here is simulated and does
    // not depend on the wall clock.
    network_.AdvanceTime(kFrame);
    me_->RunFrame(kFrame);
    ann_->RunFrame(kFrame);
  }
  bool WaitUntil(const std::function<bool()>& done) {
    // At most 600 frames of 1/60 s, which is 10 simulated seconds. The predicate is tested once
    // more after the last frame, so success on that frame still counts.
    for (int i = 0; i < 600; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  // Looks an entry up by the user id in its cached record and gives null if there is none. The
  // pointer is good only as long as the entry lives.
  qv_FriendInfo* Entry(const std::string& id) {
    for (qv_FriendInfo* e : screen_->Entries())
      if (e->cacheInfo && e->cacheInfo->UserId == id) return e;
    return nullptr;
  }

  // Declared before the engines and therefore destroyed after them, since their clients are
  // connected to it.
  net::LoopbackNetwork network_;
  std::unique_ptr<engine::Engine> me_, ann_;
  FriendListScreen* screen_ = nullptr;
};

TEST_F(FriendsTest, EntriesShowOnlineAndOfflineFriends) {
  qv_FriendInfo* ann = Entry("ann-id");
  qv_FriendInfo* bob = Entry("bob-id");
  ASSERT_TRUE(ann && bob);
  struct Case {
    qv_FriendInfo* entry;
    const char* name;
    const char* status;
    core::Color color;
    bool join;
    const char* room;
  };
  // Ann is connected and in a room, so her entry is green with a join button; Bob gets red, no
  // button and an empty room name. The name shown is the user id, not the nickname "Ann".
  const Case cases[] = {{ann, "ann-id", "[ONLINE]", {0.0f, 0.9f, 0.0f, 0.9f}, true, "Room 3"},
                        {bob, "bob-id", "[OFFLINE]", {0.9f, 0.0f, 0.0f, 0.9f}, false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.entry->NameText->text, c.name);
    EXPECT_EQ(c.entry->StatusText->text, c.status);
    EXPECT_EQ(c.entry->StatusImage->color, c.color);
    EXPECT_EQ(c.entry->JoinButton->ActiveSelf(), c.join);
    EXPECT_EQ(c.entry->roomName, c.room);
    EXPECT_EQ(&c.entry->GetTransform().Parent()->GetObject(), &screen_->ListPanel->GetObject());
  }
}

TEST_F(FriendsTest, JoinButtonEntersTheFriendsRoom) {
  qv_FriendInfo* ann = Entry("ann-id");
  ASSERT_NE(ann, nullptr);
  auto* join = ann->JoinButton->GetComponent<ui::Button>();
  ASSERT_NE(join, nullptr);
  join->Click();
  auto& client = net::NetworkClient::Of(*me_);
  ASSERT_TRUE(WaitUntil([&] { return client.InRoom(); }));
  EXPECT_EQ(client.RoomName(), "Room 3");
  // Ann, who created the room, and the player who just joined.
  EXPECT_EQ(client.PlayerCount(), 2);
}

TEST_F(FriendsTest, JoinWithoutARoomOnlyLogs) {
  qv_FriendInfo* bob = Entry("bob-id");
  ASSERT_NE(bob, nullptr);
  // Called directly, because the join button of an offline friend is hidden.
  bob->JoinRoom();
  EXPECT_TRUE(me_->Log().Contains(core::LogLevel::Log, qv_AccountScreenTexts::RoomGone));
  // Half a simulated second, so that a join started by mistake would have time to show.
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_FALSE(net::NetworkClient::Of(*me_).InRoom());
}

TEST_F(FriendsTest, RefreshFollowsTheFriendAndDropsMissingOnes) {
  // Ann leaves her room; the next update hides her join button.
  ASSERT_TRUE(net::NetworkClient::Of(*ann_).LeaveRoom());
  // Waits until Ann has left before asking again; an earlier request could still report her in
  // "Room 3".
  ASSERT_TRUE(WaitUntil([&] { return !net::NetworkClient::Of(*ann_).InRoom(); }));
  screen_->RequestFriends();
  qv_FriendInfo* ann = Entry("ann-id");
  // The pointer taken before the reply stays in use, so this relies on a refresh updating the
  // existing entry instead of replacing it.
  ASSERT_TRUE(WaitUntil([&] { return !ann->JoinButton->ActiveSelf(); }));
  EXPECT_EQ(ann->StatusText->text, "[ONLINE]");
  EXPECT_EQ(ann->roomName, "");
  EXPECT_EQ(ann->cacheInfo->Room, "Room 3");  // the record it was created with stays

  // A refresh without Bob's record destroys his entry.
  engine::Weak<engine::SceneObject> bobObject = &Entry("bob-id")->GetObject();
  // RefreshInfo receives the whole list of records and looks for its own friend in it. With only
  // Ann's record present, Bob's entry removes itself; the weak reference is checked after a frame
  // and must then be empty.
  Entry("bob-id")->RefreshInfo({net::FriendRecord{"ann-id", true, false, ""}});
  Frame();
  EXPECT_FALSE(bobObject);
}

TEST_F(FriendsTest, EntryWithoutStatusTextStillShowsColourAndJoin) {
  qv_FriendInfo* bob = Entry("bob-id");
  ASSERT_NE(bob, nullptr);
  // Drops the reference to the status text, so the refresh has to skip it and still set the
  // colour, the button and the room.
  bob->StatusText = {};
  bob->RefreshInfo({net::FriendRecord{"bob-id", true, true, "Room 9"}});
  EXPECT_EQ(bob->StatusImage->color, bob->OnlineColor);
  EXPECT_TRUE(bob->JoinButton->ActiveSelf());
  EXPECT_EQ(bob->roomName, "Room 9");
}

TEST_F(FriendsTest, RemoveButtonRemovesTheFriend) {
  qv_FriendInfo* ann = Entry("ann-id");
  ASSERT_NE(ann, nullptr);
  // Finds the button by its child name, so renaming "RemoveButton" in the scene breaks this test.
  auto* remove = ann->GetObject().GetTransform().Find("RemoveButton")->GetObject().GetComponent<ui::Button>();
  ASSERT_NE(remove, nullptr);
  remove->Click();
  // Do not use ann after this frame, as its entry has left the list.
  Frame();
  EXPECT_EQ(screen_->Friends, std::vector<std::string>{"bob-id"});
  ASSERT_EQ(screen_->Entries().size(), 1u);
  EXPECT_EQ(screen_->Entries()[0]->cacheInfo->UserId, "bob-id");
  // Later updates do not bring the removed friend back.
  screen_->RequestFriends();
  // Gives the reply to the new request half a simulated second to arrive before the entries are
  // counted again.
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(screen_->Entries().size(), 1u);
}

}  // namespace
