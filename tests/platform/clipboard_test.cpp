// The X11 clipboard on a private Xvfb, read through xclip and offered from this process: every
// type of a copy comes back, pasted text carries the password manager hint, and a copy another
// client makes while a paste is fetched is kept. (The Wayland clipboard is exercised with a
// real paste and a clipboard manager in tests/wayland.)
#include "platform/linux/clipboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "platform/linux/paste_text.h"
#include "platform/posix/posix_process.h"
#include "support/session_program.h"
#include "support/xvfb.h"

namespace thumbdeck {
namespace {

using namespace std::chrono_literals;

class X11Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.ok());
    ::setenv("DISPLAY", xvfb_.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ours_ = session_clipboard(processes_);
    users_ = session_clipboard(processes_);
    ASSERT_TRUE(ours_ && users_);
  }

  // What xclip, another client, reads as `target`; empty when it reads nothing.
  std::string xclip_read(const std::string& target) {
    ProcessRequest request;
    request.argv = {"xclip", "-selection", "clipboard", "-o", "-t", target};
    auto outcome = processes_->run(request);
    return outcome && outcome->exit_code == 0 ? outcome->standard_output : std::string();
  }
  // The user copies `text` with xclip, which stays in the foreground owning the selection
  // until the test ends.
  void xclip_copy(const std::string& text) {
    copies_.push_back(std::make_unique<testing::SessionProgram>(
        std::vector<std::string>{"sh", "-c", "printf %s \"$0\" | xclip -selection clipboard -quiet",
                                 text},
        std::vector<std::string>{"DISPLAY=" + xvfb_.display(), "PATH=/usr/bin:/bin"},
        std::filesystem::temp_directory_path()));
    ASSERT_TRUE(copies_.back()->started());
    for (int i = 0; i < 500 && xclip_read("UTF8_STRING") != text; ++i) {
      std::this_thread::sleep_for(10ms);
    }
  }

  testing::PrivateXvfb xvfb_;
  std::shared_ptr<ProcessLauncher> processes_ = make_posix_process_launcher();
  std::unique_ptr<Clipboard> ours_;
  std::unique_ptr<Clipboard> users_;  // another client: the user's application
  std::vector<std::unique_ptr<testing::SessionProgram>> copies_;
};

const std::string kPng("\x89PNG\r\n\x1a\n\0\0", 10);
const ClipboardContent kRichCopy = {
    {{"UTF8_STRING", "ünïcode ✓\nline"}, {"text/html", "<i>ünïcode</i> ✓"}, {"image/png", kPng}}};

TEST_F(X11Clipboard, EveryTypeComesBackAndTheOwnerKnowsWhenItLostTheSelection) {
  auto empty = ours_->read();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());

  ASSERT_TRUE(users_->write(kRichCopy));
  auto rich = ours_->read();
  ASSERT_TRUE(rich) << rich.error();
  EXPECT_TRUE(rich->same_as(kRichCopy)) << rich->representations.size() << " types";
  EXPECT_EQ(xclip_read("image/png"), kPng);
  const auto owned = [&] {
    auto holds = users_->holds(kRichCopy);
    return holds.ok() && holds.value();
  };
  EXPECT_TRUE(owned());

  // Another client takes the selection: the owner is told, even for the same text.
  xclip_copy("ünïcode ✓\nline");
  for (int i = 0; i < 500 && owned(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(owned());

  // Written empty, the clipboard is empty.
  ASSERT_TRUE(ours_->write({}));
  auto emptied = ours_->read();
  ASSERT_TRUE(emptied) << emptied.error();
  EXPECT_TRUE(emptied->empty());
}

TEST_F(X11Clipboard, PastedTextCarriesTheHintAndTheUsersCopiesSurvive) {
  ASSERT_TRUE(users_->write(kRichCopy));
  std::string hint_seen;
  std::string text_seen;
  std::function<void()> during_wait;
  TextPaster paster;
  paster.typable = [](char32_t c) { return c < 0x80; };
  paster.type = [](std::string_view) { return Status{}; };
  // What a clipboard manager sees while the paste is fetched.
  paster.paste = [&] {
    hint_seen = xclip_read("x-kde-passwordManagerHint");
    text_seen = xclip_read("UTF8_STRING");
    return Status{};
  };
  paster.clipboard = ours_.get();
  paster.wait = [&](std::chrono::milliseconds) {
    if (during_wait) during_wait();
  };

  ASSERT_TRUE(type_or_paste("a ✓", paster));
  EXPECT_EQ(hint_seen, "secret");
  EXPECT_EQ(text_seen, "✓");
  auto restored = ours_->read();
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_TRUE(restored->same_as(kRichCopy)) << restored->representations.size() << " types";

  // The user copies while the paste is fetched: their copy stays.
  during_wait = [&] { xclip_copy("copied meanwhile"); };
  ASSERT_TRUE(type_or_paste("✓", paster));
  EXPECT_EQ(xclip_read("UTF8_STRING"), "copied meanwhile");
}

}  // namespace
}  // namespace thumbdeck
