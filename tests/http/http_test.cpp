// The HTTP client against a scripted local server: forms, credentials, game-thread resumption,
// misbehaving replies, time-outs, connection reuse and requests whose component goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/engine/engine.hpp"
#include "platform/http/http_client.hpp"
#include "script_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

// What the fetching task saw; owned by the test, so it outlives the component.
struct Outcome {
  // Stays false for as long as the task has not got past its wait, which is how the abort and
  // disable tests prove that nothing resumed.
  bool resumed = false;
  http::Response response;
  std::thread::id resumedOn;
  // Frame count at the moment of resumption, or -1 while that has not happened.
  std::int64_t frameResumed = -1;
};

// Sends one request from a component's task and copies the result into the shared outcome. Because
// the task belongs to the component, destroying or disabling the component also ends the wait.
class Fetcher : public engine::Component {
 public:
  Fetcher(http::Request request, std::shared_ptr<Outcome> outcome)
      : request_(std::move(request)), outcome_(std::move(outcome)) {}

  void Start() override { StartTask(Fetch()); }

 private:
  engine::Task Fetch() {
    // The handle lives in the coroutine across the wait, so it goes away together with the task
    // when the component is destroyed.
    auto pending = http::Client::Of(GetEngine()).Send(request_);
    http::Response response = co_await pending.Completion();
    // No suspension point follows, so a test that polls this flag between frames finds the other
    // fields filled in as well.
    outcome_->resumed = true;
    outcome_->response = std::move(response);
    outcome_->resumedOn = std::this_thread::get_id();
    outcome_->frameResumed = GetEngine().Clock().FrameCount();
  }

  http::Request request_;
  std::shared_ptr<Outcome> outcome_;
};

class HttpClientTest : public ::testing::Test {
 protected:
  // Config reads dir_, which is already built at this point because members are initialised in
  // their order of declaration.
  HttpClientTest() : engine_(Config()) {}
  engine::EngineConfig Config() {
    engine::EngineConfig c;
    // Preferences go to a temporary folder, so runs don't touch the user's own or each other's.
    c.preferencesFolder = dir_.Path();
    return c;
  }

  // Runs frames (with a little wall time between them) until the outcome arrives.
  bool RunUntilResumed(const Outcome& outcome, std::chrono::milliseconds limit = 20s) {
    // The limit is wall time, not game time, because the server and the network work in real time
    // however fast frames are run.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!outcome.resumed && std::chrono::steady_clock::now() < deadline) {
      engine_.RunFrame(0.016f);
      // Gives the network side time to progress instead of spinning through frames.
      std::this_thread::sleep_for(1ms);
    }
    // Reports the flag rather than the clock, so a reply taken in the very last frame still
    // counts.
    return outcome.resumed;
  }

  // Only creates the component and runs no frame itself. The optional pointer hands out its object
  // for tests that destroy or disable it.
  std::shared_ptr<Outcome> Fetch(http::Request request, engine::SceneObject** object = nullptr) {
    auto outcome = std::make_shared<Outcome>();
    auto& o = engine_.CreateObject("fetcher");
    o.AddComponent<Fetcher>(std::move(request), outcome);
    if (object) *object = &o;
    return outcome;
  }

  http::Response Exchange(http::Request request) {
    auto outcome = Fetch(std::move(request));
    // A fatal assertion needs a function returning void, so after a time-out this records the
    // failure and returns a default response.
    EXPECT_TRUE(RunUntilResumed(*outcome)) << "no completion";
    return outcome->response;
  }

  // The order of these members matters: the folder comes before the engine that is configured with
  // it, and the engine is destroyed first, while the server it may still be talking to is running.
  test_support::TempDir dir_{"http-test"};
  http_test::ScriptServer server_;
  engine::Engine engine_;
};

