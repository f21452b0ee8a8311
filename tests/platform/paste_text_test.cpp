// Typed text that the layout cannot type in full: the split into typed and pasted runs, and
// the order of typing, clipboard writes, paste chords, waits and the restore, through a
// recording clipboard at the clipboard seam, with the user copying in between.
#include "platform/linux/paste_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/vocabulary.h"

namespace thumbdeck {
namespace {

// A layout with ASCII, é and the line keys, but no ✓, no ü and no CJK.
bool ascii_layout(char32_t c) { return c < 0x80 || c == U'é'; }

TEST(SplitTextRuns, CutsAtEveryChangeBetweenTypableAndNot) {
  struct Case {
    std::string text;
    std::vector<TextRun> runs;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"plain é\n", {{false, "plain é\n"}}},
      {"✓", {{true, "✓"}}},
      {"ok ✓ done", {{false, "ok "}, {true, "✓"}, {false, " done"}}},
      {"日本語\tü", {{true, "日本語"}, {false, "\t"}, {true, "ü"}}},
      {"a\n✓✓\nb", {{false, "a\n"}, {true, "✓✓"}, {false, "\nb"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_text_runs(c.text, ascii_layout), c.runs) << c.text;
  }
}

// A clipboard that keeps what was written, like an owner in this process: holds() is whether
// nobody copied since. `on_wait` is the user acting while a paste is fetched.
class RecordingClipboard final : public Clipboard {
 public:
  explicit RecordingClipboard(std::vector<std::string>& log) : log_(log) {}

  Result<ClipboardContent> read() override {
    log_.push_back("read");
    if (read_error) return make_error(*read_error);
    return content;
  }
  Status write(const ClipboardContent& written) override {
    log_.push_back("write " + describe(written));
    if (written.find(kClipboardTextType) != nullptr &&
        *written.find(kClipboardTextType) == fail_writing) {
      return make_error("the compositor said no");
    }
    content = written;
    copied_by_user = false;
    return {};
  }
  Result<bool> holds(const ClipboardContent& written) override {
    return !copied_by_user && content == written;
  }
  // Another application takes the clipboard.
  void user_copies(ClipboardContent copy) {
    log_.push_back("user copies");
    content = std::move(copy);
    copied_by_user = true;
  }

  // "secret TEXT" for pasted text with the hint, else the types in order.
  static std::string describe(const ClipboardContent& c) {
    const std::string* text = c.find(kClipboardTextType);
    if (text != nullptr && c == secret_text(*text)) return "secret " + *text;
    if (c.empty()) return "nothing";
    std::string types;
    for (const auto& r : c.representations) types += (types.empty() ? "" : ",") + r.type;
    return types;
  }

  ClipboardContent content;
  bool copied_by_user = false;
  std::optional<std::string> read_error;
  std::string fail_writing = "\x01";

 private:
  std::vector<std::string>& log_;
};

class TypeOrPaste : public ::testing::Test {
 protected:
  TypeOrPaste() {
    paster_.typable = ascii_layout;
    paster_.type = [this](std::string_view run) {
      log_.push_back("type " + std::string(run));
      return Status{};
    };
    paster_.paste = [this] {
      log_.push_back("paste chord");
      return Status{};
    };
    paster_.clipboard = &clipboard_;
    paster_.wait = [this](std::chrono::milliseconds) {
      log_.push_back("wait");
      if (on_wait_) on_wait_(++waits_);
    };
  }

  std::vector<std::string> log_;
  RecordingClipboard clipboard_{log_};
  TextPaster paster_;
  std::function<void(int)> on_wait_;
  int waits_ = 0;
};

// A rich copy: several types, one of them binary.
const ClipboardContent kRichCopy = {{{"text/html", "<b>x</b>"},
                                     {kClipboardTextType, "x"},
                                     {"image/png", std::string("\x89PNG\0x", 6)}}};

TEST_F(TypeOrPaste, TypableTextNeverTouchesTheClipboard) {
  ASSERT_TRUE(type_or_paste("echo é\n", paster_));
  EXPECT_EQ(log_, (std::vector<std::string>{"type echo é\n"}));
}

TEST_F(TypeOrPaste, PastesEachRunWithTheHintAndPutsEveryEarlierTypeBack) {
  clipboard_.content = kRichCopy;
  ASSERT_TRUE(type_or_paste("ok ✓ 日本語\n", paster_));
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "read",
                      "type ok ",
                      "write secret ✓",
                      "paste chord",
                      "type  ",
                      "wait",  // the first paste is fetched before the clipboard changes again
                      "write secret 日本語",
                      "paste chord",
                      "type \n",
                      "wait",
                      "write text/html,text/plain;charset=utf-8,image/png",
                  }));
  EXPECT_EQ(clipboard_.content, kRichCopy);
  // A secret copied earlier comes back with its hint, like every other type.
  log_.clear();
  clipboard_.content = secret_text("hunter2");
  ASSERT_TRUE(type_or_paste("✓", paster_));
  EXPECT_EQ(log_.back(), "write secret hunter2");
}

