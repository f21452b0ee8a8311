#include "settings/settings_store.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/event_sink.h"
#include "formats/json_input.h"
#include "platform/safe_file.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int error) { return std::strerror(error); }

std::string utc_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
  return buffer;
}

// nullopt when the file does not exist. The file is the user's to put anything at: a FIFO or
// a device there is refused without waiting, and so is a file past the size limit, which is
// left exactly as it is.
Result<std::optional<std::string>> read_file(const fs::path& path) {
  Result<std::optional<std::string>> content = read_regular_file(path, kMaxSettingsFileBytes);
  if (!content) return make_error("Could not read " + path.string() + ": " + content.error());
  return content;
}

// A name beside `path` that nothing has yet: "NAME.corrupt-STAMP", then "-2", "-3", ...
// Linking refuses an existing name, so a kept-aside copy is never overwritten, even by a second
// corrupt file within the same second.
Status move_aside_uniquely(const fs::path& path, fs::path& aside) {
  const std::string base = path.string() + ".corrupt-" + utc_stamp();
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    aside = attempt == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(attempt));
    if (::link(path.c_str(), aside.c_str()) == 0) {
      if (::unlink(path.c_str()) != 0) return make_error(errno_text(errno));
      return {};
    }
    if (errno == EEXIST) continue;
    // A file system without hard links: rename, after checking the name is free.
    std::error_code ec;
    if (fs::exists(aside, ec)) continue;
    if (::rename(path.c_str(), aside.c_str()) != 0) return make_error(errno_text(errno));
    return {};
  }
  return make_error("no free name to keep it under");
}

// Moves an unreadable-as-JSON settings file aside so nothing in it is lost.
void keep_aside(const fs::path& path, const std::string& reason) {
  fs::path aside;
  if (const Status moved = move_aside_uniquely(path, aside); !moved) {
    std::cerr << "⚙️ Settings file " << path.string() << " is not valid JSON (" << reason
              << ") and could not be moved aside: " << moved.error() << "; starting empty\n";
  } else {
    std::cerr << "⚙️ Settings file " << path.string() << " is not valid JSON (" << reason
              << "); kept as " << aside.string() << " and starting empty\n";
  }
}

// Temporary files of saves that were killed before their rename. Saves go through
// replace_file, whose temporary files are ".tmpXXXXXX" beside the target; earlier versions
// used "NAME.tmp-XXXXXX". Only those two patterns, with six letters or digits, are touched.
bool is_alphanumeric_suffix(std::string_view name, std::size_t prefix_size) {
  if (name.size() != prefix_size + 6) return false;
  const std::string_view suffix = name.substr(prefix_size);
  return std::all_of(suffix.begin(), suffix.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

void remove_stale_temporaries(const fs::path& path) {
  const std::string legacy = path.filename().string() + ".tmp-";
  const std::string current = ".tmp";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    const bool ours = (name.compare(0, legacy.size(), legacy) == 0 &&
                       is_alphanumeric_suffix(name, legacy.size())) ||
                      (name.compare(0, current.size(), current) == 0 &&
                       is_alphanumeric_suffix(name, current.size()));
    std::error_code file_ec;
    if (ours && entry.is_regular_file(file_ec)) fs::remove(entry.path(), file_ec);
  }
}

Result<Json> load_object(const fs::path& path) {
  TD_TRY_ASSIGN(const std::optional<std::string> content, read_file(path));
  if (!content.has_value()) return Json::object();
  // The file is outside input: the nesting limit applies, and a deeper document is kept
  // aside like any other that cannot be read.
  auto parsed = parse_outside_json(*content);
  if (!parsed || !parsed->is_object()) {
    keep_aside(path, parsed ? "not an object" : parsed.error());
    return Json::object();
  }
  return std::move(parsed).value();
}

}  // namespace

SettingsStore::SettingsStore(fs::path path, Json data, Json defaults)
    : path_(std::move(path)), data_(std::move(data)), defaults_(std::move(defaults)) {}

Result<std::shared_ptr<SettingsStore>> SettingsStore::open(fs::path path, Json defaults) {
  remove_stale_temporaries(path);
  TD_TRY_ASSIGN(Json data, load_object(path));
  if (!defaults.is_object()) defaults = Json::object();
  for (const auto& [key, value] : defaults.items()) {
    if (!data.contains(key)) data[key] = value;
  }
  return std::shared_ptr<SettingsStore>(
      new SettingsStore(std::move(path), std::move(data), std::move(defaults)));
}

std::optional<Json> SettingsStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void SettingsStore::set(const std::string& key, Json value) {
  {
    std::lock_guard lock(mutex_);
    data_[key] = value;
  }
  notify(key, true, value);
}

