// Behaviour of the storage, run against SQLite and PostgreSQL alike.
#include "tests/account-storage/backends.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace account_storage_tests {
namespace {

template <class B>
class StorageTest : public WithStorage<B> {};

// Each typed test below runs once per back end with a new database, so expected counts start from
// zero.
TYPED_TEST_SUITE(StorageTest, Backends, BackendNames);

// The values differ from one another and mostly from zero, so a column that is swapped or left out
// shows up in the comparison.
TYPED_TEST(StorageTest, CreatedAccountIsFoundByEachKey) {
  NewAccount a;
  a.loginName = "alice";
  a.nickName = "Ally";
  a.email = "alice@example.com";
  a.passwordHash = "$argon2id$hash";
  a.address = "192.0.2.7";
  a.active = false;
  a.status = Status::Moderator;
  a.kills = 3;
  a.deaths = 4;
  a.score = 5;
  a.coins = 250;
  const auto created = this->storage->CreateAccount(a, true);
  ASSERT_EQ(created.outcome, CreateOutcome::Created);
  EXPECT_GT(created.id, 0);

  const auto byLogin = this->storage->FindByLogin("alice");
  // Stops the test here when nothing was found, since the lines below dereference the result.
  ASSERT_TRUE(byLogin);
  EXPECT_EQ(byLogin->id, created.id);
  EXPECT_EQ(byLogin->nickName, "Ally");
  EXPECT_EQ(byLogin->email, "alice@example.com");
  EXPECT_EQ(byLogin->passwordHash, "$argon2id$hash");
  EXPECT_EQ(byLogin->address, "192.0.2.7");
  EXPECT_FALSE(byLogin->active);
  EXPECT_EQ(byLogin->status, Status::Moderator);
  EXPECT_EQ(byLogin->kills, 3);
  EXPECT_EQ(byLogin->deaths, 4);
  EXPECT_EQ(byLogin->score, 5);
  EXPECT_EQ(byLogin->coins, 250);
  // Play time and last sign-in are not given at creation and start at zero, while the creation
  // time is filled in by the storage.
  EXPECT_EQ(byLogin->playTime, 0);
  EXPECT_EQ(byLogin->lastSignIn, 0);
  EXPECT_GT(byLogin->createdAt, 0);

  // The other three keys must lead to the same account; its login name is enough to identify it.
  for (const auto& found :
       {this->storage->FindById(created.id), this->storage->FindByEmail("alice@example.com"),
        this->storage->FindByNick("Ally")}) {
    ASSERT_TRUE(found);
    EXPECT_EQ(found->loginName, "alice");
  }
  EXPECT_FALSE(this->storage->FindByLogin("Alice")) << "login names compare byte for byte";
  EXPECT_FALSE(this->storage->FindByLogin("alice "));
  EXPECT_FALSE(this->storage->FindById(created.id + 1000));
  EXPECT_FALSE(this->storage->FindByEmail(""));
}

TYPED_TEST(StorageTest, RegistrationRefusalsFollowThePolicy) {
  this->Create("bob");
  struct Case {
    std::string login;
    std::string email;
    bool uniqueEmail;
    CreateOutcome expected;
  } cases[] = {
      {"bob", "other@example.com", true, CreateOutcome::LoginTaken},
      {"bob", "other@example.com", false, CreateOutcome::LoginTaken},
      {"bob2", "bob@example.com", true, CreateOutcome::EmailTaken},
      {"bob3", "bob@example.com", false, CreateOutcome::Created},
      {"bob4", "", true, CreateOutcome::Created},
      {"bob5", "", true, CreateOutcome::Created},  // no address never conflicts
  };
  // The cases build on one another, as created accounts stay. All use the nick "nnnn", which shows
  // that nick names may repeat while namesDistinctIgnoringCase is left alone.
  for (const auto& c : cases) {
    NewAccount a;
    a.loginName = c.login;
    a.nickName = std::string(4, 'n');
    a.email = c.email;
    a.passwordHash = std::string(4, 'h');
    EXPECT_EQ(this->storage->CreateAccount(a, c.uniqueEmail).outcome, c.expected) << c.login;
  }
  // "bob" plus the three cases that expect Created; a refused registration leaves no row behind.
  EXPECT_EQ(this->storage->GetStatistics(0).registered, 4);

  // Names equal but for the case of ASCII letters, when asked for; look-ups stay exact.
  struct Folded {
    const char* login;
    const char* nick;
    bool ignoringCase;
    CreateOutcome expected;
  } folded[] = {
      {"BOB", "other1", true, CreateOutcome::LoginTaken},
      {"Bob", "other2", false, CreateOutcome::Created},
      {"carol", "NNNN", true, CreateOutcome::NickTaken},  // every account above is nick "nnnn"
      {"carol", "nnnn", true, CreateOutcome::NickTaken},
      {"b\xc3\x96" "b", "other3", true, CreateOutcome::Created},  // only ASCII letters fold
      {"dave", "Other9", true, CreateOutcome::Created},
  };
  // Order matters here too: "BOB" is refused because "bob" exists, then "Bob" is accepted beside
  // it because that case does not ask for folding. No e-mail address is set, so only the names can
  // conflict.
  for (const auto& c : folded) {
    NewAccount a;
    a.loginName = c.login;
    a.nickName = c.nick;
    a.passwordHash = std::string(4, 'h');
    a.namesDistinctIgnoringCase = c.ignoringCase;
    EXPECT_EQ(this->storage->CreateAccount(a, true).outcome, c.expected) << c.login << "/" << c.nick;
  }
  // With "bob" and "Bob" both stored, each look-up must return its own spelling, and "BOB", which
  // was refused, must find neither.
  EXPECT_EQ(this->storage->FindByLogin("Bob")->loginName, "Bob");
  EXPECT_EQ(this->storage->FindByLogin("bob")->loginName, "bob");
  EXPECT_FALSE(this->storage->FindByLogin("BOB"));
}

TYPED_TEST(StorageTest, TheLastActiveAdministratorKeepsTheStatus) {
  const auto first = this->Create("admin-a");
  const auto second = this->Create("admin-b");
  const auto user = this->Create("user-c");
  // Plain SetStatus builds the starting position of two administrators; the guarded call is the
  // one under test.
  ASSERT_TRUE(this->storage->SetStatus(first, Status::Admin));
  ASSERT_TRUE(this->storage->SetStatus(second, Status::Admin));
  struct Step {
    std::int64_t id;
    Status status;
    StatusChange expected;
  } steps[] = {
      {user, Status::Moderator, StatusChange::Changed},
      {first, Status::Moderator, StatusChange::Changed},    // the second is still there
      {second, Status::NormalUser, StatusChange::LastAdmin},
      {second, Status::Banned, StatusChange::LastAdmin},
      {second, Status::Admin, StatusChange::Changed},       // no change of role at all
      {user, Status::Admin, StatusChange::Changed},
      {second, Status::NormalUser, StatusChange::Changed},  // the user is an admin now
      {user + 1000, Status::NormalUser, StatusChange::NoAccount},
  };
  // Each step starts from the roles the previous ones left. Once the first administrator is
  // demoted, the second cannot lose the role; the two refusals change nothing, and only after the
  // user is promoted does the same demotion go through.
  for (const auto& step : steps) {
    EXPECT_EQ(this->storage->SetStatusKeepingAnAdmin(step.id, step.status), step.expected)
        << step.id << " -> " << static_cast<int>(step.status);
  }
  EXPECT_EQ(this->storage->FindById(user)->status, Status::Admin);
  EXPECT_EQ(this->storage->FindById(second)->status, Status::NormalUser);
  // An administrator whose address is not verified does not count as one who can act.
  ASSERT_TRUE(this->storage->SetStatus(first, Status::Admin));
  // Now two accounts hold the Admin status but only the user is active, so demoting the user would
  // leave nobody able to act and is refused.
  ASSERT_TRUE(this->storage->SetActive(first, false));
  EXPECT_EQ(this->storage->SetStatusKeepingAnAdmin(user, Status::NormalUser), StatusChange::LastAdmin);
}

// Values that would break a statement built by pasting text, or that a text type might alter.
const std::string kAwkwardValues[] = {
    "o'brien",
    "x'); DROP TABLE accounts; --",
    "\" OR \"1\"=\"1",
    "50% _off_ \\",
    "semi;colon$1?",
    std::string("nul\0inside", 10),
    "\xff\xfe\x80 not utf-8",
    "caf\xc3\xa9 \xf0\x9f\x98\x80",
    std::string(Limits::kLoginName, 'L'),
};

// Sends each awkward value through accounts, bans and tickets and compares what comes back byte
// for byte, including an embedded zero byte and bytes that are not valid UTF-8.
TYPED_TEST(StorageTest, TextsAreStoredExactlyAsGiven) {
  int n = 0;
  for (const auto& value : kAwkwardValues) {
    // Prints the value in escaped form, so a failure message stays readable for control bytes.
    SCOPED_TRACE(::testing::PrintToString(value));
    NewAccount a;
    // Cutting two bytes leaves room for the counter, which makes each login unique. Without the
    // cut, the value already at the login limit would become one byte too long and be refused.
    a.loginName = value.substr(0, Limits::kLoginName - 2) + std::to_string(n++);
    // The shorter fields get as much of the value as their limit allows, because an overlong one
    // would be refused instead of stored.
    a.nickName = value.substr(0, Limits::kNickName);
    a.email = value;
    a.passwordHash = value;
    a.address = value.substr(0, Limits::kAddress);
    const auto created = this->storage->CreateAccount(a, false);
    ASSERT_EQ(created.outcome, CreateOutcome::Created);
    // The look-up sends the awkward text as a search value, so it has to survive as a parameter as
    // well as in a column.
    const auto found = this->storage->FindByLogin(a.loginName);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, created.id);
    EXPECT_EQ(found->nickName, a.nickName);
    EXPECT_EQ(found->email, value);
    EXPECT_EQ(found->passwordHash, value);
    EXPECT_EQ(found->address, a.address);

    // The fields are login, address, reason and author. Banning by the awkward login and address
    // tests the ban look-ups with the same text.
    this->storage->AddBan({a.loginName, a.address, value, value.substr(0, Limits::kBanAuthor)});
    EXPECT_TRUE(this->storage->IsLoginBanned(a.loginName));
    EXPECT_TRUE(this->storage->IsAddressBanned(a.address));
    const auto ticket = this->storage->SubmitTicket(created.id, value.substr(0, 100), value);
    const auto open = this->storage->OpenTicket(created.id);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->id, ticket);
    EXPECT_EQ(open->content, value);
  }
  const auto bans = this->storage->ListBans();
  ASSERT_EQ(bans.size(), std::size(kAwkwardValues));
  // Bans are listed in the order they were added, so row i belongs to value i.
  for (std::size_t i = 0; i < bans.size(); ++i) EXPECT_EQ(bans[i].reason, kAwkwardValues[i]);
  // Wildcards are plain data: "%" does not match anything else.
  EXPECT_FALSE(this->storage->FindByNick("%"));
  EXPECT_FALSE(this->storage->IsAddressBanned("%"));
  // One account per value: none was lost, and the value that contains a DROP TABLE statement was
  // kept as text.
  EXPECT_EQ(this->storage->GetStatistics(0).registered,
            static_cast<std::int64_t>(std::size(kAwkwardValues)));
}

