/*
 * A Wayland client that shows a 64x64 white toplevel, waits for keyboard focus, and records the
 * steady-clock time of each key press. The constructor binds the globals in one roundtrip, sets up
 * the keyboard and the surface, starts `run()` on its own thread, and then waits up to five
 * seconds for focus. Every listener callback runs on that thread and updates `focused` and
 * `presses` under the mutex, signalling `changed`. `ok`, `presses` and `wait_for` read that state
 * from other threads, and the destructor stops and joins the thread before disconnecting.
 */
#include "wayland_listener.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "xdg-shell-client-protocol.h"

namespace thumbdeck::bench {

// Protocol objects plus the state shared with the dispatch thread; `mutex` guards `focused` and
// `presses`, and `changed` is signalled when focus is gained and on each press.
struct WaylandKeyListener::State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wm_base = nullptr;
  wl_seat* seat = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xsurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_buffer* buffer = nullptr;
  // Read by the dispatch loop without taking the lock.
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool focused = false;
  std::vector<KeyArrival> presses;
};

namespace {
using State = WaylandKeyListener::State;

// Binds the four needed globals by interface name at fixed versions; only the first seat announced
// is kept.
void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
  auto* s = static_cast<State*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    s->compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    s->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    s->wm_base =
        static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && s->seat == nullptr) {
    s->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 5));
  }
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}

// Answering each ping keeps the compositor from treating the client as unresponsive.
void on_ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }

// The configure must be acked before the commit; attaching the buffer with that commit is what
// maps the surface and lets it receive focus.
void on_configure(void* data, xdg_surface* surface, std::uint32_t serial) {
  auto* s = static_cast<State*>(data);
  xdg_surface_ack_configure(surface, serial);
  wl_surface_attach(s->surface, s->buffer, 0, 0);
  wl_surface_commit(s->surface);
}
void on_toplevel_configure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void on_toplevel_close(void*, xdg_toplevel*) {}
void on_toplevel_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void on_toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}

// The keymap is not used, but the fd it arrives with is closed so it does not leak.
void on_keymap(void*, wl_keyboard*, std::uint32_t, int fd, std::uint32_t) { ::close(fd); }
// Wakes the constructor's wait for focus.
void on_enter(void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {
  auto* s = static_cast<State*>(data);
  std::lock_guard lock(s->mutex);
  s->focused = true;
  s->changed.notify_all();
}
// Focus loss is recorded without a notify, since no wait is for it.
void on_leave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
  auto* s = static_cast<State*>(data);
  std::lock_guard lock(s->mutex);
  s->focused = false;
}
void on_key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
            std::uint32_t state) {
  // The time is taken first, before the lock, so the stamp is as close to dispatch as possible;
  // releases are dropped and only presses are logged.
  const auto now = std::chrono::steady_clock::now();
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
  auto* s = static_cast<State*>(data);
  std::lock_guard lock(s->mutex);
  s->presses.push_back({key, now});
  s->changed.notify_all();
}
void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                  std::uint32_t) {}
void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

// A white 64x64 buffer in shared memory.
wl_buffer* white_buffer(wl_shm* shm) {
  constexpr int kSize = 64;
  // XRGB8888 uses four bytes per pixel: the stride is 256 bytes and the buffer is 64 * 256 = 16384
  // bytes.
  constexpr int kStride = kSize * 4;
  const int fd = ::memfd_create("listener", MFD_CLOEXEC);
  // If memfd_create or ftruncate fails, no buffer is made and nullptr is returned.
  if (fd < 0 || ::ftruncate(fd, kStride * kSize) != 0) return nullptr;
  void* data = ::mmap(nullptr, kStride * kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // Every byte set to 0xff makes each pixel white.
  std::memset(data, 0xff, kStride * kSize);
  ::munmap(data, kStride * kSize);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, kStride * kSize);
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, kSize, kSize, kStride, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps its own hold on the pool's memory, so the pool and the fd can be released at
  // once.
  wl_shm_pool_destroy(pool);
  ::close(fd);
  return buffer;
}

}  // namespace

