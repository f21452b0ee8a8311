#!/usr/bin/env bash
# Installs the Debian packages and npm packages Thumbdeck needs to build, run and test.
# Idempotent: packages already present are skipped, and npm installs only from the lockfile.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache clang clang-format libclang-rt-14-dev
  # libraries
  libwebkitgtk-6.0-dev libgtk-4-dev libsdl2-dev nlohmann-json3-dev libfmt-dev
  libx11-dev libxtst-dev libxcb1-dev libwayland-dev wayland-protocols libxkbcommon-dev libxkbcommon-x11-dev xkb-data
  libicu-dev libtomlplusplus-dev libsecret-1-dev libpulse-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  # the engine's wait for controller input: udev hot-plug events
  libudev-dev
  # speech models: downloads (TLS, ranges) and the publisher's .tar.bz2 archives
  libcurl4-openssl-dev libarchive-dev
  # speech helper: recognizer and model; test audio server, player, recordings and synthetic speech
  libpocketsphinx-dev pocketsphinx-en-us pulseaudio pulseaudio-utils pocketsphinx-testdata espeak-ng
  # tiny generated speech models for tests (Debian's /usr/bin/python3)
  python3-onnx python3-numpy
  # running and testing headless
  xvfb x11-xkb-utils xauth dbus dbus-x11 x11-utils xdotool matchbox-window-manager
  fonts-dejavu-core fonts-noto-core imagemagick chromium python3
  # real terminals and shells for the terminal profile's tests; tmux for following its panes
  xterm lxterminal zsh xclip tmux
  # a headless Wayland compositor with a native terminal for the Wayland input tests
  sway foot
  # the clipboard tools uinput pastes untypable characters through (Wayland; X11 uses xclip)
  wl-clipboard
  # a throwaway virtual machine with a real kernel for the uinput suite (no /dev/uinput here)
  qemu-system-x86 linux-image-amd64 initramfs-tools
  # a private Secret Service for the credential store's tests
  gnome-keyring
  # the Debian package and its checks
  dpkg-dev file lintian appstream desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node.js and npm: the machine's own install is used when present (Debian's npm would
# replace a newer Node.js); otherwise Debian's.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  # INITRD=No: the kernel image is only booted by the uinput suite, with an initramfs of its
  # own; the system-wide one would take minutes to build for nothing.
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive INITRD=No \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages, pinned by the committed lockfiles: the page, the differential format checks, and
# the coding tools the focus tests start in real terminals.
for dir in ui tests/formats/differential tests/focus/tools; do
  lock="$here/$dir/package-lock.json"
  [ -f "$lock" ] || continue
  stamp="$here/$dir/node_modules/.lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$lock" "$stamp"; then
    (cd "$here/$dir" && npm ci --no-audit --no-fund)
    cp "$lock" "$stamp"
  fi
done
