// The desktop's clipboard: every type of what it holds, read and offered again.
// Implements: reading every type the owner offers through Debian's command-line tools
// (wl-paste, xclip), bounded in types and bytes; offering several types at once from this
// process, which a clipboard needs to carry the password manager hint beside the text and to
// put a rich copy back whole. The command-line tools cannot do that (wl-copy and xclip offer one
// type each), so the owner is in-process: on X11 an Xlib window that owns CLIPBOARD and answers
// its requests on a thread of its own; on Wayland a data-control source (wlroots compositors,
// KDE Plasma) on a connection and thread of its own. Each write makes a new owner; the one
// before it loses the selection and ends. Whether the clipboard still holds what was written
// is the owner's own knowledge (it is told when another client takes the selection), so a copy
// the user made meanwhile is never mistaken for it, even one of the same text.
// Where the compositor offers no data-control (GNOME), wl-copy writes instead: one type of
// text, without the hint, and only content it can offer again counts as readable.
// Lacks: X11's incremental transfers (one type is offered up to kX11MaxBytes), MULTIPLE
// requests, the primary selection; the content outlives the program only through a clipboard
// manager.
#include "platform/linux/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/wayland_client.h"
#include "platform/linux/x11_display.h"
#include "platform/posix/file_descriptor.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

// After the project's headers: Xlib's macros (Status, None, Bool) must not reach them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <utility>