// Each early return leaves no thread running and `focused` false, so `ok()` reports failure.
WaylandKeyListener::WaylandKeyListener() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.display = wl_display_connect(nullptr);
  if (s.display == nullptr) return;
  static const wl_registry_listener kRegistry = {on_global, on_global_remove};
  s.registry = wl_display_get_registry(s.display);
  wl_registry_add_listener(s.registry, &kRegistry, &s);
  // After the roundtrip every global has been announced and `on_global` has run, so the check
  // below is meaningful.
  wl_display_roundtrip(s.display);
  if (!s.compositor || !s.shm || !s.wm_base || !s.seat) return;
  static const xdg_wm_base_listener kBase = {on_ping};
  xdg_wm_base_add_listener(s.wm_base, &kBase, &s);
  static const wl_keyboard_listener kKeyboard = {on_keymap, on_enter,     on_leave,
                                                 on_key,    on_modifiers, on_repeat_info};
  s.keyboard = wl_seat_get_keyboard(s.seat);
  wl_keyboard_add_listener(s.keyboard, &kKeyboard, &s);
  // The buffer is made before the surface so that `on_configure` has something to attach.
  s.buffer = white_buffer(s.shm);
  s.surface = wl_compositor_create_surface(s.compositor);
  s.xsurface = xdg_wm_base_get_xdg_surface(s.wm_base, s.surface);
  static const xdg_surface_listener kSurface = {on_configure};
  xdg_surface_add_listener(s.xsurface, &kSurface, &s);
  s.toplevel = xdg_surface_get_toplevel(s.xsurface);
  static const xdg_toplevel_listener kToplevel = {on_toplevel_configure, on_toplevel_close,
                                                  on_toplevel_bounds, on_toplevel_capabilities};
  xdg_toplevel_add_listener(s.toplevel, &kToplevel, &s);
  xdg_toplevel_set_app_id(s.toplevel, "thumbdeck-key-listener");
  // The first commit, made without a buffer, asks the compositor for the initial configure.
  wl_surface_commit(s.surface);
  wl_display_flush(s.display);
  // Started only after every listener is added; from here on all callbacks run on this thread.
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(s.mutex);
  // The outcome of the wait is not returned; callers check `ok()`.
  s.changed.wait_for(lock, std::chrono::seconds(5), [&] { return s.focused; });
}

WaylandKeyListener::~WaylandKeyListener() {
  // The loop sees `stopping` within one 20 ms poll timeout; the display is disconnected only after
  // the join, so the thread never uses a closed connection.
  state_->stopping = true;
  if (thread_.joinable()) thread_.join();
  if (state_->display != nullptr) wl_display_disconnect(state_->display);
}

void WaylandKeyListener::run() {
  State& s = *state_;
  while (!s.stopping) {
    while (wl_display_prepare_read(s.display) != 0) wl_display_dispatch_pending(s.display);
    wl_display_flush(s.display);
    pollfd fd{wl_display_get_fd(s.display), POLLIN, 0};
    // The 20 ms timeout bounds how long a stop request can go unnoticed; with no data, the
    // prepared read must be cancelled.
    if (::poll(&fd, 1, 20) > 0) {
      // A read or dispatch error ends the thread; after that no presses are recorded and waits
      // time out.
      if (wl_display_read_events(s.display) != 0) return;
    } else {
      wl_display_cancel_read(s.display);
    }
    if (wl_display_dispatch_pending(s.display) < 0) return;
  }
}

bool WaylandKeyListener::ok() const {
  std::lock_guard lock(state_->mutex);
  return state_->focused;
}

std::size_t WaylandKeyListener::presses() const {
  std::lock_guard lock(state_->mutex);
  return state_->presses.size();
}

// `count` is the total number of presses since construction, counted from 1: a count of 5 waits
// for the fifth press and returns its time in `at`, which is written only when that press arrived
// in time.
bool WaylandKeyListener::wait_for(std::size_t count, std::chrono::steady_clock::time_point& at,
                                  std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  const bool arrived =
      state_->changed.wait_for(lock, timeout, [&] { return state_->presses.size() >= count; });
  if (arrived) at = state_->presses[count - 1].at;
  return arrived;
}

}  // namespace thumbdeck::bench
