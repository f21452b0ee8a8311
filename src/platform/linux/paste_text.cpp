// Typed text through a layout plus the clipboard (see the header): the split into runs and the
// order of clipboard writes, paste chords and the restore.
#include "platform/linux/paste_text.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "common/utf8.h"

namespace thumbdeck {

std::vector<TextRun> split_text_runs(std::string_view utf8,
                                     const std::function<bool(char32_t)>& typable) {
  std::vector<TextRun> runs;
  for (const char32_t c : decode_utf8(utf8)) {
    const bool pasted = !typable(c);
    if (runs.empty() || runs.back().pasted != pasted) runs.push_back({pasted, {}});
    append_utf8(runs.back().utf8, c);
  }
  return runs;
}

std::vector<KeyCode> terminal_paste_chord() {
  return {KeyCode::named(Key::Control), KeyCode::named(Key::Shift), KeyCode::of(U'v')};
}

namespace {

std::string untypable_characters(const std::vector<TextRun>& runs) {
  std::string characters;
  for (const TextRun& run : runs) {
    if (run.pasted) characters += run.utf8;
  }
  return characters;
}

}  // namespace

Status type_or_paste(std::string_view utf8, const TextPaster& paster) {
  const std::vector<TextRun> runs = split_text_runs(utf8, paster.typable);
  const bool pastes =
      std::any_of(runs.begin(), runs.end(), [](const TextRun& r) { return r.pasted; });
  if (!pastes) return runs.empty() ? Status{} : paster.type(runs.front().utf8);
  if (paster.clipboard == nullptr) {
    return make_error("the keyboard layout cannot type \"" + untypable_characters(runs) +
                      "\" and there is no clipboard to paste it through");
  }
  // Read whole before anything goes out: what cannot be put back is left alone.
  auto earlier = paster.clipboard->read();
  if (!earlier) return make_error("the clipboard could not be read: " + earlier.error());

  const auto wait = [&paster] {
    if (paster.wait) {
      paster.wait(paster.settle);
    } else {
      std::this_thread::sleep_for(paster.settle);
    }
  };
  // Whether the clipboard still holds the last pasted run: a copy made since is the user's.
  const auto still_ours = [&paster](const ClipboardContent& written) -> Result<bool> {
    if (written.empty()) return true;
    return paster.clipboard->holds(written);
  };
  Status outcome;
  ClipboardContent written;
  bool pasted_before = false;
  bool theirs = false;
  for (const TextRun& run : runs) {
    if (!run.pasted) {
      outcome = paster.type(run.utf8);
    } else {
      if (pasted_before) {
        wait();  // the last paste may still be fetching the clipboard
        auto ours = still_ours(written);
        if (!ours || !*ours) {
          theirs = ours.ok();
          outcome = make_error(
              ours ? "the clipboard changed while text was pasted through it; the copy made "
                     "meanwhile is kept and the rest of the text was not typed"
                   : "the clipboard could not be read: " + ours.error());
          break;
        }
      }
      // Offered with the password manager hint, so that clipboard managers keep it out of
      // their history.
      ClipboardContent pasted = secret_text(run.utf8);
      outcome = paster.clipboard->write(pasted);
      if (outcome) {
        written = std::move(pasted);
        outcome = paster.paste();
      }
      pasted_before = true;
    }
    if (!outcome) break;
  }
  if (pasted_before && !theirs) wait();
  // The earlier content comes back only over what was pasted, never over a copy made since.
  Status restored;
  if (!theirs) {
    auto ours = still_ours(written);
    if (!ours) {
      restored = make_error(ours.error());
    } else if (*ours && !written.empty()) {
      restored = paster.clipboard->write(*earlier);
    }
  }
  if (!outcome) return outcome;
  if (!restored)
    return make_error("the clipboard's earlier content could not be put back: " + restored.error());
  return {};
}

}  // namespace thumbdeck