// Covers the length limits of text fields across accounts, bans, tickets, reset keys and
// activation tokens. A refused call must throw InvalidValue and leave the stored data as it was.
TYPED_TEST(StorageTest, OverlongValuesAreRefusedAndNothingIsStored) {
  const auto id = this->Create("carol");
  // One byte over the limit is the smallest length that has to be refused.
  const auto tooLong = [](std::size_t limit) { return std::string(limit + 1, 'x'); };
  // Valid as it stands, so each case that copies it fails only because of the one field it
  // changes.
  NewAccount base;
  base.loginName = "dave";
  base.nickName = "d";
  base.passwordHash = "h";
  struct Case {
    const char* field;
    std::function<void()> call;
  } cases[] = {
      {"login", [&] { auto a = base; a.loginName = tooLong(Limits::kLoginName); this->storage->CreateAccount(a, true); }},
      {"nick", [&] { auto a = base; a.nickName = tooLong(Limits::kNickName); this->storage->CreateAccount(a, true); }},
      {"email", [&] { auto a = base; a.email = tooLong(Limits::kEmail); this->storage->CreateAccount(a, true); }},
      {"hash", [&] { auto a = base; a.passwordHash = tooLong(Limits::kPasswordHash); this->storage->CreateAccount(a, true); }},
      {"address", [&] { auto a = base; a.address = tooLong(Limits::kAddress); this->storage->CreateAccount(a, true); }},
      {"set hash", [&] { this->storage->SetPasswordHash(id, tooLong(Limits::kPasswordHash)); }},
      {"friends", [&] { this->storage->SetFriends(id, tooLong(Limits::kFriends)); }},
      {"sign-in address", [&] { this->storage->RecordSignIn(id, tooLong(Limits::kAddress), 1); }},
      {"ban reason", [&] { this->storage->AddBan({"carol", "", tooLong(Limits::kBanReason), "a"}); }},
      {"ban author", [&] { this->storage->AddBan({"carol", "", "r", tooLong(Limits::kBanAuthor)}); }},
      {"ban address", [&] { this->storage->AddBan({"carol", tooLong(Limits::kAddress), "r", "a"}); }},
      {"ticket title", [&] { this->storage->SubmitTicket(id, tooLong(Limits::kTicketTitle), "c"); }},
      {"ticket content", [&] { this->storage->SubmitTicket(id, "t", tooLong(Limits::kTicketContent)); }},
      {"reset key", [&] { this->storage->StoreResetKey(id, tooLong(Limits::kTokenHash), 99); }},
      {"activation token", [&] { this->storage->StoreActivationToken(id, tooLong(Limits::kTokenHash), 99); }},
  };
  // The calls are kept as functions so that each runs inside its own EXPECT_THROW and one failure
  // does not hide the others.
  for (const auto& c : cases) EXPECT_THROW(c.call(), InvalidValue) << c.field;

  const auto carol = this->storage->FindByLogin("carol");
  ASSERT_TRUE(carol);
  // Still the hash that Create stored; likewise the address below shows that the refused sign-in
  // changed nothing.
  EXPECT_EQ(carol->passwordHash, "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA");
  // Adding a ban also marks the account as banned, so this would differ if a refused ban had been
  // carried out in part.
  EXPECT_EQ(carol->status, Status::NormalUser);
  EXPECT_EQ(carol->address, "10.0.0.1");
  EXPECT_FALSE(this->storage->FindByLogin("dave"));
  EXPECT_TRUE(this->storage->ListBans().empty());
  EXPECT_FALSE(this->storage->OpenTicket(id));
  // The refused key must not have been stored, not even in a shortened form, so there is no key to
  // compare with.
  EXPECT_EQ(this->storage->ConsumeResetKey(id, "x", 0, 5), ResetOutcome::NoKey);
  // Looking up an over-long value is simply "not found".
  EXPECT_FALSE(this->storage->FindByLogin(tooLong(Limits::kLoginName)));
}

