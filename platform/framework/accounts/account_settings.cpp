/*
 * Turns a JSON file and a separately stored secret into a settings record, and keeps one such
 * record per engine. Read walks the JSON keys, looks each up in a table of field readers and fills
 * a fresh record, then adds the secret and hands the record over as a whole. Load passes a good
 * record to Set, which stores it in the engine's slot, and Find returns a pointer into that slot.
 * MakeRequest and ScriptAddress then build requests from the stored values.
 */
#include "platform/framework/accounts/account_settings.hpp"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "platform/core/log.hpp"
#include "platform/engine/engine.hpp"

namespace framework {

namespace {

using Json = nlohmann::json;
using S = AccountServiceSettings;

// One accepted JSON field: the check and the store are one function, and the text describes the
// wanted type for the error message. A reader returns before it writes when the value is wrong.
struct FieldReader {
  const char* expected;
  std::function<bool(const Json&, S&)> read;  // false: wrong type
};

template <typename M>
FieldReader Text(M member) {
  return {"a text", [member](const Json& j, S& s) {
            if (!j.is_string()) return false;
            s.*member = j.get<std::string>();
            return true;
          }};
}
FieldReader Flag(bool S::*member) {
  return {"true or false", [member](const Json& j, S& s) {
            if (!j.is_boolean()) return false;
            s.*member = j.get<bool>();
            return true;
          }};
}
// The lower bound also picks the wording of the error. The upper bound of 1000000000 keeps the
// value inside an int, so the later conversion cannot overflow.
FieldReader Integer(int S::*member, int min) {
  return {min > 0 ? "a whole number above 0" : "a whole number of 0 or more", [member, min](const Json& j, S& s) {
            if (!j.is_number_integer() || j.get<std::int64_t>() < min || j.get<std::int64_t>() > 1000000000)
              return false;
            s.*member = j.get<int>();
            return true;
          }};
}

// The table is built on the first call and shared from then on. A key missing here makes Read fail
// as an unknown field, so a new setting needs an entry as well as a member.
const std::map<std::string, FieldReader, std::less<>>& Readers() {
  static const std::map<std::string, FieldReader, std::less<>> readers = {
      {"PhpHostPath", Text(&S::PhpHostPath)},
      {"OnLoginLoadLevel", Text(&S::OnLoginLoadLevel)},
      {"LoginPhp", Text(&S::LoginPhp)},
      {"RegisterPhp", Text(&S::RegisterPhp)},
      {"DataBasePhp", Text(&S::DataBasePhp)},
      {"RankingPhp", Text(&S::RankingPhp)},
      {"GetIpPhp", Text(&S::GetIpPhp)},
      {"BanListPhp", Text(&S::BanListPhp)},
      {"BanPhp", Text(&S::BanPhp)},
      {"ResetPassword", Text(&S::ResetPassword)},
      {"ChangePassword", Text(&S::ChangePassword)},
      {"RequestUser", Text(&S::RequestUser)},
      {"SupportPhp", Text(&S::SupportPhp)},
      {"DataBaseCreator", Text(&S::DataBaseCreator)},
      {"ClanPhp", Text(&S::ClanPhp)},
      {"AutomaticallyLoadScene", Flag(&S::AutomaticallyLoadScene)},
      {"DetectBan", Flag(&S::DetectBan)},
      {"RequiredEmailVerification", Flag(&S::RequiredEmailVerification)},
      {"CanRegisterSameEmail", Flag(&S::CanRegisterSameEmail)},
      {"BanComprobationInMid", Flag(&S::BanComprobationInMid)},
      {"MinPasswordLenght", Integer(&S::MinPasswordLenght, 0)},
      {"CheckBanEach", Integer(&S::CheckBanEach, 1)},
      {"FilterUserNames", Flag(&S::FilterUserNames)},
      {"UserNameFilters", {"a list of texts", [](const Json& j, S& s) {
                             if (!j.is_array()) return false;
                             // The words are collected aside, so a wrong element halfway through
                             // leaves the record's list as it was.
                             std::vector<std::string> words;
                             for (const Json& w : j) {
                               if (!w.is_string()) return false;
                               words.push_back(w.get<std::string>());
                             }
                             s.UserNameFilters = std::move(words);
                             return true;
                           }}},
      {"RequestTimeout", {"a number of seconds, 0 or more", [](const Json& j, S& s) {
                            if (!j.is_number() || j.get<double>() < 0.0) return false;
                            s.RequestTimeout = j.get<float>();
                            return true;
                          }}},
      {"CertificateFile", Text(&S::CertificateFile)},
      {"VerifyCertificates", Flag(&S::VerifyCertificates)},
      {"MaxReplyBytes", {"a whole number above 0", [](const Json& j, S& s) {
                           // The JSON library stores a parsed whole number without a minus sign as
                           // unsigned, so -1 and 1.5 fail this test; zero is refused separately.
                           if (!j.is_number_unsigned() || j.get<std::uint64_t>() == 0) return false;
                           s.MaxReplyBytes = j.get<std::size_t>();
                           return true;
                         }}},
      {"SecretFile", Text(&S::SecretFile)},
  };
  return readers;
}

// The per-engine holder. The optional tells an engine with no settings yet from one that holds a
// record of defaults.
struct Slot {
  std::optional<AccountServiceSettings> settings;
};

}  // namespace

std::string AccountServiceSettings::ScriptAddress(std::string_view scriptName) const {
  std::string url;
  url.reserve(PhpHostPath.size() + scriptName.size() + 4);
  url.append(PhpHostPath).append(scriptName).append(".php");
  return url;
}

http::Request AccountServiceSettings::MakeRequest(std::string url, const http::Form* form) const {
  // A null form selects GET; an empty but present form still makes a POST.
  http::Request r = form ? http::Request::Post(std::move(url), *form) : http::Request::Get(std::move(url));
  // Seconds become whole milliseconds: 0.5 gives 500, and anything below 0.001 is cut to 0, the
  // value that stands for no time-out.
  r.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(RequestTimeout * 1000.0f));
  r.verifyCertificates = VerifyCertificates;
  r.caFile = CertificateFile;
  r.maxResponseBytes = MaxReplyBytes;
  return r;
}

