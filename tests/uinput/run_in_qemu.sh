#!/usr/bin/env bash
# Runs a test binary as root in a throwaway virtual machine with a real kernel: Debian's
# linux-image-amd64 under qemu-system-x86_64 (KVM when the host has it, else emulated: about
# 25 s to boot), the host's own files shared read-only over 9p as the guest's root, and an
# initramfs with the 9p and virtio modules made once by mkinitramfs and kept in `cache_dir`.
# The guest has /dev/uinput, which these machines lack.
#   run_in_qemu.sh TEST_BINARY CACHE_DIR
# Exit: the test binary's status; 77 (skipped, with the reason) without qemu or a kernel image.
set -euo pipefail
test_binary="$(realpath "$1")"
cache_dir="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

skip() {
  echo "SKIPPED: $1 (scripts/install-deps.sh installs it)"
  exit 77
}
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed"
command -v mkinitramfs >/dev/null || skip "mkinitramfs (initramfs-tools) is not installed"
kernel="$(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1 || true)"
[ -n "$kernel" ] && [ -r "$kernel" ] || skip "no readable kernel image in /boot (linux-image-amd64)"
version="${kernel#/boot/vmlinuz-}"
[ -d "/lib/modules/$version" ] || skip "no modules for kernel $version"

mkdir -p "$cache_dir"
initrd="$cache_dir/initrd-9p-$version.img"
if [ ! -s "$initrd" ]; then
  conf="$(mktemp -d)"
  trap 'rm -rf "$conf"' EXIT
  cp -r /etc/initramfs-tools/. "$conf/"
  sed -i 's/^MODULES=.*/MODULES=list/' "$conf/initramfs.conf"
  printf '%s\n' 9p 9pnet 9pnet_virtio virtio virtio_ring virtio_pci netfs fscache >"$conf/modules"
  mkinitramfs -d "$conf" -o "$initrd.tmp" "$version" 2>"$cache_dir/mkinitramfs.log" || {
    cat "$cache_dir/mkinitramfs.log"
    exit 1
  }
  mv "$initrd.tmp" "$initrd"
fi

accel=(-accel tcg)
[ -w /dev/kvm ] && accel=(-accel kvm -cpu host)
log="$cache_dir/console.log"
timeout 300 qemu-system-x86_64 "${accel[@]}" -m 768 -smp 1 -nographic -no-reboot -nodefaults \
  -serial stdio -kernel "$kernel" -initrd "$initrd" \
  -fsdev local,id=root,path=/,security_model=none,readonly=on \
  -device virtio-9p-pci,fsdev=root,mount_tag=host0 \
  -append "console=ttyS0 root=host0 rootfstype=9p rootflags=trans=virtio,version=9p2000.L,msize=262144 ro init=$here/guest_init.sh panic=-1 loglevel=3 thumbdeck_guest_test=$test_binary" \
  </dev/null >"$log" 2>&1 || true

sed -n '/THUMBDECK-GUEST-START/,/THUMBDECK-GUEST-EXIT/p' "$log"
status="$(sed -n 's/.*THUMBDECK-GUEST-EXIT \([0-9]*\).*/\1/p' "$log" | tail -n 1)"
if [ -z "$status" ]; then
  echo "the guest never reported an outcome; its console:"
  tail -n 60 "$log"
  exit 1
fi
exit "$status"