TYPED_TEST(StorageTest, AccountUpdatesReachOnlyThatAccount) {
  // Created inactive, so that SetActive has a visible effect.
  const auto id = this->Create("erin", false);
  const auto other = this->Create("frank");
  EXPECT_TRUE(this->storage->SetPasswordHash(id, "new-hash"));
  EXPECT_TRUE(this->storage->SetActive(id, true));
  EXPECT_TRUE(this->storage->SetStatus(id, Status::Admin));
  EXPECT_TRUE(this->storage->SetFriends(id, "a/b//c"));
  EXPECT_TRUE(this->storage->RecordSignIn(id, "203.0.113.9", 1'700'000'000));

  const auto erin = this->storage->FindById(id);
  ASSERT_TRUE(erin);
  EXPECT_EQ(erin->passwordHash, "new-hash");
  EXPECT_TRUE(erin->active);
  EXPECT_EQ(erin->status, Status::Admin);
  // The list is stored as plain text: the doubled slash comes back unchanged instead of being
  // tidied up.
  EXPECT_EQ(erin->friends, "a/b//c");
  EXPECT_EQ(erin->address, "203.0.113.9");
  EXPECT_EQ(erin->lastSignIn, 1'700'000'000);

  // The second account guards against an update that misses its condition and reaches every row.
  const auto frank = this->storage->FindById(other);
  ASSERT_TRUE(frank);
  EXPECT_NE(frank->passwordHash, "new-hash");
  EXPECT_EQ(frank->status, Status::NormalUser);
  EXPECT_EQ(frank->friends, "");

  // For an id without an account the setters return false: they neither throw nor create a row.
  const std::int64_t missing = other + 100;
  EXPECT_FALSE(this->storage->SetPasswordHash(missing, "h"));
  EXPECT_FALSE(this->storage->SetActive(missing, true));
  EXPECT_FALSE(this->storage->SetStatus(missing, Status::Admin));
  EXPECT_FALSE(this->storage->SetFriends(missing, "x"));
  EXPECT_FALSE(this->storage->RecordSignIn(missing, "x", 1));
}

TYPED_TEST(StorageTest, ProgressReplacesTotalsSetsCoinsAndAddsPlayTime) {
  const auto id = this->Create("gina");
  const auto other = this->Create("hank");
  // The cast comes before the multiplication, so it is done in 64 bits: 2147483647 * 4 =
  // 8589934588, more than a 32-bit column can hold.
  constexpr std::int64_t big = std::int64_t{std::numeric_limits<std::int32_t>::max()} * 4;
  EXPECT_TRUE(this->storage->SaveProgress(id, 10, 2, 300));
  EXPECT_TRUE(this->storage->SaveProgress(id, 12, 3, 350));  // replaced, not added
  EXPECT_TRUE(this->storage->SetCoins(id, 900));
  // Coins are set, not added: 900 followed by 40 leaves 40.
  EXPECT_TRUE(this->storage->SetCoins(id, 40));
  EXPECT_TRUE(this->storage->AddPlayTime(id, 60));
  EXPECT_TRUE(this->storage->AddPlayTime(id, 90));
  EXPECT_TRUE(this->storage->AddPlayTime(other, big));
  EXPECT_TRUE(this->storage->AddPlayTime(other, big));

  const auto gina = this->storage->FindById(id);
  ASSERT_TRUE(gina);
  EXPECT_EQ(gina->kills, 12);
  EXPECT_EQ(gina->deaths, 3);
  EXPECT_EQ(gina->score, 350);
  EXPECT_EQ(gina->coins, 40);
  // Play time adds up, 60 + 90 = 150, unlike the totals and coins above.
  EXPECT_EQ(gina->playTime, 150);
  EXPECT_EQ(this->storage->FindById(other)->playTime, 2 * big) << "totals are 64-bit";
  EXPECT_EQ(this->storage->FindById(other)->kills, 0);

  EXPECT_FALSE(this->storage->SaveProgress(other + 50, 1, 1, 1));
  EXPECT_FALSE(this->storage->SetCoins(other + 50, 1));
  EXPECT_FALSE(this->storage->AddPlayTime(other + 50, 1));
}

// Order is by score, then by kills, both descending; where these are equal the account created
// first comes first.
TYPED_TEST(StorageTest, RankingListsActiveUnbannedAccountsBestFirst) {
  EXPECT_TRUE(this->storage->Ranking(100).empty());
  const auto low = this->Create("low", true, 10, 1);
  this->Create("top", true, 500, 2);
  // Three accounts share the score 100. Nine kills put this one ahead, and the two with five kills
  // are separated only by their order of creation.
  this->Create("tieMoreKills", true, 100, 9);
  this->Create("tieOlder", true, 100, 5);
  this->Create("tieNewer", true, 100, 5);
  // This account and the banned one have the highest scores, so they would lead the list at once
  // if they were not filtered out.
  this->Create("inactive", false, 9999, 0);
  this->Create("banned", true, 8888, 0);
  this->storage->AddBan({"banned", "", "cheating", "Admin"});
  // Shows that a role other than NormalUser does not remove an account from the ranking.
  this->storage->SetStatus(low, Status::Moderator);

  const auto all = this->storage->Ranking(100);
  std::vector<std::string> names;
  for (const auto& row : all) names.push_back(row.loginName);
  EXPECT_EQ(names, (std::vector<std::string>{"top", "tieMoreKills", "tieOlder", "tieNewer", "low"}));
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[4].nickName, "low_nick");
  EXPECT_EQ(all[4].score, 10);
  EXPECT_EQ(all[4].kills, 1);
  EXPECT_EQ(all[4].status, Status::Moderator);

  EXPECT_EQ(this->storage->Ranking(2).size(), 2u);
  EXPECT_TRUE(this->storage->Ranking(0).empty());
  // A negative limit has to be caught by the storage: handed on as a LIMIT, SQLite would take it
  // as no limit and PostgreSQL would report an error.
  EXPECT_TRUE(this->storage->Ranking(-5).empty());
}

// Changes the ranking through each kind of write that can affect it and reads it again straight
// away, so a stored copy of the list that is not renewed would be noticed.
TYPED_TEST(StorageTest, RankingFollowsEveryWriteAtOnce) {
  auto& s = *this->storage;
  // Reduces the ranking to login names in order. Calling it with different limits checks that a
  // short list follows a write as well as a long one.
  const auto names = [&](std::int64_t limit) {
    std::vector<std::string> list;
    for (const auto& row : s.Ranking(limit)) list.push_back(row.loginName);
    return list;
  };
  using List = std::vector<std::string>;
  // Scores 30, 20 and 10 give the starting order; the third account is inactive and therefore
  // missing at first.
  const auto a = this->Create("ra", true, 30);
  const auto b = this->Create("rb", true, 20);
  const auto c = this->Create("rc", false, 10);
  EXPECT_EQ(names(10), (List{"ra", "rb"}));
  EXPECT_EQ(names(1), (List{"ra"}));
  // Raises the score from 20 to 99, past the 30 of "ra", so the first two change places.
  s.SaveProgress(b, 0, 0, 99);
  EXPECT_EQ(names(10), (List{"rb", "ra"}));
  EXPECT_EQ(names(1), (List{"rb"}));
  s.StoreActivationToken(c, "t", 1'000'000);
  // Consuming the token makes the account active, which must bring it into the ranking just as
  // SetActive would.
  s.ConsumeActivationToken("t", 1);
  EXPECT_EQ(names(10), (List{"rb", "ra", "rc"}));
  s.SetActive(a, false);
  EXPECT_EQ(names(10), (List{"rb", "rc"}));
  s.AddBan({"rb", "", "r", "Admin"});
  EXPECT_EQ(names(10), (List{"rc"}));
  // Lifting the ban puts the account back with its score of 99 kept, so it returns to the top.
  s.RemoveBans("rb");
  EXPECT_EQ(names(10), (List{"rb", "rc"}));
  // The status alone hides an account, without any ban having been added.
  s.SetStatus(c, Status::Banned);
  EXPECT_EQ(names(10), (List{"rb"}));
  this->Create("rd", true, 1000);
  EXPECT_EQ(names(10), (List{"rd", "rb"}));
  // The limit equals the number of listed accounts, so the list must be complete and not one
  // short.
  EXPECT_EQ(names(2), (List{"rd", "rb"}));
}

TYPED_TEST(StorageTest, StatisticsCountAccountsRecentBannedAndPlayTime) {
  EXPECT_EQ(this->storage->GetStatistics(0).registered, 0);
  EXPECT_EQ(this->storage->GetStatistics(0).totalPlayTime, 0);
  const auto a = this->Create("a1");
  const auto b = this->Create("b1");
  this->Create("c1", false);
  this->storage->AddPlayTime(a, 100);
  this->storage->AddPlayTime(b, 25);
  // Sign-ins at 1000 and 2000 lie on either side of the limit 1500 used below, so one of the two
  // counts as recent.
  this->storage->RecordSignIn(a, "x", 1000);
  this->storage->RecordSignIn(b, "x", 2000);
  this->storage->AddBan({"c1", "", "r", "Admin"});
  const auto s = this->storage->GetStatistics(1500);
  EXPECT_EQ(s.registered, 3);
  EXPECT_EQ(s.recentPlayers, 1);
  EXPECT_EQ(s.banned, 1);
  EXPECT_EQ(s.totalPlayTime, 125);
  // The account that never signed in has the time 0. It must stay out even for the limit 0, so a
  // plain "at or after" comparison would wrongly give 3.
  EXPECT_EQ(this->storage->GetStatistics(0).recentPlayers, 2) << "never signed in is not recent";
}

TYPED_TEST(StorageTest, BansByAccountAndByAddress) {
  const auto ivan = this->Create("ivan");
  this->Create("judy");
  EXPECT_TRUE(this->storage->ListBans().empty());
  // A ban can name a login, an address or both; this one has both, the next only an address.
  const auto first = this->storage->AddBan({"ivan", "198.51.100.1", "spam", "Admin"});
  const auto second = this->storage->AddBan({"", "198.51.100.2", "vpn abuse", "mod1"});
  EXPECT_GT(second, first);

  const auto bans = this->storage->ListBans();
  ASSERT_EQ(bans.size(), 2u);
  EXPECT_EQ(bans[0].loginName, "ivan");
  EXPECT_EQ(bans[0].address, "198.51.100.1");
  EXPECT_EQ(bans[0].reason, "spam");
  EXPECT_EQ(bans[0].bannedBy, "Admin");
  EXPECT_GT(bans[0].createdAt, 0);
  EXPECT_EQ(bans[1].loginName, "");
  EXPECT_EQ(bans[1].bannedBy, "mod1");

  // Adding a ban for a login also changes the status of that account, so both places have to
  // agree.
  EXPECT_EQ(this->storage->FindById(ivan)->status, Status::Banned);
  struct Query {
    const char* value;
    bool login, address;
  } queries[] = {{"ivan", true, false},  {"judy", false, false},
                 {"", false, false},     {"198.51.100.1", false, true},
                 {"198.51.100.2", false, true}, {"198.51.100.3", false, false}};
  // Each value is asked both as a login and as an address, to show that the two look-ups do not
  // match each other's column.
  for (const auto& q : queries) {
    EXPECT_EQ(this->storage->IsLoginBanned(q.value), q.login) << q.value;
    EXPECT_EQ(this->storage->IsAddressBanned(q.value), q.address) << q.value;
  }

  // Bans are lifted by login name. The return value tells whether there was anything to lift, so a
  // second call gives false.
  EXPECT_TRUE(this->storage->RemoveBans("ivan"));
  EXPECT_FALSE(this->storage->RemoveBans("ivan")) << "nothing left to lift";
  EXPECT_FALSE(this->storage->RemoveBans("judy"));
  EXPECT_FALSE(this->storage->IsLoginBanned("ivan"));
  // The address stood in the same ban as the login, so it is freed together with it.
  EXPECT_FALSE(this->storage->IsAddressBanned("198.51.100.1"));
  EXPECT_EQ(this->storage->FindById(ivan)->status, Status::NormalUser);
  // The ban that names only an address belongs to no login and stays.
  ASSERT_EQ(this->storage->ListBans().size(), 1u);

  // A status set to Banned without a ban row counts as banned, and unbanning restores it.
  const auto judy = this->storage->FindByLogin("judy")->id;
  this->storage->SetStatus(judy, Status::Banned);
  EXPECT_TRUE(this->storage->IsLoginBanned("judy"));
  EXPECT_TRUE(this->storage->RemoveBans("judy"));
  EXPECT_EQ(this->storage->FindById(judy)->status, Status::NormalUser);
}

TYPED_TEST(StorageTest, TicketLifecycle) {
  const auto kate = this->Create("kate");
  const auto leo = this->Create("leo");
  EXPECT_FALSE(this->storage->OpenTicket(kate));
  const auto id = this->storage->SubmitTicket(kate, "Lost coins", "My coins vanished after a match");
  auto open = this->storage->OpenTicket(kate);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->id, id);
  EXPECT_EQ(open->accountId, kate);
  EXPECT_EQ(open->title, "Lost coins");
  EXPECT_EQ(open->content, "My coins vanished after a match");
  EXPECT_EQ(open->reply, "");
  EXPECT_EQ(open->state, TicketState::Open);
  EXPECT_FALSE(this->storage->OpenTicket(leo));
  // This list spans accounts, unlike OpenTicket, which looks at one account only.
  EXPECT_EQ(this->storage->ListOpenTickets(10).size(), 1u);

  EXPECT_TRUE(this->storage->ReplyTicket(id, "Refunded.", "admin"));
  open = this->storage->OpenTicket(kate);
  // A replied ticket is still returned as the open one, so the owner can read the answer until
  // closing it.
  ASSERT_TRUE(open);
  EXPECT_EQ(open->reply, "Refunded.");
  EXPECT_EQ(open->repliedBy, "admin");
  EXPECT_EQ(open->state, TicketState::Replied);

  // The account id is part of the condition: the same ticket id with another account closes
  // nothing.
  EXPECT_FALSE(this->storage->CloseTicket(id, leo)) << "only the owner closes";
  EXPECT_TRUE(this->storage->CloseTicket(id, kate));
  EXPECT_FALSE(this->storage->CloseTicket(id, kate)) << "already closed";
  // A closed ticket takes no more replies. The result is false, the same as for an unknown ticket
  // id below.
  EXPECT_FALSE(this->storage->ReplyTicket(id, "late", "admin"));
  EXPECT_FALSE(this->storage->OpenTicket(kate));
  EXPECT_TRUE(this->storage->ListOpenTickets(10).empty());
  EXPECT_FALSE(this->storage->ReplyTicket(id + 100, "x", "admin"));

  // The newest ticket that is still open is the one shown.
  this->storage->SubmitTicket(kate, "one", "first of two tickets");
  const auto newest = this->storage->SubmitTicket(kate, "two", "second of two tickets");
  // An account may have two unclosed tickets at once; the later one is returned, not the first
  // found.
  EXPECT_EQ(this->storage->OpenTicket(kate)->id, newest);
}

TYPED_TEST(StorageTest, ResetKeysAreUsedOnceAndBounded) {
  const auto id = this->Create("mia");
  const auto other = this->Create("ned");
  const std::int64_t now = 1000;
  // The arguments are account, key, current time and the number of wrong attempts allowed.
  EXPECT_EQ(this->storage->ConsumeResetKey(id, "k1", now, 5), ResetOutcome::NoKey);

  this->storage->StoreResetKey(id, "k1", now + 1800);
  this->storage->StoreResetKey(id, "k2", now + 1800);  // a second request replaces the first
  // A key belongs to one account. The other account has none of its own, so even a key that is
  // valid elsewhere gives NoKey, not Wrong.
  EXPECT_EQ(this->storage->ConsumeResetKey(other, "k2", now, 5), ResetOutcome::NoKey);
  // A wrong guess within the limit uses up an attempt but leaves the key in place, so the right
  // one still works on the next line.
  EXPECT_EQ(this->storage->ConsumeResetKey(id, "k1", now, 5), ResetOutcome::Wrong);
  EXPECT_EQ(this->storage->ConsumeResetKey(id, "k2", now, 5), ResetOutcome::Accepted);
  EXPECT_EQ(this->storage->ConsumeResetKey(id, "k2", now, 5), ResetOutcome::NoKey) << "used once";

  this->storage->StoreResetKey(id, "k3", now + 10);
  // The expiry time itself is already too late: stored for 1010 and tried at 1010, the key is
  // expired.
  EXPECT_EQ(this->storage->ConsumeResetKey(id, "k3", now + 10, 5), ResetOutcome::Expired);
  // The expired attempt removed the key, so an earlier time does not bring it back.
  EXPECT_EQ(this->storage->ConsumeResetKey(id, "k3", now, 5), ResetOutcome::NoKey);

  this->storage->StoreResetKey(id, "k4", now + 1800);
  // Three wrong guesses use up the limit of 3, each still answered with Wrong. The fourth attempt
  // is refused even though its key is right, so guessing cannot go on until it succeeds.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(this->storage->ConsumeResetKey(id, "guess", now, 3), ResetOutcome::Wrong);
  }
  EXPECT_EQ(this->storage->ConsumeResetKey(id, "k4", now, 3), ResetOutcome::TooManyAttempts);
  this->storage->StoreResetKey(id, "k5", now + 1800);  // a new request starts the count again
  EXPECT_EQ(this->storage->ConsumeResetKey(id, "k5", now, 3), ResetOutcome::Accepted);
}