namespace thumbdeck {

const std::string* ClipboardContent::find(std::string_view type) const {
  for (const ClipboardRepresentation& r : representations) {
    if (r.type == type) return &r.bytes;
  }
  return nullptr;
}

bool ClipboardContent::same_as(const ClipboardContent& other) const {
  if (representations.size() != other.representations.size()) return false;
  return std::all_of(representations.begin(), representations.end(),
                     [&other](const ClipboardRepresentation& r) {
                       const std::string* bytes = other.find(r.type);
                       return bytes != nullptr && *bytes == r.bytes;
                     });
}

ClipboardContent secret_text(std::string_view utf8) {
  const std::string text(utf8);
  return {{{kClipboardTextType, text},
           {"text/plain", text},
           {"UTF8_STRING", text},
           {"TEXT", text},
           {kPasswordManagerHintType, "secret"}}};
}

bool is_secret(const ClipboardContent& content) {
  return content.find(kPasswordManagerHintType) != nullptr;
}

namespace {

using namespace std::chrono_literals;

constexpr auto kToolTimeLimit = 5s;
// What is read back at most: a copy beyond it is left alone rather than cut.
constexpr std::size_t kMaxTypes = 64;
constexpr std::size_t kMaxBytes = 64 << 20;
// One X11 property, well under the server's request limit with BIG-REQUESTS (16 MiB).
constexpr std::size_t kX11MaxBytes = 4 << 20;
// How long a paste's reader is given to take one type from the Wayland owner.
constexpr auto kSendTimeLimit = 5s;

bool is_text_type(const std::string& type) {
  return type == "UTF8_STRING" || type == "TEXT" || type == "STRING" ||
         type.rfind("text/plain", 0) == 0;
}

// X11 targets that describe the selection rather than hold its content.
bool is_x11_meta_target(const std::string& type) {
  return type == "TARGETS" || type == "TIMESTAMP" || type == "MULTIPLE" || type == "SAVE_TARGETS" ||
         type == "DELETE" || type == "INSERT_SELECTION" || type == "INSERT_PROPERTY";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Reads the clipboard through wl-paste or xclip, one child process per type.
class ToolReader {
 public:
  ToolReader(ClipboardSession session, std::shared_ptr<ProcessLauncher> processes)
      : session_(session), processes_(std::move(processes)) {}

  Result<ClipboardContent> read_all() {
    const bool wayland = session_ == ClipboardSession::Wayland;
    TD_TRY_ASSIGN(const std::optional<std::string> listed,
                  run(wayland ? std::vector<std::string>{"wl-paste", "--list-types"}
                              : std::vector<std::string>{"xclip", "-selection", "clipboard", "-o",
                                                         "-t", "TARGETS"},
                      kMaxBytes));
    ClipboardContent content;
    // Both tools fail when nothing is copied.
    if (!listed.has_value()) return content;
    std::vector<std::string> types;
    for (std::string& type : lines_of(*listed)) {
      if (is_x11_meta_target(type)) continue;
      if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
    if (types.size() > kMaxTypes) {
      return make_error("the clipboard offers " + std::to_string(types.size()) +
                        " types, more than " + std::to_string(kMaxTypes));
    }
    std::size_t total = 0;
    for (const std::string& type : types) {
      TD_TRY_ASSIGN(
          std::optional<std::string> bytes,
          run(wayland
                  ? std::vector<std::string>{"wl-paste", "--no-newline", "--type", type}
                  : std::vector<std::string>{"xclip", "-selection", "clipboard", "-o", "-t", type},
              kMaxBytes - total));
      // A type the owner lists and then does not give was never there to keep; but a
      // secret's hint must come back with it.
      if (!bytes.has_value()) {
        if (type == kPasswordManagerHintType) {
          return make_error("the clipboard's password manager hint could not be read");
        }
        continue;
      }
      total += bytes->size();
      content.representations.push_back({type, std::move(*bytes)});
    }
    return content;
  }

  // The tool's standard output; nothing when it exits unsuccessfully (an empty clipboard, a
  // type that is not there). Error: the tool cannot be started, does not finish, or writes
  // more than `limit` bytes.
  Result<std::optional<std::string>> run(std::vector<std::string> argv, std::size_t limit) {
    ProcessRequest request;
    request.argv = std::move(argv);
    request.time_limit = kToolTimeLimit;
    request.output_limit = limit + 1;
    auto outcome = processes_->run(request);
    if (!outcome) return make_error(not_started(outcome.error()));
    if (outcome->ending == ProcessOutcome::Ending::TimedOut) {
      return make_error(request.argv.front() + " did not answer");
    }
    if (outcome->ending != ProcessOutcome::Ending::Exited || outcome->exit_code != 0) {
      return std::optional<std::string>();
    }
    if (outcome->standard_output.size() > limit) {
      return make_error("the clipboard holds more than " + std::to_string(kMaxBytes >> 20) +
                        " MiB");
    }
    return std::optional<std::string>(std::move(outcome->standard_output));
  }

  std::string not_started(const std::string& error) const {
    return error + " (install the " +
           (session_ == ClipboardSession::Wayland ? "wl-clipboard" : "xclip") + " package)";
  }

 private:
  ClipboardSession session_;
  std::shared_ptr<ProcessLauncher> processes_;
};

// Holds the selection with given content while it lives, answering other clients' requests
// on a thread of its own. Destroying it gives the selection up if it still has it.
class SelectionOwner {
 public:
  virtual ~SelectionOwner() = default;
  // False once another client took the selection.
  virtual bool owns() const = 0;
};

// An eventfd that ends an owner's thread.
class StopSignal {
 public:
  StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  void raise() const {
    const std::uint64_t one = 1;
    (void)::write(fd_.get(), &one, sizeof one);
  }

 private:
  UniqueFd fd_;
};

// ---- X11: a window of this process owns CLIPBOARD ----

class X11Owner final : public SelectionOwner {
 public:
  static Result<std::unique_ptr<SelectionOwner>> take(const ClipboardContent& content) {
    TD_TRY_ASSIGN(std::unique_ptr<X11Connection> connection, X11Connection::open());
    Display* display = connection->display();
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    if (content.empty()) {
      // Giving the selection up empties it; its owner, if this process, is told.
      XSetSelectionOwner(display, clipboard, None, CurrentTime);
      if (auto error = connection->sync_error()) return make_error(*error);
      return std::unique_ptr<SelectionOwner>();
    }
    const long request_limit = XExtendedMaxRequestSize(display) > 0
                                   ? XExtendedMaxRequestSize(display)
                                   : XMaxRequestSize(display);
    const std::size_t limit =
        std::min(kX11MaxBytes, static_cast<std::size_t>(request_limit) * 4 - 1024);
    for (const ClipboardRepresentation& r : content.representations) {
      if (r.bytes.size() > limit) {
        return make_error("the X11 clipboard takes at most " + std::to_string(limit) +
                          " bytes of one type");
      }
    }
    auto owner = std::unique_ptr<X11Owner>(new X11Owner(std::move(connection), content));
    TD_TRY(owner->acquire(clipboard));
    owner->thread_ = std::thread([raw = owner.get()] { raw->serve(); });
    return std::unique_ptr<SelectionOwner>(std::move(owner));
  }

  ~X11Owner() override {
    stop_.raise();
    if (thread_.joinable()) thread_.join();
    XDestroyWindow(display(), window_);
    XSync(display(), False);
  }

  bool owns() const override { return owns_.load(); }

 private:
  X11Owner(std::unique_ptr<X11Connection> connection, ClipboardContent content)
      : connection_(std::move(connection)), content_(std::move(content)) {}

  Display* display() const { return connection_->display(); }

  Status acquire(Atom clipboard) {
    if (!stop_.valid())
      return make_error("cannot create an eventfd: " + std::string(std::strerror(errno)));
    Display* d = display();
    clipboard_ = clipboard;
    targets_ = XInternAtom(d, "TARGETS", False);
    timestamp_ = XInternAtom(d, "TIMESTAMP", False);
    utf8_string_ = XInternAtom(d, "UTF8_STRING", False);
    for (const ClipboardRepresentation& r : content_.representations) {
      atoms_.push_back(XInternAtom(d, r.type.c_str(), False));
    }
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // A server timestamp for the ownership, as the ICCCM asks: the time of a property change.
    XSelectInput(d, window_, PropertyChangeMask);
    XChangeProperty(d, window_, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(d, window_, PropertyChangeMask, &event);
    acquired_ = event.xproperty.time;
    XSetSelectionOwner(d, clipboard_, window_, acquired_);
    if (XGetSelectionOwner(d, clipboard_) != window_) {
      return make_error("the X11 clipboard could not be taken");
    }
    if (auto error = connection_->sync_error()) return make_error(*error);
    owns_ = true;
    return {};
  }

  void serve() {
    Display* d = display();
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    while (owns_.load()) {
      while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == SelectionClear && event.xselectionclear.selection == clipboard_) {
          owns_ = false;
        } else if (event.type == SelectionRequest) {
          answer(event.xselectionrequest);
        }
      }
      if (!owns_.load()) break;
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents != 0) break;
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    Display* d = display();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Clients older than the ICCCM name no property: the target is the property.
    const Atom property = request.property == None ? request.target : request.property;
    const bool ours = request.selection == clipboard_ &&
                      (request.time == CurrentTime || request.time >= acquired_);
    if (ours && request.target == targets_) {
      std::vector<Atom> targets = {targets_, timestamp_};
      targets.insert(targets.end(), atoms_.begin(), atoms_.end());
      XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets.data()),
                      static_cast<int>(targets.size()));
      reply.property = property;
    } else if (ours && request.target == timestamp_) {
      const long time = static_cast<long>(acquired_);
      XChangeProperty(d, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&time), 1);
      reply.property = property;
    } else if (ours) {
      const auto it = std::find(atoms_.begin(), atoms_.end(), request.target);
      if (it != atoms_.end()) {
        const std::string& bytes = content_.representations[it - atoms_.begin()].bytes;
        // TEXT asks for any text encoding; this text is UTF-8.
        const Atom type =
            request.target == XInternAtom(d, "TEXT", False) ? utf8_string_ : request.target;
        XChangeProperty(d, request.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()));
        reply.property = property;
      }
    }
    XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    // A requestor that went away is an ordinary end of its request.
    (void)connection_->sync_error();
  }

  std::unique_ptr<X11Connection> connection_;
  ClipboardContent content_;
  std::vector<Atom> atoms_;  // one per representation, in order
  Atom clipboard_ = None;
  Atom targets_ = None;
  Atom timestamp_ = None;
  Atom utf8_string_ = None;
  Window window_ = None;
  Time acquired_ = CurrentTime;
  std::atomic<bool> owns_{false};
  StopSignal stop_;
  std::thread thread_;
};

