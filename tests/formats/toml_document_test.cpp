// The TOML editor: lossless round trip, agreement with toml++ on what is TOML, lookups through
// every kind of table, and the two edits in the table styles TOML allows.
#include "formats/toml_document.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace thumbdeck {
namespace {

// The address space this process holds now, in bytes (VmSize).
rlim_t address_space_in_use() {
  // The kernel reports VmSize in kilobytes, so the number is multiplied by 1024 to give bytes.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind at position 0 matches only a line that starts with the label. substr(7) drops the
    // seven characters of "VmSize:", and stoull skips the spaces and stops at " kB", so "VmSize:
    // 123456 kB" gives 123456 * 1024 = 126418944.
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  // With no VmSize line the result is 0, and the cap set in the child is then the 64 MiB margin
  // alone.
  return 0;
}

// Parses text a test expects to be valid. A failure is recorded with the parser's own message, but
// the test goes on.
TomlDocument parse_ok(const std::string& text) {
  auto document = TomlDocument::parse(text);
  EXPECT_TRUE(document.ok()) << document.error();
  // Moves the document out of the result, so the caller holds a value it can edit and render.
  return std::move(*document);
}

// Each input must render back unchanged: spaces around dots and equals signs, CRLF, a UTF-8 byte
// order mark, multi-line strings, trailing commas, dates and times, numbers in every base and
// leading tabs.
TEST(TomlRoundTrip, EveryFormRendersBackByteForByte) {
  const std::vector<std::string> inputs = {
      "",
      "\n\n",
      "# only a comment",
      "a = 1",
      "a=1\r\nb = 'x'\r\n",
      "\xEF\xBB\xBF[tui]\n",
      "  a . \"b\" . 'c' = 1   # comment\n",
      "[ a . b ]  # c\n[[ x ]]\n[[x]]\n",
      "s = \"\"\"\nline \\\n   joined \"\" \"\"\"\"\"\nl = '''a''b'''''\n",
      "arr = [ # c\n  1, # d\n  [2, 3], { x = 1 },\n]\n",
      "t = {a = 1,b = { c = [1, 2] },  d.e = 'x'}\n",
      "d1 = 1979-05-27T07:32:00.999-07:00\nd2 = 1979-05-27 07:32:00\nd3 = 07:32:00\n",
      "n = [+1, -0, 0xff_ff, 0o17, 0b1_0, 1_000, 1e10, -2.5E-3, inf, -nan, +inf]\n",
      "\t[tui.keymap.editor]\n\tmove_left = \"ctrl-b\"\t\n",
  };
  for (const std::string& input : inputs) {
    // Attaches the input to any failure, so the failing case is named in the output.
    SCOPED_TRACE(input);
    EXPECT_EQ(parse_ok(input).render(), input);
  }
}

// Documents where our parser and toml++ must agree; `valid` is TOML 1.0's verdict.
TEST(TomlParse, AgreesWithTomlPlusPlus) {
  // Each case states whether TOML 1.0 accepts the text. The same verdict is then required of both
  // readers.
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"a = 1\na = 2", false},
      {"[a]\n[a]", false},
      {"[a.b]\n[a]", true},  // a super-table after its sub-table
      {"[a]\nb.c = 1\n[a.b]", false},
      {"[a]\nb.c = 1\n[a.b.d]", true},
      {"a.b = 1\n[a]", false},
      {"a = {}\n[a.b]", false},
      {"a = { b = 1 }\na.c = 2", false},
      {"a = [1]\n[[a]]", false},
      {"[[a]]\n[a]", false},
      {"[a]\n[[a]]", false},
      {"[[a]]\n[a.b]\n[[a]]\n[a.b]", true},
      {"[a.b.c]\nz = 9\n[a]\nb.c.t = 1", false},
      {"[a.b.c]\n[a]\nb.d = 1", true},
      {"a = {b = 1, b.c = 2}", false},
      {"a = {b.c = 1, b.d = 2}", true},
      {"a = { b = 1, }", false},
      {"a = {\n}", false},
      {"a = [1,]", true},
      {"a = [,]", false},
      {"a = 1 b = 2", false},
      {"a = 1\rb = 2", false},
      {"# control \x01 char", false},
      {"a = \"\\e\"", false},
      {"a = \"\\uD800\"", false},
      {"a = \"\"\"a\"\"\"\"\"\"", false},
      {"a = 9223372036854775808", false},
      {"a = -9223372036854775808", true},
      {"a = 1e400", false},
      {"a = 1e-400", true},
      {"a = 01", false},
      {"a = 1__0", false},
      {"a = 2000-02-29", true},
      {"a = 1900-02-29", false},
      {"a = 1979-05-27T07:32:60Z", false},
      {"a = 1979-05-27T07:32Z", false},
      {"\"\" = 1", true},
      {"a = truex", false},
      {"[a]x", false},
      {"a = 'b\\'", true},
      {std::string("a = 1\0x", 7), false},
      {std::string("a = \"\0\"", 7), false},
      {std::string("# \0", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TomlDocument::parse(c.text).ok(), c.valid);
    EXPECT_EQ(validate_toml(c.text).ok(), c.valid);
  }
}

