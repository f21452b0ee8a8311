// The focus walk over a /proc tree laid out from arbitrary bytes: up to 16 processes (pids 100
// on), each its stat, command line, children list and environment, and the pane a tmux query
// answers. No crash, sanitizer report or hang for any shape (cycles, self-parents, processes
// that list each other); a walk opens at most its bound of files, as counted where it opens them,
// and a check of its marks opens a few per mark.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "focus/proc_walk.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

// Splits at every `separator`.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

// A directory of the run's own, removed when it ends.
struct Scratch {
  fs::path path = fs::temp_directory_path() / ("proc_walk_fuzz." + std::to_string(::getpid()));
  Scratch() { fs::create_directories(path); }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const fs::path& root() {
  static const Scratch scratch;
  return scratch.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace thumbdeck;
  if (size == 0) return 0;
  const fs::path proc = root() / "proc";
  fs::remove_all(proc);
  fs::create_directories(proc);
  fs::create_directories(root() / "dev" / "pts");
  // The first byte: the pane tmux answers (0: none).
  const int pane = data[0] == 0 ? 0 : 99 + data[0] % 20;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto records = split(input, '\x01');
  for (std::size_t i = 0; i < records.size() && i < 16; ++i) {
    const std::string pid = std::to_string(100 + i);
    const auto fields = split(records[i], '\x02');
    const fs::path dir = proc / pid;
    write(dir / "stat", fields[0]);
    if (fields.size() > 1) write(dir / "cmdline", fields[1]);
    if (fields.size() > 2) write(dir / "task" / pid / "children", fields[2]);
    if (fields.size() > 3) write(dir / "environ", fields[3]);
  }

  std::size_t reads = 0;
  ProcRoots roots{proc, root() / "dev", [&](const fs::path&) { ++reads; }};
  WalkLimits limits;
  limits.max_reads = 64;
  limits.max_processes = 32;
  const ProcWalker walker(
      roots, [&](const TmuxClient&) { return pane > 0 ? std::optional<int>(pane) : std::nullopt; },
      limits);
  WalkMarks marks;
  WalkCost cost;
  (void)walker.detect(100, &marks, &cost);
  fuzz::require(reads <= limits.max_reads, "a walk past its bound");
  fuzz::require(cost.reads == reads, "a walk that miscounts its reads");
  reads = 0;
  (void)walker.still_stands(marks);
  fuzz::require(reads <= 2 * marks.size(), "a check that reads more than its marks");
  return 0;
}