bool AccountServiceSettings::Read(const std::filesystem::path& file, core::Log& log,
                                  AccountServiceSettings& out) {
  const std::string name = file.string();
  std::ifstream in(file);
  if (!in) {
    log.Error("Account service settings: cannot read '" + name + "'");
    return false;
  }
  Json j;
  try {
    j = Json::parse(in);
  } catch (const std::exception& e) {
    log.Error("Account service settings '" + name + "': not valid JSON: " + e.what());
    return false;
  }
  if (!j.is_object()) {
    log.Error("Account service settings '" + name + "': expected an object of settings");
    return false;
  }
  // Starts from the defaults, so a field absent from the file keeps its default and not the value
  // `out` had before.
  AccountServiceSettings next;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it.key() == "SecretKey") {
      // Never from a content file: it would end up in every build of the game.
      log.Error("Account service settings '" + name +
                "': field 'SecretKey' is not read from files; name a SecretFile or set " + kAccountSecretEnv);
      return false;
    }
    auto reader = Readers().find(it.key());
    if (reader == Readers().end()) {
      log.Error("Account service settings '" + name + "': unknown field '" + it.key() + "'");
      return false;
    }
    if (!reader->second.read(*it, next)) {
      log.Error("Account service settings '" + name + "': field '" + it.key() + "': expected " +
                reader->second.expected);
      return false;
    }
  }
  if (!next.SecretFile.empty()) {
    std::filesystem::path secretPath = next.SecretFile;
    // A relative path is resolved against the settings file's folder, so the result does not
    // depend on the working directory.
    if (secretPath.is_relative()) secretPath = file.parent_path() / secretPath;
    std::ifstream secretIn(secretPath, std::ios::binary);
    std::ostringstream text;
    // Inserting a stream buffer that yields no characters sets the fail bit, so an empty secret
    // file ends here just like an unreadable one.
    if (!secretIn || !(text << secretIn.rdbuf())) {
      log.Error("Account service settings '" + name + "': field 'SecretFile': cannot read '" +
                secretPath.string() + "'");
      return false;
    }
    // Line breaks at the end are dropped, so "abc\r\n" gives "abc"; spaces and inner line breaks
    // count as part of the secret.
    std::string secret = text.str();
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    next.secret_ = std::move(secret);
  } else if (const char* env = std::getenv(kAccountSecretEnv); env && *env) {
    // The environment is consulted only when no SecretFile is named; a named file that fails has
    // already returned above, without falling back to it.
    next.secret_ = env;
  }
  if (next.secret_.empty()) {
    log.Warning(std::string("Account service secret is not configured: set ") + kAccountSecretEnv +
                " or name a SecretFile in '" + name + "'");
  }
  out = std::move(next);
  return true;
}

AccountServiceSettings* AccountServiceSettings::Find(engine::Engine& engine) {
  Slot* slot = engine.FindContext<Slot>();
  return slot && slot->settings ? &*slot->settings : nullptr;
}

bool AccountServiceSettings::Load(engine::Engine& engine, const std::filesystem::path& file) {
  AccountServiceSettings s;
  if (!Read(file, engine.Log(), s)) return false;
  Set(engine, std::move(s));
  return true;
}

AccountServiceSettings& AccountServiceSettings::Set(engine::Engine& engine, AccountServiceSettings settings) {
  auto& slot = engine.Context<Slot>();
  // Assigning to a filled optional reuses the object inside, so a pointer from an earlier Find
  // sees the new values.
  slot.settings = std::move(settings);
  return *slot.settings;
}

std::filesystem::path AccountServiceSettings::DefaultFile() {
  // A variable that is set but empty counts as unset, and the content directory compiled into the
  // program is used.
  if (const char* root = std::getenv("FIELDOPS_CONTENT"); root && *root)
    return std::filesystem::path(root) / "account_service.json";
  return std::filesystem::path(FIELDOPS_CONTENT_DIR) / "account_service.json";
}

}  // namespace framework