// Builds a key of `parts` parts, all named a: dotted_key(3) is "a.a.a". For 0 or 1 the loop does
// not run and the result is "a".
std::string dotted_key(int parts) {
  std::string out = "a";
  for (int i = 1; i < parts; ++i) out += ".a";
  return out;
}

// Every part of a dotted key or header counts as a level, like arrays and inline tables; text over
// the limit gets the same error from both readers, since toml++ is not given it.
TEST(TomlParse, LimitsNestingCountingKeyParts) {
  const struct {
    std::string text;
    std::string error;  // empty: accepted
  } cases[] = {
      {dotted_key(256) + " = 1", ""},
      {"[" + dotted_key(200) + "]\n" + dotted_key(56) + " = 1", ""},
      {"x = {" + dotted_key(254) + " = [1]}", ""},
      {dotted_key(257) + " = 1", "key of more than 256 dotted parts at line 1, column 1"},
      {"[" + dotted_key(300) + "]", "key of more than 256 dotted parts at line 1, column 2"},
      {"[" + dotted_key(200) + "]\n" + dotted_key(57) + " = 1",
       "nesting deeper than 256 levels at line 2, column 1"},
      {"x = {" + dotted_key(256) + " = 1}", "nesting deeper than 256 levels at line 1, column 6"},
      {"x = " + std::string(300, '[') + std::string(300, ']'),
       "nesting deeper than 256 levels at line 1, column 261"},
  };
  for (const auto& c : cases) {
    // Only the first 40 characters are traced, because these texts run to hundreds of characters.
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto document = TomlDocument::parse(c.text);
    const Status independent = validate_toml(c.text);
    // An accepted document maps to the empty string, so one comparison covers both acceptance and
    // the exact error text.
    EXPECT_EQ(document.ok() ? "" : document.error(), c.error);
    EXPECT_EQ(independent.ok() ? "" : independent.error(), c.error);
  }
}

