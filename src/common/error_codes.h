// The stable codes a failure may carry beside its text, for callers that must tell failures
// apart without reading the words. The page receives them as the reply record's "code".
#pragma once

namespace thumbdeck::error_code {

// The tool's own key bindings collide with the ones an install would add.
inline constexpr const char* kConflict = "conflict";
// The tool is not on this system.
inline constexpr const char* kNotInstalled = "not_installed";
// The tool's version is not one the adapter supports.
inline constexpr const char* kUnsupported = "unsupported";
// A file changed while ThumbDeck was about to replace it; nothing was written.
inline constexpr const char* kFileChanged = "file_changed";

}  // namespace thumbdeck::error_code
