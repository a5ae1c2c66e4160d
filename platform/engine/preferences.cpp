/*
 * Keeps typed key-value settings in memory and persists them as one JSON file. Reading is lazy:
 * the getters, setters and Save pass through EnsureLoaded, so the first use runs Load. Setters and
 * deletions change only entries_ and mark dirty_; Save does the writing, through a temporary file
 * renamed over the real one, so an interrupted write leaves the previous file in place. A file
 * that Load cannot accept is moved aside and the settings start empty.
 */
#include "platform/engine/preferences.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/core/format.hpp"
#include "platform/core/log.hpp"

namespace engine {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
constexpr int kFormat = 1;

// Writes all bytes to fd; false on any failure.
bool WriteAll(int fd, const char* data, std::size_t size) {
  // write may accept fewer bytes than asked, so the loop advances by what was taken; a call
  // interrupted by a signal is simply retried.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Syncing the folder makes the rename itself durable, not just the file's contents. Failure is
// ignored because the new file is already in place.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}
}  // namespace

fs::path DefaultPreferencesFolder(std::string_view company, std::string_view product) {
  fs::path base;
  // A variable that is set but empty counts as unset. With only HOME=/home/user, company A and
  // product B give /home/user/.local/share/A/B.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = fs::path(home) / ".local" / "share";
  else {
    std::error_code ec;
    base = fs::current_path(ec);
  }
  return base / std::string(company) / std::string(product);
}

Preferences::Preferences(fs::path folder, core::Log& log) : folder_(std::move(folder)), log_(log) {}

// Nothing is written here: changes reach the disk only through Save.
Preferences::~Preferences() = default;

void Preferences::EnsureLoaded() {
  if (!loaded_) {
    // Must be set before Load runs: for a damaged file Load calls Save, which calls EnsureLoaded
    // again and would otherwise recurse without end.
    loaded_ = true;
    Load();
  }
}

void Preferences::Load() {
  entries_.clear();
  const fs::path path = FilePath();
  std::error_code ec;
  // A missing file is the normal first start: empty entries and no log line.
  if (!fs::exists(path, ec)) return;
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string problem;
  try {
    const json doc = json::parse(buffer.str());
    if (!doc.is_object() || !doc.contains("entries") || !doc["entries"].is_object())
      throw std::runtime_error("no entries table");
    for (const auto& [key, value] : doc["entries"].items()) {
      // Each entry holds exactly one type tag, such as {"int": 3}, so an int and a float stay
      // distinct on reload. One bad entry rejects the whole file.
      if (!value.is_object() || value.size() != 1) throw std::runtime_error("bad entry " + key);
      if (value.contains("int") && value["int"].is_number_integer())
        entries_[key] = value["int"].get<int>();
      else if (value.contains("float") && value["float"].is_number())
        entries_[key] = value["float"].get<float>();
      else if (value.contains("text") && value["text"].is_string())
        entries_[key] = value["text"].get<std::string>();
      else
        throw std::runtime_error("bad entry " + key);
    }
    return;
  } catch (const std::exception& e) {
    problem = e.what();
  }
  // Drops entries read before the failure, so a partly read file never counts as loaded.
  entries_.clear();
  fs::path aside = path;
  aside += ".damaged";
  // Takes the first free name, .damaged, then .damaged1, .damaged2 and so on, so earlier damaged
  // copies are kept.
  for (int i = 1; fs::exists(aside, ec); ++i) {
    aside = path;
    aside += ".damaged" + std::to_string(i);
  }
  fs::rename(path, aside, ec);
  if (ec)
    log_.Error(core::Format("Preferences file '{0}' is damaged ({1}) and could not be kept aside "
                            "({2}); starting with empty preferences",
                            path.string(), problem, ec.message()));
  else
    log_.Error(core::Format("Preferences file '{0}' is damaged ({1}); kept aside as '{2}', "
                            "starting with empty preferences",
                            path.string(), problem, aside.string()));
  Save();  // an empty, valid file takes the damaged one's place
}

void Preferences::Store(std::string_view key, Entry value) {
  EnsureLoaded();
  entries_[std::string(key)] = std::move(value);
  dirty_ = true;
}

// Returns null for a missing key and also for a value of another type, so GetInt on a key stored
// as a float gives the default, with no conversion. The pointer leads into entries_, so use it
// before the entry changes.
template <typename T>
const T* Preferences::Find(std::string_view key) {
  EnsureLoaded();
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : std::get_if<T>(&it->second);
}

void Preferences::SetInt(std::string_view key, int value) { Store(key, value); }

int Preferences::GetInt(std::string_view key, int defaultValue) {
  const int* v = Find<int>(key);
  return v ? *v : defaultValue;
}

void Preferences::SetFloat(std::string_view key, float value) { Store(key, value); }

float Preferences::GetFloat(std::string_view key, float defaultValue) {
  const float* v = Find<float>(key);
  return v ? *v : defaultValue;
}

void Preferences::SetString(std::string_view key, std::string_view value) {
  Store(key, std::string(value));
}

std::string Preferences::GetString(std::string_view key, std::string_view defaultValue) {
  const std::string* v = Find<std::string>(key);
  return v ? *v : std::string(defaultValue);
}

bool Preferences::HasKey(std::string_view key) {
  EnsureLoaded();
  return entries_.find(key) != entries_.end();
}

void Preferences::DeleteKey(std::string_view key) {
  EnsureLoaded();
  auto it = entries_.find(key);
  // Deleting an absent key leaves dirty_ as it was.
  if (it != entries_.end()) {
    entries_.erase(it);
    dirty_ = true;
  }
}

void Preferences::DeleteAll() {
  EnsureLoaded();
  entries_.clear();
  dirty_ = true;
}

// Writes even when nothing changed. On failure it returns false and leaves dirty_ as it was.
bool Preferences::Save() {
  EnsureLoaded();
  json table = json::object();
  for (const auto& [key, value] : entries_) {
    if (const int* i = std::get_if<int>(&value))
      table[key] = {{"int", *i}};
    else if (const float* f = std::get_if<float>(&value))
      table[key] = {{"float", *f}};
    else
      table[key] = {{"text", std::get<std::string>(value)}};
  }
  const json doc = {{"format", kFormat}, {"entries", table}};
  // Texts that are not valid UTF-8 are written with replacement characters rather than failing.
  const std::string text = doc.dump(1, ' ', false, json::error_handler_t::replace);

  std::error_code ec;
  fs::create_directories(folder_, ec);
  const fs::path path = FilePath();
  fs::path temp = path;
  temp += ".tmp";
  // The temporary file sits in the same folder so the rename stays within one filesystem. O_TRUNC
  // discards leftovers of an interrupted save, and 0600 creates the file readable only by its
  // owner.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    log_.Error(core::Format("Preferences could not be saved to '{0}': {1}", temp.string(),
                            std::strerror(errno)));
    return false;
  }
  if (crashAfter_) {
    // Simulated death in the middle of the write: a partial temporary file, no rename.
    const std::size_t n = std::min(*crashAfter_, text.size());
    // Works once: the next Save runs normally.
    crashAfter_.reset();
    WriteAll(fd, text.data(), n);
    ::close(fd);
    return false;
  }
  // The data must be on disk before the rename; otherwise a power loss could leave the real name
  // pointing at incomplete contents.
  const bool written = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  // Kept because close may overwrite errno before the message is built.
  const int savedErrno = errno;
  ::close(fd);
  if (!written) {
    log_.Error(core::Format("Preferences could not be saved to '{0}': {1}", temp.string(),
                            std::strerror(savedErrno)));
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, path, ec);
  if (ec) {
    log_.Error(core::Format("Preferences could not be saved to '{0}': {1}", path.string(),
                            ec.message()));
    fs::remove(temp, ec);
    return false;
  }
  SyncFolder(folder_);
  // Reached only after the rename succeeded, so a failed save never clears the flag.
  dirty_ = false;
  return true;
}

}  // namespace engine
