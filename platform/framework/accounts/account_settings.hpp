// The account service settings of one Engine: the scripts' host path and names, the account
// flags, and the shared secret of request signatures. Read from content/account_service.json;
// the secret never comes from that file or from code: it is read from the file named by
// "SecretFile" or, without one, from the environment variable ACCOUNT_SERVICE_SECRET (the one
// the service reads), and it is never logged.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/http/http_client.hpp"

namespace core {
class Log;
}
namespace engine {
class Engine;
}

namespace framework {

inline constexpr const char* kAccountSecretEnv = "ACCOUNT_SERVICE_SECRET";

class AccountServiceSettings {
 public:
  // The name the settings go by among the engine's resources.
  static constexpr const char* kResourceName = "LoginDataBasePro";

  std::string PhpHostPath = "https://localhost/";
  std::string OnLoginLoadLevel = "NextLevelName";
  std::string LoginPhp = "qv_Login";
  std::string RegisterPhp = "qv_Register";
  std::string DataBasePhp = "qv_DataBase";
  std::string RankingPhp = "qv_Ranking";
  std::string GetIpPhp = "qv_GetIP";
  std::string BanListPhp = "qv_BanList";
  std::string BanPhp = "qv_Ban";
  std::string ResetPassword = "qv_ResetPassword";
  std::string ChangePassword = "qv_ChangePassword";
  std::string RequestUser = "qv_RequestUser";
  std::string SupportPhp = "qv_Support";
  std::string DataBaseCreator = "qv_DatabaseCreator";
  std::string ClanPhp = "qv_Clan";
  bool AutomaticallyLoadScene = false;
  bool DetectBan = true;
  bool RequiredEmailVerification = true;
  bool CanRegisterSameEmail = false;
  bool BanComprobationInMid = true;
  int MinPasswordLenght = 5;
  int CheckBanEach = 10;
  bool FilterUserNames = true;
  std::vector<std::string> UserNameFilters;

  // Transport settings of every account request. A request that hangs would keep a screen busy
  // for ever, so there is a time-out (seconds; 0: none).
  float RequestTimeout = 30.0f;
  std::string CertificateFile;  // extra trusted certificates (PEM); empty: the system's store
  bool VerifyCertificates = true;
  std::size_t MaxReplyBytes = 256 * 1024;
  // Where the secret is read from; relative to the settings file.
  std::string SecretFile;

  // The shared secret (never print it).
  const std::string& SecretKey() const { return secret_; }
  void SetSecretKey(std::string secret) { secret_ = std::move(secret); }

  // The script's address, "{0}{1}.php" with PhpHostPath and the script name.
  std::string ScriptAddress(std::string_view scriptName) const;
  // A POST (or GET) of the form to the address with this record's transport settings.
  http::Request MakeRequest(std::string url, const http::Form* form) const;

  // Reads the record; on any fault one error line names the file and field, and false returns
  // with `out` untouched. A missing secret is a warning: requests still go out and the service
  // refuses their signatures.
  static bool Read(const std::filesystem::path& file, core::Log& log, AccountServiceSettings& out);

  // The settings of this engine: null until Load (or Set) succeeded.
  static AccountServiceSettings* Find(engine::Engine& engine);
  static bool Load(engine::Engine& engine, const std::filesystem::path& file);
  static AccountServiceSettings& Set(engine::Engine& engine, AccountServiceSettings settings);
  // content/account_service.json under the content root (FIELDOPS_CONTENT or the source tree).
  static std::filesystem::path DefaultFile();

 private:
  std::string secret_;
};

}  // namespace framework
