#include "settings/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "common/event_sink.h"
#include "support/fifo.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;

struct RecordingSink : EventSink {
  std::vector<std::pair<std::string, Json>> events;
  void emit(const std::string& e, const Json& p) override { events.emplace_back(e, p); }
};

void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SettingsStore, SavesAtomicallyAndReadsBack) {
  testing::TempDir dir;
  auto store = SettingsStore::open(dir.path() / "sub" / "s.json");
  ASSERT_TRUE(store);
  (*store)->set("b", 1);
  (*store)->set("a", Json{{"x", true}});
  ASSERT_TRUE((*store)->save());
  EXPECT_EQ(Json::parse(read(dir.path() / "sub" / "s.json")),
            (Json{{"b", 1}, {"a", {{"x", true}}}}));
  // Nothing but the file itself is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "sub"), fs::directory_iterator()), 1);
  auto again = SettingsStore::open(dir.path() / "sub" / "s.json");
  EXPECT_EQ((*again)->keys(), (std::vector<std::string>{"b", "a"}));
}

TEST(SettingsStore, OperationsAndChangeEvents) {
  testing::TempDir dir;
  RecordingSink sink;
  SettingsStores stores(dir.path(), &sink);
  auto id = stores.load("s.json", Json{{"d", 1}});
  ASSERT_TRUE(id);
  auto store = stores.by_id(*id);
  store->set("k", "v");
  EXPECT_TRUE(store->has("k"));
  EXPECT_EQ(store->length(), 2u);
  EXPECT_TRUE(store->erase("k"));
  EXPECT_FALSE(store->erase("k"));
  store->clear();
  EXPECT_EQ(store->length(), 0u);
  store->reset();
  EXPECT_EQ(store->get("d"), Json(1));
  ASSERT_GE(sink.events.size(), 4u);
  EXPECT_EQ(sink.events[0].first, "store://change");
  EXPECT_EQ(sink.events[0].second,
            (Json{{"resourceId", *id}, {"key", "k"}, {"exists", true}, {"value", "v"}}));
  EXPECT_EQ(sink.events[1].second["exists"], false);
  // The same file is one store for everybody.
  EXPECT_EQ(stores.open("s.json").value().get(), store.get());
  EXPECT_EQ(stores.load("s.json", {}).value(), *id);
}

// Unreadable documents, a NUL followed by more bytes among them (a reader that stops at the NUL
// would drop those bytes at the next save), are kept aside whole and the store starts empty.
TEST(SettingsStore, CorruptFileIsKeptAsideAndStoreStartsEmpty) {
  using namespace std::string_literals;
  for (const std::string& bytes : {"{\"terminalVariant\": \"zsh\","s, "{\"a\":1}\0x"s}) {
    testing::TempDir dir;
    const auto path = dir.path() / "thumbdeck-settings.json";
    write(path, bytes);
    auto store = SettingsStore::open(path);
    ASSERT_TRUE(store);
    EXPECT_EQ((*store)->length(), 0u);
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(dir.path())) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(aside[0].filename().string().find("thumbdeck-settings.json.corrupt-"),
              std::string::npos);
    EXPECT_EQ(read(aside[0]), bytes);
  }
}

// Two corrupt files within one second: each kept-aside copy keeps its own bytes.
TEST(SettingsStore, EveryCorruptFileIsKeptUnderItsOwnName) {
  testing::TempDir dir;
  const auto path = dir.path() / "thumbdeck-settings.json";
  const std::string first = "{\"first\": ";
  const std::string second = "{\"second\": ";
  write(path, first);
  ASSERT_TRUE(SettingsStore::open(path));
  write(path, second);
  ASSERT_TRUE(SettingsStore::open(path));
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir.path())) kept.push_back(read(e.path()));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{first, second}));
}

// A file nested deeper than the limit is kept aside like any unreadable one; the store then
// works as usual (it used to crash on the first set of a new key).
TEST(SettingsStore, TooDeepAFileIsKeptAside) {
  testing::TempDir dir;
  const auto path = dir.path() / "s.json";
  const std::string deep = "{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  write(path, deep);
  auto store = SettingsStore::open(path);
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)->length(), 0u);
  (*store)->set("new", 1);
  ASSERT_TRUE((*store)->save());
  EXPECT_EQ(Json::parse(read(path)), (Json{{"new", 1}}));
  std::size_t aside = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path().filename().string().find(".corrupt-") != std::string::npos) {
      ++aside;
      EXPECT_EQ(read(e.path()), deep);
    }
  }
  EXPECT_EQ(aside, 1u);
}