// ---- Wayland: a data-control source on a connection of its own ----

class WaylandOwner final : public SelectionOwner {
 public:
  // Whether the compositor lets a client without a surface set the clipboard.
  static bool offered() {
    auto client = WaylandClient::connect();
    return client && (*client)->find(zwlr_data_control_manager_v1_interface.name).has_value() &&
           (*client)->find(wl_seat_interface.name).has_value();
  }

  static Result<std::unique_ptr<SelectionOwner>> take(const ClipboardContent& content) {
    TD_TRY_ASSIGN(std::unique_ptr<WaylandClient> client, WaylandClient::connect());
    auto owner = std::unique_ptr<WaylandOwner>(new WaylandOwner(std::move(client), content));
    TD_TRY(owner->acquire());
    if (content.empty()) return std::unique_ptr<SelectionOwner>();
    owner->thread_ = std::thread([raw = owner.get()] { raw->serve(); });
    return std::unique_ptr<SelectionOwner>(std::move(owner));
  }

  ~WaylandOwner() override {
    stop_.raise();
    if (thread_.joinable()) thread_.join();
    if (source_ != nullptr) zwlr_data_control_source_v1_destroy(source_);
    if (device_ != nullptr) zwlr_data_control_device_v1_destroy(device_);
    if (manager_ != nullptr) zwlr_data_control_manager_v1_destroy(manager_);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    (void)client_->flush();
  }

  bool owns() const override { return owns_.load(); }

