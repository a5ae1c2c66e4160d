// What one account request costs the client itself (form encoding, signature, address, reply
// reading), and sign-in round trips through the HTTP client to the real service on loopback
// with the client's CPU time per request (the service runs in its own process).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "game/accounts/protocol.hpp"
#include "platform/core/log.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/accounts/account_utils.hpp"
#include "tests/account-service/service_fixture.hpp"

namespace {

// Signs the forms built in this process. The round-trip benchmark replaces it with the key the
// service was started with.
constexpr const char* kSecret = "a-shared-secret-of-some-length-0123456789";
// Twelve fields split by '|', with a list split by '/' inside one of them. Two benchmarks
// dereference the parsed result without testing it, so this text must stay one that
// ParseSignInRecord accepts.
const std::string kSignInReply = "success|player_one|Shooter One|1234|567|98765|36061|0|4242|ann/bob/carl|1500|203.0.113.7";

// The host here is not contacted: the per-request benchmark stops once the request is built, and
// the round-trip benchmark overwrites both host and key before it sends.
framework::AccountServiceSettings Settings() {
  framework::AccountServiceSettings s;
  s.PhpHostPath = "https://accounts.fieldops.example/game/";
  s.SetSecretKey(kSecret);
  return s;
}

void BM_SignInRequest(benchmark::State& state) {
  for (auto _ : state) {
    auto r = account_requests::SignIn("player_one", "correct horse battery");
    // Encoded() is called inside the loop so that the encoding is timed together with building the
    // form; handing over the pointer keeps the compiler from dropping the result.
    benchmark::DoNotOptimize(r.form.Encoded().data());
  }
}
BENCHMARK(BM_SignInRequest);

void BM_RegistrationRequestSigned(benchmark::State& state) {
  account_requests::Registration reg{"player_one", "Shooter One", "correct horse battery", "one@example.org",
                                     "203.0.113.7", 500, true, false};
  for (auto _ : state) {
    auto r = account_requests::Register(reg, kSecret);
    benchmark::DoNotOptimize(r.form.Encoded().data());
  }
}
BENCHMARK(BM_RegistrationRequestSigned);

void BM_Signature(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(framework::RequestSignature("player_one", kSecret));
}
BENCHMARK(BM_Signature);

void BM_ParseSignInRecord(benchmark::State& state) {
  for (auto _ : state) {
    auto u = ParseSignInRecord(kSignInReply);
    benchmark::DoNotOptimize(u->Kills);
  }
}
BENCHMARK(BM_ParseSignInRecord);

void BM_ParseRanking100(benchmark::State& state) {
  std::string reply;
  // Rows end in a newline, so row 7 reads "login7|Nick 7|120|45|9000|0". The text is built before
  // the loop and only its parsing is timed.
  for (int i = 0; i < 100; ++i) reply += "login" + std::to_string(i) + "|Nick " + std::to_string(i) + "|120|45|9000|0\n";
  core::Log log;
  for (auto _ : state) benchmark::DoNotOptimize(ParseRankingList(reply, log).size());
}
BENCHMARK(BM_ParseRanking100);

// Everything the client does for a progress save apart from moving bytes: the form with its
// signature and credentials, the address check, the request record, and reading the reply.
void BM_ClientCostPerRequest(benchmark::State& state) {
  auto settings = Settings();
  core::Log log;
  LoginUserInfo user = *ParseSignInRecord(kSignInReply);
  AccountCredentials credentials{user.LoginName, "correct horse battery"};
  const std::string reply = "success";
  for (auto _ : state) {
    // The request comes first because both later steps draw on it: its script name gives the
    // address and its form gives the body.
    auto request = account_requests::ProgressSave(user, credentials, settings.SecretKey());
    http::Request r = settings.MakeRequest(GetURL(settings, request.script, log), &request.form);
    r.auth = http::BasicAuth{credentials.LoginName, credentials.AccessToken};
    benchmark::DoNotOptimize(r.body.data());
    benchmark::DoNotOptimize(HasMarker(http::SanitizeUtf8(reply), "success"));
  }
}
BENCHMARK(BM_ClientCostPerRequest);

// User plus system time of this process with all its threads; the service is another process and
// stays out of it. Seconds and microseconds are summed apart: 2 s + 1 s and 300000 us + 200000 us
// give 3.5.
double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Sign-in round trips through the Engine's HTTP client (one connection, kept alive).
void BM_SignInRoundTrips(benchmark::State& state) {
  account_test::ServiceProcess service;
  service.Start({"--initial-coins", "100"});
  // The account must exist before the first sign-in. The hash covers name and password joined
  // without a separator, so it has to change with either of them.
  auto reply = service.Post("qv_Register", {{"name", "bench_user"}, {"nick", "Bench"}, {"password", "secret1"},
                                            {"email", "none"}, {"emailVerification", "1"},
                                            {"hash", service.Sign("bench_usersecret1")}});
  if (reply.body != "success") {
    state.SkipWithError(("registration failed: " + reply.body).c_str());
    return;
  }
  auto folder = std::filesystem::temp_directory_path() / "accounts-bench-prefs";
  engine::EngineConfig config;
  config.preferencesFolder = folder;
  engine::Engine engine(config);
  auto settings = Settings();
  settings.PhpHostPath = "http://127.0.0.1:" + std::to_string(service.port()) + "/";
  settings.SetSecretKey(account_test::ServiceProcess::kSecret);
  std::size_t failures = 0;
  // Taken after the service start, the registration and the engine's construction, so that none of
  // them is charged to the requests.
  const double cpuBefore = ProcessCpuSeconds();
  for (auto _ : state) {
    auto pending = SendAccountRequest(engine, settings, account_requests::SignIn("bench_user", "secret1"));
    // Requests go one at a time. No frame is run while waiting, and the sleeps keep the polling
    // cheap in CPU, though one may add a little to the measured round trip.
    auto completion = pending.Completion();
    while (!completion.IsDone()) std::this_thread::sleep_for(std::chrono::microseconds(20));
    auto r = completion.Get();
    // Counted instead of stopping the run, so a failures counter above zero means the timings
    // include sign-ins that did not succeed.
    if (r.Failed() || !ParseSignInRecord(r.Text())) ++failures;
  }
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  // For example, 0.5 s of CPU over 1000 requests is reported as 500.
  state.counters["client_cpu_us_per_request"] = cpu * 1e6 / static_cast<double>(state.iterations());
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["connections"] = static_cast<double>(http::Client::Of(engine).ConnectionsOpened());
  // With an error code, a failed clean-up does not throw out of the benchmark.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
// The fixed count avoids trial runs, each of which would start a service and register again. Real
// time is used because the calling thread mostly sleeps.
BENCHMARK(BM_SignInRoundTrips)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