TYPED_TEST(StorageTest, ActivationTokensActivateOnce) {
  const auto id = this->Create("olga", false);
  const auto late = this->Create("pete", false);
  this->storage->StoreActivationToken(id, "old", 5000);
  this->storage->StoreActivationToken(id, "tok", 5000);  // replaces "old"
  // Expires at 100, so the attempt at time 100 below comes too late; as with reset keys, the
  // expiry time is not included.
  this->storage->StoreActivationToken(late, "late", 100);
  EXPECT_FALSE(this->storage->ConsumeActivationToken("old", 10));
  EXPECT_FALSE(this->storage->ConsumeActivationToken("", 10));
  EXPECT_FALSE(this->storage->ConsumeActivationToken("late", 100)) << "expired";
  // A token that is refused must leave the account inactive.
  EXPECT_FALSE(this->storage->FindById(late)->active);
  EXPECT_FALSE(this->storage->FindById(id)->active);
  // The caller passes only the token; the result is the id of the account it belonged to.
  EXPECT_EQ(this->storage->ConsumeActivationToken("tok", 10), id);
  EXPECT_TRUE(this->storage->FindById(id)->active);
  EXPECT_FALSE(this->storage->ConsumeActivationToken("tok", 10)) << "used once";
}

TYPED_TEST(StorageTest, SchemaIsVersionedAndDataSurvivesReopening) {
  // The schema version that both back ends must report; a new migration step changes this number.
  constexpr int kLatest = 3;
  EXPECT_EQ(this->storage->SchemaVersion(), kLatest);
  const auto id = this->Create("quinn");
  this->storage->SaveProgress(id, 7, 8, 9);
  // Closes the storage before opening it again, so the values below come from the database and not
  // from memory.
  this->Reopen();
  EXPECT_EQ(this->storage->SchemaVersion(), kLatest);
  EXPECT_EQ(this->storage->FindById(id)->score, 9);

  // A database left at version 1 is brought up to date on opening, its rows kept.
  this->storage.reset();
  // Rebuilds the older state by hand: the current ranking index goes, its predecessor returns, and
  // the version is set back so that opening has upgrade work to do. The storage is closed first,
  // so it holds no connection during these changes.
  this->backend->Raw("DROP INDEX accounts_ranking_covering");
  this->backend->Raw("CREATE INDEX accounts_ranking ON accounts (score DESC, kills DESC, id) "
                     "WHERE active = 1 AND status <> 3");
  this->backend->Raw("UPDATE schema_version SET version = 1");
  this->storage = this->backend->Open();
  EXPECT_EQ(this->storage->SchemaVersion(), kLatest);
  // Checks the outcome of the upgrade: the covering index is back, the one it replaces is gone,
  // and the indexes for folded names exist.
  EXPECT_TRUE(this->backend->HasIndex("accounts_ranking_covering"));
  EXPECT_FALSE(this->backend->HasIndex("accounts_ranking"));
  EXPECT_TRUE(this->backend->HasIndex("accounts_login_folded"));
  EXPECT_TRUE(this->backend->HasIndex("accounts_nick_folded"));
  // The account created before the version was set back is still there and is read correctly
  // through the upgraded schema.
  ASSERT_EQ(this->storage->Ranking(10).size(), 1u);
  EXPECT_EQ(this->storage->Ranking(10)[0].score, 9);

  // A database written by a newer service is refused rather than misread.
  this->storage.reset();
  // Any number above the latest version would do; 99 leaves room for versions to come.
  this->backend->Raw("UPDATE schema_version SET version = 99");
  // Written out instead of using EXPECT_THROW because the text is checked too: it has to tell the
  // operator that the database is newer.
  try {
    this->storage = this->backend->Open();
    ADD_FAILURE() << "a newer schema was accepted";
  } catch (const StorageError& e) {
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
}

TYPED_TEST(StorageTest, OpenChoosesTheBackEndFromTheDatabaseArgument) {
  this->storage.reset();
  // Takes only the text from Database, a file path for SQLite and a connection string for
  // PostgreSQL, and must tell the two apart.
  auto opened = Open(this->backend->Database());
  ASSERT_TRUE(opened);
  const bool sqlite = std::is_same_v<TypeParam, SqliteBackend>;
  EXPECT_EQ(opened->BackendName(), sqlite ? "sqlite" : "postgresql");
}

TEST(StorageOpen, UnreachableDatabasesThrowStorageError) {
  // SQLite creates a missing file but not missing folders, so this open cannot succeed.
  EXPECT_THROW(OpenSqlite({"/nonexistent-folder/sub/accounts.db"}), StorageError);
  // A host that begins with a slash names a socket directory, so no network is involved; the
  // timeout keeps the test short in any case.
  EXPECT_THROW(OpenPostgres({"host=/nonexistent-socket-dir port=1 dbname=x connect_timeout=2"}),
               StorageError);
}

TEST(StorageStatus, NumbersMapToStatuses) {
  // These numbers are stored in the database, so they must not change: the ranking index above
  // leaves out banned accounts with "status <> 3".
  EXPECT_EQ(StatusFromInt(0), Status::NormalUser);
  EXPECT_EQ(StatusFromInt(3), Status::Banned);
  // Numbers just outside the range give an empty result, not a status that does not exist.
  EXPECT_FALSE(StatusFromInt(4));
  EXPECT_FALSE(StatusFromInt(-1));
  EXPECT_TRUE(IsStaff(Status::Admin));
  EXPECT_TRUE(IsStaff(Status::Moderator));
  EXPECT_FALSE(IsStaff(Status::NormalUser));
  EXPECT_FALSE(IsStaff(Status::Banned));
}

}  // namespace
}  // namespace account_storage_tests
