// Typed text that the layout cannot type in full: the split into typed and pasted runs, and
// the order of typing, clipboard writes, paste chords, waits and the restore, through a
// recording clipboard at the clipboard seam.
#include "platform/linux/paste_text.h"

#include <gtest/gtest.h>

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

class RecordingClipboard final : public Clipboard {
 public:
  explicit RecordingClipboard(std::vector<std::string>& log) : log_(log) {}

  Result<std::optional<ClipboardContent>> read() override {
    log_.push_back("read");
    if (read_error) return make_error(*read_error);
    return content;
  }
  Status write(const ClipboardContent& written) override {
    log_.push_back("write " + written.type + " " + written.bytes);
    if (written.bytes == fail_writing) return make_error("the compositor said no");
    content = written;
    return {};
  }
  Status clear() override {
    log_.push_back("clear");
    content.reset();
    return {};
  }

  std::optional<ClipboardContent> content;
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
    paster_.wait = [this](std::chrono::milliseconds) { log_.push_back("wait"); };
  }

  std::vector<std::string> log_;
  RecordingClipboard clipboard_{log_};
  TextPaster paster_;
};

TEST_F(TypeOrPaste, TypableTextNeverTouchesTheClipboard) {
  ASSERT_TRUE(type_or_paste("echo é\n", paster_));
  EXPECT_EQ(log_, (std::vector<std::string>{"type echo é\n"}));
}

TEST_F(TypeOrPaste, PastesEachUntypableRunAndPutsTheEarlierContentBack) {
  clipboard_.content = ClipboardContent{"image/png", std::string("\x89PNG\0x", 6)};
  ASSERT_TRUE(type_or_paste("ok ✓ 日本語\n", paster_));
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "read",
                      "type ok ",
                      "write text/plain;charset=utf-8 ✓",
                      "paste chord",
                      "type  ",
                      "wait",  // the first paste is fetched before the clipboard changes again
                      "write text/plain;charset=utf-8 日本語",
                      "paste chord",
                      "type \n",
                      "wait",
                      "write image/png " + std::string("\x89PNG\0x", 6),
                  }));
}

TEST_F(TypeOrPaste, AnEmptyClipboardIsEmptiedAgain) {
  ASSERT_TRUE(type_or_paste("✓", paster_));
  EXPECT_EQ(log_.back(), "clear");
  EXPECT_FALSE(clipboard_.content);
}

TEST_F(TypeOrPaste, FailuresSayWhyAndStillRestore) {
  // No clipboard (the console): nothing goes out, the characters are named.
  paster_.clipboard = nullptr;
  Status none = type_or_paste("a✓", paster_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "the keyboard layout cannot type \"✓\" and there is no clipboard to paste it through");
  EXPECT_TRUE(log_.empty());

  // The clipboard cannot be read (the tool is missing): nothing goes out either.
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
  clipboard_.content = ClipboardContent{kClipboardTextType, "secret"};
  clipboard_.fail_writing = "✓";
  Status failed = type_or_paste("a✓b", paster_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the compositor said no");
  EXPECT_EQ(log_, (std::vector<std::string>{"read", "type a", "write text/plain;charset=utf-8 ✓",
                                            "wait", "write text/plain;charset=utf-8 secret"}));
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
