/*
 * Watches the focused window on one thread and says what runs in it, with a title-based fallback
 * for windows that give no process id. Each pass of run may ask the window system for the focused
 * window. It then either looks (detect), checks (unchanged) or does neither, hands a changed
 * finding to found, and sleeps until a notice, a stop or the next look or check falls due. backoff
 * and look_gap space the looks, and strikes count looks that told nothing new. All loop state is
 * local to run, so only the watcher's thread touches it.
 */
#include "focus/focus_watcher.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace thumbdeck {
namespace {

constexpr const char* kThreadName = "thumbdeck-focus";

// A new pid under the same window id counts as a focus move.
struct WindowKey {
  std::uint64_t window_id = 0;
  std::optional<int> pid;
  bool operator==(const WindowKey&) const = default;
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The words of a title: runs of letters, digits, '-' and '_'.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_') {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// These are matched as substrings of the lowercased application name, so 'gnome-terminal' matches
// through 'terminal'.
constexpr std::array<std::string_view, 14> kTerminalNames = {
    "terminal", "xterm", "foot", "kitty",      "alacritty",   "konsole", "wezterm",
    "tilix",    "urxvt", "rxvt", "terminator", "st-256color", "ghostty", "lxterminal"};

}  // namespace

std::optional<Detection> detect_from_title(const FrontmostApp& app) {
  const std::string name = lower(app.name.value_or(""));
  const auto terminal =
      std::find_if(kTerminalNames.begin(), kTerminalNames.end(),
                   [&](std::string_view t) { return name.find(t) != std::string::npos; });
  if (terminal == kTerminalNames.end()) return std::nullopt;
  Detection detection;
  detection.terminal = name;
  detection.program = "unknown";
  // Every tool word is sought before any shell word, so a title naming both gives the tool; words
  // match whole, so 'bash-5' is not 'bash'.
  for (const std::string& word : words_of(lower(app.window_title))) {
    if (word == "claude") return Detection{Profile::Claude, {}, word, name};
    if (word == "codex") return Detection{Profile::Codex, {}, word, name};
    if (word == "gemini") return Detection{Profile::Gemini, {}, word, name};
  }
  for (const std::string& word : words_of(lower(app.window_title))) {
    if (word == "bash") return Detection{Profile::Terminal, TerminalVariant::Bash, word, name};
    if (word == "zsh") return Detection{Profile::Terminal, TerminalVariant::Zsh, word, name};
  }
  return detection;
}

FocusWatcher::FocusWatcher(FocusWatcherSetup setup)
    : setup_(std::move(setup)), thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

FocusWatcher::~FocusWatcher() {
  thread_.request_stop();
  wake_.notify_all();
}

// With notices, the longest sleep between two asks: a safety net, not a clock that matters.
constexpr std::chrono::minutes kNoticeSleep{10};

bool FocusWatcher::sleep(WindowChanges* changes, std::chrono::milliseconds limit,
                         const std::stop_token& stop) {
  // A due time already past gives a negative limit; waiting zero lets the loop pass again at once.
  if (limit.count() < 0) limit = std::chrono::milliseconds(0);
  if (changes != nullptr) {
    // Without live notices the result is always true, so every wake asks again, on the
    // focus_interval clock.
    const bool polling = !changes->live();
    return changes->wait(limit) || polling;
  }
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, stop, limit, [] { return false; });
  return true;
}

// The checks catch a tool starting or quitting at once; the whole look serves what they miss, so
// it comes on the slower clock once the finding has stood for a while.
std::chrono::milliseconds FocusWatcher::look_gap(bool terminal, Clock::duration standing) const {
  const bool quiet = terminal && setup_.unchanged && standing >= setup_.settle;
  return quiet ? std::max(setup_.look_interval, setup_.quiet_look_interval) : setup_.look_interval;
}

std::chrono::milliseconds FocusWatcher::backoff(int strikes) const {
  if (strikes <= 0) return std::chrono::milliseconds(0);
  std::chrono::milliseconds gap = setup_.check_interval;
  // Doubling stops at max_backoff, so 32 strikes cannot overflow: with 200 ms checks, 3 strikes
  // give 1600 ms, and 5 or more give 3200 ms.
  for (int i = 0; i < strikes && gap < setup_.max_backoff; ++i) gap *= 2;
  return std::min(gap, setup_.max_backoff);
}

