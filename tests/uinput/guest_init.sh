#!/bin/sh
# The first process of the throwaway virtual machine (run_in_qemu.sh): the host's files are its
# read-only root. Mounts what the kernel's device files need, loads evdev and uinput, runs the
# test binary named by the kernel command line (thumbdeck_guest_test=...) and powers off.
# The host reads the outcome from the serial console.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
mount -t proc proc /proc 2>/dev/null
mount -t sysfs sysfs /sys 2>/dev/null
mount -t devtmpfs devtmpfs /dev 2>/dev/null
# A writable home on a fresh tmpfs under /dev: mounting it over /tmp would hide a checkout or
# build folder that lives there (the test binary itself).
mkdir -p /dev/shm
mount -t tmpfs tmpfs /dev/shm 2>/dev/null
modprobe evdev
modprobe uinput
echo "THUMBDECK-GUEST-START"
if [ -c /dev/uinput ]; then
  HOME=/dev/shm TMPDIR=/dev/shm "$thumbdeck_guest_test" --gtest_color=no
  status=$?
else
  echo "no /dev/uinput in the guest"
  status=1
fi
echo "THUMBDECK-GUEST-EXIT $status"
sync
echo o > /proc/sysrq-trigger
sleep 10