bool SettingsStore::has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return data_.contains(key);
}

bool SettingsStore::erase(const std::string& key) {
  bool removed = false;
  {
    std::lock_guard lock(mutex_);
    removed = data_.erase(key) > 0;
  }
  if (removed) notify(key, false, nullptr);
  return removed;
}

void SettingsStore::replace_all(Json next) {
  Json previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(data_, next);
  }
  for (const auto& [key, value] : previous.items()) {
    if (!next.contains(key)) notify(key, false, nullptr);
  }
  for (const auto& [key, value] : next.items()) {
    const auto old = previous.find(key);
    if (old == previous.end() || *old != value) notify(key, true, value);
  }
}

void SettingsStore::clear() { replace_all(Json::object()); }

void SettingsStore::reset() {
  Json defaults;
  {
    std::lock_guard lock(mutex_);
    defaults = defaults_;
  }
  replace_all(std::move(defaults));
}

std::vector<std::string> SettingsStore::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [key, value] : data_.items()) out.push_back(key);
  return out;
}

std::vector<Json> SettingsStore::values() const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (const auto& [key, value] : data_.items()) out.push_back(value);
  return out;
}

std::vector<std::pair<std::string, Json>> SettingsStore::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, Json>> out;
  for (const auto& [key, value] : data_.items()) out.emplace_back(key, value);
  return out;
}

std::size_t SettingsStore::length() const {
  std::lock_guard lock(mutex_);
  return data_.size();
}

Status SettingsStore::reload() {
  TD_TRY_ASSIGN(Json data, load_object(path_));
  replace_all(std::move(data));
  return {};
}

Status SettingsStore::save() const {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = data_.dump(2) + "\n";
  }
  // What the next start could not read is not written.
  if (text.size() > kMaxSettingsFileBytes) {
    return make_error("Could not save " + path_.string() + ": the settings would be " +
                      std::to_string(text.size()) + " bytes, larger than the " +
                      size_text(kMaxSettingsFileBytes) + " a settings file may hold");
  }
  // A file put there since it was read that this store would refuse to read (one too large,
  // a FIFO, a device) is the user's, and stays.
  if (const std::optional<std::string> refused = read_refusal(path_, kMaxSettingsFileBytes))
    return make_error("Could not save " + path_.string() + ": " + *refused);
  return replace_file(path_, text);
}

void SettingsStore::set_listener(ChangeListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void SettingsStore::notify(const std::string& key, bool exists, const Json& value) const {
  ChangeListener listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  if (listener) listener(key, exists, value);
}

bool is_valid_store_name(const std::string& name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<std::shared_ptr<SettingsStore>> SettingsStores::open(const std::string& name,
                                                            const Json& defaults) {
  if (!is_valid_store_name(name)) {
    return make_error("Invalid settings store name: " + name);
  }
  std::lock_guard lock(mutex_);
  if (const auto it = stores_.find(name); it != stores_.end()) return it->second;
  TD_TRY_ASSIGN(std::shared_ptr<SettingsStore> store,
                SettingsStore::open(data_dir_ / name, defaults));
  stores_[name] = store;
  return store;
}

Result<int> SettingsStores::load(const std::string& name, const Json& defaults) {
  TD_TRY_ASSIGN(const std::shared_ptr<SettingsStore> store, open(name, defaults));
  std::lock_guard lock(mutex_);
  if (const auto it = ids_by_name_.find(name); it != ids_by_name_.end()) return it->second;
  const int id = next_id_++;
  ids_by_name_[name] = id;
  names_by_id_[id] = name;
  EventSink* events = events_;
  store->set_listener([events, id](const std::string& key, bool exists, const Json& value) {
    if (events == nullptr) return;
    events->emit(kStoreChangeEvent,
                 {{"resourceId", id}, {"key", key}, {"exists", exists}, {"value", value}});
  });
  return id;
}

std::optional<int> SettingsStores::loaded_id(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = ids_by_name_.find(name);
  if (it == ids_by_name_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<SettingsStore> SettingsStores::by_id(int id) const {
  std::lock_guard lock(mutex_);
  const auto name = names_by_id_.find(id);
  if (name == names_by_id_.end()) return nullptr;
  return stores_.at(name->second);
}

bool SettingsStores::close(int id) {
  std::lock_guard lock(mutex_);
  const auto name = names_by_id_.find(id);
  if (name == names_by_id_.end()) return false;
  ids_by_name_.erase(name->second);
  names_by_id_.erase(name);
  return true;
}

}  // namespace thumbdeck