// A key of 40,000 parts is refused in a child process whose address space is capped a little above
// what it already uses: reading it must take memory in proportion to the text, not its square.
TEST(TomlParse, RefusesAHugeDottedKeyWithinASmallMemoryBound) {
  // 40000 one-letter parts joined by dots make a key of 79999 bytes.
  const std::string text = dotted_key(40000) + " = 1\n";
  // The cap is set in a forked child, so the limit on address space does not constrain the rest of
  // the test binary.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The soft limit is the current size plus 64 MiB (64u << 20 = 67108864 bytes), and the hard
    // limit stays unlimited. Any allocation past that fails inside the child.
    const rlimit cap{address_space_in_use() + (64u << 20), RLIM_INFINITY};
    // Exit code 2 marks a cap that could not be set, which is distinct from 1, a wrong verdict.
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(2);
    const auto document = TomlDocument::parse(text);
    const Status independent = validate_toml(text);
    // Both readers must refuse the text, and the editor's message must be the dotted-parts error
    // rather than some other failure.
    const bool refused = !document.ok() && !independent.ok() &&
                         document.error().find("dotted parts") != std::string::npos;
    // _exit ends the child without running exit handlers or gtest teardown in the forked copy of
    // the process.
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal, for example an abort after a failed allocation, fails here and
  // reports the signal number.
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Codex CLI reads numbers of any length; toml++ stops at 126 or 128 characters.
TEST(TomlParse, ReadsLongNumbersThatTomlPlusPlusRefuses) {
  // The three texts are a float with 200 fraction digits, a float inside a nested array whose text
  // "12.5", 122 sixes and "e-3" is 129 characters, and a hexadecimal integer with 201 digits. The
  // editor must read each one, while validate_toml must report a length error.
  for (const std::string& text :
       {"x = 1." + std::string(200, '5'), "w = [\n [12.5" + std::string(122, '6') + "e-3]\n]\n",
        "x = 0x" + std::string(200, '0') + "1"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(TomlDocument::parse(text).ok());
    EXPECT_NE(validate_toml(text).error().find("exceeds length limit"), std::string::npos);
  }
}

TEST(TomlParse, ErrorsNameTheLineAndColumn) {
  // The third line ends after "x = ", so the missing value is reported at column 5, just past
  // those four characters.
  auto document = TomlDocument::parse("a = 1\n[tui]\nx = \n");
  ASSERT_FALSE(document.ok());
  EXPECT_EQ(document.error(), "unexpected end of line; expected a value at line 3, column 5");
  const Status independent = validate_toml("a = 1\na = 2\n");
  ASSERT_FALSE(independent.ok());
  EXPECT_NE(independent.error().find("line 2"), std::string::npos) << independent.error();
}

// Every case places the same path, tui.keymap.editor.x, in a different table form. Missing means
// the tables exist but x does not. Blocked means a non-table value or an array of tables lies on
// the path.
TEST(TomlFind, FollowsEveryKindOfTable) {
  const struct {
    std::string text;
    TomlLookup::Outcome outcome;
    std::string value;  // the string found, when found
  } cases[] = {
      {"[tui.keymap.editor]\nx = \"f1\"", TomlLookup::Outcome::Found, "f1"},
      {"[tui]\nkeymap.editor.x = \"f1\"", TomlLookup::Outcome::Found, "f1"},
      {"tui.keymap.editor.x = \"f1\"", TomlLookup::Outcome::Found, "f1"},
      {"tui = { keymap = { editor = { x = \"f1\" } } }", TomlLookup::Outcome::Found, "f1"},
      {"[tui]\nkeymap = { editor.x = \"f1\" }", TomlLookup::Outcome::Found, "f1"},
      {"[\"tui\".'keymap']\n\"editor\" . x = 'f1'", TomlLookup::Outcome::Found, "f1"},
      {"[tui.keymap.editor]\n[tui]\n", TomlLookup::Outcome::Missing, ""},
      {"tui = \"x\"", TomlLookup::Outcome::Blocked, ""},
      {"[tui]\nkeymap = [1]", TomlLookup::Outcome::Blocked, ""},
      {"[[tui.keymap.editor]]\nx = \"f1\"", TomlLookup::Outcome::Blocked, ""},
      {"[[tui]]\n[tui.keymap.editor]\nx = \"f1\"", TomlLookup::Outcome::Blocked, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TomlDocument document = parse_ok(c.text);
    const TomlLookup lookup = document.find({"tui", "keymap", "editor", "x"});
    EXPECT_EQ(lookup.outcome, c.outcome);
    // entry is read only in the Found case, since the other cases expect nothing to be found.
    if (c.outcome == TomlLookup::Outcome::Found) {
      EXPECT_EQ(lookup.entry->string_value(), c.value);
    }
  }
}

// array_strings keeps only the string elements, skipping the 3, and string_value is empty for an
// array. entries() must list the keys in the order they appear, quit before sub.
TEST(TomlFind, ReadsArraysAndTableEntries) {
  const TomlDocument document =
      parse_ok("[tui.keymap.global]\nquit = [\"ctrl-q\", 3, 'f15']\nsub = { a = 1 }\n");
  const TomlLookup quit = document.find({"tui", "keymap", "global", "quit"});
  ASSERT_EQ(quit.outcome, TomlLookup::Outcome::Found);
  EXPECT_EQ(quit.entry->array_strings(), (std::vector<std::string_view>{"ctrl-q", "f15"}));
  EXPECT_FALSE(quit.entry->string_value().has_value());
  const TomlLookup global = document.find({"tui", "keymap", "global"});
  std::vector<std::string_view> names;
  for (const auto& [name, entry] : global.entry->entries()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"quit", "sub"}));
}

// name becomes the suffix of each instantiated test's name.
struct SetCase {
  const char* name;
  std::string before;
  std::string after;
};

// The cases include the layouts comment-preserving TOML editors are known to get wrong: dotted
// keys at the root, sub-table headers with implicit parents, tables defined out of order, inline
// tables, comments under a header and above the next one, CRLF, tabs, a byte order mark.
class TomlSet : public testing::TestWithParam<SetCase> {};

// Sets tui.keymap.editor.x = "f13" and tui.keymap.global.y = "f15", in that order.
TEST_P(TomlSet, AddsInTheStyleOfTheHoldingTable) {
  // The first set_string creates tui.keymap.editor, and the second must then add global beside it.
  // The expected texts depend on this order.
  TomlDocument document = parse_ok(GetParam().before);
  ASSERT_TRUE(document.set_string({"tui", "keymap", "editor", "x"}, "f13").ok());
  ASSERT_TRUE(document.set_string({"tui", "keymap", "global", "y"}, "f15").ok());
  const std::string after = document.render();
  // The result must equal the expected text, be valid to the independent reader, and itself parse
  // and render back unchanged.
  EXPECT_EQ(after, GetParam().after);
  EXPECT_TRUE(validate_toml(after).ok()) << validate_toml(after).error();
  EXPECT_EQ(parse_ok(after).render(), after);
}

// Where no table holds the path, the new keys go in as one inline table after the root keys.
// Inside a section they copy its equals spacing, indent and line ending. Under dotted keys they
// are written as dotted lines, and under a sub-table header with an implicit parent a new
// [tui.keymap] header goes above it.
INSTANTIATE_TEST_SUITE_P(
    Styles, TomlSet,
    testing::Values(
        SetCase{"EmptyDocument", "",
                "tui = { keymap = { editor = { x = \"f13\" }, global = { y = \"f15\" } } }\n"},
        SetCase{"AfterRootKeysBeforeFirstHeader", "a = 1\n\n# about b\n[b]\nc = 2\n",
                "a = 1\ntui = { keymap = { editor = { x = \"f13\" }, global = { y = \"f15\" } } }\n"
                "\n# about b\n[b]\nc = 2\n"},
        SetCase{
            "NoRootKeysAboveTheCommentOfTheFirstHeader", "# file\n\n# about b\n[b]\n",
            "# file\ntui = { keymap = { editor = { x = \"f13\" }, global = { y = \"f15\" } } }\n"
            "\n# about b\n[b]\n"},
        SetCase{"LastLineWithoutLineBreak", "a = 1",
                "a = 1\ntui = { keymap = { editor = { x = \"f13\" }, global = { y = \"f15\" } } }"},
        SetCase{"StandardTable",
                "[tui]\n# under the header\nn = true # same line\n\n# introduces b\n[b]\n",
                "[tui]\n# under the header\nn = true # same line\nkeymap = { editor = { x = "
                "\"f13\" }, global = { y = \"f15\" } }\n\n# introduces b\n[b]\n"},
        SetCase{"StandardTableWithoutKeys", "[tui]\n[b]\n",
                "[tui]\nkeymap = { editor = { x = \"f13\" }, global = { y = \"f15\" } }\n[b]\n"},
        SetCase{"EqualsStyleAndIndentOfTheSection", "[tui]\n  n=1\n",
                "[tui]\n  n=1\n  keymap={ editor = { x = \"f13\" }, global = { y = \"f15\" } }\n"},
        SetCase{"DottedKeysAtRoot", "tui.keymap.editor.m = \"ctrl-b\"\nz = 1\n",
                "tui.keymap.editor.m = \"ctrl-b\"\ntui.keymap.editor.x = \"f13\"\n"
                "tui.keymap.global = { y = \"f15\" }\nz = 1\n"},
        SetCase{"DottedKeysInASection", "[tui]\nkeymap.editor.m = 1\nn = 2\n",
                "[tui]\nkeymap.editor.m = 1\nkeymap.editor.x = \"f13\"\n"
                "keymap.global = { y = \"f15\" }\nn = 2\n"},
        SetCase{
            "ImplicitParents", "[tui.keymap.editor]\nm = 1\n",
            "[tui.keymap]\nglobal = { y = \"f15\" }\n[tui.keymap.editor]\nm = 1\nx = \"f13\"\n"},
        SetCase{"TableDefinedOutOfOrder", "# editor keys\n[tui.keymap.editor]\n[tui]\nn = 1\n",
                "[tui.keymap]\nglobal = { y = \"f15\" }\n# editor keys\n[tui.keymap.editor]\n"
                "x = \"f13\"\n[tui]\nn = 1\n"},
        SetCase{"InlineTables", "tui = { keymap = { } }\n",
                "tui = { keymap = { editor = { x = \"f13\" }, global = { y = \"f15\" } } }\n"},
        SetCase{"InlineTableWithEntries", "tui = {keymap={editor={m=1}, other=2}}\n",
                "tui = {keymap={editor={m=1, x=\"f13\"}, other=2, global={ y = \"f15\" }}}\n"},
        SetCase{
            "QuotedKeys", "[\"tui\".keymap]\n\"editor\".m = 1\n",
            "[\"tui\".keymap]\n\"editor\".m = 1\neditor.x = \"f13\"\nglobal = { y = \"f15\" }\n"},
        SetCase{
            "Tabs", "[tui]\n\tn = 1\n",
            "[tui]\n\tn = 1\n\tkeymap = { editor = { x = \"f13\" }, global = { y = \"f15\" } }\n"},
        SetCase{"Crlf", "[tui]\r\nn = 1\r\n",
                "[tui]\r\nn = 1\r\nkeymap = { editor = { x = \"f13\" }, global = { y = \"f15\" } "
                "}\r\n"},
        SetCase{
            "ByteOrderMark", "\xEF\xBB\xBF[b]\n",
            "\xEF\xBB\xBFtui = { keymap = { editor = { x = \"f13\" }, global = { y = \"f15\" } } }"
            "\n[b]\n"}),
    [](const testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

// keymap holds a string, so the path cannot continue, and the error names the prefix that blocks
// it.
TEST(TomlSet, RefusesAPathThroughAValue) {
  TomlDocument document = parse_ok("[tui]\nkeymap = \"none\"\n");
  const Status status = document.set_string({"tui", "keymap", "editor", "x"}, "f13");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "'tui.keymap' is not a table");
}

TEST(TomlSet, QuotesKeysAndEscapesValues) {
  // Starts from a document with no text instead of parsing an empty string.
  TomlDocument document = TomlDocument::empty();
  ASSERT_TRUE(document.set_string({"a b", "c"}, "say \"hi\"\n").ok());
  // The key with a space is quoted, and the quotes and newline in the value are escaped.
  EXPECT_EQ(document.render(), "\"a b\" = { c = \"say \\\"hi\\\"\\n\" }\n");
}

struct EraseCase {
  const char* name;
  std::string before;
  std::string after;
};

class TomlErase : public testing::TestWithParam<EraseCase> {};

// Erases tui.keymap.editor.x.
TEST_P(TomlErase, TakesTheEntryOut) {
  TomlDocument document = parse_ok(GetParam().before);
  // The result carries an error or a bool that tells whether an entry was removed.
  const auto erased = document.erase({"tui", "keymap", "editor", "x"});
  ASSERT_TRUE(erased.ok());
  EXPECT_TRUE(*erased);
  EXPECT_EQ(document.render(), GetParam().after);
  EXPECT_TRUE(validate_toml(document.render()).ok());
}

// Removing a line keeps a comment that was on it, along with its indent. Removing an inline entry
// also takes its comma, and removing the only inline entry leaves {}.
INSTANTIATE_TEST_SUITE_P(
    Styles, TomlErase,
    testing::Values(
        EraseCase{"Line", "[tui.keymap.editor]\nm = 1\nx = \"f13\"\nn = 2\n",
                  "[tui.keymap.editor]\nm = 1\nn = 2\n"},
        EraseCase{"OnlyLineOfTheTable", "[tui.keymap.editor]\nx = \"f13\"\n[b]\n",
                  "[tui.keymap.editor]\n[b]\n"},
        EraseCase{"CommentOnTheLineStays", "[tui.keymap.editor]\n  x = \"f13\" # mine\n",
                  "[tui.keymap.editor]\n  # mine\n"},
        EraseCase{"DottedLine", "tui.keymap.editor.x = \"f13\"\ntui.keymap.editor.m = 1\n",
                  "tui.keymap.editor.m = 1\n"},
        EraseCase{"OnlyInlineEntry", "tui = { keymap = { editor = { x = \"f13\" } } }\n",
                  "tui = { keymap = { editor = {} } }\n"},
        EraseCase{"FirstInlineEntry", "tui.keymap.editor = { x = \"f13\", m = 1 }\n",
                  "tui.keymap.editor = { m = 1 }\n"},
        EraseCase{"LastInlineEntry", "tui.keymap.editor = { m = 1, x = \"f13\" }\n",
                  "tui.keymap.editor = { m = 1 }\n"},
        EraseCase{"DottedInlineEntry", "[tui]\nkeymap = { editor.x = \"f13\", a = 1 }\n",
                  "[tui]\nkeymap = { a = 1 }\n"}),
    [](const testing::TestParamInfo<EraseCase>& info) { return std::string(info.param.name); });

TEST(TomlErase, ReportsWhenNothingIsThere) {
  // The header makes x a table rather than a value, so erase finds nothing to remove and reports
  // false without an error. A path to a key that does not exist also gives false.
  TomlDocument document = parse_ok("[tui.keymap.editor.x]\n");
  const auto erased = document.erase({"tui", "keymap", "editor", "x"});
  ASSERT_TRUE(erased.ok());
  EXPECT_FALSE(*erased);  // a table is not a value entry
  EXPECT_FALSE(*document.erase({"tui", "nothing"}));
}

}  // namespace
}  // namespace thumbdeck