TEST(HttpForm, EncodesFieldsInOrder) {
  struct Case {
    const char* name;
    std::string value;
    const char* encoded;
  };
  // A space becomes a plus, so a real plus has to be escaped: "a b+c" gives "a+b%2Bc". Other
  // reserved characters and non-ASCII bytes are escaped one byte at a time, which is why the
  // accented letter yields two escapes.
  const Case cases[] = {
      {"name", "abc", "name=abc"},
      {"name", "a b+c&d=e", "name=a+b%2Bc%26d%3De"},
      {"nick", "caf\xc3\xa9", "nick=caf%C3%A9"},
      {"empty", "", "empty="},
      {"key", "RQ-aZ09._~", "key=RQ-aZ09._~"},
      {"p|q", "x\ny", "p%7Cq=x%0Ay"},
  };
  for (const Case& c : cases) {
    http::Form form;
    form.Add(c.name, c.value);
    EXPECT_EQ(form.Encoded(), c.encoded) << c.value;
  }
  http::Form form;
  // The big value is 2^53 + 1, which a double cannot hold; a detour through floating point would
  // print a different last digit.
  form.Add("kills", 12).Add("deaths", -3).Add("big", std::int64_t{9007199254740993}).Add("typ", "1");
  EXPECT_EQ(form.Encoded(), "kills=12&deaths=-3&big=9007199254740993&typ=1");
  EXPECT_EQ(form.FieldCount(), 4u);
}

TEST(HttpText, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::string out;
    bool valid;
  };
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  // Bad bytes are replaced one by one rather than as a group: the three bytes of the encoded
  // surrogate give three marks. Valid text, four-byte characters included, must come through
  // unchanged.
  const Case cases[] = {
      {"plain", "plain", true},
      {"caf\xc3\xa9", "caf\xc3\xa9", true},
      {"\xff\xfe", r + r, false},
      {"ab\xc3", "ab" + r, false},                // cut sequence at the end
      {"\xc0\xaf", r + r, false},                 // overlong
      {"\xed\xa0\x80", r + r + r, false},         // surrogate
      {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(http::SanitizeUtf8(c.in), c.out);
    EXPECT_EQ(http::IsValidUtf8(c.in), c.valid);
  }
}

TEST_F(HttpClientTest, PostsFormWithBasicCredentialsAndResumesOnTheGameThread) {
  http::Form form;
  form.Add("name", "abc def").Add("kills", 3);
  auto request = http::Request::Post(server_.Url("/echo"), form);
  // The colon in the password is deliberate: Basic credentials are split at the first colon, so a
  // password may contain one but a user name may not.
  request.auth = http::BasicAuth{"player one", "p4ss:word"};
  // Exchange would return only the response; the thread check below needs the whole outcome.
  auto outcome = Fetch(request);
  ASSERT_TRUE(RunUntilResumed(*outcome));
  const auto& r = outcome->response;
  EXPECT_TRUE(r.isDone);
  EXPECT_FALSE(r.Failed()) << r.error;
  EXPECT_EQ(r.responseCode, 200);
  // "player one:p4ss:word" in base 64.
  EXPECT_EQ(r.Text(), "POST\napplication/x-www-form-urlencoded\nBasic cGxheWVyIG9uZTpwNHNzOndvcmQ=\n"
                      "name=abc+def&kills=3");
  // The test thread is the one that runs the frames, so it is the game thread here.
  EXPECT_EQ(outcome->resumedOn, std::this_thread::get_id());
  auto seen = server_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  // With an Expect header a client may hold back the body until the server answers, which would
  // delay even a small form.
  EXPECT_EQ(seen[0].headers.count("expect"), 0u);
}

TEST_F(HttpClientTest, GetCarriesNoBodyAndNoCredentials) {
  auto r = Exchange(http::Request::Get(server_.Url("/echo")));
  // The echo lists method, content type, credentials and body; a dash stands for a header that was
  // not sent.
  EXPECT_EQ(r.Text(), "GET\n-\n-\n");
}