TEST_F(TypeOrPaste, AnEmptyClipboardIsEmptiedAgain) {
  ASSERT_TRUE(type_or_paste("✓", paster_));
  EXPECT_EQ(log_.back(), "write nothing");
  EXPECT_TRUE(clipboard_.content.empty());
}

// What the user copies while a paste is fetched is theirs: it is never overwritten, neither by
// the restore nor by a next run.
TEST_F(TypeOrPaste, ACopyMadeDuringThePasteSurvives) {
  const ClipboardContent theirs = {{{kClipboardTextType, "✓"}}};  // even the same text
  struct Case {
    const char* label;
    std::string text;
    int copy_at_wait;
    bool succeeds;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"after the last run",
       "a✓",
       1,
       true,
       {"read", "type a", "write secret ✓", "paste chord", "wait", "user copies"}},
      {"between two runs",
       "✓a✓b",
       1,
       false,
       {"read", "write secret ✓", "paste chord", "type a", "wait", "user copies"}},
  };
  for (const Case& c : cases) {
    log_.clear();
    waits_ = 0;
    clipboard_.content = kRichCopy;
    on_wait_ = [&](int wait) {
      if (wait == c.copy_at_wait) clipboard_.user_copies(theirs);
    };
    const Status typed = type_or_paste(c.text, paster_);
    EXPECT_EQ(typed.ok(), c.succeeds) << c.label;
    EXPECT_EQ(log_, c.log) << c.label;
    EXPECT_EQ(clipboard_.content, theirs) << c.label;
    if (!c.succeeds) {
      EXPECT_EQ(typed.error(),
                "the clipboard changed while text was pasted through it; the copy made meanwhile "
                "is kept and the rest of the text was not typed");
    }
  }
}

TEST_F(TypeOrPaste, FailuresSayWhyAndStillRestore) {
  // No clipboard (the console): nothing goes out, the characters are named.
  paster_.clipboard = nullptr;
  Status none = type_or_paste("a✓", paster_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "the keyboard layout cannot type \"✓\" and there is no clipboard to paste it through");
  EXPECT_TRUE(log_.empty());

  // The clipboard cannot be read, or not whole (the tool is missing, more than can be put
  // back): nothing goes out either, and the clipboard is left alone.
  paster_.clipboard = &clipboard_;
  clipboard_.read_error = "wl-paste: not found (install the wl-clipboard package)";
  Status unread = type_or_paste("a✓", paster_);
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error(),
            "the clipboard could not be read: wl-paste: not found (install the wl-clipboard "
            "package)");
  EXPECT_EQ(log_, (std::vector<std::string>{"read"}));

  // A paste run fails midway: the rest is not typed, the earlier content comes back.
  log_.clear();
  clipboard_.read_error.reset();
  clipboard_.content = ClipboardContent{{{kClipboardTextType, "earlier"}}};
  clipboard_.fail_writing = " b";
  Status failed = type_or_paste("✓a b", [&] {
    TextPaster p = paster_;
    p.typable = [](char32_t c) { return c == U'a'; };
    return p;
  }());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the compositor said no");
  EXPECT_EQ(log_, (std::vector<std::string>{"read", "write secret ✓", "paste chord", "type a",
                                            "wait", "write secret  b", "wait",
                                            "write text/plain;charset=utf-8"}));
  EXPECT_EQ(clipboard_.content, (ClipboardContent{{{kClipboardTextType, "earlier"}}}));
}

// The chord that pastes is the Linux terminal profile's paste binding, where the coding tools
// run.
TEST(TerminalPasteChord, IsTheTerminalProfilesPasteBinding) {
  const Binding binding = native_binding(Profile::Terminal, TerminalVariant::Bash,
                                         SemanticAction::Context, HostPlatform::Linux);
  ASSERT_EQ(binding.chord_list().size(), 1u);
  std::vector<KeyCode> keys;
  for (const Key mod : binding.chord_list()[0].modifier_list()) keys.push_back(KeyCode::named(mod));
  keys.push_back(binding.chord_list()[0].key);
  EXPECT_EQ(keys, terminal_paste_chord());
}

}  // namespace
}  // namespace thumbdeck
