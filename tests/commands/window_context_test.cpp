// The window context rules: application ids, editor file names and the record itself.
#include "commands/window_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "platform/platform.h"

namespace thumbdeck {
namespace {

// The cases pin both the individual rules and their order. Matching ignores case, so "XCODE Beta"
// gives xcode, and "Code Cursor" gives vscode rather than cursor. A name no rule matches falls
// back to its first word after leading blanks are trimmed, lowercased with punctuation removed:
// "Über-Tool 2" gives "übertool" and "Org.Gnome.Nautilus" gives "orggnomenautilus". A first word
// with nothing left, or an empty name, gives "unknown".
TEST(ClassifyApp, RulesInOrder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Visual Studio Code", "vscode"},
      {"Code", "vscode"},
      {"code-oss", "vscode"},
      {"Xcode", "xcode"},  // contains "code" but also "xcode"
      {"XCODE Beta", "xcode"},
      {"Terminal", "terminal"},
      {"iTerm2", "terminal"},
      {"gnome-terminal-server", "terminal"},
      {"Alacritty", "terminal"},
      {"kitty", "terminal"},
      {"Hyper", "terminal"},
      {"Warp", "terminal"},
      {"Google-chrome", "chrome"},
      {"firefox-esr", "firefox"},
      {"Safari", "safari"},
      {"Slack", "slack"},
      {"discord", "discord"},
      {"Notion", "notion"},
      {"Figma Desktop", "figma"},
      {"jetbrains-IntelliJ IDEA", "jetbrains"},
      {"WebStorm", "jetbrains"},
      {"PyCharm", "jetbrains"},
      {"Cursor", "cursor"},
      {"Code Cursor", "vscode"},                   // rule 1 comes before rule 12
      {"Sublime Text", "sublime"},                 // first word of an unmatched name
      {"Org.Gnome.Nautilus", "orggnomenautilus"},  // punctuation is dropped, not a separator
      {"Über-Tool 2", "übertool"},
      {"  Preview  ", "preview"},
      {"Ωmega App", "ωmega"},
      {"日本語 エディタ", "日本語"},
      {"!!! ???", "unknown"},
      {"", "unknown"},
  };
  // The name is printed with any failure so that the failing case can be found.
  for (const auto& [name, id] : cases) EXPECT_EQ(classify_app(name), id) << name;
}

// Only the vscode and cursor ids are parsed, and only titles ending in one of the markers shown
// here (which is case-sensitive). The file name is the first " - " part, trimmed. The extension is
// the lowercased text after the last dot, so "archive.tar.gz" gives "gz". A name with no dot has
// no extension, and a trailing dot gives an empty one.
TEST(ExtractFileInfo, EditorTitles) {
  struct Case {
    std::string app_id;
    std::string title;
    FileInfo info;
  };
  const std::vector<Case> cases = {
      {"vscode", "main.rs - thumbdeck - Visual Studio Code", {"main.rs", "rs"}},
      {"vscode", "README.MD - notes - Visual Studio Code", {"README.MD", "md"}},
      {"vscode", "archive.tar.gz - x - Visual Studio Code", {"archive.tar.gz", "gz"}},
      {"vscode", "Untitled-1 - Visual Studio Code", {"Untitled-1", std::nullopt}},
      {"vscode", ".gitignore - repo - Visual Studio Code", {".gitignore", "gitignore"}},
      {"vscode", "Settings - Visual Studio Code", {}},
      {"vscode", "trailing. - Code - OSS", {"trailing.", ""}},
      {"vscode", "  spaced.txt  - VSCode", {"spaced.txt", "txt"}},
      {"vscode", "main.rs - thumbdeck - visual studio code", {}},  // the marker is case-sensitive
      {"cursor", "main.rs - thumbdeck - Cursor", {}},
      {"cursor", "lib.ts - app - Visual Studio Code", {"lib.ts", "ts"}},
      {"terminal", "main.rs - Visual Studio Code", {}},
      {"vscode", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_file_info(c.app_id, c.title), c.info) << c.app_id << " / " << c.title;
  }
}

TEST(WindowContextRecord, FromTheWindowSystemAnswer) {
  // Without a frontmost app the record is "Unknown" with id "unknown", an empty title, null file
  // fields and no "detected" key.
  const Json unknown = to_json(window_context_from(std::nullopt));
  EXPECT_EQ(
      unknown.dump(),
      R"({"app_name":"Unknown","window_title":"","file_name":null,"file_extension":null,"app_id":"unknown"})");

  // file_name keeps the title's case while the extension is lowercased: "main.RS" gives "rs".
  FrontmostApp editor{"Code", 42, "main.RS - proj - Visual Studio Code"};
  EXPECT_EQ(
      to_json(window_context_from(editor)).dump(),
      R"({"app_name":"Code","window_title":"main.RS - proj - Visual Studio Code","file_name":"main.RS","file_extension":"rs","app_id":"vscode"})");

  // What runs in the window is named only for the window the finding is about.
  const Detection claude{Profile::Claude, TerminalVariant::Unknown, "claude", "xterm"};
  // XTerm matches no rule, so its id is its lowercased first word, "xterm". "detected" is added
  // only because the app's 42 equals the finding's 42; the text "claude in xterm" is made from the
  // detection's two strings.
  FrontmostApp terminal{"XTerm", 42, "~"};
  EXPECT_EQ(
      to_json(window_context_from(terminal, {42, claude, claude})).dump(),
      R"({"app_name":"XTerm","window_title":"~","file_name":null,"file_extension":null,"app_id":"xterm","detected":"claude in xterm"})");
  // With 41 instead of 42 the finding belongs to another window, so nothing is named.
  EXPECT_FALSE(window_context_from(terminal, {41, claude, claude}).detected);
  // An empty second member leaves "detected" out, even though the third member holds a finding.
  EXPECT_FALSE(window_context_from(terminal, {42, std::nullopt, claude}).detected);

  // A missing app name is reported as "Unknown" and classified as "unknown".
  FrontmostApp nameless{std::nullopt, 7, ""};
  const WindowContext no_name = window_context_from(nameless);
  EXPECT_EQ(no_name.app_name, "Unknown");
  EXPECT_EQ(no_name.app_id, "unknown");

  // Each invalid UTF-8 byte becomes U+FFFD in the name and in the title. The app id drops the
  // replacement character, which leaves "caf".
  FrontmostApp broken{"Caf\xe9", 9, "bad \xff\xfe title"};
  const WindowContext repaired = window_context_from(broken);
  EXPECT_EQ(repaired.app_name, "Caf\uFFFD");
  EXPECT_EQ(repaired.window_title, "bad \uFFFD\uFFFD title");
  EXPECT_EQ(repaired.app_id, "caf");
}

TEST(WindowContextRecord, CommandWithoutAWindowSystem) {
  // A default-constructed query is accepted and gives the unknown record instead of an error.
  auto answer = get_window_context(FrontmostAppQuery{});
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["app_name"], "Unknown");
  PlatformServices platform;
  // A query that answers nothing gives exactly the JSON of a default WindowContext.
  platform.frontmost_app = [] { return std::optional<FrontmostApp>{}; };
  EXPECT_EQ(get_window_context(platform.frontmost_app)->dump(), to_json(WindowContext{}).dump());
  // A reason passed as the third argument appears unchanged under "reason".
  const std::optional<std::string> unavailable =
      "This desktop does not tell other applications which window is focused";
  EXPECT_EQ((*get_window_context(platform.frontmost_app, nullptr, unavailable))["reason"],
            *unavailable);
}

}  // namespace
}  // namespace thumbdeck

