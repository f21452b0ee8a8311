// Typed text for input paths whose keyboard layout cannot type every character (uinput): the
// characters the layout has are typed, the others pasted through the clipboard, offered with
// the password manager hint so that clipboard managers do not record them; the clipboard gets
// its earlier content back afterwards, every type of it, unless the user copied meanwhile.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/input_device.h"
#include "platform/linux/clipboard.h"

namespace thumbdeck {

// A stretch of text that goes out one way: typed key by key, or pasted at once.
struct TextRun {
  bool pasted = false;
  std::string utf8;
  bool operator==(const TextRun&) const = default;
};

// `utf8` cut into the longest stretches the layout types (`typable`) or cannot type, in
// order. Line feeds, carriage returns and tabs are asked about like any other character.
std::vector<TextRun> split_text_runs(std::string_view utf8,
                                     const std::function<bool(char32_t)>& typable);

// The keys that paste the clipboard in a Linux terminal, where the coding tools run (the
// terminal profile's paste binding): Control+Shift+v.
std::vector<KeyCode> terminal_paste_chord();

// What typing through a device with a clipboard needs.
struct TextPaster {
  std::function<bool(char32_t)> typable;
  std::function<Status(std::string_view)> type;  // types a run the layout has
  std::function<Status()> paste;                 // posts the paste chord
  Clipboard* clipboard = nullptr;                // none: untypable characters are an error
  // How long the focused application is given to fetch a paste before the clipboard changes
  // again.
  std::chrono::milliseconds settle{250};
  std::function<void(std::chrono::milliseconds)> wait;  // empty: sleeps
};

// Types `utf8` as runs: typed runs through `type`, pasted runs by writing them to the clipboard
// (secret_text) and posting the paste chord. The clipboard's earlier content is read whole
// before anything goes out and put back (or the clipboard emptied) afterwards, also after a
// failed run, but only while the clipboard still holds the last pasted run: a copy made by
// anyone meanwhile stays, and ends the text there when more runs were to be pasted. Error: the
// first failure; nothing goes out when the clipboard cannot be read whole (what could not be
// put back is left alone).
Status type_or_paste(std::string_view utf8, const TextPaster& paster);

}  // namespace thumbdeck
