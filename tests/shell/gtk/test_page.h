// A tiny page for the window's own tests and benchmarks, served through the shell's asset
// lookup instead of the real page: it exercises a module script, a cross-origin (sandboxed)
// frame whose code tries the bridge, a "_blank" link and a mail link.
#pragma once

#include <optional>
#include <string_view>

#include "shell/gtk/gtk_window.h"
#include "shell/ui_assets.h"

namespace thumbdeck::testing {

std::optional<UiAsset> find_test_page_asset(std::string_view path);

// The test page plus the frame's code (the security policy blocks the frame's own scripts,
// so its code comes in as a script for all frames that acts only inside a frame).
WindowShellHooks test_page_hooks();

}  // namespace thumbdeck::testing