namespace thumbdeck {
namespace {

// The five commands as the page reaches them: names, argument declarations, results.
TEST(InputAndWindowCommandTable, ArgumentsAreDecodedBeforeAnyBody) {
  // In this fixture input synthesis cannot start, so any call that reaches a command body fails
  // with that error. Each case below must fail earlier, with the argument error.
  testing::CommandFixture app;
  Dispatcher& dispatcher = app.dispatcher;
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // Each error names the argument and the command. 2147483648 is one more than the largest 32-bit
  // signed integer, and the quoted string "1" is refused where an integer is expected.
  const std::vector<Case> cases = {
      {"synthesize_key",
       {{"key", "a"}},
       "invalid args `modifiers` for command `synthesize_key`: missing required key modifiers"},
      {"synthesize_key",
       {{"key", "a"}, {"modifiers", {"ctrl", 1}}},
       "invalid args `modifiers` for command `synthesize_key`: invalid type: array, expected an "
       "array of strings"},
      {"synthesize_mouse_move",
       {{"dx", "1"}, {"dy", 0}},
       "invalid args `dx` for command `synthesize_mouse_move`: invalid type: string \"1\", "
       "expected a 32-bit signed integer"},
      {"synthesize_mouse_move",
       {{"dx", 0}, {"dy", 2147483648LL}},
       "invalid args `dy` for command `synthesize_mouse_move`: invalid type: number 2147483648, "
       "expected a 32-bit signed integer"},
      {"synthesize_mouse_click", Json::object(),
       "invalid args `button` for command `synthesize_mouse_click`: missing required key button"},
      {"type_text",
       {{"text", nullptr}},
       "invalid args `text` for command `type_text`: invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    const Reply reply = dispatcher.dispatch(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.command;
    EXPECT_EQ(reply.error_text(), c.error);
  }
  // Well-formed arguments get past decoding and reach the body, which then fails. This shows the
  // errors above came from decoding, before any body ran.
  const Reply no_input =
      dispatcher.dispatch("synthesize_key", {{"key", "a"}, {"modifiers", Json::array()}});
  EXPECT_EQ(no_input.error_text(),
            "Failed to initialize input synthesis: no input facility on this system");
  // The window command runs in the same fixture and answers the default record.
  const Reply context_reply = dispatcher.dispatch("get_window_context", Json::object());
  ASSERT_TRUE(context_reply.ok);
  EXPECT_EQ(context_reply.value, to_json(WindowContext{}));
}

}  // namespace
}  // namespace thumbdeck