void FocusWatcher::run(std::stop_token stop) {
  if (setup_.name_thread) setup_.name_thread(kThreadName);
  const std::unique_ptr<WindowChanges> changes = setup_.changes ? setup_.changes() : nullptr;
  // Declared after changes, so it is destroyed first; a stop interrupts the notice wait rather
  // than waiting out ten minutes.
  const std::stop_callback end_wait(stop, [&changes] {
    if (changes) changes->interrupt();
  });
  std::optional<FrontmostApp> app;
  std::optional<WindowKey> shown;
  std::string shown_title;
  FocusFinding finding;
  bool terminal = false;
  bool ask = true;
  Clock::time_point focused_at{};
  Clock::time_point changed_at{};
  Clock::time_point last_look{};
  Clock::time_point next_look{};
  Clock::time_point next_check{};
  int strikes = 0;
  bool last_cut = false;
  while (!stop.stop_requested()) {
    Clock::time_point now = Clock::now();
    bool moved = false;
    if (ask) {
      app = setup_.frontmost ? setup_.frontmost() : std::nullopt;
      now = Clock::now();
      const WindowKey key = app ? WindowKey{app->window_id, app->pid} : WindowKey{};
      // The first ask always counts as a move, so the first pass looks and sets shown.
      moved = !shown || *shown != key;
      if (moved) focused_at = now;
      const std::string title = app ? app->window_title : std::string();
      if (!moved && title != shown_title) {
        // A retitle in the same window pulls the next look to title_gap after the last one, or to
        // the backoff if that is longer: 150 ms with defaults and no strikes.
        next_look = std::min(next_look, last_look + std::max(setup_.title_gap, backoff(strikes)));
      }
      shown = key;
      shown_title = title;
    }
    const bool settling = now - focused_at < setup_.settle;
    // A window without a detection is looked at again only while settling; after that, only a move
    // brings a look.
    bool look = moved || ((terminal || settling) && now >= next_look);
    const bool checking = terminal && static_cast<bool>(setup_.unchanged);
    bool check_failed = false;
    if (!look && checking && now >= next_check) {
      next_check = now + std::max(setup_.check_interval, backoff(strikes));
      check_failed = !setup_.unchanged();
      look = check_failed;
      // A held check ends the backing off, unless the last look was cut short.
      if (!check_failed && !last_cut) strikes = 0;
    }
    if (look) {
      std::optional<Detection> detection;
      if (app && setup_.detect) detection = setup_.detect(*app);
      last_cut = setup_.cut_short && setup_.cut_short();
      terminal = detection.has_value();
      FocusFinding next = finding;
      next.window_id = shown->window_id;
      next.detection = detection;
      if (detection) next.last_terminal = detection;
      if (next != finding) changed_at = now;
      if (next != finding || moved) {
        strikes = 0;
      } else if (check_failed || last_cut) {
        strikes = std::min(strikes + 1, 32);
      }
      const std::chrono::milliseconds gap = backoff(strikes);
      last_look = now;
      // The standing time runs from the later of the focus arriving and the finding last changing.
      next_look = now + std::max(look_gap(terminal, now - std::max(focused_at, changed_at)), gap);
      next_check = now + std::max(setup_.check_interval, gap);
      // A move is reported even when the finding compares equal.
      if (next != finding || moved) {
        finding = std::move(next);
        if (setup_.found) setup_.found(finding);
      }
    }
    std::chrono::milliseconds limit = kNoticeSleep;
    if (!changes || !changes->live()) limit = setup_.focus_interval;
    if (terminal || now - focused_at < setup_.settle) {
      Clock::time_point due = next_look;
      if (terminal && setup_.unchanged) due = std::min(due, next_check);
      // While a terminal is focused or the focus is settling, the sleep ends at the next look or
      // check; ceil keeps it from waking a little early.
      limit = std::min(limit, std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()));
    }
    ask = sleep(changes.get(), limit, stop);
  }
}

}  // namespace thumbdeck