 private:
  WaylandOwner(std::unique_ptr<WaylandClient> client, ClipboardContent content)
      : client_(std::move(client)), content_(std::move(content)) {}

  Status acquire() {
    if (!stop_.valid())
      return make_error("cannot create an eventfd: " + std::string(std::strerror(errno)));
    manager_ = static_cast<zwlr_data_control_manager_v1*>(
        client_->bind(&zwlr_data_control_manager_v1_interface, 1));
    seat_ = static_cast<wl_seat*>(client_->bind(&wl_seat_interface, 1));
    if (manager_ == nullptr || seat_ == nullptr) {
      return make_error("the compositor offers no clipboard control");
    }
    device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
    static const zwlr_data_control_device_v1_listener device_listener = {
        .data_offer = [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
        // Offers of others' selections are not read here: each is let go when announced.
        .selection =
            [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
              if (offer != nullptr) zwlr_data_control_offer_v1_destroy(offer);
            },
        .finished =
            [](void* data, zwlr_data_control_device_v1*) {
              static_cast<WaylandOwner*>(data)->owns_ = false;
            },
        .primary_selection =
            [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
              if (offer != nullptr) zwlr_data_control_offer_v1_destroy(offer);
            },
    };
    zwlr_data_control_device_v1_add_listener(device_, &device_listener, this);
    if (content_.empty()) {
      zwlr_data_control_device_v1_set_selection(device_, nullptr);
      return client_->roundtrip();
    }
    source_ = zwlr_data_control_manager_v1_create_data_source(manager_);
    static const zwlr_data_control_source_v1_listener source_listener = {
        .send = [](void* data, zwlr_data_control_source_v1*, const char* type,
                   int fd) { static_cast<WaylandOwner*>(data)->send(type, UniqueFd(fd)); },
        .cancelled =
            [](void* data, zwlr_data_control_source_v1*) {
              static_cast<WaylandOwner*>(data)->owns_ = false;
            },
    };
    zwlr_data_control_source_v1_add_listener(source_, &source_listener, this);
    for (const ClipboardRepresentation& r : content_.representations) {
      zwlr_data_control_source_v1_offer(source_, r.type.c_str());
    }
    owns_ = true;
    zwlr_data_control_device_v1_set_selection(device_, source_);
    TD_TRY(client_->roundtrip());
    if (!owns_.load()) return make_error("the compositor did not take the clipboard content");
    return {};
  }

  // Writes one type to a reader, within a time limit: a reader that stops reading is dropped.
  void send(const char* type, UniqueFd fd) {
    const std::string* bytes = content_.find(type);
    if (bytes == nullptr) return;
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + kSendTimeLimit;
    std::size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t n = ::write(fd.get(), bytes->data() + done, bytes->size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd writable{fd.get(), POLLOUT, 0};
      if (left.count() <= 0 || ::poll(&writable, 1, static_cast<int>(left.count())) <= 0) return;
    }
  }

  void serve() {
    wl_display* display = client_->display();
    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    while (owns_.load()) {
      while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
      wl_display_flush(display);
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
        wl_display_cancel_read(display);
        break;
      }
      if (fds[1].revents != 0) {
        wl_display_cancel_read(display);
        break;
      }
      if ((fds[0].revents & POLLIN) != 0) {
        if (wl_display_read_events(display) != 0) break;
      } else {
        wl_display_cancel_read(display);
      }
      if (wl_display_dispatch_pending(display) < 0) break;
    }
    if (client_->failed()) owns_ = false;
  }

  std::unique_ptr<WaylandClient> client_;
  ClipboardContent content_;
  zwlr_data_control_manager_v1* manager_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_data_control_device_v1* device_ = nullptr;
  zwlr_data_control_source_v1* source_ = nullptr;
  std::atomic<bool> owns_{false};
  StopSignal stop_;
  std::thread thread_;
};

// ---- the clipboard with an owner in this process ----

using TakeSelection = Result<std::unique_ptr<SelectionOwner>> (*)(const ClipboardContent&);

class OwnedClipboard final : public Clipboard {
 public:
  OwnedClipboard(ClipboardSession session, std::shared_ptr<ProcessLauncher> processes,
                 TakeSelection take, std::size_t max_type_bytes)
      : reader_(session, std::move(processes)), take_(take), max_type_bytes_(max_type_bytes) {}

  Result<ClipboardContent> read() override {
    TD_TRY_ASSIGN(ClipboardContent content, reader_.read_all());
    for (const ClipboardRepresentation& r : content.representations) {
      if (r.bytes.size() > max_type_bytes_) {
        return make_error("the clipboard holds " + r.type + " of more than " +
                          std::to_string(max_type_bytes_) + " bytes, which could not be put back");
      }
    }
    return content;
  }

