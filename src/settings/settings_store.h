// The key-value settings store facility: one in-memory store per file for the whole
// application, so the page and the backend see the same values. Stores are JSON objects;
// saves replace the file atomically (temporary file, fsync, rename). Every change is
// reported to the page as "store://change".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "settings/settings_keys.h"

namespace thumbdeck {

class EventSink;

// The largest settings file a store reads or writes. The page keeps a few kilobytes in one; a
// larger file is refused and left as it is rather than read whole.
inline constexpr std::uint64_t kMaxSettingsFileBytes = 4u * 1024 * 1024;

class SettingsStore {
 public:
  using ChangeListener =
      std::function<void(const std::string& key, bool exists, const Json& value)>;

  // Reads the file if it exists. A file that is not a JSON object is moved aside under a
  // timestamped name and the store starts empty; a file that cannot be read is an error, as is
  // one that is not a regular file or is larger than kMaxSettingsFileBytes (left as it is).
  static Result<std::shared_ptr<SettingsStore>> open(std::filesystem::path path,
                                                     Json defaults = Json::object());

  const std::filesystem::path& path() const { return path_; }

  std::optional<Json> get(const std::string& key) const;
  void set(const std::string& key, Json value);
  bool has(const std::string& key) const;
  bool erase(const std::string& key);
  void clear();
  void reset();
  std::vector<std::string> keys() const;
  std::vector<Json> values() const;
  std::vector<std::pair<std::string, Json>> entries() const;
  std::size_t length() const;
  Status reload();
  Status save() const;

  void set_listener(ChangeListener listener);

 private:
  SettingsStore(std::filesystem::path path, Json data, Json defaults);
  void notify(const std::string& key, bool exists, const Json& value) const;
  void replace_all(Json next);

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  Json data_;
  Json defaults_;
  ChangeListener listener_;
};

// All open stores of the application, by file name inside the data directory. The page
// addresses a store by the resource id handed out when it loads it.
class SettingsStores {
 public:
  SettingsStores(std::filesystem::path data_dir, EventSink* events)
      : data_dir_(std::move(data_dir)), events_(events) {}

  // Opens `name` (a plain file name inside the data directory) or returns the open store.
  Result<std::shared_ptr<SettingsStore>> open(const std::string& name,
                                              const Json& defaults = Json::object());
  // Resource id of an open store, creating one on first request.
  Result<int> load(const std::string& name, const Json& defaults);
  std::optional<int> loaded_id(const std::string& name) const;
  std::shared_ptr<SettingsStore> by_id(int id) const;
  bool close(int id);

  const std::filesystem::path& data_dir() const { return data_dir_; }

 private:
  std::filesystem::path data_dir_;
  EventSink* events_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SettingsStore>> stores_;
  std::map<std::string, int> ids_by_name_;
  std::map<int, std::string> names_by_id_;
  int next_id_ = 1;
};

inline constexpr const char* kStoreChangeEvent = "store://change";

// A store name the page may use: a plain file name, no directories, no hidden files.
bool is_valid_store_name(const std::string& name);

}  // namespace thumbdeck
