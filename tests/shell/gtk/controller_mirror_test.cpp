// The controller mirror file on its own: what a reader sees after each kind of write, the
// file's permissions and removal, and that a reader racing a writer never takes a torn text.
#include "shell/gtk/controller_mirror.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace thumbdeck {
namespace {

using Kind = ControllerMirrorView::Reading::Kind;

struct Mirror {
  std::unique_ptr<ControllerMirrorFile> file;
  std::unique_ptr<ControllerMirrorView> view;
};

Mirror open_mirror() {
  auto file = ControllerMirrorFile::create();
  EXPECT_TRUE(file.ok()) << (file.ok() ? "" : file.error());
  auto view = ControllerMirrorView::open((*file)->path());
  EXPECT_TRUE(view.ok()) << (view.ok() ? "" : view.error());
  return {std::move(file).value(), std::move(view).value()};
}

TEST(ControllerMirror, ReadsFollowTheWritesInRevisionOrder) {
  Mirror mirror = open_mirror();
  EXPECT_EQ(mirror.view->read(0).kind, Kind::Unavailable) << "nothing written yet";

  mirror.file->write(5, R"({"name":"one"})");
  const auto first = mirror.view->read(0);
  ASSERT_EQ(first.kind, Kind::Text);
  EXPECT_EQ(first.text, R"({"name":"one"})");
  EXPECT_EQ(mirror.view->read(first.version).kind, Kind::Unchanged);

  mirror.file->write(4, R"({"name":"late"})");  // an older revision arriving late
  EXPECT_EQ(mirror.view->read(first.version).kind, Kind::Unchanged);

  mirror.file->write(6, std::string(ControllerMirrorFile::kCapacity + 1, 'x'));
  EXPECT_EQ(mirror.view->read(first.version).kind, Kind::Unavailable) << "too long to mirror";

  mirror.file->write(7, "");
  const auto empty = mirror.view->read(first.version);
  EXPECT_EQ(empty.kind, Kind::Text);
  EXPECT_EQ(empty.text, "");
  EXPECT_NE(empty.version, first.version);
}

TEST(ControllerMirror, FileIsPrivateAndGoesWithItsWriter) {
  Mirror mirror = open_mirror();
  const std::filesystem::path directory = mirror.file->directory();
  struct stat info {};
  ASSERT_EQ(stat(directory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(mirror.file->path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  mirror.file.reset();
  EXPECT_FALSE(std::filesystem::exists(directory));
  EXPECT_EQ(mirror.view->read(0).kind, Kind::Unavailable) << "a reader keeps its mapping";
  EXPECT_FALSE(ControllerMirrorView::open(directory / ControllerMirrorFile::kFileName).ok());
}

// A program killed before it could remove its directory leaves it behind; the next start removes
// it, and nothing of a running program or anything else in the directory.
TEST(ControllerMirror, AStartRemovesDirectoriesOfEndedWriters) {
  testing::TempDir runtime;
  const char* saved = getenv("XDG_RUNTIME_DIR");
  const std::string previous = saved != nullptr ? saved : "";
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  waitpid(ended, nullptr, 0);
  const auto abandoned = runtime.path() / ("thumbdeck-mirror-" + std::to_string(ended) + "-aaaaaa");
  const auto running =
      runtime.path() / ("thumbdeck-mirror-" + std::to_string(getpid()) + "-bbbbbb");
  const auto other = runtime.path() / "thumbdeck-mirror-notes";
  for (const auto& dir : {abandoned, running, other}) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / ControllerMirrorFile::kFileName) << "old";
  }

  {
    Mirror mirror = open_mirror();
    EXPECT_EQ(mirror.file->directory().parent_path(), runtime.path());
    EXPECT_FALSE(std::filesystem::exists(abandoned));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::exists(other));
  }
  if (saved != nullptr) {
    setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

// Each text is one letter repeated a length that belongs to that letter, so a copy taken while
// the writer was midway shows as mixed letters or a wrong length.
TEST(ControllerMirror, AReaderRacingTheWriterNeverSeesATornText) {
  Mirror mirror = open_mirror();
  auto text_for = [](std::uint64_t n) {
    const char letter = static_cast<char>('a' + n % 26);
    return std::string(1000 + static_cast<std::size_t>(letter) * 40, letter);
  };
  mirror.file->write(1, text_for(1));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (std::uint64_t n = 2; n < 20000; ++n) mirror.file->write(n, text_for(n));
    done = true;
  });
  std::uint64_t known = 0;
  int texts = 0;
  while (!done.load()) {
    const auto reading = mirror.view->read(known);
    if (reading.kind != Kind::Text) continue;
    ++texts;
    known = reading.version;
    ASSERT_FALSE(reading.text.empty());
    ASSERT_EQ(reading.text, std::string(reading.text.size(), reading.text[0]));
    ASSERT_EQ(reading.text.size(), 1000 + static_cast<std::size_t>(reading.text[0]) * 40);
  }
  writer.join();
  EXPECT_GT(texts, 0);
}

}  // namespace
}  // namespace thumbdeck