TEST_F(HttpClientTest, MisbehavingRepliesEndInClearOutcomes) {
  struct Case {
    const char* path;
    bool networkError;
    bool httpError;
    long status;
    std::string data;
    const char* errorFragment;
  };
  // A network error means that no complete reply was taken; an HTTP error is a complete reply with
  // a failing status, whose body is kept. The status survives a body that breaks off, so
  // /truncated has 200 and its partial data. Oversized replies drop their data, whether the length
  // is declared or chunked, and status 0 means that no usable status line came.
  const Case cases[] = {
      {"/ok", false, false, 200, "hello", ""},
      {"/busy", false, true, 503, "Refused: busy, try again", "503 Service Unavailable"},
      {"/missing", false, true, 404, "Not found", "404 Not Found"},
      {"/truncated", true, false, 200, "success|ab", "partial file"},
      {"/length-too-short", false, false, 200, "success", ""},
      {"/huge-declared", true, false, 200, "", "Reply too large (more than 1048576 bytes)"},
      {"/huge-chunked", true, false, 200, "", "Reply too large (more than 1048576 bytes)"},
      {"/close", true, false, 0, "", "Empty reply"},
      {"/garbage", true, false, 0, "", "HTTP/0.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = Exchange(http::Request::Get(server_.Url(c.path)));
    EXPECT_TRUE(r.isDone);
    EXPECT_EQ(r.isNetworkError, c.networkError) << r.error;
    EXPECT_EQ(r.isHttpError, c.httpError);
    EXPECT_EQ(r.responseCode, c.status);
    EXPECT_EQ(r.data, c.data);
    // An empty fragment is found in any string, so the rows that succeed pass here whatever the
    // text is; the next check is what makes their error empty.
    EXPECT_NE(r.error.find(c.errorFragment), std::string::npos) << r.error;
    EXPECT_EQ(r.error.empty(), !c.networkError && !c.httpError);
  }
}

TEST_F(HttpClientTest, NonUtf8ReplyKeepsBytesAndGivesCleanText) {
  auto r = Exchange(http::Request::Get(server_.Url("/non-utf8")));
  ASSERT_FALSE(r.Failed()) << r.error;
  // The raw bytes stay available in data, and only Text replaces them: two marks for the invalid
  // pair, one for the sequence cut off at the end.
  EXPECT_EQ(r.data, "success|\xff\xfe|caf\xc3\xa9|\xc3");
  EXPECT_EQ(r.Text(), "success|\xEF\xBF\xBD\xEF\xBF\xBD|caf\xc3\xa9|\xEF\xBF\xBD");
}

TEST_F(HttpClientTest, SlowAndSilentServersTimeOut) {
  for (const char* path : {"/slow", "/silent"}) {
    SCOPED_TRACE(path);
    auto request = http::Request::Get(server_.Url(path));
    request.timeout = 300ms;
    auto started = std::chrono::steady_clock::now();
    auto r = Exchange(request);
    EXPECT_TRUE(r.isNetworkError);
    EXPECT_NE(r.error.find("Timeout"), std::string::npos) << r.error;
    // The bound is far above the 300 ms limit so that a busy machine passes, yet below the 20 s at
    // which Exchange gives up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  }
}

TEST_F(HttpClientTest, RefusedConnectionIsANetworkError) {
  // A port nobody listens on: bind one, note it, close it.
  int port;
  {
    // Leaving this block destroys the server and closes its port, so the number noted here should
    // refuse connections.
    http_test::ScriptServer gone;
    port = gone.Port();
  }
  auto r = Exchange(http::Request::Get("http://127.0.0.1:" + std::to_string(port) + "/ok"));
  EXPECT_TRUE(r.isNetworkError);
  // No reply arrived, so there is no status to report.
  EXPECT_EQ(r.responseCode, 0);
  EXPECT_NE(r.error.find("connect"), std::string::npos) << r.error;
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpoken) {
  auto r = Exchange(http::Request::Get("file:///etc/passwd"));
  EXPECT_TRUE(r.isNetworkError);
  // Checks that no file content was handed over along with the error.
  EXPECT_TRUE(r.data.empty());
}

TEST_F(HttpClientTest, SequentialRequestsReuseOneConnection) {
  for (int i = 0; i < 5; ++i) {
    // Each exchange finishes before the next begins, so the connection is idle and can be used
    // again. The count is checked on both the server's and the client's side.
    auto r = Exchange(http::Request::Get(server_.Url("/ok")));
    ASSERT_EQ(r.data, "hello");
  }
  EXPECT_EQ(server_.ConnectionsAccepted(), 1);
  EXPECT_EQ(http::Client::Of(engine_).ConnectionsOpened(), 1u);
}

TEST_F(HttpClientTest, ConcurrentRequestsAllComplete) {
  std::vector<std::shared_ptr<Outcome>> outcomes;
  // All eight are created before a frame is run, so they overlap.
  for (int i = 0; i < 8; ++i) outcomes.push_back(Fetch(http::Request::Get(server_.Url("/ok"))));
  for (auto& o : outcomes) {
    // Waiting in order is fine: one that finished during an earlier wait returns at once.
    ASSERT_TRUE(RunUntilResumed(*o));
    EXPECT_EQ(o->response.data, "hello");
  }
  EXPECT_EQ(http::Client::Of(engine_).ActiveTransfers(), 0u);
}

TEST_F(HttpClientTest, CompletionResumesInAFrameNotOnTheNetworkThread) {
  auto outcome = Fetch(http::Request::Get(server_.Url("/ok")));
  // Without frames nothing resumes, however long the reply has been there.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(outcome->resumed);
  // Taken after the pause, so the resumption must fall in a frame run later than this.
  const auto before = engine_.Clock().FrameCount();
  ASSERT_TRUE(RunUntilResumed(*outcome));
  EXPECT_GT(outcome->frameResumed, before);
}

TEST_F(HttpClientTest, DestroyedComponentAbortsItsTransferAndNeverResumes) {
  engine::SceneObject* object = nullptr;
  auto outcome = Fetch(http::Request::Get(server_.Url("/silent")), &object);
  // One frame lets the component send its request, which the transfer count then confirms.
  engine_.RunFrame(0.016f);
  auto& client = http::Client::Of(engine_);
  EXPECT_EQ(client.ActiveTransfers(), 1u);
  // The server must have received the request before the component is destroyed, or there might be
  // no connection for it to see dropped. The wait runs no frames, since the network side does not
  // need them.
  auto seen = std::chrono::steady_clock::now() + 10s;
  while (server_.Requests().empty() && std::chrono::steady_clock::now() < seen) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(server_.Requests().size(), 1u);
  engine_.Destroy(*object);
  engine_.RunFrame(0.016f);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Client and server notice the abort at different moments, so the loop goes on until both have.
  while ((client.ActiveTransfers() > 0 || server_.ConnectionsDroppedByPeer() == 0) &&
         std::chrono::steady_clock::now() < deadline) {
    engine_.RunFrame(0.016f);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(client.ActiveTransfers(), 0u);
  EXPECT_EQ(server_.ConnectionsDroppedByPeer(), 1);
  // A few more frames give a late completion the chance to show itself.
  engine_.RunFrames(5, 0.016f);
  EXPECT_FALSE(outcome->resumed);
}

TEST_F(HttpClientTest, DisabledComponentStopsWaitingToo) {
  engine::SceneObject* object = nullptr;
  auto outcome = Fetch(http::Request::Get(server_.Url("/ok")), &object);
  // Disabled before the test has run a frame, so no reply can have been delivered yet.
  object->GetComponent<Fetcher>()->SetEnabled(false);
  // The pause leaves time for a reply to arrive; the frames after it are where the task would
  // wrongly resume.
  std::this_thread::sleep_for(100ms);
  engine_.RunFrames(5, 0.016f);
  EXPECT_FALSE(outcome->resumed);
}

TEST_F(HttpClientTest, ExplicitAbortDeliversAnAbortedResult) {
  auto& client = http::Client::Of(engine_);
  auto pending = client.Send(http::Request::Get(server_.Url("/silent")));
  // Aborted before the completion is taken, so the result must still reach someone who asks for it
  // afterwards.
  pending.Abort();
  auto completion = pending.Completion();
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!completion.IsDone() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // Get is called only once the completion is known to be done. No frames were run to reach it,
  // unlike a wait inside a component's task.
  ASSERT_TRUE(completion.IsDone());
  auto r = completion.Get();
  EXPECT_TRUE(r.aborted);
  // An abort also counts as a network error, so callers that check only for failure handle it as
  // well.
  EXPECT_TRUE(r.isNetworkError);
  EXPECT_EQ(r.error, "Request aborted");
}

// Uses no fixture, because a fixture's engine ends only after the test body, too late to check
// anything.
TEST(HttpClientShutdown, EngineEndsWithTransfersInFlight) {
  test_support::TempDir dir("http-test");
  http_test::ScriptServer server;
  auto outcome = std::make_shared<Outcome>();
  {
    // The engine is destroyed at the end of this block with its request still unanswered, while
    // the server and the outcome live on outside. Shutdown must return rather than wait for the
    // reply, and must not resume the task.
    engine::EngineConfig c;
    c.preferencesFolder = dir.Path();
    engine::Engine engine(c);
    engine.CreateObject("fetcher").AddComponent<Fetcher>(http::Request::Get(server.Url("/silent")),
                                                         outcome);
    engine.RunFrame(0.016f);
  }
  EXPECT_FALSE(outcome->resumed);
}

}  // namespace
