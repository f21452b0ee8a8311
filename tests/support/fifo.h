// A FIFO where a program expects a file: what a reader must refuse without waiting.
#pragma once

#include <filesystem>
#include <functional>

namespace thumbdeck::testing {

// Makes a FIFO at `path` (the test fails when it cannot).
void make_fifo(const std::filesystem::path& path);

// Runs `body`, which may read `fifo`, and says whether it returned within a few seconds. A
// body stuck opening or reading the FIFO is set free (a writer opens it, then closes it), so
// a failing test ends with a message instead of hanging.
bool returns_without_waiting(const std::filesystem::path& fifo, const std::function<void()>& body);

}  // namespace thumbdeck::testing
