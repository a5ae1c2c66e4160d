// Preferences store: integers, floats and texts under text keys, kept across runs in one JSON
// file. Saving writes a temporary file, syncs it and renames it over the old one, so a crash
// between (or during) writes leaves either the old or the new file, never a half-written one.
// A damaged file is reported, kept aside under another name and replaced by an empty store.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace core {
class Log;
}

namespace engine {

class Preferences {
 public:
  static constexpr const char* kFileName = "preferences.json";

  // The file is read on first use, not here.
  Preferences(std::filesystem::path folder, core::Log& log);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  // A key holds one value; setting another type replaces it. Reading a key of another type
  // gives the default.
  void SetInt(std::string_view key, int value);
  int GetInt(std::string_view key, int defaultValue = 0);
  void SetFloat(std::string_view key, float value);
  float GetFloat(std::string_view key, float defaultValue = 0.0f);
  void SetString(std::string_view key, std::string_view value);
  std::string GetString(std::string_view key, std::string_view defaultValue = "");
  bool HasKey(std::string_view key);
  void DeleteKey(std::string_view key);
  void DeleteAll();
  // Writes the file now; false (with an error line) when it could not be written.
  bool Save();
  bool HasUnsavedChanges() const { return dirty_; }

  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path FilePath() const { return folder_ / kFileName; }

  // Test hook: the next Save stops after writing this many bytes of the temporary file, as if
  // the process had died there (nothing is renamed).
  void SimulateCrashDuringNextSave(std::size_t bytesWritten) { crashAfter_ = bytesWritten; }

 private:
  using Entry = std::variant<int, float, std::string>;
  void EnsureLoaded();
  void Load();
  void Store(std::string_view key, Entry value);
  // The key's value when it holds a T, else null.
  template <typename T>
  const T* Find(std::string_view key);

  std::filesystem::path folder_;
  core::Log& log_;
  std::map<std::string, Entry, std::less<>> entries_;
  bool loaded_ = false;
  bool dirty_ = false;
  std::optional<std::size_t> crashAfter_;
};

// Where the preferences of an application live by default: the user's data folder
// ($XDG_DATA_HOME or ~/.local/share), then company and product.
std::filesystem::path DefaultPreferencesFolder(std::string_view company, std::string_view product);

}  // namespace engine