  Status write(const ClipboardContent& content) override {
    TD_TRY_ASSIGN(std::unique_ptr<SelectionOwner> owner, take_(content));
    owner_ = std::move(owner);  // the owner before lost the selection to it
    return {};
  }

  Result<bool> holds(const ClipboardContent& written) override {
    if (written.empty()) return make_error("nothing was written to the clipboard");
    return owner_ != nullptr && owner_->owns();
  }

 private:
  ToolReader reader_;
  TakeSelection take_;
  std::size_t max_type_bytes_;
  std::unique_ptr<SelectionOwner> owner_;
};

// ---- Wayland without data-control: wl-copy ----

class WlCopyClipboard final : public Clipboard {
 public:
  explicit WlCopyClipboard(std::shared_ptr<ProcessLauncher> processes)
      : reader_(ClipboardSession::Wayland, processes), processes_(std::move(processes)) {}

  Result<ClipboardContent> read() override {
    TD_TRY_ASSIGN(ClipboardContent content, reader_.read_all());
    if (!content.empty() && !offerable(content)) {
      return make_error(
          "the clipboard holds several types, which wl-copy cannot put back (this desktop does "
          "not let other programs offer them together)");
    }
    return content;
  }

  // One type: the UTF-8 text, which wl-copy also offers under the other text names, or the
  // only type there is. The password manager hint cannot go with it.
  Status write(const ClipboardContent& content) override {
    if (content.empty()) {
      TD_TRY(reader_.run({"wl-copy", "--clear"}, 0));
      return {};
    }
    const ClipboardRepresentation& chosen = main_representation(content);
    auto child = processes_->spawn({{"wl-copy", "--type", chosen.type}, std::nullopt, false});
    if (!child) return make_error(reader_.not_started(child.error()));
    if (Status written = (*child)->write_input(chosen.bytes); !written) {
      return make_error("the clipboard could not be written: " + written.error());
    }
    (*child)->close_input();
    child->reset();  // waits for wl-copy, which leaves a background process holding the content
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto now =
          reader_.run({"wl-paste", "--no-newline", "--type", chosen.type}, chosen.bytes.size());
      if (now && now->has_value() && **now == chosen.bytes) return {};
      std::this_thread::sleep_for(10ms);
    }
    return make_error("the clipboard did not take the text");
  }

  // Without an owner of its own, the content tells: the same text still there.
  Result<bool> holds(const ClipboardContent& written) override {
    if (written.empty()) return make_error("nothing was written to the clipboard");
    TD_TRY_ASSIGN(const ClipboardContent now, reader_.read_all());
    const ClipboardRepresentation& ours = main_representation(written);
    const std::string* bytes = now.find(ours.type);
    return bytes != nullptr && *bytes == ours.bytes;
  }

 private:
  static const ClipboardRepresentation& main_representation(const ClipboardContent& content) {
    for (const ClipboardRepresentation& r : content.representations) {
      if (r.type == kClipboardTextType) return r;
    }
    return content.representations.front();
  }

  // What wl-copy can offer again: one type, or text under several names; never a secret.
  static bool offerable(const ClipboardContent& content) {
    if (is_secret(content)) return false;
    if (content.representations.size() == 1) return true;
    const std::string& text = main_representation(content).bytes;
    return std::all_of(content.representations.begin(), content.representations.end(),
                       [&text](const ClipboardRepresentation& r) {
                         return is_text_type(r.type) && r.bytes == text;
                       });
  }

  ToolReader reader_;
  std::shared_ptr<ProcessLauncher> processes_;
};

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::unique_ptr<Clipboard> desktop_clipboard(ClipboardSession session,
                                             std::shared_ptr<ProcessLauncher> processes) {
  if (session == ClipboardSession::X11) {
    return std::make_unique<OwnedClipboard>(session, std::move(processes), &X11Owner::take,
                                            kX11MaxBytes);
  }
  if (WaylandOwner::offered()) {
    return std::make_unique<OwnedClipboard>(session, std::move(processes), &WaylandOwner::take,
                                            kMaxBytes);
  }
  return std::make_unique<WlCopyClipboard>(std::move(processes));
}

std::unique_ptr<Clipboard> session_clipboard(std::shared_ptr<ProcessLauncher> processes) {
  if (is_set("WAYLAND_DISPLAY")) {
    return desktop_clipboard(ClipboardSession::Wayland, std::move(processes));
  }
  if (is_set("DISPLAY")) return desktop_clipboard(ClipboardSession::X11, std::move(processes));
  return nullptr;
}

}  // namespace thumbdeck