// What a killed save leaves behind is removed when the store opens; nothing else is.
TEST(SettingsStore, StaleTemporariesOfOurOwnPatternAreRemoved) {
  testing::TempDir dir;
  const auto path = dir.path() / "s.json";
  write(path, "{\"k\": 1}");
  const std::vector<std::string> stale = {"s.json.tmp-a1B2c3", "s.json.tmp-ZZZZZZ", ".tmpQ7w9Zx"};
  const std::vector<std::string> kept = {
      "s.json.tmp-abc",        "s.json.tmp-abcdefg", ".tmpabc", ".tmp-abcdef",
      "other.json.tmp-abcdef", "s.json.tmp-ab.def",  "s.json"};
  for (const auto& name : stale) write(dir.path() / name, "partial");
  for (const auto& name : kept) {
    if (name != "s.json") write(dir.path() / name, "not ours");
  }
  auto store = SettingsStore::open(path);
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)->get("k"), Json(1));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path()))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

// Root reads every file: the open runs as an unprivileged user, whoever runs the suite.
TEST(SettingsStore, UnreadableFileIsAnError) {
  testing::TempDir dir;
  const auto path = dir.path() / "s.json";
  write(path, "{}");
  chmod(dir.path().c_str(), 0755);
  chmod(path.c_str(), 0);
  const std::string error = testing::run_unprivileged([&] {
    auto store = SettingsStore::open(path);
    return store ? std::string("opened") : store.error();
  });
  EXPECT_EQ(error.rfind("Could not read", 0), 0u) << error;
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  EXPECT_EQ(read(path), "{}") << "the unreadable file is left alone";
}

TEST(SettingsStore, UnreadableBecauseADirectoryIsAnError) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "s.json");
  auto store = SettingsStore::open(dir.path() / "s.json");
  ASSERT_FALSE(store);
  EXPECT_NE(store.error().find("Could not read"), std::string::npos);
}

// What the user put at a store's path that the store must not read: refused at once with the
// path and the reason, left exactly as it is (never kept aside, never overwritten by a save).
TEST(SettingsStore, FifoOrOversizedFileIsRefusedAndLeftAsItIs) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "s.json";
  const std::string big = "{\"a\": \"" + std::string(kMaxSettingsFileBytes, 'x') + "\"}";
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"FIFO", [&] { testing::make_fifo(path); }, "it is a FIFO (named pipe), not a regular file"},
      {"oversized", [&] { write(path, big); },
       "it is " + std::to_string(big.size()) +
           " bytes, larger than the 4 MiB ThumbDeck reads of such a file; it was left as it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    c.arrange();
    Result<std::shared_ptr<SettingsStore>> store = std::shared_ptr<SettingsStore>();
    ASSERT_TRUE(testing::returns_without_waiting(path, [&] { store = SettingsStore::open(path); }));
    EXPECT_EQ(store ? "opened" : store.error(),
              "Could not read " + path.string() + ": " + c.reason);

    // A store opened before the file was put there does not save over it.
    fs::remove(path);
    auto earlier = SettingsStore::open(path);
    ASSERT_TRUE(earlier);
    c.arrange();
    (*earlier)->set("k", 1);
    Status saved, reloaded;
    ASSERT_TRUE(testing::returns_without_waiting(path, [&] {
      saved = (*earlier)->save();
      reloaded = (*earlier)->reload();
    }));
    EXPECT_EQ(saved ? "saved" : saved.error(), "Could not save " + path.string() + ": " + c.reason);
    EXPECT_EQ(reloaded ? "reloaded" : reloaded.error(),
              "Could not read " + path.string() + ": " + c.reason);

    EXPECT_EQ(fs::is_fifo(path), c.name == "FIFO");
    if (c.name == "oversized") {
      EXPECT_TRUE(read(path) == big) << "the file was changed";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "the file was moved aside or copied";
  }

  // Settings that would be larger than the limit are not written: the next start could not
  // read them.
  fs::remove(path);
  auto store = SettingsStore::open(path);
  (*store)->set("a", std::string(kMaxSettingsFileBytes, 'x'));
  const Status saved = (*store)->save();
  EXPECT_EQ(saved.error().rfind("Could not save " + path.string() + ": the settings would be ", 0),
            0u)
      << saved.error();
  EXPECT_FALSE(fs::exists(path));
}

TEST(SettingsStore, PageStoreNamesStayInsideTheDataDirectory) {
  for (const char* bad : {"../x.json", "/etc/passwd", "a/b.json", ".hidden", "", "x\\y"}) {
    EXPECT_FALSE(is_valid_store_name(bad)) << bad;
  }
  EXPECT_TRUE(is_valid_store_name("thumbdeck-settings.json"));
}

}  // namespace
}  // namespace thumbdeck
